// thread_clock.h: the CPU time of the calling thread or the process, which the benches set
// beside wall time (a shared machine slows the wall clock of a thread far more than its CPU
// time).
#pragma once

#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace bench_support {

/// The CPU seconds the calling thread has used.
inline double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// The CPU seconds all threads of the process have used.
inline double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

/// The CPU seconds the hypervisor has taken from this machine's CPUs since boot (the "steal"
/// of /proc/stat), or a negative number where that is not known. A thread whose CPU is taken
/// this way neither runs nor counts CPU time, so on a shared host this is where the wall
/// time of a threaded run goes beyond what its cores busy explain.
inline double HostStolenSeconds() {
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (file == nullptr) return -1.0;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, wait = 0, irq = 0, soft = 0,
                       steal = 0;
    const int read = std::fscanf(file, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice,
                                 &system, &idle, &wait, &irq, &soft, &steal);
    std::fclose(file);
    const long ticks = sysconf(_SC_CLK_TCK);
    if (read != 8 || ticks <= 0) return -1.0;
    return static_cast<double>(steal) / static_cast<double>(ticks);
}

/// What HostStolenSeconds gained since start, an earlier reading of it; negative where either
/// reading is not known.
inline double HostStolenSince(double start) {
    const double now = HostStolenSeconds();
    return start >= 0.0 && now >= 0.0 ? now - start : -1.0;
}

}  // namespace bench_support
