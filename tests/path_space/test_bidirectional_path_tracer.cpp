// test_bidirectional_path_tracer.cpp: the tracer's parameters, life cycle and copies, and its
// images: a point-lit Lambert square against its closed form, the furnace, passes and stops.
#include "path_space/bidirectional_path_tracer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/mersenne_twister.h"
#include "path_space_box.h"
#include "path_space_scenes.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using namespace path_space_test;

constexpr double kPi = 3.14159265358979;

std::string Text(const ParameterValue& value) {
    return value.GetString().CStr();
}

TEST(BidirectionalPathTracer, ListsItsParametersWithTheirDefaults) {
    BidirectionalPathTracer tracer;
    const Array<String> names = tracer.GetParameterNames(nullptr);
    const char* expected[] = {"Max Ray Tracing Depth", "Max Iterations", "Light Tracing",
                              "Linear Lightflow",      "Image Filename", "Random Seed",
                              "Super Sampling"};
    ASSERT_EQ(names.Size(), 7);
    for (uint32_t i = 0; i < 7; ++i)
        EXPECT_STREQ(names[i].CStr(), expected[i]);
    ParameterValue value;
    ASSERT_TRUE(tracer.GetParameter("Max Ray Tracing Depth", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 100);
    ASSERT_TRUE(tracer.GetParameter("Max Iterations", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 10000);
    ASSERT_TRUE(tracer.GetParameter("Light Tracing", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    ASSERT_TRUE(tracer.GetParameter("Linear Lightflow", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    ASSERT_TRUE(tracer.GetParameter("Image Filename", value, nullptr));
    EXPECT_EQ(Text(value), "");
    ASSERT_TRUE(tracer.GetParameter("Random Seed", value, nullptr));
    EXPECT_EQ(Text(value), "Automatic");
    ASSERT_TRUE(tracer.GetParameter("Super Sampling", value, nullptr));
    EXPECT_EQ(Text(value), "None");
    EXPECT_EQ(tracer.GetName(), String("Bidirectional Path Tracer"));
    EXPECT_EQ(tracer.GetVersion(), String("1.02"));
    EXPECT_EQ(tracer.GetPassCount(), 1u);
    // The hidden ones: answered, not listed.
    EXPECT_FALSE(tracer.HasParameter("Low PDF Crop", nullptr));
    EXPECT_TRUE(tracer.SetParameter("Low PDF Crop", ParameterValue::Real(0.01f), nullptr));
    ASSERT_TRUE(tracer.GetParameter("Low PDF Crop", value, nullptr));
    EXPECT_FLOAT_EQ(value.GetReal(), 0.01f);
    EXPECT_FALSE(tracer.GetParameter("Filtering", value, nullptr));
    EXPECT_FALSE(tracer.SetParameter("Filtering", ParameterValue("Gauss"), nullptr));
    EXPECT_EQ(tracer.GetParameterOptions("Filtering", nullptr).Size(), 3);
    EXPECT_EQ(tracer.GetParameterOptions("Super Sampling", nullptr).Size(), 3);
    EXPECT_FALSE(tracer.GetParameterDescription("Low PDF Crop", nullptr).IsEmpty());
    EXPECT_TRUE(tracer.GetParameterDescription("Unknown", nullptr).IsEmpty());
}

TEST(BidirectionalPathTracer, ReadsSeedsAndSuperSamplingTexts) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
        std::string text;  // read back as a String; empty: as an Integer
        int32_t integer;
    };
    const Case cases[] = {
        {"Random Seed", ParameterValue("12"), true, "", 12},
        {"Random Seed", ParameterValue("12abc"), false, "", 12},
        {"Random Seed", ParameterValue("12 13"), false, "", 12},
        {"Random Seed", ParameterValue(""), false, "", 12},
        {"Random Seed", ParameterValue("abc"), false, "", 12},
        {"Random Seed", ParameterValue::Integer(5489), true, "Automatic", 0},
        {"Random Seed", ParameterValue("Automatic"), true, "Automatic", 0},
        {"Random Seed", ParameterValue::Real(3.0f), false, "Automatic", 0},
        {"Super Sampling", ParameterValue("4x2"), true, "4x2", 0},
        {"Super Sampling", ParameterValue("1x1"), true, "None", 0},
        {"Super Sampling", ParameterValue("4"), false, "None", 0},
        {"Super Sampling", ParameterValue("4x"), false, "None", 0},
        {"Super Sampling", ParameterValue("0x2"), false, "None", 0},
        {"Super Sampling", ParameterValue("3x0"), false, "None", 0},
        {"Max Iterations", ParameterValue::Integer(-1), true, "", -1},
        {"Light Tracing", ParameterValue::Real(NAN), true, "", 1},
        {"Light Tracing", ParameterValue("yes"), false, "", 1},
        {"Light Tracing", ParameterValue("0"), true, "", 0},
        {"Max Ray Tracing Depth", ParameterValue::Real(3.9f), true, "", 3},
        {"Low PDF Crop", ParameterValue("small"), false, "", 0},
    };
    BidirectionalPathTracer tracer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + (c.text.empty() ? "" : c.text));
        EXPECT_EQ(tracer.SetParameter(c.name, c.value, nullptr), c.accepted);
        ParameterValue value;
        ASSERT_TRUE(tracer.GetParameter(c.name, value, nullptr));
        if (!c.text.empty()) {
            EXPECT_EQ(Text(value), c.text);
        } else {
            EXPECT_EQ(value.GetInteger(), c.integer);
        }
    }
}

/// One pass each of two copies of base, worker threads 0 and 1 of environment, into one
/// side × side image; with share, the copies share the passes out between them.
AccumulationBuffer RenderOnTwoWorkers(const BidirectionalPathTracer& base, Environment& environment,
                                      uint32_t side, bool share) {
    Handle<Module> first = base.Clone();
    Handle<Module> second = base.Clone();
    auto& a = static_cast<BidirectionalPathTracer&>(*first);
    auto& b = static_cast<BidirectionalPathTracer&>(*second);
    if (share) {
        a.SetPassShare(0, 2);
        b.SetPassShare(1, 2);
    }
    AccumulationBuffer image;
    EXPECT_TRUE(a.Initialize(0, 0));
    EXPECT_TRUE(b.Initialize(1, 0));
    environment.SetThreadCount(2);
    image.SizeForRender(side, side, 1, 1);
    image.weight = 0.0;
    std::mutex lock;
    std::thread worker([&] { EXPECT_TRUE(b.RenderPass(image, lock)); });
    EXPECT_TRUE(a.RenderPass(image, lock));
    worker.join();
    EXPECT_TRUE(b.Shutdown());
    EXPECT_TRUE(a.Shutdown());
    return image;
}

/// Scene A: the default camera, a 4 × 4 Lambert square (ρ = 0.5) at z = 2 facing it, a white
/// "Inverse Square" Omni Light (I = 1) at (0, 0, 1).
class SceneA : public testing::Test {
  protected:
    void SetUp() override {
        fixture.kernel.Adopt(tracer);
        fixture.AddCamera(kSize, kSize);
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        fixture.scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
        fixture.Build();
    }
    void Set(const char* name, const ParameterValue& value) {
        ASSERT_TRUE(tracer.SetParameter(name, value, nullptr)) << name;
    }
    /// ρIΩ/(πA) over the footprint of pixel (x, y) on the square: the image spans [−1, 1]².
    static double Expected(uint32_t x, uint32_t y) {
        const double step = 2.0 / kSize;
        const double x0 = -1.0 + x * step, y0 = -1.0 + y * step;
        // Solid angle of [0, a] × [0, b] at height 1 seen from above its corner.
        const auto corner = [](double a, double b) {
            return std::atan(a * b / std::sqrt(a * a + b * b + 1.0));
        };
        const auto rectangle = [&](double a0, double a1, double b0, double b1) {
            const auto sign = [](double v) { return v < 0 ? -1.0 : 1.0; };
            const auto part = [&](double a, double b) {
                return sign(a) * sign(b) * corner(std::fabs(a), std::fabs(b));
            };
            return part(a1, b1) - part(a0, b1) - part(a1, b0) + part(a0, b0);
        };
        const double omega = rectangle(x0, x0 + step, y0, y0 + step);
        return 0.5 * omega / (kPi * step * step);
    }
    static constexpr uint32_t kSize = 64;
    SceneFixture fixture;
    BidirectionalPathTracer tracer;
};

TEST_F(SceneA, EveryPixelMatchesTheInverseSquareLawWithAndWithoutLightTracing) {
    EXPECT_NEAR(Expected(32, 32), 0.15900, 0.0005);
    EXPECT_NEAR(Expected(0, 0), 0.031606, 0.0001);
    constexpr int kRenders = 32;
    for (const bool lightTracing : {true, false}) {
        SCOPED_TRACE(lightTracing ? "light tracing" : "eye paths joined only");
        Set("Light Tracing", ParameterValue::Boolean(lightTracing));
        Set("Max Iterations", ParameterValue::Integer(1));
        std::vector<double> sum(kSize * kSize, 0.0), squares(kSize * kSize, 0.0);
        for (int k = 0; k < kRenders; ++k) {
            Set("Random Seed", ParameterValue::Integer(100 + k));
            AccumulationBuffer image;
            ASSERT_TRUE(tracer.Render(image));
            ASSERT_EQ(image.Width(), kSize);
            for (uint32_t y = 0; y < kSize; ++y) {
                for (uint32_t x = 0; x < kSize; ++x) {
                    const double v = image.Pixel(x, y).r;
                    sum[y * kSize + x] += v;
                    squares[y * kSize + x] += v * v;
                }
            }
        }
        // A pixel's own spread is coupled to its mean through the light-tracing splats,
        // which arrive a few at a time: the variance is pooled over its 3 × 3 neighbours,
        // whose expected values differ by far less than the noise.
        std::vector<double> variance(kSize * kSize);
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            const double mean = sum[i] / kRenders;
            variance[i] =
                std::max(squares[i] / kRenders - mean * mean, 0.0) * kRenders / (kRenders - 1);
        }
        double total = 0.0;
        int outliers = 0;
        for (uint32_t y = 0; y < kSize; ++y) {
            for (uint32_t x = 0; x < kSize; ++x) {
                double pooled = 0.0;
                int count = 0;
                for (uint32_t ny = y == 0 ? 0 : y - 1; ny <= std::min(y + 1, kSize - 1); ++ny) {
                    for (uint32_t nx = x == 0 ? 0 : x - 1; nx <= std::min(x + 1, kSize - 1); ++nx) {
                        pooled += variance[ny * kSize + nx];
                        ++count;
                    }
                }
                const double mean = sum[y * kSize + x] / kRenders;
                const double error = std::sqrt(pooled / count / kRenders);
                if (std::fabs(mean - Expected(x, y)) > 5.0 * error + 1e-6) {
                    ++outliers;
                    ADD_FAILURE() << x << "," << y << " mean " << mean << " expected "
                                  << Expected(x, y) << " error " << error;
                }
                total += mean;
            }
        }
        EXPECT_EQ(outliers, 0);
        EXPECT_NEAR(total / (kSize * kSize), 1.0 / 12.0, 0.01 / 12.0);
    }
}

TEST_F(SceneA, PassesKeepTheMeanAndLogTheirBars) {
    Set("Max Iterations", ParameterValue::Integer(3));
    AccumulationBuffer image;
    ASSERT_TRUE(tracer.Render(image));
    EXPECT_EQ(image.weight, 1.0);
    const std::regex line(R"(Ray Tracing #[0-2]  : \|(ooooooo\|){5} \([0-9]+ seconds\)\n)");
    const std::string& log = fixture.log->written;
    EXPECT_EQ(
        std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()),
        3)
        << log;
    double total = 0.0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            total += image.Pixel(x, y).r;
    }
    EXPECT_NEAR(total / (kSize * kSize), 1.0 / 12.0, 0.02 / 12.0);
    // A second render starts again from a black image.
    Set("Max Iterations", ParameterValue::Integer(0));
    ASSERT_TRUE(tracer.Render(image));
    EXPECT_EQ(image.Pixel(10, 10), RGB(0, 0, 0));
    EXPECT_EQ(image.weight, 1.0);
}

TEST_F(SceneA, ABorrowedImageTooSmallIsRefusedAndLeftAlone) {
    std::vector<RGB> storage(10 * 10, RGB(0.25f, 0.25f, 0.25f));
    AccumulationBuffer image;
    image.SetBorrowed(storage.data(), 10, 10, 0);
    image.weight = 3.0;
    EXPECT_FALSE(tracer.Render(image));
    EXPECT_NE(fixture.log->written.find("Error: Image is too small for the camera.\n"),
              std::string::npos);
    EXPECT_EQ(image.weight, 3.0);
    for (const RGB& pixel : storage)
        ASSERT_EQ(pixel, RGB(0.25f, 0.25f, 0.25f));
    EXPECT_FALSE(tracer.IsInitialized());
}

TEST_F(SceneA, WorkersAddTheirPassesToTheSharedImage) {
    Set("Max Iterations", ParameterValue::Integer(3));
    const AccumulationBuffer image = RenderOnTwoWorkers(tracer, *fixture.environment, kSize, false);
    EXPECT_EQ(image.weight, 6.0);
    const std::string& log = fixture.log->written;
    EXPECT_TRUE(
        std::regex_search(log, std::regex(R"(Finished pass #2 of thread #1 \([0-9]+ seconds\)\n)")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(Finished pass #2 of thread #0 \()")));
    double total = 0.0;
    for (uint32_t y = 0; y < kSize; ++y) {
        for (uint32_t x = 0; x < kSize; ++x)
            total += image.Pixel(x, y).r;
    }
    EXPECT_NEAR(total / image.weight / (kSize * kSize), 1.0 / 12.0, 0.02 / 12.0);
}

// Workers that share out the passes render each pass once: of three, worker 0 of 2 renders
// passes 0 and 2 and worker 1 pass 1, and each pass's line names its number among all.
TEST_F(SceneA, WorkersSharingThePassesRenderEachOnce) {
    Set("Max Iterations", ParameterValue::Integer(3));
    const AccumulationBuffer image = RenderOnTwoWorkers(tracer, *fixture.environment, kSize, true);
    EXPECT_EQ(image.weight, 3.0);
    const std::string& log = fixture.log->written;
    for (const char* line : {"Finished pass #0 of thread #0 (", "Finished pass #1 of thread #1 (",
                             "Finished pass #2 of thread #0 ("}) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
    }
    EXPECT_EQ(std::regex_search(log, std::regex("Finished pass #[3-9]")), false) << log;
}

TEST_F(SceneA, LifeCycleCommandsAndProgress) {
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 0);
    // "Stop Tracing" on an idle tracer: false, but the stop mode is still set.
    EXPECT_FALSE(tracer.ExecuteCommand("Stop Tracing Next Pass", nullptr));
    EXPECT_FALSE(tracer.ExecuteCommand("Stop Tracing", nullptr));
    EXPECT_FALSE(tracer.Shutdown());
    EXPECT_NE(
        fixture.log->written.find("Warning: Bidirectional path tracer not properly initialized.\n"),
        std::string::npos);
    // A render of three passes before: the next one must not show its last pass.
    Set("Max Iterations", ParameterValue::Integer(3));
    AccumulationBuffer image;
    ASSERT_TRUE(tracer.Render(image));
    Set("Max Iterations", ParameterValue::Integer(10000));
    ASSERT_TRUE(tracer.Initialize(0, 0));
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 2);
    String phase;
    EXPECT_EQ(tracer.GetProgress(&phase), 0.0f);
    EXPECT_STREQ(phase.CStr(), "Ray Tracing 1/10000");
    fixture.log->written.clear();
    EXPECT_FALSE(tracer.Initialize(0, 0));
    EXPECT_EQ(fixture.log->written, "Warning: Bidirectional path tracer already initialized.\n");
    ASSERT_TRUE(tracer.Shutdown());
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 0);
    EXPECT_EQ(tracer.GetProgress(&phase), 0.0f);
    EXPECT_TRUE(phase.IsEmpty());
}

TEST_F(SceneA, ClonesRestartTheGeneratorAndTakeTheirSeeds) {
    // A clone draws the seed-5489 stream whatever its source drew.
    tracer.GetRender().GetEngine().generator->Seed(99);
    tracer.GetRender().GetEngine().generator->NextFloat();
    Handle<Module> copy = tracer.Clone();
    RandomGenerator& random =
        *static_cast<BidirectionalPathTracer&>(*copy).GetRender().GetEngine().generator;
    EXPECT_NEAR(random.NextFloat(), 0.81472367f, 1e-7f);
    EXPECT_NEAR(random.NextFloat(), 0.13547701f, 1e-7f);

    struct Case {
        ParameterValue seed;
        uint32_t first, second;
    };
    const Case cases[] = {{ParameterValue("Automatic"), 5489, 5490},
                          {ParameterValue::Integer(7), 7, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Set("Random Seed", c.seed);
        Array<Handle<RayTracer>> workers;
        workers.Append(Handle<RayTracer>::StaticCast(tracer.Clone()));
        workers.Append(Handle<RayTracer>::StaticCast(tracer.Clone()));
        ASSERT_TRUE(tracer.InitializeWorkers(workers, 0));
        BidirectionalRender& workerA =
            static_cast<BidirectionalPathTracer&>(*workers[0]).GetRender();
        BidirectionalRender& workerB =
            static_cast<BidirectionalPathTracer&>(*workers[1]).GetRender();
        for (const auto& [worker, seed] : {std::pair{&workerA, c.first}, {&workerB, c.second}}) {
            MersenneTwister reference;
            reference.Seed(seed);
            const float expected = reference.NextFloat();
            EXPECT_NEAR(worker->GetEngine().generator->NextFloat(), expected, 1e-7f);
        }
        // The workers of one render share the first one's light sampler, rebuilt by each in
        // turn; the tracer they were cloned from holds none of theirs.
        EXPECT_EQ(workerA.GetEngine().lightSampler.Get(), workerB.GetEngine().lightSampler.Get());
        EXPECT_NE(workerA.GetEngine().lightSampler.Get(),
                  tracer.GetRender().GetEngine().lightSampler.Get());
        EXPECT_EQ(workerA.GetEngine().lightSampler->GetSourceCount(), 1u);
        ASSERT_TRUE(workers[1]->Shutdown());
        ASSERT_TRUE(workers[0]->Shutdown());
    }
    MersenneTwister automatic;
    automatic.Seed(5490);
    EXPECT_EQ(automatic.NextWord(), 2248850472u);

    // A clone shares nothing with its source: the source's sampler is held once, clone or not.
    const auto references = [this] {
        return tracer.GetRender().GetEngine().lightSampler.GetCountWord() / HandleBlock::kReference;
    };
    copy.Reset();
    EXPECT_EQ(references(), 1u);
    Handle<Module> clone = tracer.Clone();
    EXPECT_EQ(references(), 1u);
}

TEST_F(SceneA, ACloneRendersWhatItsSourceRendersWithEachParameterSet) {
    // Each row moves one parameter off its default; a copy that left it out would render
    // another image than its source's.
    struct Case {
        const char* name;
        ParameterValue value;
        bool changesImage;  // false: the scene has nothing the parameter acts on
    };
    const Case cases[] = {
        {"Max Ray Tracing Depth", ParameterValue::Integer(0), true},
        {"Max Iterations", ParameterValue::Integer(2), true},
        {"Light Tracing", ParameterValue::Boolean(false), true},
        {"Linear Lightflow", ParameterValue::Boolean(false), false},  // no gamma filter
        {"Random Seed", ParameterValue::Integer(7), true},
        {"Super Sampling", ParameterValue("2x1"), true},
        {"Low PDF Crop", ParameterValue::Real(0.5f), false},  // no light past one bounce
    };
    const auto render = [](RayTracer& tracer) {
        AccumulationBuffer image;
        EXPECT_TRUE(tracer.Render(image));
        return image;
    };
    Set("Max Iterations", ParameterValue::Integer(1));
    const AccumulationBuffer defaults = render(tracer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BidirectionalPathTracer source;
        fixture.kernel.Adopt(source);
        ASSERT_TRUE(source.SetParameter("Max Iterations", ParameterValue::Integer(1), nullptr));
        ASSERT_TRUE(source.SetParameter(c.name, c.value, nullptr));
        // A render in between leaves nothing behind that a copy takes.
        render(source);
        const Handle<Module> copy = source.Clone();
        const AccumulationBuffer copied = render(static_cast<RayTracer&>(*copy));
        const AccumulationBuffer original = render(source);
        EXPECT_EQ(test_support::DifferingPixels(copied, original), 0u);
        EXPECT_EQ(copied.weight, original.weight);
        if (c.changesImage) {
            EXPECT_GT(test_support::DifferingPixels(original, defaults), 0u);
        } else {
            EXPECT_EQ(test_support::DifferingPixels(original, defaults), 0u);
        }
    }
}

TEST_F(SceneA, AWorkerRendersThePassLimitItHasWhenItsPassesBegin) {
    // The share and the limit of a worker's passes are the module's when RenderPass is
    // called, whatever they were at its set-up.
    Set("Max Iterations", ParameterValue::Integer(5));
    ASSERT_TRUE(tracer.Initialize(0, 0));
    Set("Max Iterations", ParameterValue::Integer(2));
    AccumulationBuffer image;
    image.SizeForRender(kSize, kSize, 1, 1);
    image.weight = 0.0;
    std::mutex lock;
    EXPECT_TRUE(tracer.RenderPass(image, lock));
    EXPECT_EQ(image.weight, 2.0);
    ASSERT_TRUE(tracer.Shutdown());
}

TEST_F(SceneA, ACloneOfATracerSetUpStartsIdleWithAControlOfItsOwn) {
    ASSERT_TRUE(tracer.Initialize(0, 0));
    Handle<Module> copy = tracer.Clone();
    auto& clone = static_cast<BidirectionalPathTracer&>(*copy);
    EXPECT_FALSE(clone.IsInitialized());
    EXPECT_EQ(clone.GetCommandNames(nullptr).Size(), 0);
    ASSERT_TRUE(clone.Initialize(1, 0));
    EXPECT_NE(clone.GetRender().GetEngine().generator.Get(),
              tracer.GetRender().GetEngine().generator.Get());
    // A stop reaches the render of the module it is sent to only.
    EXPECT_TRUE(clone.Stop());
    EXPECT_EQ(clone.GetCommandNames(nullptr).Size(), 0);
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 2);
    ASSERT_TRUE(clone.Shutdown());
    ASSERT_TRUE(tracer.Shutdown());
}

TEST_F(SceneA, ACloneWalksPathsOfItsOwn) {
    ASSERT_TRUE(tracer.Initialize(0, 0));
    tracer.GetRender().TracePixelSample(32, 32);
    ASSERT_TRUE(tracer.Shutdown());
    Handle<Module> copy = tracer.Clone();
    auto& clone = static_cast<BidirectionalPathTracer&>(*copy);
    // The copy's samples do not disturb the source's arrays.
    EXPECT_TRUE(clone.Initialize(0, 0));
    for (int k = 0; k < 10; ++k)
        clone.GetRender().TracePixelSample(0, 0);
    EXPECT_TRUE(clone.Shutdown());
    EXPECT_EQ(copy->GetName(), tracer.GetName());
}

/// A square of radiance 1 on every wall of a closed cube seen from inside: each pixel is the
/// geometric series of the albedo up to the depth.
TEST(BidirectionalPathTracerFurnace, EachPixelSumsTheAlbedoSeries) {
    SceneFixture fixture;
    // Few pixels and many passes: the bound is per pixel and 1% needs some 16000 samples.
    fixture.AddCamera(2, 2);
    fixture.scene->AddModel(InwardCube(Lambert(0.5f), WhiteDiffuseLight()));
    fixture.Build();
    struct Case {
        int32_t depth;
        double radiance;
    };
    for (const Case c : {Case{1, 1.5}, Case{2, 1.75}, Case{3, 1.875}, Case{100, 2.0}}) {
        SCOPED_TRACE(c.depth);
        BidirectionalPathTracer tracer;
        fixture.kernel.Adopt(tracer);
        tracer.SetParameter("Max Ray Tracing Depth", ParameterValue::Integer(c.depth), nullptr);
        tracer.SetParameter("Max Iterations", ParameterValue::Integer(16384), nullptr);
        AccumulationBuffer image;
        ASSERT_TRUE(tracer.Render(image));
        for (uint32_t y = 0; y < 2; ++y) {
            for (uint32_t x = 0; x < 2; ++x) {
                const RGB pixel = image.Pixel(x, y);
                EXPECT_NEAR(pixel.g, c.radiance, 0.01 * c.radiance) << x << "," << y;
                EXPECT_EQ(pixel.r, pixel.g);
            }
        }
    }
}

TEST(BidirectionalPathTracerScenes, WithoutLightsTheImageIsBlack) {
    SceneFixture fixture;
    fixture.AddCamera(16, 16);
    fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
    fixture.Build();
    BidirectionalPathTracer tracer;
    fixture.kernel.Adopt(tracer);
    tracer.SetParameter("Max Iterations", ParameterValue::Integer(2), nullptr);
    AccumulationBuffer image;
    EXPECT_TRUE(tracer.Render(image));
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x)
            ASSERT_EQ(image.Pixel(x, y), RGB(0, 0, 0));
    }
}

/// A material whose scattering cannot be read: every path that meets it fails.
class BrokenMaterial final : public Material {
  public:
    const BSDF& GetBSDF() const override { throw std::runtime_error("broken"); }
};

TEST(BidirectionalPathTracerScenes, FailingPixelsGiveTenWarningsOverThePassesAndAFalseRender) {
    SceneFixture fixture;
    fixture.AddCamera(4, 4);
    fixture.scene->AddModel(
        Rectangle(-2, 2, -2, 2, 2, true, Handle<Material>(new BrokenMaterial())));
    fixture.scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
    fixture.Build();
    BidirectionalPathTracer tracer;
    fixture.kernel.Adopt(tracer);
    tracer.SetParameter("Max Iterations", ParameterValue::Integer(2), nullptr);
    AccumulationBuffer image;
    EXPECT_FALSE(tracer.Render(image));
    const std::string& log = fixture.log->written;
    const std::string warning = "Warning: Exception caught during rendering of pixel (";
    size_t warnings = 0;
    for (size_t at = log.find(warning); at != std::string::npos; at = log.find(warning, at + 1))
        ++warnings;
    // Sixteen pixels fail in each pass: the first ten of the first pass are reported, and
    // both passes run to the end of their bars.
    EXPECT_EQ(warnings, 10u) << log;
    EXPECT_NE(log.find(warning + "1,2).\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(warning + "2,2).\n"), std::string::npos) << log;
    const size_t second = log.find("Ray Tracing #1  : |ooooooo|ooooooo|ooooooo|ooooooo|ooooooo| (");
    ASSERT_NE(second, std::string::npos) << log;
    EXPECT_LT(log.rfind(warning), second) << log;
}

/// A box of Lambert walls lit by a square under its ceiling (path_space_box.h), rendered by
/// the tracer with a seed of its own, or by the independent path tracer.
struct BoxRender {
    explicit BoxRender(const BoxSpec& layout, int32_t size = 8) {
        fixture.AddCamera(size, size);
        models = AddBox(*fixture.scene, layout);
        fixture.Build();
    }
    /// Makes tracer one of this box's kernel, whose scene it renders.
    void Adopt(Module& tracer) { fixture.kernel.Adopt(tracer); }
    AccumulationBuffer Render(int32_t seed, int32_t passes, int32_t depth = 100) {
        BidirectionalPathTracer tracer;
        Adopt(tracer);
        tracer.SetParameter("Max Iterations", ParameterValue::Integer(passes), nullptr);
        tracer.SetParameter("Random Seed", ParameterValue::Integer(seed), nullptr);
        tracer.SetParameter("Max Ray Tracing Depth", ParameterValue::Integer(depth), nullptr);
        AccumulationBuffer image;
        EXPECT_TRUE(tracer.Render(image));
        return image;
    }
    MeanEstimate Reference(uint32_t samples, uint32_t maxBounces = UINT32_MAX) {
        fixture.environment->SetThreadCount(1);
        BoxReference reference(*fixture.environment, *fixture.scene->activeCamera, models,
                               maxBounces);
        return reference.Mean(samples, 99);
    }
    SceneFixture fixture;
    BoxModels models;
};

void ExpectAgrees(const MeanEstimate& tracer, const MeanEstimate& reference) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(Channel(tracer.mean, c), Channel(reference.mean, c),
                    AgreementBound(Channel(reference.mean, c), Channel(tracer.error, c),
                                   Channel(reference.error, c)))
            << "channel " << c;
    }
}

/// The closed box of albedo 0.95 modelled in millimetres: each vertex adds a factor near 1e-6
/// to a path's density, which leaves the float range after a handful of its twenty bounces.
TEST(BidirectionalPathTracerBoxes, LongPathsKeepTheirLightInAnyUnitOfLength) {
    BoxRender box(ClosedBox(1000.0f));
    // First: the tracer's shut-down releases the environment.
    const MeanEstimate reference = box.Reference(40000);
    std::vector<RGB> means;
    for (int32_t seed = 1; seed <= 6; ++seed)
        means.push_back(ImageMeanOf(box.Render(seed, 16)));
    ExpectAgrees(MeanOf(means), reference);
}

/// "Max Ray Tracing Depth" d lets light reach the camera after at most d reflections: the
/// joins stop at t + s = d and the weight of a join counts only the techniques that can build
/// a path of its length, so that nothing shorter is lost and nothing longer is added. The
/// box's light after one, two and three reflections differs by 22 % and 9 %.
TEST(BidirectionalPathTracerBoxes, TheDepthCountsTheReflectionsOfEveryPath) {
    BoxRender box{BoxSpec()};
    // First: the tracer's shut-down releases the environment.
    std::vector<MeanEstimate> references;
    for (uint32_t depth = 1; depth <= 2; ++depth)
        references.push_back(box.Reference(40000, depth));
    for (uint32_t depth = 1; depth <= 2; ++depth) {
        SCOPED_TRACE(depth);
        const MeanEstimate& reference = references[depth - 1];
        std::vector<RGB> means;
        for (int32_t seed = 1; seed <= 6; ++seed)
            means.push_back(ImageMeanOf(box.Render(seed, 32, int32_t(depth))));
        ExpectAgrees(MeanOf(means), reference);
    }
}

/// The white furnace: a convex cube of albedo 0.8 under a uniform "Sky Color" of 1. Each ray
/// off the cube sees the sky, each point of the cube reflects 0.8 of it.
/// The positions of line in text, in order.
std::vector<size_t> Find(const std::string& text, const std::string& line) {
    std::vector<size_t> at;
    for (size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1))
        at.push_back(p);
    return at;
}

TEST(BidirectionalPathTracer, AKernelRenderReportsEachEmptyCellOnceAndKeepsWhatFilledIt) {
    for (uint32_t workers : {1u, 2u}) {
        SCOPED_TRACE(workers);
        // A scene with neither camera nor environment: the render reads the camera, then
        // the environment, which its set-up builds from the scene.
        SceneFixture fixture;
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        Handle<RayTracer> tracer(new BidirectionalPathTracer());
        ASSERT_TRUE(tracer->SetParameter("Max Iterations", ParameterValue::Integer(1), nullptr));
        fixture.kernel.RayTracers().Append(tracer);
        AccumulationBuffer image;
        if (workers == 1) {
            fixture.kernel.SetActiveRayTracer(tracer);
            fixture.kernel.Render(image);
        } else {
            // Two copies, set up one after the other in one world, each its own worker.
            Handle<RayTracer> second = Handle<RayTracer>::StaticCast(tracer->Clone());
            const RenderWorld world = FillRenderWorld(&fixture.kernel, tracer->GetWorldDefaults());
            Array<Handle<RayTracer>> pair;
            pair.Append(tracer);
            pair.Append(second);
            EXPECT_TRUE(tracer->InitializeWorkersInWorld(world, pair, 0));
            EXPECT_TRUE(second->Shutdown());
            EXPECT_TRUE(tracer->Shutdown());
        }
        const std::string& text = fixture.log->written;
        const std::vector<size_t> camera = Find(text, "Warning: Active camera is null\n");
        const std::vector<size_t> environment = Find(text, "Warning: Active environment is null\n");
        ASSERT_EQ(camera.size(), 1u) << text;
        ASSERT_EQ(environment.size(), 1u) << text;
        EXPECT_LT(camera[0], environment[0]);
        EXPECT_FALSE(fixture.scene->activeCamera.IsEmpty());
        EXPECT_FALSE(fixture.kernel.ActiveEnvironment().IsEmpty());
    }
}

TEST(BidirectionalPathTracerBoxes, TheFurnaceGivesTheAlbedo) {
    SceneFixture fixture;
    GlobalSettings& settings = fixture.Settings();
    ASSERT_TRUE(settings.SetParameter("Background Type", ParameterValue("Sky Color"), nullptr));
    ASSERT_TRUE(settings.SetParameter("Background Color", ParameterValue(RGB(1, 1, 1)), nullptr));
    const Camera& camera = fixture.AddCamera(8, 8);
    Handle<Model> cube = InwardCube(Lambert(0.8f), Handle<Emittance>());
    cube->frame.translation = Point3D{0, 0, 4};
    fixture.scene->AddModel(cube);
    fixture.Build();
    // Pixels whose corners all see the cube, and those whose corners all miss it.
    std::vector<int> covered(64, 0);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            for (int corner = 0; corner < 4; ++corner) {
                PathVertex v;
                const Ray ray = camera.GenerateRay(float(x + corner % 2), float(y + corner / 2));
                covered[y * 8 + x] += fixture.environment->IntersectNearest(ray, v, 0) ? 1 : 0;
            }
        }
    }
    BidirectionalPathTracer tracer;
    fixture.kernel.Adopt(tracer);
    tracer.SetParameter("Max Iterations", ParameterValue::Integer(2048), nullptr);
    AccumulationBuffer image;
    ASSERT_TRUE(tracer.Render(image));
    double sum = 0;
    int inside = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const RGB p = image.Pixel(x, y);
            EXPECT_EQ(p.r, p.g);
            if (covered[y * 8 + x] == 0) {
                EXPECT_EQ(p, RGB(1, 1, 1)) << x << "," << y;
            }
            if (covered[y * 8 + x] < 4) continue;
            sum += p.g;
            ++inside;
        }
    }
    ASSERT_GT(inside, 4);
    // Each sample is 1 or 0 (the roulette keeps the walk with probability 0.8): a standard
    // error of 0.4 / sqrt(2048 · inside).
    EXPECT_NEAR(sum / inside, 0.8, 3 * 0.4 / std::sqrt(2048.0 * inside));
}

/// Scaling the emitter by k scales every pixel by k: the walks, the joins and their weights
/// do not depend on the light's power, so the same seed gives the same paths. The same seed
/// gives the same image again; two workers give it again up to the order of their additions.
TEST(BidirectionalPathTracerBoxes, TheImageIsLinearInTheLightAndRepeatsWithItsSeed) {
    BoxSpec bright;
    bright.radiance = 8.0f;
    BoxRender unit{BoxSpec()}, eight{bright};
    const AccumulationBuffer a = unit.Render(5, 4);
    const AccumulationBuffer again = unit.Render(5, 4);
    const AccumulationBuffer b = eight.Render(5, 4);
    double total = 0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const RGB p = a.Pixel(x, y), q = b.Pixel(x, y);
            ASSERT_EQ(again.Pixel(x, y), p) << x << "," << y;
            EXPECT_NEAR(q.r, 8.0f * p.r, 1e-4f * q.r) << x << "," << y;
            EXPECT_NEAR(q.g, 8.0f * p.g, 1e-4f * q.g) << x << "," << y;
            EXPECT_NEAR(q.b, 8.0f * p.b, 1e-4f * q.b) << x << "," << y;
            total += p.r + p.g + p.b;
        }
    }
    EXPECT_GT(total, 0.0);

    const auto workers = [&unit]() {
        BidirectionalPathTracer base;
        unit.Adopt(base);
        base.SetParameter("Max Iterations", ParameterValue::Integer(2), nullptr);
        base.SetParameter("Random Seed", ParameterValue::Integer(5), nullptr);
        return RenderOnTwoWorkers(base, *unit.fixture.environment, 8, false);
    };
    const AccumulationBuffer first = workers(), second = workers();
    EXPECT_EQ(first.weight, second.weight);
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x) {
            const RGB p = first.Pixel(x, y), q = second.Pixel(x, y);
            EXPECT_NEAR(q.r, p.r, 1e-5f * p.r) << x << "," << y;
            EXPECT_NEAR(q.g, p.g, 1e-5f * p.g) << x << "," << y;
            EXPECT_NEAR(q.b, p.b, 1e-5f * p.b) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

using namespace path_space_test;

/// A Lambert surface that runs an action at a given call of Evaluate, on the render thread.
class TriggerMaterial final : public test_support::TestMaterial {
  public:
    int32_t GetActiveComponents() const override { return ScatteringComponent::kDiffuse; }
    int32_t Evaluate(const Point3D& wo, HitRecord&, const Point3D& wi, RGB& out,
                     int32_t mask) const override {
        if ((mask & ScatteringComponent::kDiffuse) == 0 || wo.z * wi.z <= 0.0f) return 0;
        if (++calls == trigger && action) action();
        out = RGB(0.5f, 0.5f, 0.5f) * (std::fabs(wi.z) / Length(wi) / 3.14159265f);
        return ScatteringComponent::kDiffuse;
    }
    mutable int calls = 0;
    int trigger = 10;
    std::function<void()> action;
};

class RunState : public testing::Test {
  protected:
    void SetUp() override {
        fixture.kernel.Adopt(tracer);
        fixture.AddCamera(16, 16);
        material = new TriggerMaterial();
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Handle<Material>(material)));
        fixture.scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
        fixture.Build();
        tracer.SetParameter("Max Iterations", ParameterValue::Integer(3), nullptr);
    }
    int ClosedLines() const {
        const std::regex line(R"(Ray Tracing #[0-9]+  : \|(ooooooo\|){5} \([0-9]+ seconds\)\n)");
        const std::string& log = fixture.log->written;
        return static_cast<int>(std::distance(std::sregex_iterator(log.begin(), log.end(), line),
                                              std::sregex_iterator()));
    }
    SceneFixture fixture;
    TriggerMaterial* material = nullptr;
    BidirectionalPathTracer tracer;
};

TEST_F(RunState, StopTracingEndsTheRenderAtTheNextPixel) {
    material->action = [this] { EXPECT_TRUE(tracer.ExecuteCommand("Stop Tracing", nullptr)); };
    AccumulationBuffer image;
    EXPECT_TRUE(tracer.Render(image));
    EXPECT_LT(material->calls, 10 + 4);  // the stopping sample's own joins at most
    EXPECT_EQ(ClosedLines(), 0);
    EXPECT_NE(fixture.log->written.find("Ray Tracing #0  : |"), std::string::npos);
    EXPECT_FALSE(tracer.IsInitialized());
}

TEST_F(RunState, StopTracingNextPassFinishesThePass) {
    material->action = [this] {
        EXPECT_TRUE(tracer.ExecuteCommand("Stop Tracing Next Pass", nullptr));
    };
    AccumulationBuffer image;
    EXPECT_TRUE(tracer.Render(image));
    EXPECT_EQ(ClosedLines(), 1);
    EXPECT_GT(material->calls, 200);  // every pixel of the pass was sampled
}

void CountPause(void* data) {
    ++*static_cast<int*>(data);
}

TEST_F(RunState, APauseRunsItsCallbackAndTheRenderGoesOn) {
    int pauses = 0;
    material->action = [&] { EXPECT_TRUE(tracer.Pause(CountPause, &pauses)); };
    AccumulationBuffer image;
    EXPECT_TRUE(tracer.Render(image));
    EXPECT_EQ(pauses, 1);
    EXPECT_EQ(ClosedLines(), 3);
}

BidirectionalPathTracer* g_pausedTracer = nullptr;

void StopWhilePaused(void*) {
    EXPECT_TRUE(g_pausedTracer->ExecuteCommand("Stop Tracing", nullptr));
}

TEST_F(RunState, AStopDuringAPauseEndsTheRenderWhenTheCallbackReturns) {
    g_pausedTracer = &tracer;
    material->action = [&] { EXPECT_TRUE(tracer.Pause(StopWhilePaused, nullptr)); };
    AccumulationBuffer image;
    EXPECT_TRUE(tracer.Render(image));
    EXPECT_EQ(ClosedLines(), 0);
    EXPECT_LT(material->calls, 10 + 4);
    g_pausedTracer = nullptr;
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

using namespace path_space_test;

/// A light whose colour is near the float range and whose power or multiplier takes its
/// emission past it.
struct HugeLight {
    const char* name;
    bool furnace;  // a diffuse-light cube around the camera, else an omni light over a square
};

void BuildHugeLightScene(SceneFixture& fixture, const HugeLight& light) {
    constexpr float kColour = 3e38f;
    constexpr float kPower = 10.0f;
    fixture.AddCamera(16, 16);
    if (light.furnace) {
        auto* emitter = new DiffuseLight();
        emitter->SetChildByName("./Radiance/", Constant(RGB(kColour, kColour, kColour)),
                                ModuleType::kAny);
        emitter->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr);
        emitter->SetParameter("Power", ParameterValue::Real(kPower), nullptr);
        fixture.scene->AddModel(InwardCube(Lambert(0.5f), Handle<Emittance>(emitter)));
    } else {
        auto* omni = new OmniLight();
        omni->SetChildByName("./Radiance/", Constant(RGB(kColour, 0, kColour)), ModuleType::kAny);
        Handle<Light> placed = LightAt(Handle<Emittance>(omni), {0, 0, 1});
        placed->multiplier = kPower;
        fixture.scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        fixture.scene->lights.Append(placed);
    }
    fixture.Build();
}

// Whatever the lights, passes, splats and worker merges leave no pixel infinite or undefined.
TEST(BidirectionalPathTracerScenes, LightsPastTheFloatRangeLeaveEveryPixelFinite) {
    const HugeLight lights[] = {{"omni light", false}, {"diffuse furnace", true}};
    struct Mode {
        const char* name;
        bool lightTracing;
        bool workers;
    } modes[] = {{"eye paths", false, false},
                 {"light tracing", true, false},
                 {"two workers, light tracing", true, true}};
    for (const HugeLight& light : lights) {
        for (const Mode& mode : modes) {
            SCOPED_TRACE(std::string(light.name) + ", " + mode.name);
            SceneFixture fixture;
            BuildHugeLightScene(fixture, light);
            BidirectionalPathTracer tracer;
            fixture.kernel.Adopt(tracer);
            tracer.SetParameter("Light Tracing", ParameterValue::Boolean(mode.lightTracing),
                                nullptr);
            tracer.SetParameter("Max Iterations", ParameterValue::Integer(3), nullptr);
            AccumulationBuffer image;
            if (mode.workers) {
                Handle<Module> first = tracer.Clone();
                Handle<Module> second = tracer.Clone();
                auto& a = static_cast<BidirectionalPathTracer&>(*first);
                auto& b = static_cast<BidirectionalPathTracer&>(*second);
                ASSERT_TRUE(a.Initialize(0, 0));
                ASSERT_TRUE(b.Initialize(1, 0));
                fixture.environment->SetThreadCount(2);
                image.SizeForRender(16, 16, 1, 1);
                image.weight = 0.0;
                std::mutex lock;
                std::thread worker([&] { EXPECT_TRUE(b.RenderPass(image, lock)); });
                EXPECT_TRUE(a.RenderPass(image, lock));
                worker.join();
                EXPECT_TRUE(b.Shutdown());
                EXPECT_TRUE(a.Shutdown());
                image.Normalize();
            } else {
                ASSERT_TRUE(tracer.Render(image));
            }
            ASSERT_EQ(image.Width(), 16u);
            // Eye-path samples past the range are dropped; splats saturate.
            for (uint32_t y = 0; y < 16; ++y) {
                for (uint32_t x = 0; x < 16; ++x)
                    ASSERT_TRUE(IsFinite(image.Pixel(x, y))) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace vsdk
