// thread_clock.h: the CPU time of the calling thread or the process, which the benches set
// beside wall time (a shared machine slows the wall clock of a thread far more than its CPU
// time).
#pragma once

#include <time.h>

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

}  // namespace bench_support
