// shared_cell.h: handle cells that one thread replaces while other threads copy them.
// Both sides hold the cell's mutex for the assignment or the copy only, never for a call.
#pragma once

#include <mutex>

#include "foundation/handle.h"

namespace vsdk {

/// Puts value in cell under lock. The previous object is released after the lock, since its
/// last reference may shut it down.
template <class T>
void ReplaceSharedCell(std::mutex& lock, Handle<T>& cell, Handle<T> value) {
    const std::lock_guard<std::mutex> guard(lock);
    SwapHandles(cell, value);
}

/// A reference to cell's object taken under lock, which stays valid whatever replaces it.
template <class T>
Handle<T> CopySharedCell(std::mutex& lock, const Handle<T>& cell) {
    const std::lock_guard<std::mutex> guard(lock);
    return cell;
}

}  // namespace vsdk
