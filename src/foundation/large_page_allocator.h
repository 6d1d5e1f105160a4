// large_page_allocator.h: a standard allocator whose large blocks ask for large pages.
// For read-mostly data that queries reach at random: a page-table walk per touch costs more than
// the touch.
#pragma once

#include <cstddef>

#include "foundation/cache_line_allocator.h"
#include "foundation/handle.h"

namespace vsdk {

/// The large page size: mapped blocks are aligned to it and take whole ones.
inline constexpr size_t kLargePageBlockBytes = size_t{2} << 20;
/// LargePageAllocator maps blocks of at least this many bytes on their own: at half a page, a
/// table a query reaches at random already loses more to address translation than the rest
/// of its page costs.
inline constexpr size_t kLargePageLeastBytes = kLargePageBlockBytes / 2;

/// A block of bytes, aligned to the large page size and mapped in whole large pages, which
/// the system is asked to back with large pages where it can; null when it cannot be had.
void* AllocateLargePages(size_t bytes) noexcept;
/// As AllocateLargePages, but a block that cannot be had fails as operator new fails: the
/// new handler is tried, then std::bad_alloc.
void* AllocateLargePagesOrFail(size_t bytes);
/// Releases a block from AllocateLargePages of the same bytes (null is ignored).
void FreeLargePages(void* block, size_t bytes) noexcept;

/// Gives blocks of kLargePageLeastBytes or more their own large-page mapping, smaller ones
/// whole cache lines from operator new. For tree data that each query reads at scattered places:
/// with small pages nearly every step of a walk through tens of megabytes would miss the address
/// translation caches as well as the data caches.
template <class T>
struct LargePageAllocator {
    using value_type = T;

    LargePageAllocator() = default;
    template <class U>
    LargePageAllocator(const LargePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargePageLeastBytes) return CacheLineAllocator<T>().allocate(count);
        return static_cast<T*>(AllocateLargePagesOrFail(bytes));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kLargePageLeastBytes) {
            CacheLineAllocator<T>().deallocate(block, count);
            return;
        }
        FreeLargePages(block, bytes);
    }

    template <class U>
    bool operator==(const LargePageAllocator<U>&) const noexcept {
        return true;
    }

    // Small blocks are aligned to a cache line, large ones to a large page.
    static_assert(alignof(T) <= kCacheLineSize, "small blocks are aligned to a cache line only");
};

}  // namespace vsdk
