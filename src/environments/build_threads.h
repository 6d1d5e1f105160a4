// build_threads.h: the spare threads a tree build hands parts of its work to.
// Every part writes only its own results, so a tree comes out the same on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/large_page_allocator.h"

namespace vsdk {

/// A count of threads a build may use besides the caller's. A part runs on a thread of its
/// own while one is spare and on the caller's otherwise; a thread that cannot start leaves
/// its part to the caller too. Safe to call from the parts themselves.
class BuildThreads {
  public:
    /// threads counts the caller's own (0 means 1).
    explicit BuildThreads(uint32_t threads)
        : m_threads(std::max(threads, 1u)), m_spare(static_cast<int32_t>(m_threads) - 1) {}
    BuildThreads(const BuildThreads&) = delete;
    BuildThreads& operator=(const BuildThreads&) = delete;

    uint32_t Count() const { return m_threads; }

    /// Runs first and second, second on a spare thread when there is one; returns once both
    /// have returned, rethrowing what either threw.
    template <class First, class Second>
    void Both(First&& first, Second&& second) {
        if (!TakeSpare()) {
            first();
            second();
            return;
        }
        std::exception_ptr failure;
        std::thread helper;
        try {
            // The thread is spare again as soon as its part is done, for parts elsewhere.
            helper = std::thread([&] {
                try {
                    second();
                } catch (...) {
                    failure = std::current_exception();
                }
                GiveBack(1);
            });
        } catch (const std::system_error&) {
            GiveBack(1);
            first();
            second();
            return;
        }
        try {
            first();
        } catch (...) {
            helper.join();
            throw;
        }
        helper.join();
        if (failure) std::rethrow_exception(failure);
    }

    /// Runs body(chunk) once for every chunk in [0, chunks), on the caller's thread and the
    /// spare ones, which take the chunks in turn; returns once all have returned.
    template <class Body>
    void ForChunks(uint32_t chunks, Body&& body) {
        if (chunks == 0) return;
        std::atomic<uint32_t> next{0};
        std::exception_ptr failure;
        std::atomic<bool> failed{false};
        auto run = [&] {
            try {
                for (uint32_t c; !failed.load(std::memory_order_relaxed) &&
                                 (c = next.fetch_add(1, std::memory_order_relaxed)) < chunks;)
                    body(c);
            } catch (...) {
                if (!failed.exchange(true)) failure = std::current_exception();
            }
        };
        // Each helper is spare again once no chunk is left for it.
        auto help = [&] {
            run();
            GiveBack(1);
        };
        std::vector<std::thread> helpers;
        helpers.reserve(std::min(chunks, m_threads) - 1);
        for (uint32_t k = 1; k < chunks && TakeSpare(); ++k) {
            try {
                helpers.emplace_back(help);
            } catch (...) {
                GiveBack(1);
                break;
            }
        }
        run();
        for (std::thread& helper : helpers)
            helper.join();
        if (failure) std::rethrow_exception(failure);
    }

  private:
    bool TakeSpare() {
        int32_t spare = m_spare.load(std::memory_order_relaxed);
        while (spare > 0) {
            if (m_spare.compare_exchange_weak(spare, spare - 1, std::memory_order_acq_rel))
                return true;
        }
        return false;
    }
    void GiveBack(int32_t count) { m_spare.fetch_add(count, std::memory_order_acq_rel); }

    uint32_t m_threads;
    std::atomic<int32_t> m_spare;
};

/// LargePageAllocator whose vectors leave the items that resize adds unmade: for big arrays of
/// plain items (implicit-lifetime types) that a build writes whole, every item, before any is
/// read, on its threads. The fresh pages are then first touched by the threads that fill
/// them, side by side, rather than zeroed item by item on one thread before the fill.
template <class T>
struct UnfilledLargePageAllocator : LargePageAllocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = UnfilledLargePageAllocator<U>;
    };

    UnfilledLargePageAllocator() = default;
    template <class U>
    UnfilledLargePageAllocator(const UnfilledLargePageAllocator<U>&) noexcept {}

    /// An item resize adds is left for the filler.
    template <class U>
    void construct(U*) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>,
                      "only plain items are left unmade");
    }
    template <class U, class... Args>
    void construct(U* item, Args&&... args) {
        ::new (static_cast<void*>(item)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const UnfilledLargePageAllocator<U>&) const noexcept {
        return true;
    }
};

/// A lock for the short stores of a build's parts (a few dozen instructions each): it spins
/// rather than sleeps, and lets the processor go after a while, should its holder be
/// waiting for one.
class BuildLock {
  public:
    void lock() {
        for (uint32_t spins = 0; m_held.exchange(true, std::memory_order_acquire);) {
            while (m_held.load(std::memory_order_relaxed)) {
                if (++spins % 64 == 0) std::this_thread::yield();
            }
        }
    }
    void unlock() { m_held.store(false, std::memory_order_release); }

  private:
    std::atomic<bool> m_held{false};
};

}  // namespace vsdk
