// test_minimal_ray_tracer.cpp: the "Minimal Ray Tracer" with the "Ambient Evaluation" estimator.
// One ray through each integer pixel position; misses show the background colour.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "direct_light_estimators/ambient_evaluation.h"
#include "ray_tracers/minimal_ray_tracer.h"
#include "tracer_doubles.h"

namespace vsdk {
namespace {

using namespace tracer_doubles;

bool MeetsSphere(const Ray& ray) {
    const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z - 5.0;
    const double b = ox * dx + oy * dy + oz * dz;
    const double a = dx * dx + dy * dy + dz * dz;
    return b * b - a * (ox * ox + oy * oy + oz * oz - 1.0) >= 0.0;
}

class MinimalTracerTest : public TracerFixture {
  protected:
    void SetUp() override {
        TracerFixture::SetUp();
        minimal.SetRenderContext(kernel.get());
        environment->AddSphere({0, 0, 5}, 1.0f,
                               Handle<Material>(new TestMaterial(kAmbient, RGB(0.5f, 0.5f, 0.5f))));
        SetSetting("Background Type", ParameterValue("Background Color"));
        SetSetting("Background Color", ParameterValue(kBackground));
        auto* estimator = new AmbientEvaluation();
        estimator->SetParameter("./Evaluation/Diffuse", ParameterValue::Boolean(false), nullptr);
        estimator->SetParameter("./Evaluation/Ambient", ParameterValue::Boolean(true), nullptr);
        kernel->SetActiveDirectLightEstimator(Handle<DirectLightEstimator>(estimator));
    }
    static constexpr RGB kAmbient{0.8f, 0.4f, 0.2f};
    static constexpr RGB kBackground{0.1f, 0.2f, 0.3f};
    MinimalRayTracer minimal;
};

TEST_F(MinimalTracerTest, HitsShowTheEstimateAndMissesTheBackground) {
    ASSERT_TRUE(minimal.Render(image));
    ASSERT_EQ(image.Width(), 64u);
    ASSERT_EQ(image.Height(), 48u);
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = MeetsSphere(camera->GenerateRay(float(x), float(y)));
            lit += inside;
            ASSERT_EQ(image.Pixel(x, y), inside ? kAmbient : kBackground) << x << "," << y;
        }
    }
    EXPECT_EQ(lit, 293u);
    EXPECT_NE(LogText().find("Ray Tracing     : |" +
                             std::string("ooooooo|ooooooo|ooooooo|"
                                         "ooooooo|ooooooo|") +
                             "\n"),
              std::string::npos)
        << LogText();
    EXPECT_NE(LogText().find("Warning: Active irradiance estimator is null\n"), std::string::npos);
    EXPECT_EQ(minimal.GetProgress(nullptr), 0.0f);
    EXPECT_TRUE(minimal.GetCommandNames(nullptr).Size() == 0);

    // A single ray has no pixel: a miss asks the sky.
    RGB out;
    ASSERT_TRUE(minimal.TraceRay(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), out));
    EXPECT_EQ(out, RGB());
}

TEST_F(MinimalTracerTest, LifeCycleWarnings) {
    EXPECT_FALSE(minimal.Shutdown());
    EXPECT_NE(LogText().find("Warning: Minimal ray tracer not properly initialized.\n"),
              std::string::npos);
    ASSERT_TRUE(minimal.Initialize(0, 0));
    EXPECT_EQ(minimal.GetCommandNames(nullptr).Size(), 1);
    EXPECT_FALSE(minimal.ExecuteCommand("stop tracing", nullptr));
    EXPECT_FALSE(minimal.Initialize(0, 0));
    EXPECT_NE(LogText().find("Warning: Minimal ray tracer already initialized.\n"),
              std::string::npos);
    EXPECT_TRUE(minimal.Shutdown());
    EXPECT_FALSE(minimal.IsInitialized());
}

/// Stops the tracer from inside the first estimate.
class StoppingEstimator final : public DirectLightEstimator {
  public:
    bool Estimate(const Point3D&, PathVertex&, RGB& out, RandomGenerator*,
                  uint32_t) const override {
        if (tracer != nullptr) tracer->ExecuteCommand("Stop Tracing", nullptr);
        out = RGB(1, 1, 1);
        return true;
    }
    MinimalRayTracer* tracer = nullptr;
};

TEST_F(MinimalTracerTest, AStopEndsTheRenderAfterItsRow) {
    auto* estimator = new StoppingEstimator();
    estimator->tracer = &minimal;
    kernel->SetActiveDirectLightEstimator(Handle<DirectLightEstimator>(estimator));
    ASSERT_TRUE(minimal.Render(image));
    uint32_t stopRow = 48;
    for (uint32_t y = 0; y < 48 && stopRow == 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            if (image.Pixel(x, y) == RGB(1, 1, 1)) stopRow = y;
        }
    }
    ASSERT_LT(stopRow, 47u);
    for (uint32_t x = 0; x < 64; ++x)
        EXPECT_EQ(image.Pixel(x, stopRow + 1), RGB()) << x;
}

/// The bytes of the process's memory resident in RAM.
uint64_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

// A large image is storage the system hands over zeroed: sizing it writes no pixel, so a stop
// pressed as the render starts ends it at once, the image black where nothing was traced.
TEST_F(MinimalTracerTest, AStopAsALargeRenderStartsIsHonouredAndTheImageIsBlack) {
    constexpr uint32_t kSide = 8192;  // 768 MB of sums
    constexpr uint64_t kImageBytes = uint64_t{kSide} * kSide * sizeof(RGB);
    // Only a hang fails this: a render that never ends.
    constexpr auto kDeadlockGuard = std::chrono::minutes(5);
    camera->SetResolution(kSide, kSide);
    const uint64_t residentBefore = ResidentBytes();
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        // The stop counts once the render runs; until then it is pressed again.
        while (!done.load() && !minimal.Stop())
            std::this_thread::yield();
    });
    std::future<bool> render =
        std::async(std::launch::async, [&] { return minimal.Render(image); });
    const bool ended = render.wait_for(kDeadlockGuard) == std::future_status::ready;
    done.store(true);
    stopper.join();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(render.get());
    ASSERT_EQ(image.Width(), kSide);
    ASSERT_EQ(image.Height(), kSide);
    // The stop lands between rows: the rows after the last traced one read black.
    uint32_t traced = 0;
    while (traced < kSide && image.Pixel(0, traced) == kBackground)
        ++traced;
    ASSERT_LT(traced, kSide);
    for (uint32_t y = traced; y < kSide; y += 61) {
        for (uint32_t x = 0; x < kSide; x += 127)
            ASSERT_EQ(image.Pixel(x, y), RGB()) << x << "," << y;
    }
    EXPECT_EQ(image.Pixel(kSide - 1, kSide - 1), RGB());
    // Neither sizing nor the stop wrote the untraced storage: most of it is still untouched.
    EXPECT_LT(ResidentBytes(), residentBefore + kImageBytes / 2);
}

// A stop clears the running flag, so one that meets the end of a render can leave the next
// set-up with no stop to wait for: the set-ups wait a while only, and the test checks that
// every render ends while the race detector watches the cells the stops copy.
TEST_F(MinimalTracerTest, StoppedWhileRendersPrepareAndReleaseTheEstimators) {
    constexpr uint32_t kRenders = 6;
    constexpr uint32_t kSetUpSpins = 1u << 12;
    camera->SetResolution(8, 6);
    auto* irradiance = new PolledEstimator<IrradianceEstimator>();
    irradiance->maxSpins = kSetUpSpins;
    kernel->ActiveIrradianceEstimator() = Handle<IrradianceEstimator>(irradiance);

    std::atomic<bool> done{false};
    uint32_t rendered = 0;
    std::thread render([&] {
        for (uint32_t i = 0; i < kRenders; ++i)
            rendered += minimal.Render(image) ? 1 : 0;
        done.store(true);
    });
    while (!done.load()) {
        minimal.Stop();
        std::this_thread::yield();
    }
    render.join();
    EXPECT_EQ(rendered, kRenders);
    EXPECT_FALSE(minimal.Stop());
}

TEST_F(MinimalTracerTest, ABorrowedImageTooSmallForTheCameraIsRefused) {
    std::vector<RGB> storage(64 * 47);
    AccumulationBuffer view;
    view.SetBorrowed(storage.data(), 47, 64);
    EXPECT_FALSE(minimal.Render(view));
    EXPECT_NE(LogText().find("Warning: "), std::string::npos);
    for (const RGB& pixel : storage)
        ASSERT_EQ(pixel, RGB());

    std::vector<RGB> padded(48 * 66);
    view.SetBorrowed(padded.data(), 48, 64, 2);
    ASSERT_TRUE(minimal.Render(view));
    EXPECT_EQ(padded[64], RGB());  // the padding stays untouched
    EXPECT_EQ(padded[66], kBackground);
}

}  // namespace
}  // namespace vsdk
