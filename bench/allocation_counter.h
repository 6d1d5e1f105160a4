// allocation_counter.h: replaces the global operator new so a benchmark can count allocations.
// Include it in exactly one file of a benchmark program; read AllocationCount() around a pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

// The replaced operators pair malloc with free; GCC's inliner cannot see that through new and
// warns of a mismatch where there is none.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace bench_support {

inline std::atomic<uint64_t> g_allocations{0};

/// How many times operator new has run in this process so far.
inline uint64_t AllocationCount() {
    return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace bench_support

void* operator new(std::size_t size) {
    bench_support::g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
