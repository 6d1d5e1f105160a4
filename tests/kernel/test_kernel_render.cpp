// test_kernel_render.cpp: the world the kernel hands its ray tracer and what the tracer passes on.
// The tracers' units are bound to no kernel here, so all they know comes from the handed world.
#include <gtest/gtest.h>

#include "cameras/pinhole_camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "kernel/kernel_fixtures.h"
#include "module/linker.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

using testing_support::RecordingLog;

/// Remembers the world it was handed when it was set up.
template <class Kind>
class WorldRecorder final : public Kind {
  public:
    bool Initialize() override {
        world = this->GetRenderContext();
        return true;
    }
    RenderContext* world = nullptr;
};

struct UnboundWorld {
    UnboundWorld() : kernel(Handle<Linker>(), Handle<LogStream>(log)) {
        StandardRayTracer::SetModuleKernel(nullptr);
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
