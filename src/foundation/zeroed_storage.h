// zeroed_storage.h: memory blocks the system hands over filled with zero bytes.
// Large blocks are mapped pages: a page is first written when used, and a clear writes the
// pages in memory and hands the others back.
#pragma once

#include <cstddef>
#include <type_traits>

namespace vsdk {

/// Element types whose default value is all zero bytes and that need no constructor or
/// destructor run: the engine's arrays keep them in zeroed storage, so a new array costs no
/// pass over its elements. Specialised beside such a type.
template <class T>
struct HasZeroDefault : std::false_type {};

/// Blocks of at least this many bytes are mapped pages of their own.
inline constexpr size_t kMappedBlockBytes = size_t{1} << 20;

/// allocate(bytes), failing as operator new fails when it answers null for a nonzero size:
/// the new handler is tried (and the allocation again), then std::bad_alloc.
void* AllocateOrFail(void* (*allocate)(size_t) noexcept, size_t bytes);
/// A block of bytes zero bytes, or null for 0 bytes or when the memory cannot be had.
void* AllocateZeroed(size_t bytes) noexcept;
/// As AllocateZeroed, but a block that cannot be had fails as operator new fails: the new
/// handler is tried, then std::bad_alloc.
void* AllocateZeroedOrFail(size_t bytes);
/// Releases a block from AllocateZeroed of the same bytes (null is ignored).
void FreeZeroed(void* block, size_t bytes) noexcept;
/// Sets a whole block from AllocateZeroed of the same bytes back to zero bytes; a mapped
/// block writes its pages in memory and gives the others back instead of writing them.
void ClearZeroed(void* block, size_t bytes) noexcept;

}  // namespace vsdk
