// huge_page_allocator.h: a standard allocator that backs large blocks with huge pages.
// For read-mostly arrays that random queries chase through; small blocks stay ordinary.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "foundation/handle.h"

namespace vsdk {

/// Blocks from this size on are mapped on their own, aligned to a huge page.
constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;

/// A block of at least bytes (≥ kLargeBlockBytes) whose pages the system is asked to back
/// with huge pages; where it declines, ordinary pages serve unchanged. Throws
/// std::bad_alloc when no memory is left, as operator new does.
void* AllocateLargeBlock(std::size_t bytes);
/// Returns a block of AllocateLargeBlock with the size it was asked for.
void FreeLargeBlock(void* block, std::size_t bytes) noexcept;

/// Places each large block on huge pages: a walk through a tree of many megabytes then
/// misses the translation cache far less often, whose every miss costs a further chain of
/// loads under a virtual machine's nested paging. Smaller blocks start on cache lines.
template <class T>
struct HugePageAllocator {
    using value_type = T;

    HugePageAllocator() = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlockBytes) return static_cast<T*>(AllocateLargeBlock(bytes));
        return static_cast<T*>(::operator new (bytes, std::align_val_t{kCacheLineSize}));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes >= kLargeBlockBytes) {
            FreeLargeBlock(block, bytes);
            return;
        }
        ::operator delete (block, std::align_val_t{kCacheLineSize});
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

/// A vector whose storage, once large, lies on huge pages.
template <class T>
using HugePageVector = std::vector<T, HugePageAllocator<T>>;

}  // namespace vsdk
