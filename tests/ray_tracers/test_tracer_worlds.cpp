// test_tracer_worlds.cpp: the Minimal, Clay, Depth and Mask ray tracers render the world the
// kernel hands them: the empty cells they read are reported in the order they read them, and
// the defaults their renders need stay in the kernel for the next render.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cameras/pinhole_camera.h"
#include "environments/environment.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "ray_tracers/clay_ray_tracer.h"
#include "ray_tracers/depth_ray_tracer.h"
#include "ray_tracers/mask_ray_tracer.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "scene/scene.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

using test_support::RecordingLog;

constexpr const char* kScene = "Warning: Active scene is null\n";
constexpr const char* kCamera = "Warning: Active camera is null\n";
constexpr const char* kEnvironment = "Warning: Active environment is null\n";
constexpr const char* kIrradiance = "Warning: Active irradiance estimator is null\n";
constexpr const char* kDirect = "Warning: Active direct light estimator is null\n";

/// The "... is null" lines of text, in order.
std::vector<std::string> EmptyCellLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end + 1 - start);
        if (line.find(" is null\n") != std::string::npos) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

struct Case {
    const char* name;
    std::function<RayTracer*()> make;
    /// The lines of the first render in a kernel with nothing in it, and of the second.
    std::vector<std::string> first;
    std::vector<std::string> second;
    /// Whether the first render leaves a default camera in the kernel's scene.
    bool leavesCamera;
};

TEST(TracerWorlds, EmptyCellsAreReportedInReadingOrderAndDefaultsStayInTheKernel) {
    const Case cases[] = {
        {"Depth",
         [] { return new DepthRayTracer(); },
         {kScene, kCamera, kEnvironment},
         {kCamera, kEnvironment},
         false},
        {"Mask",
         [] { return new MaskRayTracer(); },
         {kScene, kCamera, kEnvironment},
         {kCamera, kEnvironment},
         false},
        // The scene and its settings are made silently; the camera is reported once, when
        // the render reads it after its estimators.
        {"Minimal",
         [] { return new MinimalRayTracer(); },
         {kEnvironment, kIrradiance, kDirect, kCamera},
         {kEnvironment, kIrradiance, kDirect},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog* log = new RecordingLog();
        Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
        const Handle<RayTracer> tracer(c.make());
        kernel.RayTracers().Append(tracer);
        kernel.SetActiveRayTracer(tracer);
        AccumulationBuffer image;
        kernel.Render(image);
        EXPECT_EQ(EmptyCellLines(log->text), c.first) << log->text;
        ASSERT_FALSE(kernel.ActiveScene().IsEmpty()) << "the default scene stays active";
        EXPECT_EQ(kernel.ActiveScene()->activeCamera.IsEmpty(), !c.leavesCamera);
        log->text.clear();
        kernel.Render(image);
        EXPECT_EQ(EmptyCellLines(log->text), c.second) << log->text;
    }
}

/// A base tracer that records the size of the camera the world it renders in holds.
class CameraReader final : public RayTracer {
  public:
    CameraReader() { SetLabel("Reader"); }
    bool Render(AccumulationBuffer&) override {
        RenderContext* context = GetRenderContext();
        if (context == nullptr) return false;
        const Handle<Camera>& camera = context->ActiveScene()->activeCamera;
        width = camera.IsEmpty() ? -1 : camera->GetWidth();
        return true;
    }
    int32_t width = 0;
};

TEST(TracerWorlds, TheClayTracersBaseRendersInTheWorldTheKernelHanded) {
    RecordingLog* log = new RecordingLog();
    Kernel kernel{Handle<Linker>(), Handle<LogStream>(log)};
    Handle<Scene> scene(new Scene());
    scene->activeCamera = Handle<Camera>(new PinholeCamera());
    scene->activeCamera->SetResolution(7, 5);
    kernel.SetActiveScene(scene);
    auto* reader = new CameraReader();
    kernel.RayTracers().Append(Handle<RayTracer>(reader));
    const Handle<RayTracer> clay(new ClayRayTracer());
    ASSERT_TRUE(clay->SetParameter("Base Ray Tracer", ParameterValue("Reader"), nullptr));
    kernel.RayTracers().Append(clay);
    kernel.SetActiveRayTracer(clay);
    AccumulationBuffer image;
    kernel.Render(image);
    EXPECT_EQ(reader->width, 7);
    EXPECT_TRUE(EmptyCellLines(log->text).empty()) << log->text;

    // With no scene, the clay tracer reports it once and its base finds the default one.
    log->text.clear();
    kernel.ActiveScene().Reset();
    kernel.Render(image);
    EXPECT_EQ(EmptyCellLines(log->text), std::vector<std::string>{kScene}) << log->text;
    EXPECT_FALSE(kernel.ActiveScene().IsEmpty());
}

}  // namespace
}  // namespace vsdk
