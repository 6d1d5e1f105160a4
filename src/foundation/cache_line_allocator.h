// cache_line_allocator.h: a standard allocator whose blocks start and end on cache lines.
#pragma once

#include <cstddef>
#include <new>

#include "foundation/handle.h"

namespace vsdk {

/// Gives each block whole cache lines of its own. For small per-thread buffers that their
/// thread writes on every query: allocated one after another, plain blocks of a few bytes
/// share lines, and each thread's writes would then stall the others' reads and writes.
template <class T>
struct CacheLineAllocator {
    using value_type = T;

    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        return static_cast<T*>(
            ::operator new (RoundedBytes(count), std::align_val_t{kCacheLineSize}));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        ::operator delete (block, RoundedBytes(count), std::align_val_t{kCacheLineSize});
    }

    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const noexcept {
        return true;
    }

  private:
    static std::size_t RoundedBytes(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        return (bytes + kCacheLineSize - 1) / kCacheLineSize * kCacheLineSize;
    }
};

}  // namespace vsdk
