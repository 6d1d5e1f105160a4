// processor_features.cpp: asks the processor once which wide copies it runs.
#include "foundation/processor_features.h"

namespace vsdk {

bool ProcessorRunsWideCopies() {
#if defined(VSDK_WIDE_COPIES)
    // Also asked from static initialisation, which may run before the run-time library's
    // own: so the features are read here first. The AVX2 answer includes the operating
    // system's saving of the wide registers.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

namespace detail {
std::atomic<bool> g_wideCopiesInUse{ProcessorRunsWideCopies()};
}

void UseWideCopies(bool wanted) {
    detail::g_wideCopiesInUse.store(wanted && ProcessorRunsWideCopies(), std::memory_order_relaxed);
}

}  // namespace vsdk
