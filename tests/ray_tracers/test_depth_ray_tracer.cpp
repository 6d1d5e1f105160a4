// test_depth_ray_tracer.cpp: the "Depth Ray Tracer": depth values of planes at known distances,
// normalisation, the iterative passes, pixel failures, stop and pause, parameters.
#include "ray_tracers/depth_ray_tracer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/expect.h"
#include "tracer_doubles.h"

namespace vsdk {
namespace {

using namespace tracer_doubles;

// Renders planes and spheres at known places and checks the pixels, the log text and the tracer's
// state afterwards. Tests steer a render through the environment's onQuery hook, which gets the
// running number of each ray and can count it, throw, stop or pause. The main pass sends one ray
// per pixel, row by row over 64 by 48 pixels, so a number names a pixel: 100 = 64 + 36 is pixel
// (36,1). Query numbers start again only with a new environment, while the log keeps growing
// through a test.
const std::string kFullBar = "ooooooo|ooooooo|ooooooo|ooooooo|ooooooo|";

class DepthTracerTest : public TracerFixture {
  protected:
    void SetUp() override {
        TracerFixture::SetUp();
        depth.SetRenderContext(kernel.get());
    }
    void SetDepth(const char* name, const ParameterValue& value) {
        // A failed ASSERT leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(depth.SetParameter(name, value, nullptr)) << name;
    }
    /// A new environment of its own, whose query count starts at 0.
    void FreshEnvironment() {
        // The tests keep this plain pointer to add surfaces and set hooks, while the kernel
        // receives the handle.
        environment = new AnalyticEnvironment();
        kernel->SetActiveEnvironment(Handle<Environment>(environment));
    }
    void AddPlaneAt(float z) {
        environment->AddPlane({0, 0, z}, {0, 0, -1}, Handle<Material>(new Material()));
    }
    size_t Count(const std::string& text) const {
        size_t count = 0;
        // Searches the whole log of the test, earlier renders included, so it suits tests that
        // render once.
        for (size_t at = LogText().find(text); at != std::string::npos;
             at = LogText().find(text, at + 1))
            ++count;
        return count;
    }
    DepthRayTracer depth;
};

TEST_F(DepthTracerTest, APlaneAtDistanceDGivesOneMinusOneOverDPlusOne) {
    for (const float d : {1.0f, 3.0f, 4.0f}) {
        SCOPED_TRACE(d);
        // Without a new environment the plane at 1 would still stand in front of those at 3 and 4.
        FreshEnvironment();
        AddPlaneAt(d);
        ASSERT_TRUE(depth.Render(image));
        ASSERT_EQ(image.Width(), 64u);
        ASSERT_EQ(image.Height(), 48u);
        // The three distances give 0.5, 0.75 and 0.8.
        const float expected = 1.0f - 1.0f / (d + 1.0f);
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                ASSERT_NEAR(image.Pixel(x, y).r, expected, 1e-6f) << x << "," << y;
                ASSERT_EQ(image.Pixel(x, y).g, image.Pixel(x, y).r);
            }
        }
    }
    EXPECT_NE(LogText().find("Ray Tracing     : |" + kFullBar + " ("), std::string::npos);
    // An idle tracer reports -1, which differs from the 0 reported right after Initialize.
    EXPECT_EQ(depth.GetProgress(nullptr), -1.0f);
    EXPECT_FALSE(depth.IsInitialized());

    // A single ray measures the Euclidean distance, not the depth along the view axis.
    RGB out;
    ASSERT_TRUE(depth.TraceRay(Ray::FromOrigin({0, 0, 0}, {0.6f, 0, 0.8f}), out));
    EXPECT_EQ(out.r, 1.0f) << "after a render the tracer holds no environment: a miss";
    depth.SetParameter("Normalization", ParameterValue::Boolean(false), nullptr);
    // Initialize fetches the environment again, so the same ray now meets the plane at 4 left by
    // the last loop round.
    ASSERT_TRUE(depth.Initialize(0, 0));
    ASSERT_TRUE(depth.TraceRay(Ray::FromOrigin({0, 0, 0}, {0.6f, 0, 0.8f}), out));
    // The ray rises 0.8 in z per unit of length, so it travels 4 / 0.8 = 5 and gives about 0.833.
    // Depth along the axis would be 4 and give 0.8.
    EXPECT_NEAR(out.r, 1.0f - 1.0f / 6.0f, 1e-6f);
    EXPECT_TRUE(depth.Shutdown());
}

TEST_F(DepthTracerTest, AnEmptySceneIsOneEverywhereWithOrWithoutNormalization) {
    // A miss counts as infinitely far, where 1 - 1/(d + 1) reaches 1. With no hit at all there is
    // no range to stretch, so normalising must leave the ones alone.
    for (const bool normalization : {false, true}) {
        SetDepth("Normalization", ParameterValue::Boolean(normalization));
        ASSERT_TRUE(depth.Render(image));
        for (uint32_t y = 0; y < 48; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                ASSERT_EQ(image.Pixel(x, y), RGB(1, 1, 1)) << x << "," << y;
    }
    // A fresh tracer's single ray installs a null environment: a miss.
    DepthRayTracer fresh;
    RGB out;
    ASSERT_TRUE(fresh.TraceRay(Ray::FromOrigin({0, 0, 0}, {0, 0, 1}), out));
    EXPECT_EQ(out, RGB(1, 1, 1));
}

TEST_F(DepthTracerTest, NormalizationMapsTheNearestHitToZeroAndTheFarthestToOne) {
    // The plane satisfies z = 5 + 0.4y, so its depth changes with the row but not with the column.
    environment->AddPlane({0, 0, 5}, Normalize({0, 0.4f, -1}), Handle<Material>(new Material()));
    SetDepth("Normalization", ParameterValue::Boolean(true));
    ASSERT_TRUE(depth.Render(image));
    // Both start outside the range 0 to 1, so the first pixel replaces them.
    float low = 2, high = -2;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            low = std::min(low, image.Pixel(x, y).r);
            high = std::max(high, image.Pixel(x, y).r);
        }
    }
    EXPECT_NEAR(low, 0.0f, 1e-6f);
    EXPECT_NEAR(high, 1.0f, 1e-6f);
    // The depth grows monotonically across the tilt: rows differ, columns of one row agree.
    EXPECT_NE(image.Pixel(10, 0).r, image.Pixel(10, 47).r);
    EXPECT_NEAR(image.Pixel(0, 20).r, image.Pixel(63, 20).r, 1e-5f);
}

TEST_F(DepthTracerTest, IterativePassesRefineOnlyUpToTheLimit) {
    // The sphere's outline against the empty background provides the contrast that makes some
    // pixels need refinement, and others not.
    environment->AddSphere({0, 0, 5}, 1.0f, Handle<Material>(new Material()));
    uint32_t queries = 0;
    // Counts each ray sent to the environment, which lets the cost of a pass be read off without
    // looking into the tracer.
    environment->onQuery = [&queries](uint32_t) { ++queries; };
    SetDepth("Antialiasing", ParameterValue("Iterative Pass 3x3"));
    SetDepth("Max Iterations", ParameterValue::Integer(1));
    ASSERT_TRUE(depth.Render(image));
    EXPECT_NE(LogText().find("Antialiasing 1+ : |" + kFullBar + "\n"), std::string::npos);
    // A second bar is written even with a limit of one, but the ray count below shows that no
    // nine-ray refinement took place.
    EXPECT_NE(LogText().find("Antialiasing 2+ : |" + kFullBar + "\n"), std::string::npos);
    EXPECT_EQ(LogText().find("Antialiasing 3+"), std::string::npos);
    // One pass of fixed eight-ray refinements over the main pass's one ray per pixel.
    const uint32_t extra = queries - 64 * 48;
    EXPECT_GT(extra, 0u);
    EXPECT_EQ(extra % 8, 0u);

    // Two working passes: the second refines with nine jittered rays.
    queries = 0;
    SetDepth("Max Iterations", ParameterValue::Integer(2));
    ASSERT_TRUE(depth.Render(image));
    // Subtracting the earlier figure works because the first pass uses a fixed pattern and costs
    // the same number of rays in both renders.
    const uint32_t second = queries - 64 * 48 - extra;
    EXPECT_GT(second, 0u);
    EXPECT_EQ(second % 9, 0u);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_TRUE(image.Pixel(x, y).r >= 0.0f && image.Pixel(x, y).r <= 1.0f);
}

TEST_F(DepthTracerTest, ElevenFailingPixelsGiveTenWarningsAndAFalseRender) {
    AddPlaneAt(2);
    environment->onQuery = [](uint32_t query) {
        // Queries 100 to 110 are eleven pixels, (36,1) to (46,1), one more than the warnings
        // allowed.
        if (query >= 100 && query < 111) throw std::runtime_error("broken");
    };
    // The failures do not end the render. They only turn its result to false, and the eleventh
    // does so without a warning.
    EXPECT_FALSE(depth.Render(image));
    EXPECT_EQ(Count("Warning: Exception caught during rendering of pixel ("), 10u);
    EXPECT_NE(LogText().find("Warning: Exception caught during rendering of pixel (36,1).\n"),
              std::string::npos);
    EXPECT_EQ(image.Pixel(36, 1), RGB()) << "a failed pixel keeps its previous content";
    // The first pixel after the failing run is rendered as usual: 1 - 1/(2 + 1) = 2/3.
    EXPECT_NEAR(image.Pixel(47, 1).r, 2.0f / 3.0f, 1e-6f);
}

// The ten warnings count the failures of the whole render, each named by its pass; the extra
// pass is a single pass.
TEST_F(DepthTracerTest, RefinementFailuresShareTheRendersTenWarnings) {
    struct Case {
        const char* name;
        const char* antialiasing;
        uint32_t mainPassFailures;
        size_t rendering;
        size_t refinement;
        const char* refinementName;
        // Whether the log must also show a second antialiasing bar, which the iterative mode
        // writes and the single extra pass does not.
        bool secondPass;
    };
    // In each row the two warning counts add up to ten: 0 + 10, 4 + 6 and 10 + 0. With eleven
    // main-pass failures nothing is left for the refinement, although its rays still fail.
    const Case cases[] = {
        {"extra pass", "Extra Pass 3x3", 0, 0, 10, "1st antialiasing", false},
        {"iterative passes", "Iterative Pass 3x3", 0, 0, 10, "iterative antialiasing", true},
        {"extra pass after four failures", "Extra Pass 3x3", 4, 4, 6, "1st antialiasing", false},
        {"iterative after eleven", "Iterative Pass 3x3", 11, 10, 0, "iterative antialiasing", true},
    };
    constexpr uint32_t kMainQueries = 64 * 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshEnvironment();
        // Searches start here because the log still holds the warnings of the earlier cases.
        const size_t start = LogText().size();
        const auto count = [&](const std::string& text) {
            size_t n = 0;
            for (size_t at = LogText().find(text, start); at != std::string::npos;
                 at = LogText().find(text, at + 1))
                ++n;
            return n;
        };
        environment->AddSphere({0, 0, 5}, 1.0f, Handle<Material>(new Material()));
        // The first failures fall on the main pass's second row; every refinement ray fails.
        environment->onQuery = [&c](uint32_t query) {
            // Four failures take queries 100 to 103. Queries count from 0, so the main pass ends
            // at 3071 and 3072 is the first refinement ray.
            if ((query >= 100 && query < 100 + c.mainPassFailures) || query >= kMainQueries)
                throw std::runtime_error("broken");
        };
        SetDepth("Antialiasing", ParameterValue(c.antialiasing));
        SetDepth("Max Iterations", ParameterValue::Integer(1));
        EXPECT_FALSE(depth.Render(image));
        EXPECT_EQ(count("Warning: Exception caught during rendering of pixel ("), c.rendering);
        EXPECT_EQ(count(std::string("Warning: Exception caught during ") + c.refinementName +
                        " of pixel ("),
                  c.refinement);
        // This shorter text matches the warnings of both passes, so it catches one logged under an
        // unexpected pass name too.
        EXPECT_EQ(count("Warning: Exception caught during "), 10u);
        EXPECT_NE(LogText().find("Antialiasing 1+ : |", start), std::string::npos);
        EXPECT_EQ(LogText().find("Antialiasing 2+", start) != std::string::npos, c.secondPass);
    }
}

TEST_F(DepthTracerTest, LifeCycleWarningsAndParameters) {
    // The command exists only while the tracer is initialised, as the empty name list before
    // Initialize and the single name after it show.
    EXPECT_FALSE(depth.ExecuteCommand("Stop Tracing", nullptr));
    EXPECT_TRUE(depth.GetCommandNames(nullptr).IsEmpty());
    ASSERT_TRUE(depth.Initialize(0, 0));
    EXPECT_EQ(test_support::ToTexts(depth.GetCommandNames(nullptr)),
              (std::vector<std::string>{"Stop Tracing"}));
    String phase;
    EXPECT_EQ(depth.GetProgress(&phase), 0.0f);
    EXPECT_EQ(phase, "Ray Tracing");
    EXPECT_FALSE(depth.Initialize(0, 0));
    EXPECT_NE(LogText().find("Warning: Depth ray tracer already initialized.\n"),
              std::string::npos);
    // Render on an initialised tracer is refused and shuts it down.
    EXPECT_FALSE(depth.Render(image));
    EXPECT_FALSE(depth.IsInitialized());
    // The refused render has already shut the tracer down, so this second shutdown fails and logs
    // a warning.
    EXPECT_FALSE(depth.Shutdown());
    EXPECT_NE(LogText().find("Warning: Depth ray tracer not properly initialized.\n"),
              std::string::npos);

    EXPECT_EQ(
        test_support::ToTexts(depth.GetParameterNames(nullptr)),
        (std::vector<std::string>{"Antialiasing", "Antialiasing Threshold", "Max Ray Tracing Depth",
                                  "Max Iterations", "Normalization"}));
    ParameterValue value;
    ASSERT_TRUE(depth.GetParameter("Antialiasing", value, nullptr));
    EXPECT_EQ(value.GetString(), "None");
    ASSERT_TRUE(depth.GetParameter("Antialiasing Threshold", value, nullptr));
    EXPECT_FLOAT_EQ(value.GetReal(), 0.3f);
    ASSERT_TRUE(depth.GetParameter("Max Iterations", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 5);
    // Option names are case-sensitive, and a refused value leaves the old one in place.
    EXPECT_FALSE(depth.SetParameter("Antialiasing", ParameterValue("extra pass 3x3"), nullptr));
    ASSERT_TRUE(depth.GetParameter("Antialiasing", value, nullptr));
    EXPECT_EQ(value.GetString(), "None");
    EXPECT_FALSE(depth.SetParameter("Antialiasing Threshold", ParameterValue("x"), nullptr));
    ASSERT_TRUE(depth.GetParameter("Antialiasing Threshold", value, nullptr));
    EXPECT_FLOAT_EQ(value.GetReal(), 0.3f);
    // Text that reads as a number is converted, whereas "x" above is refused.
    EXPECT_TRUE(depth.SetParameter("Antialiasing Threshold", ParameterValue("0.5"), nullptr));
    ASSERT_TRUE(depth.GetParameter("Antialiasing Threshold", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.5f);
    EXPECT_EQ(depth.GetParameterOptions("Antialiasing", nullptr).Size(), 3);
    EXPECT_TRUE(depth.GetParameterDescription("Normalization", nullptr).IsEmpty());
    EXPECT_FALSE(depth.GetParameterDescription("Max Iterations", nullptr).IsEmpty());
    EXPECT_FALSE(depth.GetParameter("Shininess", value, nullptr));

    // A stored number without a name reads false and runs no antialiasing.
    environment->AddSphere({0, 0, 5}, 1.0f, Handle<Material>(new Material()));
    // A number is stored without being checked against the named options, which is why the set
    // succeeds and the read fails.
    ASSERT_TRUE(depth.SetParameter("Antialiasing", ParameterValue::Integer(7), nullptr));
    EXPECT_FALSE(depth.GetParameter("Antialiasing", value, nullptr));
    ASSERT_TRUE(depth.Render(image));
    // This covers the whole log of the test, which works because no earlier step here ran an
    // antialiasing pass.
    EXPECT_EQ(LogText().find("Antialiasing 1+"), std::string::npos);
}

TEST_F(DepthTracerTest, AStopEndsTheRenderAndAPauseWaitsForItsHook) {
    AddPlaneAt(1);
    SetDepth("Normalization", ParameterValue::Boolean(true));
    environment->onQuery = [this](uint32_t query) {
        // Query 640 is pixel (0,10), so rows 0 to 9 are complete when the stop arrives.
        if (query == 64 * 10) depth.Stop();
    };
    // A stop is not a failure: the render still returns true.
    ASSERT_TRUE(depth.Render(image));
    EXPECT_EQ(image.Pixel(0, 11), RGB()) << "pixels after the stop stay as they were";
    EXPECT_NEAR(image.Pixel(0, 9).r, 0.5f, 1e-6f) << "no normalisation after a stop";
    // The closing time figure is written only by a main pass that ran to its end.
    EXPECT_EQ(LogText().find(" seconds)"), std::string::npos);

    // A pause during the main pass runs the hook once; the render then goes on to its end.
    struct Hook {
        // The hook is a plain function, so its counter has to travel through the data pointer.
        static void Wait(void* data) { ++*static_cast<int*>(data); }
    };
    int waits = 0;
    SetDepth("Normalization", ParameterValue::Boolean(false));
    // Query numbers must start from 0 again, or 640 would not come round in the next render.
    FreshEnvironment();
    AddPlaneAt(1);
    environment->onQuery = [&](uint32_t query) {
        if (query == 64 * 10) {
            EXPECT_TRUE(depth.Pause(&Hook::Wait, &waits));
        }
    };
    ASSERT_TRUE(depth.Render(image));
    EXPECT_EQ(waits, 1);
    EXPECT_NEAR(image.Pixel(63, 47).r, 0.5f, 1e-6f);

    // A stop that arrives while the hook waits ends the render when the hook returns.
    struct StopWhilePaused {
        static void Wait(void* data) { static_cast<DepthRayTracer*>(data)->Stop(); }
    };
    // Clears the finished picture of the previous render. Otherwise pixel (0,20) would still hold
    // 0.5 and could not show that the render stopped before it.
    image = AccumulationBuffer();
    FreshEnvironment();
    AddPlaneAt(1);
    environment->onQuery = [&](uint32_t query) {
        if (query == 64 * 10) depth.Pause(&StopWhilePaused::Wait, &depth);
    };
    ASSERT_TRUE(depth.Render(image));
    EXPECT_EQ(image.Pixel(0, 20), RGB());
    EXPECT_FALSE(depth.IsInitialized());
}

TEST_F(DepthTracerTest, ABorrowedImageTooSmallForTheCameraIsRefused) {
    AddPlaneAt(1);
    // One row short of the 64 by 48 pixels the camera needs. The storage is declared before the
    // view that borrows it, so it outlives the view.
    std::vector<RGB> storage(64 * 47);
    AccumulationBuffer view;
    view.SetBorrowed(storage.data(), 47, 64);
    EXPECT_FALSE(depth.Render(view));
    EXPECT_NE(LogText().find("Warning: "), std::string::npos);
    // Any changed pixel would mean that rendering began before the size was refused.
    for (const RGB& pixel : storage)
        ASSERT_EQ(pixel, RGB());
    EXPECT_FALSE(depth.IsInitialized());
}

}  // namespace
}  // namespace vsdk
