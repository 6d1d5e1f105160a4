// bdpt_bench.cpp: the "Bidirectional Path Tracer" rendering point-lit scene A and the furnace
// on 1, 2, 4 and nproc worker clones, against the environment's own random-ray rate; the same
// clones once with equal passes each and once with equal wall time each.
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/path_space/path_space_scenes.h"
#include "environments/environment_preparation.h"
#include "path_space/bidirectional_path_tracer.h"

#include "allocation_counter.h"
#include "cpu_speeds.h"
#include "worker_figures.h"

namespace {

using namespace vsdk;
using namespace vsdk::path_space_test;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr uint32_t kMaxThreads = 64;
// "Max Iterations" of the timed-by-the-clock runs: far more passes than their time holds.
constexpr int32_t kUnboundedPasses = 1000000;
// Wall time of each timed-by-the-clock run: hundreds of passes even on 8 threads.
constexpr double kRenderSeconds = 1.5;

/// Forwards every query to the octree it wraps, counting them per thread (one cache line
/// each, so the counting does not tie the threads together).
class CountingEnvironment final : public Environment {
  public:
    explicit CountingEnvironment(const Handle<Environment>& inner) : m_inner(inner) {}
    void SetThreadCount(uint32_t count) override { m_inner->SetThreadCount(count); }
    bool IsOccluded(const Ray& ray, uint32_t thread) const override {
        Count(thread);
        return m_inner->IsOccluded(ray, thread);
    }
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const override {
        Count(thread);
        return m_inner->IntersectNearest(ray, vertex, thread);
    }
    bool IntersectNearestOffset(const PathVertex& from, const Ray& ray, PathVertex& out,
                                uint32_t thread, float epsilon) const override {
        Count(thread);
        return m_inner->IntersectNearestOffset(from, ray, out, thread, epsilon);
    }
    bool IntersectAllBetween(const PathVertex& a, const PathVertex& b, Array<PathVertex>& hits,
                             int32_t mask, uint32_t thread, float epsilon) const override {
        Count(thread);
        return m_inner->IntersectAllBetween(a, b, hits, mask, thread, epsilon);
    }
    bool GetBounds(Point3D& min, Point3D& max) const override {
        return m_inner->GetBounds(min, max);
    }
    uint64_t QueriesOf(uint32_t thread) const {
        return m_counters[std::min(thread, kMaxThreads - 1)].value.load(std::memory_order_relaxed);
    }
    uint64_t Queries() const {
        uint64_t sum = 0;
        for (const Counter& c : m_counters)
            sum += c.value.load(std::memory_order_relaxed);
        return sum;
    }
    void ResetCounts() {
        for (Counter& c : m_counters)
            c.value.store(0, std::memory_order_relaxed);
    }

  private:
    struct alignas(64) Counter {
        std::atomic<uint64_t> value{0};
    };
    void Count(uint32_t thread) const {
        m_counters[std::min(thread, kMaxThreads - 1)].value.fetch_add(1, std::memory_order_relaxed);
    }
    Handle<Environment> m_inner;
    mutable Counter m_counters[kMaxThreads];
};

/// Takes the allocation count when every worker has logged the end of its first pass, and
/// counts the passes finished (the workers log them under the image lock).
class PassLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        if (std::strncmp(text, "Finished pass #", 15) == 0) {
            m_pending = true;
            ++m_finished;
        }
        return *this;
    }
    LogStream& operator<<(uint32_t value) override {
        if (m_pending && value == 0 && ++m_firstPasses == m_workers) {
            m_mark = bench_support::AllocationCount();
        }
        m_pending = false;
        return *this;
    }
    LogStream& operator<<(int32_t) override { return *this; }
    void Expect(uint32_t workers) {
        m_workers = workers;
        m_firstPasses = 0;
        m_mark = 0;
    }
    uint64_t Mark() const { return m_mark; }
    uint64_t Finished() const { return m_finished; }
    void ResetFinished() { m_finished = 0; }

  private:
    bool m_pending = false;
    uint64_t m_finished = 0;
    uint32_t m_workers = 1;
    uint32_t m_firstPasses = 0;
    uint64_t m_mark = 0;
};

struct Bench {
    Bench() : log(new PassLog()), kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)) {}
    /// Builds the scene's octree and wraps it.
    void Build(const Handle<Scene>& scene) {
        kernel.SetActiveScene(scene);
        octree = Handle<Environment>(new OctreeEnvironment());
        PrepareEnvironment(*scene, octree);
        counting = new CountingEnvironment(octree);
        environment = Handle<Environment>(counting);
        kernel.SetActiveEnvironment(environment);
    }
    PassLog* log;
    Kernel kernel;
    Handle<Environment> octree, environment;
    CountingEnvironment* counting = nullptr;
};

/// count random IntersectNearest calls through the octree on query thread thread: origins in
/// the box, uniform directions.
void TraceRandomRays(const Environment& octree, uint32_t thread, uint32_t count, const Point3D& lo,
                     const Point3D& hi) {
    std::mt19937 random(1234 + thread);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    PathVertex vertex;
    for (uint32_t k = 0; k < count; ++k) {
        const Point3D o{lo.x + (hi.x - lo.x) * u(random), lo.y + (hi.y - lo.y) * u(random),
                        lo.z + (hi.z - lo.z) * u(random)};
        const float z = 2.0f * u(random) - 1.0f, phi = 6.2831853f * u(random);
        const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
        const Point3D d{r * std::cos(phi), r * std::sin(phi), z};
        octree.IntersectNearest(Ray::FromOrigin(o, d), vertex, thread);
    }
}

struct Figures {
    double samplesPerThread = 0;     // per wall-clock second
    double samplesPerCpuSecond = 0;  // per thread CPU second
    double queriesPerThread = 0;
    uint64_t laterAllocations = 0;
    bench_support::WorkerSpread spread;
    bench_support::CpuPlace firstWorker;  // where worker 0 ran its pass
    // Each worker's queries per CPU second over its random IntersectNearest calls per CPU
    // second, both on its own thread: where the host's CPUs differ in speed, a thread's two
    // rates share its CPU and the ratio keeps to the tracer's own overhead.
    double sameThreadRatio = 0;
    double lowestSameThreadRatio = 0;
};

/// workers initialised clones rendering passes passes each, the environment sized for them.
std::vector<Handle<Module>> MakeClones(Bench& bench, uint32_t workers, int32_t passes,
                                       int32_t depth) {
    BidirectionalPathTracer base;
    bench.kernel.Adopt(base);
    base.SetParameter("Max Iterations", ParameterValue::Integer(passes), nullptr);
    base.SetParameter("Max Ray Tracing Depth", ParameterValue::Integer(depth), nullptr);
    std::vector<Handle<Module>> clones;
    for (uint32_t i = 0; i < workers; ++i)
        clones.push_back(base.Clone());
    for (uint32_t i = 0; i < workers; ++i)
        static_cast<BidirectionalPathTracer&>(*clones[i]).Initialize(i, 0);
    bench.environment->SetThreadCount(workers);
    return clones;
}

/// Shuts the clones down, last first.
void ShutdownClones(std::vector<Handle<Module>>& clones) {
    for (size_t i = clones.size(); i-- > 0;)
        static_cast<BidirectionalPathTracer&>(*clones[i]).Shutdown();
}

void SizeImage(AccumulationBuffer& image, uint32_t size) {
    image.SizeForRender(size, size, 1, 1);
    image.weight = 0.0;
}

Figures Render(Bench& bench, uint32_t workers, uint32_t passes, uint32_t size, int32_t depth,
               const Point3D& lo, const Point3D& hi) {
    constexpr uint32_t kSameThreadRays = 200000;
    std::vector<Handle<Module>> clones = MakeClones(bench, workers, int32_t(passes), depth);
    AccumulationBuffer image;
    SizeImage(image, size);
    std::mutex lock;
    bench.counting->ResetCounts();
    bench.log->Expect(workers);
    std::vector<bench_support::WorkerUsage> used(workers);
    bench_support::CpuPlace firstWorker;
    std::vector<double> randomCpu(workers, 0.0);
    std::atomic<uint32_t> ready{0};
    uint64_t after = 0;
    // The last worker to finish rendering takes the allocation count before any goes on.
    std::barrier allRendered(workers,
                             [&after]() noexcept { after = bench_support::AllocationCount(); });
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < workers) {
            }
            if (i == 0) firstWorker.MarkStart();
            const auto before = bench_support::WorkerUsage::OfThisThread();
            static_cast<BidirectionalPathTracer&>(*clones[i]).RenderPass(image, lock);
            used[i] = bench_support::WorkerUsage::OfThisThread().Since(before, Seconds(start));
            if (i == 0) firstWorker.MarkEnd();
            // The random calls start once every worker has rendered, so that they neither
            // slow the passes nor run beside fewer busy threads than the passes did. The
            // early finishers sleep meanwhile: spinning, they would hold CPU time the host
            // could give to the workers still rendering.
            allRendered.arrive_and_wait();
            const double cpuStart = bench_support::ThreadCpuSeconds();
            TraceRandomRays(*bench.octree, i, kSameThreadRays, lo, hi);
            randomCpu[i] = bench_support::ThreadCpuSeconds() - cpuStart;
        });
    }
    for (std::thread& t : threads)
        t.join();
    double wall = 0;
    for (const bench_support::WorkerUsage& u : used)
        wall = std::max(wall, u.finish);
    Figures f;
    const double samples = double(size) * size * passes;  // per worker
    f.samplesPerThread = samples / wall;
    double cpuTotal = 0;
    for (const bench_support::WorkerUsage& u : used)
        cpuTotal += u.cpu;
    f.samplesPerCpuSecond = samples * workers / cpuTotal;
    f.queriesPerThread = double(bench.counting->Queries()) / workers / wall;
    f.laterAllocations = after - bench.log->Mark();
    f.spread = bench_support::WorkerSpread(used, wall, passes);
    f.firstWorker = firstWorker;
    f.lowestSameThreadRatio = 1e30;
    for (uint32_t i = 0; i < workers; ++i) {
        const double ratio =
            (double(bench.counting->QueriesOf(i)) / used[i].cpu) / (kSameThreadRays / randomCpu[i]);
        f.sameThreadRatio += ratio / workers;
        f.lowestSameThreadRatio = std::min(f.lowestSameThreadRatio, ratio);
    }
    ShutdownClones(clones);
    return f;
}

/// Samples per second and thread when every worker renders for the same wall time (passes
/// finished in it, each of size x size samples); first tells where worker 0 ran.
double RenderForTime(Bench& bench, uint32_t workers, double seconds, uint32_t size, int32_t depth,
                     bench_support::CpuPlace& first) {
    std::vector<Handle<Module>> clones = MakeClones(bench, workers, kUnboundedPasses, depth);
    AccumulationBuffer image;
    SizeImage(image, size);
    std::mutex lock;
    bench.log->ResetFinished();
    const double elapsed = bench_support::RunForTime(
        workers, seconds, [](uint32_t) {},
        [&](uint32_t i) {
            static_cast<BidirectionalPathTracer&>(*clones[i]).RenderPass(image, lock);
        },
        [&](uint32_t i) { static_cast<BidirectionalPathTracer&>(*clones[i]).Stop(); }, first);
    const double samples = double(bench.log->Finished()) * size * size;
    ShutdownClones(clones);
    return samples / elapsed / workers;
}

/// Random IntersectNearest calls through the octree on workers threads of their own.
double RandomRayRate(const Environment& octree, uint32_t workers, const Point3D& lo,
                     const Point3D& hi) {
    constexpr uint32_t kRays = 400000;
    std::atomic<uint32_t> ready{0};
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < workers; ++i) {
        threads.emplace_back([&, i] {
            ready.fetch_add(1);
            while (ready.load() < workers) {
            }
            TraceRandomRays(octree, i, kRays, lo, hi);
        });
    }
    for (std::thread& t : threads)
        t.join();
    return double(kRays) / Seconds(start);
}

void Run(const char* name, Bench& bench, uint32_t size, uint32_t passes, int32_t depth,
         const Point3D& lo, const Point3D& hi) {
    const uint32_t nproc = std::max(1u, std::thread::hardware_concurrency());
    std::vector<uint32_t> counts = {1, 2, 4};
    if (nproc > 4) counts.push_back(std::min(nproc, kMaxThreads));
    std::printf("%s (%ux%u, %u passes per worker, depth %d)\n", name, size, size, passes, depth);
    Render(bench, 1, 1, size, depth, lo, hi);  // warm-up: builds and touches everything once
    const bench_support::CpuSpeeds speeds = bench_support::CpuSpeeds::Measure();
    speeds.Print();
    double single = 0;
    bench_support::CpuPlace singlePlace;
    for (uint32_t n : counts) {
        const Figures f = Render(bench, n, passes, size, depth, lo, hi);
        bench.octree->SetThreadCount(n);
        const double reference = RandomRayRate(*bench.octree, n, lo, hi);
        if (n == 1) {
            single = f.samplesPerThread;
            singlePlace = f.firstWorker;
        }
        const double scaling = f.samplesPerThread / single;
        const std::string host =
            speeds.DescribeCeiling(bench_support::CpuSpeeds::Work::kEqual, n, singlePlace, scaling);
        std::printf(
            "  N=%2u: %9.0f samples/s per thread (%9.0f per CPU second), scaling %.2f of N x "
            "one; %s; %9.0f queries/s per thread vs %9.0f random IntersectNearest/s per thread "
            "(%.2f); %llu allocations after the first pass\n",
            n, f.samplesPerThread, f.samplesPerCpuSecond, scaling, host.c_str(), f.queriesPerThread,
            reference, f.queriesPerThread / reference,
            static_cast<unsigned long long>(f.laterAllocations));
        std::printf(
            "        per CPU second on each worker's own thread: queries over its random "
            "IntersectNearest calls %.2f (lowest worker %.2f)\n",
            f.sameThreadRatio, f.lowestSameThreadRatio);
        f.spread.Print();
    }
    // The same renders for equal wall time: fast CPUs' workers do more passes rather than
    // waiting for the slowest, so the work done is the machine's throughput.
    double singleTimed = 0;
    bench_support::CpuPlace singleTimedPlace;
    std::printf("  every worker rendering for %.1f s of wall time (passes finished in it):\n",
                kRenderSeconds);
    for (uint32_t n : counts) {
        bench_support::CpuPlace first;
        const double rate = RenderForTime(bench, n, kRenderSeconds, size, depth, first);
        if (n == 1) {
            singleTimed = rate;
            singleTimedPlace = first;
        }
        const double scaling = rate / singleTimed;
        const std::string host = speeds.DescribeCeiling(bench_support::CpuSpeeds::Work::kEqualTime,
                                                        n, singleTimedPlace, scaling);
        std::printf(
            "  N=%2u: %9.0f samples/s per thread, scaling %.2f of N x one (target 0.75); %s\n", n,
            rate, scaling, host.c_str());
    }
}

}  // namespace

int main() {
    {
        Bench bench;
        Handle<Scene> scene(new Scene());
        auto* camera = new PinholeCamera();
        camera->SetResolution(64, 64);
        scene->activeCamera = Handle<Camera>(camera);
        scene->AddModel(Rectangle(-2, 2, -2, 2, 2, true, Lambert(0.5f)));
        scene->lights.Append(LightAt(WhiteOmni(), {0, 0, 1}));
        bench.Build(scene);
        Run("Scene A", bench, 64, 160, 100, {-2, -2, 1}, {2, 2, 2});
    }
    {
        Bench bench;
        Handle<Scene> scene(new Scene());
        auto* camera = new PinholeCamera();
        camera->SetResolution(64, 64);
        scene->activeCamera = Handle<Camera>(camera);
        scene->AddModel(InwardCube(Lambert(0.5f), WhiteDiffuseLight()));
        bench.Build(scene);
        Run("Furnace", bench, 64, 48, 100, {-0.9f, -0.9f, -0.9f}, {0.9f, 0.9f, 0.9f});
    }
    return 0;
}
