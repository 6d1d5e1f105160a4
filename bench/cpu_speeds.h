// cpu_speeds.h: how fast each CPU of this machine runs the same ALU loop while all of them are
// busy, and the scaling ceiling that follows for threaded benches that are not pinned to CPUs.
// A virtual machine's CPUs can share their cores with other tenants, so some run a fixed
// amount of work markedly slower than others whatever the program does.
#pragma once

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "thread_clock.h"

namespace bench_support {

/// The CPU the calling thread runs on, or -1 where that cannot be asked.
inline int CurrentCpu() {
#if defined(__linux__)
    return sched_getcpu();
#else
    return -1;
#endif
}

/// Pins the calling thread to cpu; false where that cannot be done or did not take.
inline bool PinCurrentThread(int cpu) {
#if defined(__linux__)
    if (cpu < 0 || cpu >= CPU_SETSIZE) return false;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0 && CurrentCpu() == cpu;
#else
    (void)cpu;
    return false;
#endif
}

/// Where a thread ran: the CPU at the start and at the end of its timed work.
struct CpuPlace {
    int start = -1;
    int end = -1;

    void MarkStart() { start = CurrentCpu(); }
    void MarkEnd() { end = CurrentCpu(); }
    bool Moved() const { return start != end; }
    /// "CPU 3", or "CPU 3 -> 5 (moved)".
    std::string Describe() const {
        if (start < 0 || end < 0) return "CPU not known";
        if (!Moved()) return "CPU " + std::to_string(start);
        return "CPU " + std::to_string(start) + " -> " + std::to_string(end) + " (moved)";
    }
};

/// Each CPU's speed on a fixed ALU loop relative to the fastest, measured with every CPU
/// running it at once, as the workers are when a bench runs one per CPU.
class CpuSpeeds {
  public:
    /// About 0.3 s on a fast CPU of today's machines: long enough to smooth the host's
    /// sharing over many of its time slices, short beside a bench.
    static constexpr uint64_t kIterations = 40'000'000;

    /// Runs the loop on a thread pinned to each CPU the process may use, all together, after
    /// running it alone on the first of them.
    static CpuSpeeds Measure(uint64_t iterations = kIterations) {
        CpuSpeeds speeds;
#if defined(__linux__)
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return speeds;
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
        if (cpus.empty()) return speeds;
        std::vector<double> seconds(cpus.size(), 0.0);
        // The same loop alone first: a CPU's clock and its share of the host's core drop when
        // every CPU is busy, which the speeds relative to each other cannot show.
        double alone = 0.0;
        std::atomic<uint64_t> sink{0};
        bool pinned = true;
        std::thread([&] {
            if (!PinCurrentThread(cpus[0])) pinned = false;
            const double start = ThreadCpuSeconds();
            sink += AluLoop(iterations, 0);
            alone = ThreadCpuSeconds() - start;
        }).join();
        std::atomic<size_t> ready{0};
        std::atomic<bool> go{false}, allPinned{pinned};
        std::vector<std::thread> threads;
        for (size_t i = 0; i < cpus.size(); ++i) {
            threads.emplace_back([&, i] {
                if (!PinCurrentThread(cpus[i])) allPinned = false;
                ++ready;
                while (!go.load())
                    std::this_thread::yield();
                // Thread CPU time, not wall time: another program of this machine taking the
                // CPU for a while is the scheduler's to spread, whereas a CPU the host shares
                // with other tenants stays slow, and the guest counts that as running time.
                // (Time the hypervisor takes the CPU away altogether it does not count: the
                // threaded rows give that as the host's steal.)
                const double start = ThreadCpuSeconds();
                sink += AluLoop(iterations, i + 1);
                seconds[i] = ThreadCpuSeconds() - start;
            });
        }
        while (ready.load() < cpus.size())
            std::this_thread::yield();
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        const double fastest = *std::min_element(seconds.begin(), seconds.end());
        if (!allPinned || fastest <= 0.0) return speeds;
        for (size_t i = 0; i < cpus.size(); ++i)
            speeds.m_cpus.push_back({cpus[i], fastest / seconds[i]});
        if (alone > 0.0 && seconds[0] > 0.0) speeds.m_busyOverAlone = alone / seconds[0];
#else
        (void)iterations;
#endif
        return speeds;
    }

    bool Measured() const {
        return !m_cpus.empty();
    }

    /// The speed of the given CPU relative to the fastest, or 0 when it was not measured.
    double Of(int cpu) const {
        for (const Cpu& c : m_cpus)
            if (c.number == cpu) return c.speed;
        return 0.0;
    }

    /// The speed of the CPU a run sat on: the mean of its start and end CPUs when it moved,
    /// as how long it stayed on each is not known; 0 when either was not measured.
    double Of(const CpuPlace& place) const {
        const double start = Of(place.start), end = Of(place.end);
        if (start <= 0.0 || end <= 0.0) return 0.0;
        return 0.5 * (start + end);
    }

    /// "CPU speeds (all busy, relative to the fastest): 1.00 1.00 0.71 ...", by CPU number.
    void Print() const {
        if (!Measured()) {
            std::printf("CPU speeds (all busy, relative to the fastest): not measured\n");
            return;
        }
        std::string line = "CPU speeds (all busy, relative to the fastest):";
        char figure[96];
        for (const Cpu& c : m_cpus) {
            std::snprintf(figure, sizeof figure, " %.2f", c.speed);
            line += figure;
        }
        std::snprintf(figure, sizeof figure, "; CPU %d all busy runs at %.2f of its speed alone",
                      m_cpus.front().number, m_busyOverAlone);
        line += figure;
        std::printf("%s\n", line.c_str());
    }

    /// How the workers of a bench share their work, which sets what uneven CPUs cost it.
    enum class Work {
        kEqual,      // each worker does the same work: the wall time is the slowest worker's
        kDynamic,    // workers take chunks as they go: the wall time follows the CPUs' mean
        kEqualTime,  // each worker runs for the same wall time: the work follows the mean
    };

    /// The highest "rate of n threads over n x one thread" the CPUs allow, the one-thread run
    /// having sat on oneThread with the other CPUs idle; 0 when it cannot be told. The workers
    /// are not pinned and the scheduler picks which CPUs run them, so with fewer workers than
    /// CPUs this takes the worst case, the n slowest CPUs. With every CPU busy, each is taken
    /// to lose what the first one measured loses against its speed alone.
    double Ceiling(Work work, uint32_t n, const CpuPlace& oneThread) const {
        const double single = Of(oneThread);
        if (single <= 0.0 || n == 0 || n > m_cpus.size()) return 0.0;
        std::vector<double> slowest;
        for (const Cpu& c : m_cpus)
            slowest.push_back(c.speed);
        std::sort(slowest.begin(), slowest.end());
        slowest.resize(n);
        const double busy = n == m_cpus.size() ? m_busyOverAlone : 1.0;
        if (work == Work::kEqual) return busy * slowest.front() / single;
        return busy * std::accumulate(slowest.begin(), slowest.end(), 0.0) / n / single;
    }

    /// "the host's CPUs allow 0.71 (equal work: slowest / the 1-thread CPU's, CPU 3) -> 0.97
    /// of it" for a row of n threads whose scaling over n x one thread is scaling; for the
    /// one-thread row itself, "1 thread on CPU 3".
    std::string DescribeCeiling(Work work, uint32_t n, const CpuPlace& oneThread,
                                double scaling) const {
        if (n == 1) return "1 thread on " + oneThread.Describe();
        const double ceiling = Ceiling(work, n, oneThread);
        if (ceiling <= 0.0) return "the host's CPUs allow: not measured";
        std::string basis = "slowest";
        if (work != Work::kEqual)
            basis = n == m_cpus.size() ? "mean" : "mean of the " + std::to_string(n) + " slowest";
        char text[200];
        std::snprintf(text, sizeof text,
                      "the host's CPUs allow %.2f (%s: %s / the 1-thread CPU's, %s) -> %.2f of it",
                      ceiling, WorkLabel(work), basis.c_str(), oneThread.Describe().c_str(),
                      scaling / ceiling);
        return text;
    }

  private:
    static const char* WorkLabel(Work work) {
        switch (work) {
            case Work::kEqual:
                return "equal work";
            case Work::kDynamic:
                return "dynamic chunks";
            case Work::kEqualTime:
                return "equal time";
        }
        return "";
    }

    struct Cpu {
        int number;
        double speed;
    };

    /// Eight independent xorshift and float multiply-add chains, so that the loop is bound
    /// by the ALUs rather than by one chain's latency or by memory.
    static uint64_t AluLoop(uint64_t iterations, uint64_t seed) {
        constexpr int kChains = 8;
        uint64_t state[kChains];
        float value[kChains];
        for (int k = 0; k < kChains; ++k) {
            state[k] = 0x9E3779B97F4A7C15ull * (seed * kChains + k + 1);
            value[k] = 1.0f;
        }
        for (uint64_t i = 0; i < iterations; ++i) {
            for (int k = 0; k < kChains; ++k) {
                state[k] ^= state[k] << 13;
                state[k] ^= state[k] >> 7;
                state[k] ^= state[k] << 17;
                value[k] = value[k] * 0.999f + static_cast<float>(state[k] & 0xFF) * 1e-3f;
            }
        }
        uint64_t result = 0;
        for (int k = 0; k < kChains; ++k)
            result += state[k] + static_cast<uint64_t>(value[k]);
        return result;
    }

    std::vector<Cpu> m_cpus;
    // The first CPU's speed with all busy over its speed alone.
    double m_busyOverAlone = 1.0;
};

}  // namespace bench_support
