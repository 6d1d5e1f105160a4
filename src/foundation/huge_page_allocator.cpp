// huge_page_allocator.cpp: large blocks mapped on their own, aligned to a huge page.
// The advice is a request: a system without transparent huge pages maps ordinary ones.
#include "foundation/huge_page_allocator.h"

#include <sys/mman.h>

#include <cstdint>

namespace vsdk {

namespace {

// The huge page of x86-64 and of most 64-bit ARM systems.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;

std::size_t MappedBytes(std::size_t bytes) {
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
}

}  // namespace

void* AllocateLargeBlock(std::size_t bytes) {
    // Past this the rounding below would wrap around to a small mapping.
    if (bytes > SIZE_MAX - 2 * kHugePageBytes) throw std::bad_alloc();
    const std::size_t length = MappedBytes(bytes);
    // One huge page more than needed, so that an aligned run lies inside; the rest is
    // returned at once.
    void* mapped = ::mmap(nullptr, length + kHugePageBytes, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::size_t tail = start + kHugePageBytes - aligned;
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    void* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Before the first write, so that the first touch of each 2 MB already takes a huge
    // page; a refusal leaves the block on ordinary pages.
    ::madvise(block, length, MADV_HUGEPAGE);
#endif
    return block;
}

void FreeLargeBlock(void* block, std::size_t bytes) noexcept {
    if (block != nullptr) ::munmap(block, MappedBytes(bytes));
}

}  // namespace vsdk
