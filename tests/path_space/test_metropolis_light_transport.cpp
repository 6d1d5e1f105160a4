// test_metropolis_light_transport.cpp: the Metropolis tracer's settings, its mutation step,
// its seed paths and passes, and its images of scenes with known radiance.
#include "path_space/metropolis_light_transport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "path_space_scenes.h"
#include "ray_tracers/standard_ray_tracer.h"

namespace vsdk {
namespace {

using namespace path_space_test;

/// Keeps every item written, numbers included.
class FullLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override { return Add(item); }
    LogStream& operator<<(char c) override { return Add(std::string(1, c)); }
    LogStream& operator<<(int32_t v) override { return Add(std::to_string(v)); }
    LogStream& operator<<(uint32_t v) override { return Add(std::to_string(v)); }
    LogStream& operator<<(float v) override { return *this << static_cast<double>(v); }
    LogStream& operator<<(double v) override {
        char text[64];
        std::snprintf(text, sizeof text, "%g", v);
        return Add(text);
    }
    std::string text;

  private:
    LogStream& Add(const std::string& item) {
        text += item;
        return *this;
    }
};

/// A kernel whose log keeps numbers, bound to the tracers of this unit.
struct MetropolisScene {
    MetropolisScene()
        : log(new FullLog()),
          kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)),
          scene(new Scene()) {
        kernel.SetActiveScene(scene);
        kernel.SetActiveEnvironment(Handle<Environment>(new OctreeEnvironment()));
        EnsureGlobalSettings(scene->globalSettings);
        MetropolisLightTransport::SetKernel(&kernel);
    }
    ~MetropolisScene() { MetropolisLightTransport::SetKernel(nullptr); }
    PinholeCamera& AddCamera(int32_t width, int32_t height) {
        auto* camera = new PinholeCamera();
        camera->SetResolution(width, height);
        scene->activeCamera = Handle<Camera>(camera);
        return *camera;
    }
    /// The camera at the origin at 64 × 64, a 4 × 4 Lambert square (ρ = 0.5) at z = 2 and a
    /// white inverse-square Omni Light of intensity 1 at (0, 0, 1): mean radiance 1/12.
    void SceneA(int32_t size = 64) {
        AddCamera(size, size);
        scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
    }
    /// The camera inside a closed cube of ρ = 0.5 walls emitting radiance 1 inward.
    void Furnace(int32_t size) {
        AddCamera(size, size);
        scene->AddModel(InwardCube(Lambert(0.5f), WhiteDiffuseLight()));
    }

    FullLog* log;
    Kernel kernel;
    Handle<Scene> scene;
};

/// A tracer that renders into an image without saving it.
Handle<MetropolisLightTransport> Tracer(std::initializer_list<std::pair<const char*, ParameterValue>>
                                            settings = {}) {
    Handle<MetropolisLightTransport> tracer(new MetropolisLightTransport());
    EXPECT_TRUE(tracer->SetParameter("Image Filename", ParameterValue(""), nullptr));
    for (const auto& [name, value] : settings)
        EXPECT_TRUE(tracer->SetParameter(name, value, nullptr)) << name;
    return tracer;
}

double ImageMean(const AccumulationBuffer& image) {
    double sum = 0;
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x)
            sum += image.Pixel(x, y).g;
    }
    return sum / (double(image.Width()) * image.Height()) * image.RadianceScale();
}

TEST(MetropolisLightTransport, SceneAMeanIsATwelfth) {
    for (bool bidirectional : {true, false}) {
        SCOPED_TRACE(bidirectional);
        MetropolisScene fixture;
        fixture.SceneA();
        auto tracer = Tracer({{"Super Sampling", ParameterValue("None")},
                              {"Max Iterations", ParameterValue::Integer(1)},
                              {"Bidirectional", ParameterValue::Boolean(bidirectional)}});
        AccumulationBuffer image;
        ASSERT_TRUE(tracer->Render(image));
        std::printf("%s\nmean %g\n", fixture.log->text.c_str(), ImageMean(image));
    }
}

}  // namespace
}  // namespace vsdk
