// zeroed_storage.cpp: zeroed blocks from the C library, large ones as private mappings.
// Fresh anonymous pages read zero until written, so a mapped block costs nothing until used.
#include "foundation/zeroed_storage.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vsdk {

namespace {

#if defined(__linux__)
/// Pages asked about per residency query.
constexpr size_t kResidencyPages = 1024;

// Private anonymous pages given back read zero again on their next use, but that use takes a
// page fault per page, far dearer than writing zeros into a page still in memory (a render
// that clears its image and then writes every pixel would fault the whole image in again, on
// every render thread at once). So pages in memory are written and only the others, untouched
// or swapped out, are given back.
void ClearMapped(unsigned char* block, size_t bytes) noexcept {
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        std::memset(block, 0, bytes);
        return;
    }
    const auto page = static_cast<size_t>(pageSize);
    unsigned char resident[kResidencyPages];
    for (size_t start = 0; start < bytes; start += kResidencyPages * page) {
        const size_t length = std::min(bytes - start, kResidencyPages * page);
        const size_t pages = (length + page - 1) / page;
        if (mincore(block + start, length, resident) != 0) {
            if (madvise(block + start, length, MADV_DONTNEED) != 0) {
                std::memset(block + start, 0, length);
            }
            continue;
        }
        for (size_t first = 0; first < pages;) {
            const bool inMemory = (resident[first] & 1) != 0;
            size_t end = first + 1;
            while (end < pages && ((resident[end] & 1) != 0) == inMemory)
                ++end;
            unsigned char* run = block + start + first * page;
            const size_t runBytes = std::min(length, end * page) - first * page;
            if (inMemory || madvise(run, runBytes, MADV_DONTNEED) != 0) {
                std::memset(run, 0, runBytes);
            }
            first = end;
        }
    }
}
#endif

}  // namespace

void* AllocateZeroed(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    if (bytes < kMappedBlockBytes) return std::calloc(bytes, 1);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* AllocateOrFail(void* (*allocate)(size_t) noexcept, size_t bytes) {
    for (;;) {
        void* block = allocate(bytes);
        if (block != nullptr || bytes == 0) return block;
        const std::new_handler handler = std::get_new_handler();
        // The arrays of other element types fail through operator new; these fail alike.
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* AllocateZeroedOrFail(size_t bytes) {
    return AllocateOrFail(AllocateZeroed, bytes);
}

void FreeZeroed(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
    if (bytes < kMappedBlockBytes) {
        std::free(block);
        return;
    }
    munmap(block, bytes);
}

void ClearZeroed(void* block, size_t bytes) noexcept {
    if (block == nullptr) return;
#if defined(__linux__)
    if (bytes >= kMappedBlockBytes) {
        ClearMapped(static_cast<unsigned char*>(block), bytes);
        return;
    }
#endif
    std::memset(block, 0, bytes);
}

}  // namespace vsdk
