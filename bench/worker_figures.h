// worker_figures.h: what the worker threads of a threaded bench spent: CPU time and context
// switches read around each worker's timed passes, then their spread over the workers.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>
#include <vector>

#include "cpu_speeds.h"
#include "thread_clock.h"

namespace bench_support {

/// One worker's CPU seconds and context switches: voluntary ones (it slept, which in these
/// benches means on the image lock) and involuntary ones (the scheduler ran something
/// else, such as another program). finish is the wall time at which it was done.
struct WorkerUsage {
    double cpu = 0;
    double finish = 0;
    long waits = 0;
    long preemptions = 0;

    /// The calling thread's figures so far.
    static WorkerUsage OfThisThread() {
        WorkerUsage usage;
        usage.cpu = ThreadCpuSeconds();
        rusage switches{};
        getrusage(RUSAGE_THREAD, &switches);
        usage.waits = switches.ru_nvcsw;
        usage.preemptions = switches.ru_nivcsw;
        return usage;
    }
    /// What the thread spent since start, finishing at finishTime.
    WorkerUsage Since(const WorkerUsage& start, double finishTime) const {
        return {cpu - start.cpu, finishTime, waits - start.waits, preemptions - start.preemptions};
    }
};

/// Where the workers' time went: the share of workers × wall time spent off a CPU, the
/// spread of their finishes as a share of the wall time, the slowest CPU time over the
/// fastest (the same work on each, so above 1 means uneven CPUs), switches per pass.
struct WorkerSpread {
    double idleShare = 0;
    double finishSpread = 0;
    double cpuSpread = 1;
    double waitsPerPass = 0;
    double preemptionsPerPass = 0;

    WorkerSpread() = default;
    WorkerSpread(const std::vector<WorkerUsage>& workers, double wall, double passes) {
        if (workers.empty() || wall <= 0 || passes <= 0) return;
        double cpuTotal = 0, firstFinish = workers[0].finish, lastFinish = workers[0].finish;
        double fastest = workers[0].cpu, slowest = workers[0].cpu;
        for (const WorkerUsage& w : workers) {
            cpuTotal += w.cpu;
            firstFinish = std::min(firstFinish, w.finish);
            lastFinish = std::max(lastFinish, w.finish);
            fastest = std::min(fastest, w.cpu);
            slowest = std::max(slowest, w.cpu);
            waitsPerPass += double(w.waits) / passes;
            preemptionsPerPass += double(w.preemptions) / passes;
        }
        const double n = double(workers.size());
        idleShare = 1.0 - cpuTotal / (wall * n);
        finishSpread = (lastFinish - firstFinish) / wall;
        if (fastest > 0) cpuSpread = slowest / fastest;
        waitsPerPass /= n;
        preemptionsPerPass /= n;
    }
    void Print() const {
        std::printf(
            "        idle %.1f%% of worker time, finishes spread over %.1f%% of the wall time, "
            "slowest CPU time %.2f x the fastest; per worker and pass %.2f waits, %.2f "
            "preemptions\n",
            100.0 * idleShare, 100.0 * finishSpread, cpuSpread, waitsPerPass, preemptionsPerPass);
    }
};

/// Runs prepare(i) and then, from a common start, work(i) on n threads, and calls stop(i)
/// for every worker once seconds of wall time have passed, so that each worker renders for
/// the same time: a worker on a fast CPU then does more work instead of waiting for the
/// slowest, and the work done over the time is the machine's throughput. prepare runs on
/// the worker's own thread outside the time (a warm-up pass, say). Answers the seconds
/// from the start to the last stop call; first tells where worker 0 ran.
template <class Prepare, class Work, class Stop>
double RunForTime(uint32_t n, double seconds, Prepare prepare, Work work, Stop stop,
                  CpuPlace& first) {
    using Clock = std::chrono::steady_clock;
    std::atomic<uint32_t> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (uint32_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            prepare(i);
            ready.fetch_add(1);
            while (!go.load())
                std::this_thread::yield();
            if (i == 0) first.MarkStart();
            work(i);
            if (i == 0) first.MarkEnd();
        });
    }
    while (ready.load() < n)
        std::this_thread::yield();
    const Clock::time_point start = Clock::now();
    go.store(true);
    std::this_thread::sleep_until(start + std::chrono::duration<double>(seconds));
    for (uint32_t i = 0; i < n; ++i)
        stop(i);
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread& t : threads)
        t.join();
    return elapsed;
}

}  // namespace bench_support
