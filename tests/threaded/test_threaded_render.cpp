// test_threaded_render.cpp: threaded renders over recording base tracers: tiles and passes.
// Each test runs in its own process (one threaded render per process).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "sampling/mersenne_twister_generator.h"
#include "sampling/random_generator.h"
#include "threaded_fixtures.h"

namespace vsdk {
namespace {

using threaded_test::GetRecording;
using threaded_test::Region;
using threaded_test::ThreadedKernel;

constexpr RGB kColor{0.25f, 0.5f, 0.75f};

void ExpectEveryPixel(const AccumulationBuffer& image, const RGB& color, float tolerance) {
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            const RGB& p = image.Pixel(x, y);
            ASSERT_NEAR(p.r, color.r, tolerance) << x << "," << y;
            ASSERT_NEAR(p.g, color.g, tolerance) << x << "," << y;
            ASSERT_NEAR(p.b, color.b, tolerance) << x << "," << y;
        }
    }
}

bool ByPosition(const Region& a, const Region& b) {
    return std::tie(a.pass, a.y0, a.x0) < std::tie(b.pass, b.y0, b.x0);
}

TEST(ThreadedRender, AnEmptyPerThreadListLeavesTheImageUntouched) {
    ThreadedKernel engine("8x8");
    const Handle<RayTracer> tracer = engine.AddThreaded(0);
    AccumulationBuffer image;
    image.Resize2D(2, 3);
    image.Pixel(1, 1) = kColor;
    image.weight = 7.0;
    EXPECT_TRUE(tracer->Render(image));
    EXPECT_EQ(image.Width(), 3u);
    EXPECT_EQ(image.Pixel(1, 1).g, kColor.g);
    EXPECT_EQ(image.weight, 7.0);
}

TEST(ThreadedRender, TilesGoPassByPassThenTheLastPassCoversTheImage) {
    ThreadedKernel engine("100x40");
    engine.AddWorkers(3, 3, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(3);
    AccumulationBuffer image;
    ASSERT_TRUE(tracer->Render(image));

    std::vector<Region> regions = GetRecording().regions;
    ASSERT_EQ(regions.size(), 43u);
    // Last, on the render's own thread: the whole image, pass P − 1, by the first worker.
    EXPECT_EQ(regions.back(), (Region{"#0", 0, 0, 100, 40, 2}));
    regions.pop_back();
    std::sort(regions.begin(), regions.end(), ByPosition);
    size_t i = 0;
    for (uint32_t pass = 0; pass < 2; ++pass) {
        for (uint32_t row = 0; row < 3; ++row) {
            for (uint32_t column = 0; column < 7; ++column, ++i) {
                SCOPED_TRACE(testing::Message() << pass << " " << row << " " << column);
                const Region& r = regions[i];
                EXPECT_EQ(r.pass, pass);
                EXPECT_EQ(r.x0, column * 16);
                EXPECT_EQ(r.y0, row * 16);
                EXPECT_EQ(r.x1 - r.x0, column == 6 ? 4u : 16u);
                EXPECT_EQ(r.y1 - r.y0, row == 2 ? 8u : 16u);
            }
        }
    }
    EXPECT_EQ(image.Width(), 100u);
    EXPECT_EQ(image.Height(), 40u);
    EXPECT_EQ(image.weight, 1.0);
    ExpectEveryPixel(image, kColor, 0.0f);
}

// Counts the regions under way at once. A pass-0 region waits a while for company, so that
// a region of a later pass drawn meanwhile would be under way beside it.
class OverlapTracer final : public RayTracer {
  public:
    static constexpr uint32_t kPasses = 4;
    static inline std::atomic<int> inFlight{0};
    static inline std::atomic<int> mostInFlight{0};

    String GetName() const override { return "Overlap Tracer"; }
    uint32_t GetPassCount() const override { return kPasses; }
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t pass) override {
        const int now = ++inFlight;
        for (int seen = mostInFlight.load();
             now > seen && !mostInFlight.compare_exchange_weak(seen, now);) {
        }
        // Bounded: where passes never overlap it always runs out.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (pass == 0 && inFlight.load() == 1 && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x)
                image.Pixel(x, y) += kColor;
        }
        --inFlight;
        return true;
    }
};

// One tile: its three tile passes go to three workers at once, and each must wait for the
// one before, as all write the same pixels.
TEST(ThreadedRender, PassesOfOneTileNeverRunAtOnce) {
    ThreadedKernel engine("16x16");
    for (uint32_t i = 0; i < 3; ++i) {
        auto* worker = new OverlapTracer();
        worker->SetLabel(("#" + std::to_string(i)).c_str());
        engine.kernel.RayTracers().Append(Handle<RayTracer>(worker));
    }
    const Handle<RayTracer> tracer = engine.AddThreaded(3);
    AccumulationBuffer image;
    ASSERT_TRUE(tracer->Render(image));
    EXPECT_EQ(OverlapTracer::mostInFlight.load(), 1);
    ExpectEveryPixel(image, kColor * static_cast<float>(OverlapTracer::kPasses), 1e-6f);
}

TEST(ThreadedRender, WithoutACameraNoTileIsHandedOut) {
    ThreadedKernel engine(nullptr);
    engine.AddWorkers(2, 3, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    AccumulationBuffer image;
    ASSERT_TRUE(tracer->Render(image));
    EXPECT_NE(engine.LogText().find("Warning: Active camera is null\n"), std::string::npos);
    const std::vector<Region>& regions = GetRecording().regions;
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], (Region{"#0", 0, 0, 0, 0, 2}));
    EXPECT_EQ(image.Count(), 0u);
}

TEST(ThreadedRender, WholePassesMergeIntoOneImage) {
    ThreadedKernel engine("20x10");
    engine.AddWorkers(3, 1, kColor, 2);
    const Handle<RayTracer> tracer = engine.AddThreaded(3);
    AccumulationBuffer image;
    image.Resize2D(3, 3);  // resized to the camera
    ASSERT_TRUE(tracer->Render(image));
    EXPECT_TRUE(GetRecording().regions.empty());
    EXPECT_EQ(image.Width(), 20u);
    EXPECT_EQ(image.Height(), 10u);
    EXPECT_EQ(image.weight, 1.0);
    ExpectEveryPixel(image, kColor, 1e-6f);
    String phase;
    EXPECT_EQ(tracer->GetProgress(&phase), 0.0f);  // idle again
}

// Renders of 3, 3, 2 and 3 workers each merge all their passes. A render runs on the threads
// the one before it left waiting, as far as there are enough: the 2-worker render ends the
// third, which the last render makes afresh.
TEST(ThreadedRender, RendersRunOnTheThreadsTheLastOneLeft) {
    ThreadedKernel engine("20x10");
    engine.AddWorkers(3, 1, kColor, 2);
    const Handle<RayTracer> three = engine.AddThreaded(3);
    const Handle<RayTracer> two = engine.AddThreaded(2);
    struct Case {
        Handle<RayTracer> tracer;
        size_t workers;
        size_t fromTheFirst;
    };
    const Case cases[] = {{three, 3, 3}, {three, 3, 3}, {two, 2, 2}, {three, 3, 2}};
    std::vector<long> first;
    for (size_t render = 0; render < std::size(cases); ++render) {
        SCOPED_TRACE(render);
        GetRecording().Clear();
        AccumulationBuffer image;
        ASSERT_TRUE(cases[render].tracer->Render(image));
        EXPECT_EQ(image.weight, 1.0);
        ExpectEveryPixel(image, kColor, 1e-6f);
        std::vector<long> threads = GetRecording().passThreads;
        std::sort(threads.begin(), threads.end());
        ASSERT_EQ(std::unique(threads.begin(), threads.end()), threads.end());
        ASSERT_EQ(threads.size(), cases[render].workers);
        if (first.empty()) first = threads;
        std::vector<long> shared;
        std::set_intersection(first.begin(), first.end(), threads.begin(), threads.end(),
                              std::back_inserter(shared));
        EXPECT_EQ(shared.size(), cases[render].fromTheFirst);
    }
}

TEST(ThreadedRender, AStopEndsTheTilesAndTheLastPassStillRuns) {
    // A tick far longer than the test: only the threads' ends can wake the coordinator.
    threaded_test::UseTestTiming();
    GetNetworkTiming().tickMilliseconds = 600000;
    ThreadedKernel engine("100x40");
    engine.AddWorkers(2, 3, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(2);
    GetRecording().holdTiles = true;
    AccumulationBuffer image;
    bool rendered = false;
    std::thread render([&] { rendered = tracer->Render(image); });
    EXPECT_TRUE(threaded_test::WaitUntil([] { return GetRecording().tilesStarted.load() != 0; }));
    EXPECT_TRUE(tracer->Stop());
    GetRecording().holdTiles = false;
    render.join();
    EXPECT_TRUE(rendered);
    const std::vector<Region>& regions = GetRecording().regions;
    ASSERT_GE(regions.size(), 2u);
    // At most one tile per worker was under way when the stop came.
    EXPECT_LE(regions.size(), 3u);
    EXPECT_EQ(regions.back(), (Region{"#0", 0, 0, 100, 40, 2}));
}

TEST(ThreadedRender, ABorrowedImageSmallerThanTheCameraIsRefused) {
    ThreadedKernel engine("100x40");
    engine.AddWorkers(1, 3, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    std::vector<RGB> storage(10 * 10);
    AccumulationBuffer image;
    image.SetBorrowed(storage.data(), 10, 10);
    EXPECT_FALSE(tracer->Render(image));
    EXPECT_NE(engine.LogText().find("Warning: "), std::string::npos);
    EXPECT_TRUE(GetRecording().regions.empty());
    EXPECT_FALSE(tracer->IsInitialized());
}

TEST(ThreadedRender, ABorrowedImageKeepsItsPadding) {
    ThreadedKernel engine("4x2");
    engine.AddWorkers(1, 1, kColor);
    const Handle<RayTracer> tracer = engine.AddThreaded(1);
    const RGB marker{9.0f, 9.0f, 9.0f};
    std::vector<RGB> storage(2 * 6, marker);
    AccumulationBuffer image;
    image.SetBorrowed(storage.data(), 2, 4, 2);
    ASSERT_TRUE(tracer->Render(image));
    ExpectEveryPixel(image, kColor, 1e-6f);
    for (uint32_t row = 0; row < 2; ++row) {
        EXPECT_EQ(storage[row * 6 + 4].r, marker.r);
        EXPECT_EQ(storage[row * 6 + 5].r, marker.r);
    }
}

// The order in which DrawingTracer's workers add their pass to the image: the k-th to add
// is worker order[k]. Each adds the image's weight after its pass to weights, under the lock.
struct MergeTurns {
    std::vector<uint32_t> order;
    std::atomic<uint32_t> next{0};
    std::vector<double> weights;

    void WaitFor(uint32_t worker) {
        for (uint32_t k = next.load(); k < order.size() && order[k] != worker; k = next.load())
            next.wait(k);
    }
    void Pass() {
        next.fetch_add(1);
        next.notify_all();
    }
};

// A base tracer that paints every pixel of its regions and passes with draws of the base
// generator, the one that estimators and cameras draw from; given turns, its workers add
// their passes in that order.
class DrawingTracer final : public RayTracer {
  public:
    explicit DrawingTracer(uint32_t passCount, MergeTurns* turns = nullptr, bool readsImage = false)
        : m_passCount(passCount), m_turns(turns), m_readsImage(readsImage) {}
    String GetName() const override { return "Drawing Tracer"; }
    uint32_t GetPassCount() const override { return m_passCount; }
    bool ReadsPassImage() const override { return m_readsImage; }
    Handle<Module> Clone() const override {
        auto* copy = new DrawingTracer(m_passCount, m_turns, m_readsImage);
        copy->SetLabel(GetLabel());
        return Handle<Module>(copy);
    }
    bool Initialize(uint32_t thread, int32_t) override {
        m_thread = thread;
        return true;
    }
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t) override {
        RandomGenerator random;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x)
                image.Pixel(x, y) += RGB(random.NextFloat(), random.NextFloat(), 0.0f);
        }
        return true;
    }
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override {
        std::vector<RGB> pass(static_cast<size_t>(image.Width()) * image.Height());
        RandomGenerator random;
        for (RGB& p : pass)
            p = RGB(random.NextFloat(), 0.0f, 0.0f);
        if (m_turns != nullptr) m_turns->WaitFor(m_thread);
        {
            std::lock_guard<std::mutex> lock(imageLock);
            for (uint32_t y = 0; y < image.Height(); ++y) {
                for (uint32_t x = 0; x < image.Width(); ++x)
                    image.Pixel(x, y) += pass[static_cast<size_t>(y) * image.Width() + x];
            }
            image.weight += 1.0;
            if (m_turns != nullptr) m_turns->weights.push_back(image.weight);
        }
        if (m_turns != nullptr) m_turns->Pass();
        return true;
    }

  private:
    uint32_t m_passCount;
    MergeTurns* m_turns;
    bool m_readsImage;
    uint32_t m_thread = 0;
};

std::vector<RGB> Pixels(const AccumulationBuffer& image) {
    std::vector<RGB> pixels;
    for (uint32_t y = 0; y < image.Height(); ++y)
        for (uint32_t x = 0; x < image.Width(); ++x)
            pixels.push_back(image.Pixel(x, y));
    return pixels;
}

bool SamePixels(const std::vector<RGB>& a, const std::vector<RGB>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b) return false;
    return true;
}

// Workers draw from streams of their own: the shared sequence on the host's thread goes on
// untouched by a render, and a render with a given number of threads gives the same image
// each time. Tiles draw the streams of their position, so any number of threads does.
TEST(ThreadedRender, WorkersDrawOwnStreamsAndRepeatTheirImage) {
    struct Case {
        uint32_t passCount;
        std::vector<uint32_t> threads;  // renders in this order, all expected alike
    } cases[] = {{3, {3, 3, 2, 5}}, {1, {2, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passCount);
        ThreadedKernel engine("70x40");
        for (uint32_t i = 0; i < 5; ++i) {
            auto* tracer = new DrawingTracer(c.passCount);
            tracer->SetLabel(("#" + std::to_string(i)).c_str());
            engine.kernel.RayTracers().Append(Handle<RayTracer>(tracer));
        }
        std::vector<RGB> first;
        for (const uint32_t threads : c.threads) {
            SCOPED_TRACE(threads);
            RandomGenerator shared;
            shared.Seed(31);
            const Handle<RayTracer> threaded = engine.AddThreaded(threads);
            AccumulationBuffer image;
            ASSERT_TRUE(threaded->Render(image));
            engine.kernel.RayTracers().SetSize(engine.kernel.RayTracers().Size() - 1);
            MersenneTwisterGenerator expected;
            expected.Seed(31);
            EXPECT_EQ(shared.NextFloat(), expected.NextFloat());
            const std::vector<RGB> pixels = Pixels(image);
            // Random values indeed: neither one colour nor a repeated tile.
            ASSERT_NE(pixels[0].r, pixels[1].r);
            ASSERT_NE(pixels[0].r, pixels[16].r);
            ASSERT_NE(pixels[0].r, pixels[16 * 70].r);
            if (first.empty()) {
                first = pixels;
            } else {
                EXPECT_TRUE(SamePixels(pixels, first));
            }
        }
    }
}

// Float sums hang on the order of their terms: whatever order the workers' passes come in,
// a render with a given number of threads gives the same image, divided by one per pass.
TEST(ThreadedRender, WholePassesSumAlikeWhateverOrderTheyArriveIn) {
    constexpr uint32_t kWorkers = 4;
    const std::vector<uint32_t> orders[] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {2, 0, 3, 1}};
    ThreadedKernel engine("70x40");
    MergeTurns turns;
    for (uint32_t i = 0; i < kWorkers; ++i) {
        auto* tracer = new DrawingTracer(1, &turns);
        tracer->SetLabel(("#" + std::to_string(i)).c_str());
        engine.kernel.RayTracers().Append(Handle<RayTracer>(tracer));
    }
    std::vector<RGB> first;
    for (const std::vector<uint32_t>& order : orders) {
        SCOPED_TRACE(::testing::PrintToString(order));
        turns.order = order;
        turns.next.store(0);
        const Handle<RayTracer> threaded = engine.AddThreaded(kWorkers);
        AccumulationBuffer image;
        ASSERT_TRUE(threaded->Render(image));
        engine.kernel.RayTracers().SetSize(engine.kernel.RayTracers().Size() - 1);
        EXPECT_EQ(turns.next.load(), kWorkers);
        const std::vector<RGB> pixels = Pixels(image);
        // The mean of uniform draws once the image is divided by its weight.
        double sum = 0.0;
        for (const RGB& p : pixels)
            sum += p.r;
        EXPECT_NEAR(sum / static_cast<double>(pixels.size()), 0.5, 0.02);
        if (first.empty()) {
            first = pixels;
        } else {
            EXPECT_TRUE(SamePixels(pixels, first));
        }
    }
}

// A tracer that reads the image back between passes (to save it) is handed the image all
// workers share, so the second worker to add sees both passes; any other tracer adds into
// an image of its own.
TEST(ThreadedRender, OnlyATracerThatReadsItsImageSharesItWithTheOtherWorkers) {
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads);
        ThreadedKernel engine("8x4");
        MergeTurns turns;
        turns.order = {1, 0};
        for (uint32_t i = 0; i < 2; ++i) {
            auto* tracer = new DrawingTracer(1, &turns, reads);
            tracer->SetLabel(("#" + std::to_string(i)).c_str());
            engine.kernel.RayTracers().Append(Handle<RayTracer>(tracer));
        }
        AccumulationBuffer image;
        ASSERT_TRUE(engine.AddThreaded(2)->Render(image));
        EXPECT_EQ(turns.weights,
                  (reads ? std::vector<double>{1.0, 2.0} : std::vector<double>{1.0, 1.0}));
    }
}

// A base tracer that renders its share of a limit of passes, as the engine's tracers do,
// and records the number of each pass it renders.
class SharingTracer final : public RayTracer {
  public:
    SharingTracer(uint32_t limit, std::vector<uint32_t>* passes)
        : m_limit(limit), m_passes(passes) {}
    String GetName() const override { return "Sharing Tracer"; }
    uint32_t GetPassCount() const override { return 1; }
    Handle<Module> Clone() const override {
        auto* copy = new SharingTracer(m_limit, m_passes);
        copy->SetLabel(GetLabel());
        return Handle<Module>(copy);
    }
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override {
        for (uint32_t k = 0; k < SharedPassCount(m_limit); ++k) {
            std::lock_guard<std::mutex> lock(imageLock);
            m_passes->push_back(SharedPassNumber(k));
            image.weight += 1.0;
        }
        return true;
    }

  private:
    uint32_t m_limit;
    std::vector<uint32_t>* m_passes;
};

// Whole passes are shared out among the workers: a render with any number of them renders
// each of the base tracer's passes once, then its workers render all their passes again.
TEST(ThreadedRender, WorkersShareOutThePassLimit) {
    struct Case {
        uint32_t limit;
        uint32_t workers;
    } cases[] = {{6, 1}, {6, 4}, {8, 4}, {3, 5}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.limit << " passes, " << c.workers << " workers");
        ThreadedKernel engine("8x4");
        std::vector<uint32_t> passes;
        std::vector<RayTracer*> workers;
        for (uint32_t i = 0; i < c.workers; ++i) {
            auto* tracer = new SharingTracer(c.limit, &passes);
            tracer->SetLabel(("#" + std::to_string(i)).c_str());
            engine.kernel.RayTracers().Append(Handle<RayTracer>(tracer));
            workers.push_back(tracer);
        }
        AccumulationBuffer image;
        ASSERT_TRUE(engine.AddThreaded(c.workers)->Render(image));
        std::sort(passes.begin(), passes.end());
        std::vector<uint32_t> each(c.limit);
        for (uint32_t n = 0; n < c.limit; ++n)
            each[n] = n;
        EXPECT_EQ(passes, each);
        for (RayTracer* worker : workers)
            EXPECT_EQ(worker->SharedPassCount(c.limit), c.limit);
    }
}

// A share leaves no pass limit above it; no limit stays none.
TEST(ThreadedRender, ASharedPassLimitIsSplitAsEvenlyAsItGoes) {
    SharingTracer tracer(0, nullptr);
    struct Case {
        uint32_t worker, workers, limit, count;
    } cases[] = {{0, 3, 7, 3}, {1, 3, 7, 2}, {2, 3, 7, 2},
                 {3, 4, 2, 0}, {0, 1, 5, 5}, {1, 2, 0xFFFFFFFFu, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.worker << " of " << c.workers << ", " << c.limit);
        tracer.SetPassShare(c.worker, c.workers);
        EXPECT_EQ(tracer.SharedPassCount(c.limit), c.count);
        if (c.count != 0) {
            EXPECT_EQ(tracer.SharedPassNumber(1), c.workers + c.worker);
        }
    }
}

}  // namespace
}  // namespace vsdk
