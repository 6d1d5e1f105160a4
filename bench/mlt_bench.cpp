// mlt_bench.cpp: "Metropolis Light Transport" on scene A and the furnace: seed paths per
// second, mutations per second and thread on 1, 2, 4 and nproc clones, allocations in passes;
// the same clones once with equal passes each and once with equal wall time each.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "../tests/path_space/path_space_scenes.h"
#include "path_space/metropolis_light_transport.h"

#include "cpu_speeds.h"
#include "worker_figures.h"

namespace {

thread_local uint64_t t_allocations = 0;

}  // namespace

// The replacements pair malloc with free; GCC's inliner cannot see that through new and
// warns of a mismatch where there is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    ++t_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace vsdk;
using namespace vsdk::path_space_test;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr int32_t kSeedPaths = 20000;
// "Max Iterations" of the timed-by-the-clock runs: far more passes than their time holds.
constexpr int32_t kUnboundedPasses = 1000000;
// Wall time of each timed-by-the-clock run: dozens of passes per worker even on 8 threads.
constexpr double kRenderSeconds = 2.0;

/// Sums the mutation counts of the passes the workers finish (logged under the image lock).
class MutationLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        m_pending = std::strcmp(text, "Mutations: ") == 0;
        return *this;
    }
    LogStream& operator<<(uint32_t value) override {
        if (m_pending) m_mutations += value;
        m_pending = false;
        return *this;
    }
    uint64_t Mutations() const { return m_mutations; }
    void Reset() { m_mutations = 0; }

  private:
    bool m_pending = false;
    uint64_t m_mutations = 0;
};

struct Bench {
    explicit Bench(bool furnace)
        : timedPasses(furnace ? 120 : 40),
          log(new MutationLog()),
          kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)) {
        scene = Handle<Scene>(new Scene());
        kernel.SetActiveScene(scene);
        EnsureGlobalSettings(scene->globalSettings);
        auto* camera = new PinholeCamera();
        const int32_t size = furnace ? 32 : 64;
        camera->SetResolution(size, size);
        scene->activeCamera = Handle<Camera>(camera);
        if (furnace) {
            scene->AddModel(InwardCube(Lambert(0.5f), WhiteDiffuseLight()));
        } else {
            scene->AddModel(test_support::Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
            scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
        }
        kernel.SetActiveEnvironment(Handle<Environment>(new OctreeEnvironment()));
        kernel.Adopt(tracer);
        tracer.SetParameter("Image Filename", ParameterValue(""), nullptr);
        tracer.SetParameter("Super Sampling", ParameterValue("None"), nullptr);
        tracer.SetParameter("Seed Paths", ParameterValue::Integer(kSeedPaths), nullptr);
    }

    /// About a second of mutations per thread, so that the rates are steady.
    int32_t timedPasses;
    MutationLog* log;
    Kernel kernel;
    Handle<Scene> scene;
    MetropolisLightTransport tracer;
};

struct Run {
    double wall = 0, cpu = 0;
    uint64_t mutations = 0, allocations = 0;
    bench_support::WorkerSpread spread;
    bench_support::CpuPlace firstWorker;  // where worker 0 ran its timed passes
};

/// n initialised clones; seedRate receives the seed paths per second of their set-up.
Array<Handle<RayTracer>> MakeWorkers(Bench& bench, uint32_t n, double& seedRate) {
    Array<Handle<RayTracer>> workers;
    for (uint32_t i = 0; i < n; ++i)
        workers.Append(Handle<RayTracer>::StaticCast(bench.tracer.Clone()));
    bench.kernel.GetActiveEnvironment()->SetThreadCount(n);
    const Clock::time_point seedStart = Clock::now();
    if (!bench.tracer.InitializeWorkers(workers, 0)) {
        std::printf("initialisation failed\n");
        std::exit(1);
    }
    seedRate = 2.0 * kSeedPaths / Seconds(seedStart);
    return workers;
}

void SizeImage(const Bench& bench, AccumulationBuffer& image) {
    image.SizeForRender(static_cast<uint32_t>(bench.scene->activeCamera->GetWidth()),
                        static_cast<uint32_t>(bench.scene->activeCamera->GetHeight()), 1, 1);
}

/// One untimed pass on the calling thread (its storage moves there, its caches fill), then
/// passes for the timed render that follows.
void WarmUp(MetropolisLightTransport& worker, AccumulationBuffer& image, std::mutex& lock,
            int32_t passes) {
    worker.SetParameter("Max Iterations", ParameterValue::Integer(1), nullptr);
    worker.RenderPass(image, lock);
    worker.SetParameter("Max Iterations", ParameterValue::Integer(passes), nullptr);
}

/// Mutations per second and thread when every worker renders for the same wall time, after
/// a warm-up pass each (mutations of the passes finished in it); first tells where worker 0
/// ran.
double RenderForTime(Bench& bench, uint32_t n, bench_support::CpuPlace& first) {
    double seedRate = 0;
    Array<Handle<RayTracer>> workers = MakeWorkers(bench, n, seedRate);
    AccumulationBuffer image;
    SizeImage(bench, image);
    std::mutex lock;
    auto worker = [&](uint32_t i) -> MetropolisLightTransport& {
        return static_cast<MetropolisLightTransport&>(*workers[i]);
    };
    std::atomic<uint32_t> warm{0};
    const double elapsed = bench_support::RunForTime(
        n, kRenderSeconds,
        [&](uint32_t i) {
            WarmUp(worker(i), image, lock, kUnboundedPasses);
            // The last warm-up pass is logged before the count starts.
            if (warm.fetch_add(1) + 1 == n) bench.log->Reset();
        },
        [&](uint32_t i) { worker(i).RenderPass(image, lock); },
        [&](uint32_t i) { worker(i).Stop(); }, first);
    const double mutations = double(bench.log->Mutations());
    for (auto& w : workers)
        w->Shutdown();
    return mutations / elapsed / n;
}

/// Initialises n clones, runs one warm-up pass each, then the timed passes each on
/// n threads sharing one image and one lock.
Run RunThreads(Bench& bench, uint32_t n, double& seedRate) {
    Array<Handle<RayTracer>> workers = MakeWorkers(bench, n, seedRate);
    AccumulationBuffer image;
    SizeImage(bench, image);
    std::mutex lock;
    std::vector<bench_support::WorkerUsage> used(n);
    bench_support::CpuPlace firstWorker;
    Clock::time_point start;
    std::vector<uint64_t> allocations(n, 0);
    const uint64_t perPass = 8ull * image.Width() * image.Height();
    // Every thread runs its first pass, then all start the timed passes together.
    std::atomic<uint32_t> ready{0};
    std::atomic<bool> go{false};
    auto work = [&](uint32_t i) {
        auto& worker = static_cast<MetropolisLightTransport&>(*workers[i]);
        WarmUp(worker, image, lock, bench.timedPasses);
        ready.fetch_add(1);
        while (!go.load())
            std::this_thread::yield();
        if (i == 0) firstWorker.MarkStart();
        const uint64_t before = t_allocations;
        const auto usageStart = bench_support::WorkerUsage::OfThisThread();
        worker.RenderPass(image, lock);
        used[i] = bench_support::WorkerUsage::OfThisThread().Since(usageStart, Seconds(start));
        if (i == 0) firstWorker.MarkEnd();
        allocations[i] = t_allocations - before;
    };
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < n; ++i)
        threads.emplace_back(work, i);
    while (ready.load() < n)
        std::this_thread::yield();
    start = Clock::now();
    go.store(true);
    for (std::thread& t : threads)
        t.join();
    Run run;
    run.wall = Seconds(start);
    for (uint32_t i = 0; i < n; ++i) {
        run.cpu += used[i].cpu / n;
        run.allocations += allocations[i];
    }
    run.mutations = perPass * bench.timedPasses * n;
    run.spread = bench_support::WorkerSpread(used, run.wall, bench.timedPasses);
    run.firstWorker = firstWorker;
    for (auto& worker : workers)
        worker->Shutdown();
    return run;
}

}  // namespace

int main() {
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint32_t> counts = {1, 2, 4};
    if (cores > 4) counts.push_back(cores);
    for (bool furnace : {false, true}) {
        Bench bench(furnace);
        std::printf("%s\n", furnace ? "furnace (32x32, depth 100)" : "scene A (64x64)");
        const bench_support::CpuSpeeds speeds = bench_support::CpuSpeeds::Measure();
        speeds.Print();
        double single = 0;
        bench_support::CpuPlace singlePlace;
        for (uint32_t n : counts) {
            double seedRate = 0;
            const Run run = RunThreads(bench, n, seedRate);
            const double perThread = run.mutations / run.wall / n;
            const double perCpu = run.mutations / n / run.cpu;
            if (n == 1) {
                single = run.mutations / run.wall;
                singlePlace = run.firstWorker;
            }
            const double total = run.mutations / run.wall / single;
            const std::string host = speeds.DescribeCeiling(bench_support::CpuSpeeds::Work::kEqual,
                                                            n, singlePlace, total / n);
            std::printf(
                "  %2u threads: seed paths %.0f /s, mutations %.0f /s per thread (%.0f per CPU "
                "second), total %.2f x one thread (target %.2f), scaling %.2f of N x one; %s, "
                "allocations in timed passes %llu\n",
                n, seedRate, perThread, perCpu, total, 0.75 * n, total / n, host.c_str(),
                static_cast<unsigned long long>(run.allocations));
            run.spread.Print();
        }
        // The same chains for equal wall time: fast CPUs' workers do more passes rather than
        // waiting for the slowest, so the mutations done are the machine's throughput.
        std::printf("  every worker rendering for %.1f s of wall time (passes finished in it):\n",
                    kRenderSeconds);
        double singleTimed = 0;
        bench_support::CpuPlace singleTimedPlace;
        for (uint32_t n : counts) {
            bench_support::CpuPlace first;
            const double rate = RenderForTime(bench, n, first);
            if (n == 1) {
                singleTimed = rate;
                singleTimedPlace = first;
            }
            const double total = rate * n / singleTimed;
            const std::string host = speeds.DescribeCeiling(
                bench_support::CpuSpeeds::Work::kEqualTime, n, singleTimedPlace, total / n);
            std::printf(
                "  %2u threads: mutations %.0f /s per thread, total %.2f x one thread (target "
                "%.2f), scaling %.2f of N x one; %s\n",
                n, rate, total, 0.75 * n, total / n, host.c_str());
        }
    }
    return 0;
}
