// processor_features.h: the wider instruction sets the ray walks may use beyond the
// processor baseline the library is built for, chosen once per process.
#pragma once

#include <atomic>

namespace vsdk {

#if defined(__x86_64__) && defined(__GNUC__)
/// The walks have a second copy for processors with AVX2 and its companions (BMI1, BMI2,
/// POPCNT): the same operations in the same order, in shorter code. Fused
/// multiply-add stays out, as a fused product rounds once where the baseline copy rounds
/// twice and the copies would then answer differently.
#define VSDK_WIDE_COPIES 1
#define VSDK_WIDE_TARGET gnu::target("avx2,bmi,bmi2,popcnt")
#endif

/// Whether this processor and its operating system run the wide copies.
bool ProcessorRunsWideCopies();

/// Tests compare the two copies: false sends every walk to the baseline copy; true takes
/// the wide ones again where the processor runs them.
void UseWideCopies(bool wanted);

namespace detail {
extern std::atomic<bool> g_wideCopiesInUse;
}

/// Whether the walks take their wide copies: from the start, when the processor runs them.
inline bool WideCopiesInUse() {
    return detail::g_wideCopiesInUse.load(std::memory_order_relaxed);
}

}  // namespace vsdk
