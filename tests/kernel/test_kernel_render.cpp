// test_kernel_render.cpp: the world the kernel hands its ray tracer and what the tracer passes on.
// The tracers' units are bound to no kernel here, so all they know comes from the handed world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cameras/pinhole_camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "kernel/kernel_fixtures.h"
#include "module/linker.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

using testing_support::RecordingLog;

/// Remembers the world it was handed when it was set up.
template <class Kind>
class WorldRecorder final : public Kind {
  public:
    bool InitializeInWorld(const RenderWorld& handed) override {
        world = handed.services;
        return true;
    }
    RenderContext* world = nullptr;
};

struct UnboundWorld {
    UnboundWorld() : kernel(Handle<Linker>(), Handle<LogStream>(log)) {
        // Diffuse samples would make the tracer set the irradiance estimator aside.
        EXPECT_TRUE(tracer->SetParameterAtPath("./Sampling Criteria/Diffuse Samples",
                                               ParameterValue::Integer(0), nullptr));
        Handle<Scene> scene(new Scene());
        scene->activeCamera = Handle<Camera>(new PinholeCamera());
        scene->activeCamera->SetResolution(5, 3);
        kernel.SetActiveScene(scene);
        kernel.SetActiveEnvironment(Handle<Environment>(new Environment()));
        kernel.IrradianceEstimators().Append(irradiance);
        kernel.SetActiveIrradianceEstimator(irradiance);
        kernel.DirectLightEstimators().Append(direct);
        kernel.SetActiveDirectLightEstimator(direct);
        kernel.RayTracers().Append(tracer);
        kernel.SetActiveRayTracer(tracer);
    }

    RecordingLog* log = new RecordingLog();
    WorldRecorder<IrradianceEstimator>* irradianceRecord = new WorldRecorder<IrradianceEstimator>();
    WorldRecorder<DirectLightEstimator>* directRecord = new WorldRecorder<DirectLightEstimator>();
    Handle<IrradianceEstimator> irradiance{irradianceRecord};
    Handle<DirectLightEstimator> direct{directRecord};
    Handle<RayTracer> tracer{StandardRayTracer::NewObject()};
    Kernel kernel;
};

TEST(KernelRender, TheTracerAndItsEstimatorsRenderTheWorldTheKernelHands) {
    UnboundWorld world;
    AccumulationBuffer image;
    ASSERT_TRUE(world.kernel.Render(image));
    // The size is the kernel's camera's: an unbound tracer would know no camera at all.
    EXPECT_EQ(image.Width(), 5u);
    EXPECT_EQ(image.Height(), 3u);
    EXPECT_EQ(world.tracer->GetRenderContext(), &world.kernel);
    EXPECT_EQ(world.irradianceRecord->world, &world.kernel);
    EXPECT_EQ(world.directRecord->world, &world.kernel);
    // Nothing was missing from the handed world, so nothing was reported.
    EXPECT_EQ(world.log->text.find("is null"), std::string::npos) << world.log->text;
}

TEST(KernelRender, AnEmptyWorldIsReportedToTheKernelsLog) {
    UnboundWorld world;
    world.kernel.SetActiveEnvironment(Handle<Environment>());
    world.kernel.SetActiveDirectLightEstimator(Handle<DirectLightEstimator>());
    AccumulationBuffer image;
    world.kernel.Render(image);
    for (const char* line : {"Warning: Active environment is null\n",
                             "Warning: Active direct light estimator is null\n"}) {
        EXPECT_NE(world.log->text.find(line), std::string::npos) << world.log->text;
    }
}

/// The positions of line in text, in order.
std::vector<size_t> Find(const std::string& text, const std::string& line) {
    std::vector<size_t> at;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1))
        at.push_back(p);
    return at;
}

TEST(KernelRender, EmptyCellsAreReportedOnceEachInTheOrderTheRenderReadsThem) {
    UnboundWorld world;
    world.kernel.SetActiveEnvironment(Handle<Environment>());
    world.kernel.SetActiveDirectLightEstimator(Handle<DirectLightEstimator>());
    const Handle<Scene> scene = world.kernel.ActiveScene();
    scene->activeCamera.Reset();
    scene->globalSettings.Reset();
    AccumulationBuffer image;
    ASSERT_TRUE(world.kernel.Render(image));
    const std::string& text = world.log->text;
    const std::vector<size_t> environment = Find(text, "Warning: Active environment is null\n");
    const std::vector<size_t> direct =
        Find(text, "Warning: Active direct light estimator is null\n");
    const std::vector<size_t> camera = Find(text, "Warning: Active camera is null\n");
    ASSERT_EQ(environment.size(), 1u) << text;
    ASSERT_EQ(direct.size(), 1u) << text;
    ASSERT_EQ(camera.size(), 1u) << text;
    EXPECT_LT(environment[0], direct[0]);
    EXPECT_LT(direct[0], camera[0]);
    // The defaults the render needed stay in the kernel's cells for what comes after.
    EXPECT_FALSE(scene->activeCamera.IsEmpty());
    EXPECT_FALSE(scene->globalSettings.IsEmpty());
    EXPECT_EQ(world.kernel.ActiveScene().Get(), scene.Get());
}

TEST(KernelRender, AWorldMakesOnlyTheDefaultsAskedForAndReportsEachOnceAcrossCopies) {
    RecordingLog* log = new RecordingLog();
    Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
    {
        // A tracer that asks for nothing leaves the kernel as it was.
        const RenderWorld world = FillRenderWorld(&kernel, 0);
        EXPECT_TRUE(world.scene.IsEmpty());
        EXPECT_TRUE(kernel.ActiveScene().IsEmpty());
        EXPECT_TRUE(world.WasEmpty(WorldCell::kScene | WorldCell::kCamera));
        world.ReportEmpty(WorldCell::kScene);
        world.ReportEmpty(WorldCell::kScene);
        // A cell left empty is reported at every reading, as the kernel's own getter does.
        EXPECT_EQ(Find(log->text, "Warning: Active scene is null\n").size(), 2u) << log->text;
    }
    log->text.clear();
    const RenderWorld world =
        FillRenderWorld(&kernel, WorldCell::kScene | WorldCell::kSettings | WorldCell::kCamera);
    ASSERT_FALSE(kernel.ActiveScene().IsEmpty());
    EXPECT_EQ(world.scene.Get(), kernel.ActiveScene().Get());
    EXPECT_EQ(world.camera.Get(), kernel.ActiveScene()->activeCamera.Get());
    EXPECT_EQ(world.settings.Get(), kernel.ActiveScene()->globalSettings.Get());
    // Workers of one render hold copies: the first reader of a default reports it.
    const RenderWorld copy = world;
    copy.ReportEmpty(WorldCell::kCamera);
    world.ReportEmpty(WorldCell::kCamera);
    copy.ReportEmpty(WorldCell::kScene);
    world.ReportEmpty(WorldCell::kSettings);
    EXPECT_EQ(log->text, "Warning: Active camera is null\nWarning: Active scene is null\n");
    // A world filled afresh finds the cells full and reports nothing.
    log->text.clear();
    const RenderWorld again =
        FillRenderWorld(&kernel, WorldCell::kScene | WorldCell::kSettings | WorldCell::kCamera);
    again.ReportEmpty(WorldCell::kCamera);
    again.ReportEmpty(WorldCell::kScene);
    EXPECT_EQ(again.camera.Get(), world.camera.Get());
    EXPECT_TRUE(log->text.empty()) << log->text;
}

TEST(KernelRender, OnlyTheKernelThatHandedItsWorldTakesItBack) {
    UnboundWorld world;
    AccumulationBuffer image;
    {
        // A copy shares the tracer and estimators but never handed them anything.
        const Kernel copy(world.kernel);
        world.kernel.Render(image);
    }
    EXPECT_EQ(world.tracer->GetRenderContext(), &world.kernel);
    {
        UnboundWorld other;
        other.kernel.RayTracers().Append(world.tracer);
        other.kernel.SetActiveRayTracer(world.tracer);
        other.kernel.IrradianceEstimators().Append(world.irradiance);
        other.kernel.SetActiveIrradianceEstimator(world.irradiance);
        other.kernel.Render(image);
        EXPECT_EQ(world.tracer->GetRenderContext(), &other.kernel);
        EXPECT_EQ(world.irradiance->GetRenderContext(), &other.kernel);
    }
    // The kernel that went away leaves no world behind in the modules it shared.
    EXPECT_EQ(world.tracer->GetRenderContext(), nullptr);
    EXPECT_EQ(world.irradiance->GetRenderContext(), nullptr);
}

}  // namespace
}  // namespace vsdk
