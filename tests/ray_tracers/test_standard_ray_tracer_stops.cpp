// test_standard_ray_tracer_stops.cpp: stops that must end a Standard Ray Tracer render soon,
// however many lens samples a pixel takes, and while the environment is being built.
// "Soon" is counted in environment queries and spins, never measured on the clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "support/gate.h"
#include "support/held_environment.h"
#include "tracer_doubles.h"

namespace vsdk {
namespace {

using tracer_doubles::TestMaterial;
using tracer_doubles::TracerFixture;

// The queries a lens sample may cost (the camera ray and what its shading asks).
constexpr uint32_t kQueriesPerSample = 4;
constexpr uint32_t kPromptQueries =
    kQueriesPerSample * StandardRayTracer::kSamplesPerCheckpoint + kQueriesPerSample;

using test_support::PollUntil;

class LensStops : public TracerFixture {
  protected:
    void SetUp() override {
        TracerFixture::SetUp();
        environment->AddSphere({0, 0, 5}, 1.0f,
                               Handle<Material>(new TestMaterial(RGB(0.8f, 0.4f, 0.2f), RGB())));
        SetSetting("Ambient Light", ParameterValue(RGB(0.5f, 0.5f, 0.5f)));
        Set("Rasterization", ParameterValue("Scanline"));
        camera->SetResolution(2, 2);
        ASSERT_TRUE(camera->SetParameter("f-number", ParameterValue::Real(2.0f), nullptr));
    }
    void SetLensSamples(int32_t samples) {
        ASSERT_TRUE(
            camera->SetParameter("Lens Samples", ParameterValue::Integer(samples), nullptr));
    }
};

TEST_F(LensStops, AStopWithinAPixelOfAMillionSamplesEndsTheRender) {
    SetLensSamples(1000);
    ASSERT_EQ(camera->GetLensSampleCount(), 1000000);
    constexpr uint32_t kStopAt = 100;
    uint32_t last = 0;
    environment->onQuery = [&](uint32_t query) {
        last = query;
        if (query == kStopAt) {
            EXPECT_TRUE(tracer.Stop());
        }
    };
    tracer.Render(image);
    EXPECT_GE(last, kStopAt);
    EXPECT_LE(last - kStopAt, kPromptQueries);
    EXPECT_FALSE(tracer.IsInitialized());
}

TEST_F(LensStops, AStopFromAnotherThreadEndsARenderOfTheMostSamples) {
    SetLensSamples(4096);
    ASSERT_EQ(camera->GetLensSampleCount(), 4096 * 4096);
    std::atomic<uint32_t> queries{0};
    environment->onQuery = [&](uint32_t) { queries.fetch_add(1); };
    std::thread render([&] { tracer.Render(image); });
    const bool started = PollUntil([&] { return queries.load() > 0; });
    EXPECT_TRUE(started);
    // The stop is taken once the render traces, whatever the answer of a late call.
    bool stopped = false;
    EXPECT_TRUE(PollUntil([&] { return (stopped = tracer.Stop()) || !tracer.IsInitialized(); }));
    const uint32_t atStop = queries.load();
    render.join();
    EXPECT_TRUE(stopped);
    EXPECT_LE(queries.load() - atStop, kPromptQueries);
}

using test_support::HeldEnvironment;

TEST_F(TracerFixture, AStopDuringTheEnvironmentBuildEndsTheRenderAndTheNextOneRuns) {
    auto* held = new HeldEnvironment();
    kernel->SetActiveEnvironment(Handle<Environment>(held));
    camera->SetResolution(4, 4);
    bool result = true;
    std::thread render([&] { result = tracer.Render(image); });
    EXPECT_TRUE(PollUntil([&] { return held->entered.load(); }));
    EXPECT_TRUE(tracer.Stop());
    render.join();
    EXPECT_TRUE(held->sawStop);
    EXPECT_EQ(held->queries.load(), 0u);
    EXPECT_FALSE(held->IsInitialized());
    EXPECT_NE(LogText().find(kBuildStoppedWarning), std::string::npos) << LogText();
    EXPECT_EQ(LogText().find("Can not build environment"), std::string::npos) << LogText();
    EXPECT_FALSE(tracer.IsInitialized());

    // The engine renders again: the environment builds and every pixel is traced.
    held->hold = false;
    ASSERT_TRUE(tracer.Render(image));
    EXPECT_EQ(held->queries.load(), 16u);
}

}  // namespace
}  // namespace vsdk
