// test_threaded_standard.cpp: threaded renders over copies of the Standard Ray Tracer.
// Scenes without random draws give the single-thread image with any number of threads; with
// them, a number of threads gives the same image each time.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "module/module_template.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "ray_tracers/tracer_doubles.h"
#include "sampling/random_generator.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {
namespace {

using tracer_doubles::PointLightEstimator;
using tracer_doubles::TestMaterial;

class ThreadedStandard : public tracer_doubles::TracerFixture {
  protected:
    // A threaded tracer over threads copies of the fixture's tracer, as the kernel's
    // distributed set-up makes them; with oneCopy, every entry names the same copy.
    Handle<RayTracer> MakeThreaded(uint32_t threads, bool oneCopy = false) {
        kernel->RayTracers().Reallocate(0);
        kernel->RayTracers().SetSize(0);
        Handle<RayTracer> threaded(
            static_cast<RayTracer*>(ModuleTemplate::NewObjectOf<ThreadedRayTracer>()));
        kernel->Adopt(*threaded);
        for (uint32_t i = 0; i < threads; ++i) {
            const String label = "#" + FormatUnsigned(oneCopy ? 0 : i);
            if (i == 0 || !oneCopy) {
                const Handle<Module> copy = tracer.Clone();
                copy->SetLabel(label);
                kernel->RayTracers().Append(Handle<RayTracer>::StaticCast(copy));
            }
            threaded->SetParameter("Thread #" + FormatUnsigned(i), ParameterValue(label), nullptr);
        }
        kernel->RayTracers().Append(threaded);
        return threaded;
    }
    bool RenderThreaded(uint32_t threads, AccumulationBuffer& out, bool oneCopy = false) {
        return MakeThreaded(threads, oneCopy)->Render(out);
    }
    // A path-traced plane and ball under a light: every pixel draws.
    void SetUpPathTracedScene() {
        const float rows[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
        camera->SetFrame(Transform::FromRows(rows));
        environment->AddPlane({0, 0, 0}, {0, 0, 1},
                              Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
        environment->AddSphere({0.5f, 0.2f, 0.6f}, 0.5f,
                               Handle<Material>(new TestMaterial(RGB(), RGB(0.2f, 0.7f, 0.4f))));
        kernel->SetActiveDirectLightEstimator(
            Handle<DirectLightEstimator>(new PointLightEstimator({0, 0, 2}, RGB(4, 4, 4))));
        Set("./Sampling Criteria/Trace Diffusers", ParameterValue::Boolean(true));
        Set("./Sampling Criteria/Diffuse Samples", ParameterValue::Integer(2));
    }
};

TEST_F(ThreadedStandard, AnEmptyCameraIsReportedOnceAndEveryWorkerRendersTheSameDefault) {
    scene->activeCamera.Reset();
    AccumulationBuffer out;
    RenderThreaded(3, out);
    // The render's world gives the workers one default camera, left in the scene afterwards.
    ASSERT_FALSE(scene->activeCamera.IsEmpty());
    const std::string& log = LogText();
    const std::string warning = "Warning: Active camera is null\n";
    const size_t first = log.find(warning);
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, first + 1), std::string::npos) << log;
}

TEST_F(ThreadedStandard, TwoThreeAndEightThreadsGiveTheSingleThreadImage) {
    const float rows[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    camera->SetFrame(Transform::FromRows(rows));
    environment->AddPlane({0, 0, 0}, {0, 0, 1},
                          Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    environment->AddSphere({0.5f, 0.2f, 0.6f}, 0.5f,
                           Handle<Material>(new TestMaterial(RGB(), RGB(0.2f, 0.7f, 0.4f))));
    kernel->SetActiveDirectLightEstimator(
        Handle<DirectLightEstimator>(new PointLightEstimator({0, 0, 2}, RGB(4, 4, 4))));
    Set("Rasterization", ParameterValue("Scanline"));
    Set("Antialiasing", ParameterValue("None"));
    ASSERT_EQ(tracer.GetPassCount(), 2u);  // tiled
    AccumulationBuffer single;
    ASSERT_TRUE(tracer.Render(single));
    // The scene is lit where the plane faces the light: the comparison is not of black images.
    ASSERT_GT(single.Pixel(32, 24).r, 0.1f);
    for (const uint32_t threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        AccumulationBuffer threadedImage;
        ASSERT_TRUE(RenderThreaded(threads, threadedImage));
        ASSERT_EQ(threadedImage.Width(), single.Width());
        ASSERT_EQ(threadedImage.Height(), single.Height());
        EXPECT_EQ(threadedImage.weight, single.weight);
        uint32_t differing = 0;
        for (uint32_t y = 0; y < single.Height(); ++y) {
            for (uint32_t x = 0; x < single.Width(); ++x) {
                const RGB& a = single.Pixel(x, y);
                const RGB& b = threadedImage.Pixel(x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u);
    }
}

// The point light's estimate scaled by a draw of the base generator, as the area-light
// estimators draw their light points.
class JitteredLightEstimator final : public DirectLightEstimator {
  public:
    bool Estimate(const Point3D& from, PathVertex& vertex, RGB& out, RandomGenerator* random,
                  uint32_t thread) const override {
        if (!m_light.Estimate(from, vertex, out, random, thread)) return false;
        RandomGenerator shared;
        out = out * (0.5f + shared.NextFloat());
        return true;
    }

  private:
    PointLightEstimator m_light{{0, 0, 2}, RGB(4, 4, 4)};
};

TEST_F(ThreadedStandard, PathTracingRepeatsItsImageForAThreadCount) {
    const float rows[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    camera->SetFrame(Transform::FromRows(rows));
    environment->AddPlane({0, 0, 0}, {0, 0, 1},
                          Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    environment->AddSphere({0.5f, 0.2f, 0.6f}, 0.5f,
                           Handle<Material>(new TestMaterial(RGB(), RGB(0.2f, 0.7f, 0.4f))));
    kernel->SetActiveDirectLightEstimator(
        Handle<DirectLightEstimator>(new JitteredLightEstimator()));
    Set("Rasterization", ParameterValue("Scanline"));
    Set("Antialiasing", ParameterValue("None"));
    Set("./Sampling Criteria/Trace Diffusers", ParameterValue::Boolean(true));
    ASSERT_EQ(tracer.GetPassCount(), 2u);  // tiled
    std::vector<RGB> first;
    for (const uint32_t threads : {3u, 3u, 4u}) {
        SCOPED_TRACE(threads);
        AccumulationBuffer threadedImage;
        ASSERT_TRUE(RenderThreaded(threads, threadedImage));
        std::vector<RGB> pixels;
        for (uint32_t y = 0; y < threadedImage.Height(); ++y)
            for (uint32_t x = 0; x < threadedImage.Width(); ++x)
                pixels.push_back(threadedImage.Pixel(x, y));
        if (first.empty()) {
            first = pixels;
            continue;
        }
        uint32_t differing = 0;
        for (size_t i = 0; i < pixels.size(); ++i) {
            const RGB& a = first[i];
            const RGB& b = pixels[i];
            if (a.r != b.r || a.g != b.g || a.b != b.b) ++differing;
        }
        EXPECT_EQ(differing, 0u);
    }
    // The draws show: a row of the lit plane is not one value.
    uint32_t distinct = 0;
    for (uint32_t x = 1; x < 64; ++x)
        distinct += first[40 * 64 + x].r != first[40 * 64 + x - 1].r ? 1 : 0;
    EXPECT_GT(distinct, 32u);
}

TEST_F(ThreadedStandard, ProgressivePassesOverABackgroundGiveTheBackground) {
    const RGB background{0.1f, 0.2f, 0.3f};
    SetSetting("Background Type", ParameterValue("Background Color"));
    SetSetting("Background Color", ParameterValue(background));
    Set("Rasterization", ParameterValue("Progressive"));
    Set("Max Iterations", ParameterValue::Integer(2));
    ASSERT_EQ(tracer.GetPassCount(), 1u);  // untiled
    AccumulationBuffer image;
    ASSERT_TRUE(RenderThreaded(3, image));
    EXPECT_EQ(image.weight, 1.0);
    ASSERT_EQ(image.Width(), 64u);
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            ASSERT_NEAR(image.Pixel(x, y).r, background.r, 1e-6) << x << "," << y;
            ASSERT_NEAR(image.Pixel(x, y).g, background.g, 1e-6) << x << "," << y;
            ASSERT_NEAR(image.Pixel(x, y).b, background.b, 1e-6) << x << "," << y;
        }
    }
}

// Each worker is a render of its tracer, not the tracer itself: entries that all name one
// tracer render as many workers as entries naming copies of it, and the tracer is left as it
// was, ready for a render of its own.
TEST_F(ThreadedStandard, EntriesNamingOneTracerRenderAsEntriesNamingItsCopies) {
    SetUpPathTracedScene();
    for (const char* rasterization : {"Scanline", "Progressive"}) {
        SCOPED_TRACE(rasterization);
        Set("Rasterization", ParameterValue(rasterization));
        Set("Max Iterations", ParameterValue::Integer(2));
        AccumulationBuffer copies;
        ASSERT_TRUE(RenderThreaded(3, copies));
        AccumulationBuffer one;
        const Handle<RayTracer> threaded = MakeThreaded(3, true);
        ASSERT_TRUE(threaded->Render(one));
        ASSERT_EQ(one.Width(), copies.Width());
        ASSERT_EQ(one.Height(), copies.Height());
        EXPECT_EQ(one.weight, copies.weight);
        uint32_t differing = 0;
        for (uint32_t y = 0; y < copies.Height(); ++y) {
            for (uint32_t x = 0; x < copies.Width(); ++x) {
                if (!(one.Pixel(x, y) == copies.Pixel(x, y))) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u);
        const Handle<RayTracer> named = kernel->RayTracers()[0];
        EXPECT_FALSE(named->IsInitialized());
        AccumulationBuffer own;
        EXPECT_TRUE(named->Render(own));
    }
}

// A stop while the workers render endless progressive passes reaches every one of them: the
// render ends with the passes it had.
TEST_F(ThreadedStandard, AStopDuringEndlessPassesEndsEveryWorker) {
    SetUpPathTracedScene();
    Set("Rasterization", ParameterValue("Progressive"));
    Set("Max Iterations", ParameterValue::Integer(-1));
    const Handle<RayTracer> threaded = MakeThreaded(3);
    AccumulationBuffer image;
    auto render = std::async(std::launch::async, [&] { return threaded->Render(image); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    String phase;
    while (std::chrono::steady_clock::now() < deadline) {
        threaded->GetProgress(&phase);
        // The workers' passes are under way once the phase counts the running threads.
        if (std::string(phase.CStr()).find("(Threads:") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(std::string(phase.CStr()).find("Ray Tracing"), std::string::npos) << phase.CStr();
    EXPECT_TRUE(threaded->Stop());
    ASSERT_EQ(render.wait_until(deadline), std::future_status::ready) << "a worker kept rendering";
    EXPECT_TRUE(render.get());
    EXPECT_GT(image.weight, 0.0);
}

}  // namespace
}  // namespace vsdk
