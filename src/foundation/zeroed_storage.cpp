// zeroed_storage.cpp: zeroed blocks from the C library, large ones as private mappings.
// Fresh anonymous pages read zero until written, so a mapped block costs nothing until used.
#include "foundation/zeroed_storage.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace vsdk {

void* AllocateZeroed(size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    if (bytes < kMappedBlockBytes) return std::calloc(bytes, 1);
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return block == MAP_FAILED ? nullptr : block;
}

void* AllocateZeroedOrFail(size_t bytes) {
    for (;;) {
        void* block = AllocateZeroed(bytes);
        if (block != nullptr || bytes == 0) return block;
        const std::new_handler handler = std::get_new_handler();
        // The arrays of other element types fail through operator new; these fail alike.
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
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
    // Private anonymous pages given back read zero again on their next use.
    if (bytes >= kMappedBlockBytes && madvise(block, bytes, MADV_DONTNEED) == 0) return;
#endif
    std::memset(block, 0, bytes);
}

}  // namespace vsdk
