// direct_light.cpp: estimates per second of "Refraction Enhanced" on one thread and on all.
// Scenes: a square area light over a floor, and a soft omni light over a half-plane's penumbra.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

// The benchmark scenes are the tests' scenes.
#include "../tests/support/light_scene.h"
#include "thread_clock.h"

namespace {

using namespace vsdk;
using namespace vsdk::test_support;
using Clock = std::chrono::steady_clock;

// Length of one run; Report makes two and main calls it twice, so the program measures for about 4
// s.
constexpr double kSeconds = 1.0;

/// Estimates per second on threads threads at once, each with its own index and stream, and
/// estimates per CPU second of the threads (a shared machine slows the first, less this one).
double Rate(RefractionEnhanced& estimator, Model* floor, float x0, float x1, uint32_t threads,
            double& cpuRate) {
    std::atomic<bool> go{false};
    std::vector<uint64_t> counts(threads, 0);
    std::vector<double> cpu(threads, 0.0);
    std::vector<std::thread> workers;
    for (uint32_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            SeededGenerator generator(1000 + t);
            while (!go.load())
                std::this_thread::yield();
            // Taken after the release, so a worker that wakes late still gets its full time. The
            // cast is needed because a duration in double does not convert implicitly to the
            // clock's integer ticks.
            const Clock::time_point end =
                Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(kSeconds));
            uint64_t n = 0;
            RGB out;
            const double cpuStart = bench_support::ThreadCpuSeconds();
            while (Clock::now() < end) {
                // Reading the clock once per 64 estimates keeps its share of the rate small.
                for (int k = 0; k < 64; ++k, ++n) {
                    const float u = generator.NextFloat(), v = generator.NextFloat();
                    // u spans x0 to x1 and v a strip of 0.25 to either side of y = 0: with x0 =
                    // -0.2 and x1 = 0.2, u = 0.75 and v = 0.25 give (0.1, -0.125).
                    PathVertex vertex =
                        FloorVertex(floor, {x0 + (x1 - x0) * u, 0.5f * (v - 0.5f), 0});
                    // The threads share the estimator and pass t to tell themselves apart; t stays
                    // below the count main gave SetThreadCount, as threads is 1 or cores.
                    estimator.Estimate({0, 0, 5}, vertex, out, &generator, t);
                }
            }
            cpu[t] = bench_support::ThreadCpuSeconds() - cpuStart;
            counts[t] = n;
        });
    }
    const Clock::time_point start = Clock::now();
    go = true;
    for (std::thread& worker : workers)
        worker.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    uint64_t total = 0;
    double cpuSeconds = 0.0;
    for (uint32_t t = 0; t < threads; ++t) {
        total += counts[t];
        cpuSeconds += cpu[t];
    }
    // All estimates over all CPU time, so a thread that got less of a CPU weighs less.
    cpuRate = double(total) / cpuSeconds;
    return double(total) / elapsed;
}

void Report(const char* name, RefractionEnhanced& estimator, Model* floor, float x0, float x1,
            uint32_t cores) {
    double oneCpu = 0.0, allCpu = 0.0;
    const double one = Rate(estimator, floor, x0, x1, 1, oneCpu);
    const double all = Rate(estimator, floor, x0, x1, cores, allCpu);
    std::printf(
        "%-12s 1 thread: %10.0f estimates/s   %u threads: %10.0f estimates/s   "
        "scaling %.3f of %u x one thread\n"
        "%-12s per CPU second: 1 thread %10.0f, %u threads %10.0f (%.3f of one)\n",
        name, one, cores, all, all / (cores * one), cores, "", oneCpu, cores, allCpu,
        allCpu / oneCpu);
}

}  // namespace

int main() {
    const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
    Handle<Material> lambert(new LambertMaterial({0.8f, 0.8f, 0.8f}));
    {
        LightScene scene;
        Handle<Model> floor = scene.Add(Rectangle(-10, 10, -10, 10, 0, false, lambert));
        // The light spans -0.5 to 0.5 while the samples run from -1 to 1, so they fall both below
        // it and beside it.
        scene.Add(Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1, true, {}, AreaEmittance()));
        scene.GetEnvironment().counting = false;
        scene.Build();
        RefractionEnhanced estimator;
        estimator.SetThreadCount(cores);
        estimator.InitializeInWorld(scene.World());
        Report("square light", estimator, floor.Get(), -1, 1, cores);
    }
    {
        LightScene scene;
        Handle<Model> floor = scene.Add(Rectangle(-10, 10, -10, 10, 0, false, lambert));
        Handle<Light> light = scene.Add(MakeLight(PointEmittance(), {0, 0, 2}));
        light->softShadow = 1;
        light->radius = 0.2f;
        // The blocker ends at x = 0, halfway between light and floor. A line from the light's rim
        // at x = 0.2, z = 2 past that edge lands at x = -0.2, and the other rim's at 0.2, which is
        // the range Report samples. Moving the light or blocker, or changing the radius, moves
        // that range.
        scene.Add(Rectangle(-10, 0, -10, 10, 1, false));
        scene.GetEnvironment().counting = false;
        scene.Build();
        RefractionEnhanced estimator;
        estimator.SetThreadCount(cores);
        estimator.InitializeInWorld(scene.World());
        Report("penumbra", estimator, floor.Get(), -0.2f, 0.2f, cores);
    }
    return 0;
}
