// test_build_stop.cpp: the tree builds end soon after a stop and keep nothing of the part
// built; the environments stay usable, and their cell limit stays bounded. The meshes are
// fans of slivers from one corner, whose subdivision never gets under the cell limit there.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "environment_scenes.h"
#include "environments/kd_tree.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree.h"
#include "environments/octree_environment.h"
#include "foundation/log_stream.h"
#include "geometry/mesh_shape.h"
#include "kernel/kernel.h"
#include "support/recording_log.h"
#include "support/tree_build.h"

namespace vsdk {
namespace {

using environment_scenes::Soup;

constexpr float kTwoPi = 6.2831853f;

/// A convex polygon of corners on the unit circle in z = 0, split into a fan from corner 0
/// as a reader splits a face.
Soup Fan(uint32_t corners) {
    Soup fan;
    for (uint32_t i = 0; i < corners; ++i) {
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(corners);
        fan.vertices.push_back({std::cos(angle), std::sin(angle), 0.0f});
    }
    for (uint32_t i = 1; i + 1 < corners; ++i)
        fan.indices.insert(fan.indices.end(), {0, i, i + 1});
    return fan;
}

using test_support::BuildDefaultOctree;
using test_support::kCellObjects;
using test_support::StoppingMesh;

// A fan of this many slivers takes the octree a minute to build under the sanitizers.
constexpr uint32_t kFanCorners = 16000;
// The tree builds look at the flag every few thousand triangles at the most.
constexpr uint64_t kPromptReads = 2 * 4096;

bool HitsFanCentre(const Octree& octree) {
    OctreeHit hit;
    Point3D point;
    float t = 0.0f;
    const Ray ray = Ray::FromOrigin({0.1f, 0.1f, 1.0f}, {0.0f, 0.0f, -1.0f});
    return octree.IntersectNearest(ray, hit, point, t, nullptr, nullptr, -1, 0);
}

TEST(BuildStop, OctreeStoppedWhileBinningEndsPromptlyAndBuildsAgain) {
    const Soup fan = Fan(kFanCorners);
    auto* mesh = new StoppingMesh(fan.vertices, fan.indices);
    Octree octree{Handle<GeometryPrimitive>(mesh)};
    // The first pass reads each triangle once; the stop comes well into the binning after.
    mesh->stopAt = 4 * kFanCorners;
    EXPECT_FALSE(BuildDefaultOctree(octree, true, &mesh->stop));
    ASSERT_TRUE(mesh->stop.load());
    EXPECT_LE(mesh->readsAfterStop.load(), kPromptReads);
    EXPECT_FALSE(octree.IsBuilt());
    EXPECT_FALSE(HitsFanCentre(octree));
    EXPECT_EQ(octree.GetStatistics().leaves, 0u);

    // Unstopped, the same octree builds and answers; a loose limit keeps the build short.
    mesh->stop.store(false);
    mesh->stopAt = 0;
    ASSERT_TRUE(octree.Build(4 * kFanCorners, kFanCorners, test_support::kOctreeBudget,
                             test_support::kOctreeMinVolume, test_support::kOctreeSmallNode, true,
                             &mesh->stop));
    EXPECT_TRUE(octree.IsBuilt());
    EXPECT_TRUE(HitsFanCentre(octree));
}

TEST(BuildStop, KDTreeStoppedWhileReadingTrianglesEndsPromptlyAndBuildsAgain) {
    const Soup fan = Fan(kFanCorners);
    auto* mesh = new StoppingMesh(fan.vertices, fan.indices);
    KDTree tree;
    tree.SetHeldPrimitive(Handle<GeometryPrimitive>(mesh));
    mesh->stopAt = kFanCorners / 2;
    EXPECT_FALSE(tree.Build(kCellObjects, 30, 0.0f, 1, &mesh->stop));
    EXPECT_LE(mesh->readsAfterStop.load(), kPromptReads);
    EXPECT_EQ(tree.childCount, 0u);
    EXPECT_TRUE(tree.elements.empty());

    mesh->stop.store(false);
    mesh->stopAt = 0;
    EXPECT_TRUE(tree.Build(kFanCorners, 30, 0.0f, 1, &mesh->stop));
    EXPECT_EQ(tree.elements.size(), kFanCorners - 2);
}

using test_support::RecordingLog;

struct EnvironmentCase {
    const char* name;
    Environment* (*make)();
    const char* stopped;
};

const EnvironmentCase kEnvironments[] = {
    {"octree", [] { return static_cast<Environment*>(new OctreeEnvironment()); },
     "Warning: Octree build stopped: the tree is not used.\n"},
    {"kd-tree", [] { return static_cast<Environment*>(new KDTreeEnvironment()); },
     "Warning: kDTree build stopped: the tree is not used.\n"},
};

TEST(BuildStop, StoppedEnvironmentsKeepNothingAndBuildAgain) {
    for (const EnvironmentCase& c : kEnvironments) {
        SCOPED_TRACE(c.name);
        auto* log = new RecordingLog();
        Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
        std::unique_ptr<Environment> environment(c.make());
        kernel.Adopt(*environment);
        Array<Handle<Model>> models;
        models.Append(environment_scenes::MeshModel(Fan(kFanCorners)));
        std::atomic<bool> stop{true};
        environment->SetStopFlag(&stop);
        EXPECT_FALSE(environment->BuildScene(models, nullptr, false));
        EXPECT_NE(log->text.find(c.stopped), std::string::npos) << log->text;
        EXPECT_FALSE(environment->IsInitialized());
        EXPECT_EQ(environment->GetGatheredModels().Size(), 0);
        PathVertex vertex;
        const Ray down = Ray::FromOrigin({0.1f, 0.1f, 1.0f}, {0.0f, 0.0f, -1.0f});
        EXPECT_FALSE(environment->IntersectNearest(down, vertex, 0));

        // A small scene after the stopped one builds as ever.
        stop.store(false);
        Array<Handle<Model>> small;
        small.Append(environment_scenes::MeshModel(environment_scenes::Cube({-1, -1, -1}, 2)));
        ASSERT_TRUE(environment->BuildScene(small, nullptr, false));
        EXPECT_TRUE(environment->IntersectNearest(down, vertex, 0));
        EXPECT_TRUE(environment->Shutdown());
        environment->SetStopFlag(nullptr);
    }
}

TEST(BuildStop, MaxObjectsPerCellIsBoundedAndTheTreesBuildWithTheBound) {
    for (const EnvironmentCase& c : kEnvironments) {
        SCOPED_TRACE(c.name);
        auto* log = new RecordingLog();
        Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
        std::unique_ptr<Environment> environment(c.make());
        kernel.Adopt(*environment);
        // Four times the int maximum once overflowed the instance limit of the octree.
        ASSERT_TRUE(environment->SetParameter("Max Objects per Cell",
                                              ParameterValue::Integer(INT32_MAX), nullptr));
        ParameterValue value;
        ASSERT_TRUE(environment->GetParameter("Max Objects per Cell", value, nullptr));
        EXPECT_EQ(value.GetInteger(), 1000000);
        EXPECT_EQ(log->text,
                  "Warning: Max Objects per Cell 2147483647 above 1000000 taken as "
                  "1000000.\n");
        Array<Handle<Model>> models;
        models.Append(environment_scenes::MeshModel(environment_scenes::Cube({-1, -1, -1}, 2)));
        ASSERT_TRUE(environment->BuildScene(models, nullptr, false));
        PathVertex vertex;
        EXPECT_TRUE(environment->IntersectNearest(
            Ray::FromOrigin({0.1f, 0.1f, 3.0f}, {0.0f, 0.0f, -1.0f}), vertex, 0));
        EXPECT_TRUE(environment->Shutdown());
    }
}

}  // namespace
}  // namespace vsdk
