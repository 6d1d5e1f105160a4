// large_page_allocator.cpp: mappings aligned to the large page size, offered large pages.
// Where the system has none to give, the block keeps ordinary pages and works the same.
#include "foundation/large_page_allocator.h"

#include <sys/mman.h>

#include <cstdint>

#include "foundation/zeroed_storage.h"

namespace vsdk {

namespace {

size_t MappedBytes(size_t bytes) {
    return (bytes + kLargePageBlockBytes - 1) / kLargePageBlockBytes * kLargePageBlockBytes;
}

}  // namespace

void* AllocateLargePages(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    const size_t mapped = MappedBytes(bytes);
    if (mapped < bytes) return nullptr;
    // Mapped one large page longer, then trimmed to an aligned start: a large page backs
    // only an aligned stretch of addresses.
    const size_t reserved = mapped + kLargePageBlockBytes;
    if (reserved < mapped) return nullptr;
    void* area =
        mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t aligned =
        (start + kLargePageBlockBytes - 1) / kLargePageBlockBytes * kLargePageBlockBytes;
    const size_t head = aligned - start, tail = reserved - head - mapped;
    if (head != 0) munmap(area, head);
    if (tail != 0) munmap(reinterpret_cast<void*>(aligned + mapped), tail);
    auto* block = reinterpret_cast<void*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Only advice: refused, the block keeps small pages.
    madvise(block, mapped, MADV_HUGEPAGE);
#endif
    return block;
}

void* AllocateLargePagesOrFail(size_t bytes) {
    return AllocateOrFail(AllocateLargePages, bytes);
}

void FreeLargePages(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    munmap(block, MappedBytes(bytes));
}

}  // namespace vsdk
