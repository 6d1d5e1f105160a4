// test_environments.cpp: the active Octree Environment prepared through a scene built by the host.
// The build report, the ray statistics at shutdown and the out-of-turn warnings go to the log.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_type.h"
#include "scene/model.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "surfaces/surface.h"
#include "vsdk.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;
using sdk_fixtures::StdoutCapture;

class SdkEnvironments : public EngineWithScene {
  protected:
    // A unit sphere at the origin and a 12-triangle cube over [3, 4]³.
    void AddSphereAndCube() {
        ASSERT_EQ(VSDK_AddModel("ball"), 0);
        Linker& linker = ProcessKernel()->GetLinker();
        Handle<Module> sphere(linker.CreateObject(linker.Lookup("Sphere", ModuleType::kSurface)));
        ASSERT_FALSE(sphere.IsEmpty());
        TheScene().models[0]->surface = Handle<Surface>::StaticCast(sphere);
        ASSERT_EQ(VSDK_AddModel("cube"), 1);
        ASSERT_EQ(VSDK_SetModelTriangularMesh(1), 1);
        float corners[8][3];
        for (int id = 0; id < 8; ++id) {
            corners[id][0] = 3.0f + (id & 1);
            corners[id][1] = 3.0f + ((id >> 1) & 1);
            corners[id][2] = 3.0f + ((id >> 2) & 1);
        }
        const int indices[36] = {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 0, 1, 5, 0, 5, 4,
                                 6, 7, 3, 6, 3, 2, 0, 4, 6, 0, 6, 2, 3, 7, 5, 3, 5, 1};
        ASSERT_EQ(VSDK_SetMeshVertexList(1, 8, corners), 1);
        ASSERT_EQ(VSDK_SetMeshIndexList(1, 36, indices), 1);
    }
    static Handle<Environment>& Active() { return ProcessKernel()->GetActiveEnvironment(); }
};

TEST_F(SdkEnvironments, PreparedOctreeReportsItsBuildAndItsRaysAtShutdown) {
    AddSphereAndCube();
    Handle<Environment>& environment = Active();
    ASSERT_EQ(std::string(environment->GetName().CStr()), "Octree Environment");
    std::string built;
    {
        StdoutCapture capture;
        ASSERT_TRUE(PrepareEnvironment(TheScene(), environment));
        built = capture.Take();
    }
    EXPECT_TRUE(std::regex_search(
        built, std::regex("Building Octree : \\|ooooooo\\|ooooooo\\|ooooooo\\|ooooooo\\|ooooooo\\| "
                          "\\([0-9]+ seconds\\)\n")))
        << built;
    EXPECT_NE(built.find("Octree Analysis (12 triangles, 0 nodes, 1 leaves, 1 unmeshed objects, 0 "
                         "instances, 0Mb memory)\n"),
              std::string::npos)
        << built;
    {
        // Prepared already: nothing is built again.
        StdoutCapture capture;
        EXPECT_TRUE(PrepareEnvironment(TheScene(), environment));
        EXPECT_EQ(capture.Take().find("Building"), std::string::npos);
    }

    const Environment& queries = *environment;
    PathVertex vertex;
    EXPECT_TRUE(queries.IntersectNearest(Ray::FromOrigin({-5, 0, 0}, {1, 0, 0}), vertex, 0));
    EXPECT_EQ(vertex.modelIndex, 0);
    EXPECT_NEAR(vertex.hit.Point().x, -1.0f, 1e-5f);
    EXPECT_TRUE(queries.IntersectNearest(Ray::FromOrigin({3.5f, 3.5f, 10}, {0, 0, -1}), vertex, 0));
    EXPECT_EQ(vertex.modelIndex, 1);
    EXPECT_NEAR(vertex.hit.Point().z, 4.0f, 1e-5f);
    EXPECT_FALSE(queries.IntersectNearest(Ray::FromOrigin({0, 10, 0}, {0, 1, 0}), vertex, 0));
    EXPECT_TRUE(queries.IsOccluded(Ray::Segment({3.5f, 3.5f, 10}, {3.5f, 3.5f, -10}), 0));
    EXPECT_FALSE(queries.IsOccluded(Ray::Segment({0, 5, 0}, {5, 5, 0}), 0));

    StdoutCapture capture;
    EXPECT_FALSE(environment->BuildScene(TheScene().models, &TheScene().lights, true));
    EXPECT_TRUE(environment->Shutdown());
    EXPECT_FALSE(environment->Shutdown());
    EXPECT_EQ(capture.Take(),
              "Warning: Environment already initialized.\n"
              "Total Ray Tests : 3, Intersections found : 2, Shadow Ray Tests : 2, Intersections "
              "found : 1\n"
              "Warning: Environment not properly initialized.\n");
}

TEST_F(SdkEnvironments, ParametersAndCommandsOfTheOctreeEnvironment) {
    EXPECT_EQ(VSDK_SetIntegerParameter("./Environments/Octree Environment/Max Objects per Cell", 5),
              1);
    int value = 0;
    ASSERT_EQ(
        VSDK_GetIntegerParameter("./Environments/Octree Environment/Max Objects per Cell", &value),
        1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(
        VSDK_SetIntegerParameter("./Environments/Octree Environment/Max Objects per Cell", 12), 1);
    VSDK_GetIntegerParameter("./Environments/Octree Environment/Max Objects per Cell", &value);
    EXPECT_EQ(value, 12);
    Module& module = *Active();
    for (int k = 0; k < 2; ++k)
        EXPECT_TRUE(module.ExecuteCommand("Lock Cache", nullptr));
    Array<String> commands = module.GetCommandNames(nullptr);
    ASSERT_EQ(commands.Size(), 1u);
    EXPECT_EQ(std::string(commands[0].CStr()), "Reset Cache");
    EXPECT_TRUE(module.ExecuteCommand("Reset Cache", nullptr));
    EXPECT_FALSE(module.ExecuteCommand("reset cache", nullptr));
    commands = module.GetCommandNames(nullptr);
    EXPECT_EQ(std::string(commands[0].CStr()), "Lock Cache");
}

TEST_F(SdkEnvironments, CachingSwitchTurnsTheRecordsOffWithAWarning) {
    AddSphereAndCube();
    ASSERT_EQ(VSDK_SetIntegerParameter("./Environments/Octree Environment/Caching Switch", 10), 1);
    StdoutCapture capture;
    ASSERT_TRUE(PrepareEnvironment(TheScene(), Active()));
    const std::string log = capture.Take();
    EXPECT_NE(log.find(" seconds)\nWarning: Turning off cache for saving memory.\nOctree Analysis"),
              std::string::npos)
        << log;
    PathVertex vertex;
    EXPECT_TRUE(
        Active()->IntersectNearest(Ray::FromOrigin({3.5f, 3.5f, 10}, {0, 0, -1}), vertex, 0));
    EXPECT_EQ(vertex.modelIndex, 1);
    Active()->Shutdown();
}

}  // namespace
}  // namespace vsdk
