// build_threads.h: the threads a tree build hands parts of its work to.
// Every part writes only its own results, so a tree comes out the same on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/large_page_allocator.h"

namespace vsdk {

/// The threads a build hands parts of its work to: the caller's and, from the first call
/// that has parts for them, Count() − 1 workers that wait for parts until the object goes.
/// Every thread takes the parts of every call, so a call made from a part (a subtree's
/// children, say) is shared out as soon as a thread is free, not only while one is spare at
/// the moment of the call. Safe to call from the parts themselves; a worker that cannot start
/// leaves its share to the others.
class BuildThreads {
  public:
    /// threads counts the caller's own (0 means 1).
    explicit BuildThreads(uint32_t threads) : m_threads(std::max(threads, 1u)) {}
    BuildThreads(const BuildThreads&) = delete;
    BuildThreads& operator=(const BuildThreads&) = delete;
    ~BuildThreads() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_workers)
            worker.join();
    }

    uint32_t Count() const { return m_threads; }

    /// Runs first and second, second on another thread when one is free; returns once both
    /// have returned, rethrowing what one threw.
    template <class First, class Second>
    void Both(First&& first, Second&& second) {
        ForChunks(2, [&](uint32_t part) {
            if (part == 0) {
                first();
            } else {
                second();
            }
        });
    }

    /// Runs body(chunk) once for every chunk in [0, chunks), on the caller's thread and the
    /// workers, which take the chunks in turn; returns once all have returned. Once a chunk
    /// has thrown, no further chunk starts, and the first exception is rethrown here.
    template <class Body>
    void ForChunks(uint32_t chunks, Body&& body) {
        if (chunks == 0) return;
        if (m_threads < 2 || chunks < 2) {
            for (uint32_t c = 0; c < chunks; ++c)
                body(c);
            return;
        }
        using Target = std::remove_reference_t<Body>;
        Job job;
        job.run = [](void* target, uint32_t chunk) { (*static_cast<Target*>(target))(chunk); };
        job.body = const_cast<void*>(static_cast<const void*>(std::addressof(body)));
        job.chunks = chunks;
        Run(job);
        if (job.failure) std::rethrow_exception(job.failure);
    }

  private:
    // One call's chunks. Every field but the constant three is kept under m_mutex.
    struct Job {
        void (*run)(void*, uint32_t) = nullptr;
        void* body = nullptr;
        uint32_t chunks = 0;
        uint32_t next = 0;
        uint32_t finished = 0;
        uint64_t order = 0;
        bool open = false;
        std::exception_ptr failure;

        bool Done() const { return !open && finished == next; }
    };

    void Run(Job& job) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_started) StartWorkers();
        job.order = ++m_calls;
        job.open = true;
        m_open.push_back(&job);
        m_wake.notify_all();
        while (job.open)
            RunChunk(job, lock);
        // While its chunks finish elsewhere, the caller takes chunks of later calls only: those
        // are the ones its own chunks may be waiting for, and its stack grows no deeper than
        // their nesting.
        while (!job.Done()) {
            if (!m_open.empty() && m_open.back()->order > job.order) {
                RunChunk(*m_open.back(), lock);
            } else {
                m_wake.wait(lock);
            }
        }
    }

    // Takes the next chunk of an open job and runs it with the lock let go.
    void RunChunk(Job& job, std::unique_lock<std::mutex>& lock) {
        const uint32_t chunk = job.next++;
        if (job.next == job.chunks) Close(job);
        lock.unlock();
        std::exception_ptr failure;
        try {
            job.run(job.body, chunk);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure && !job.failure) {
            job.failure = failure;
            if (job.open) Close(job);
        }
        ++job.finished;
        if (job.Done()) m_wake.notify_all();
    }

    void Close(Job& job) {
        job.open = false;
        m_open.erase(std::find(m_open.begin(), m_open.end(), &job));
    }

    // Under the lock: the workers wait for it before they look for chunks.
    void StartWorkers() {
        m_started = true;
        m_workers.reserve(m_threads - 1);
        for (uint32_t k = 1; k < m_threads; ++k) {
            try {
                m_workers.emplace_back([this] { Work(); });
            } catch (...) {
                break;
            }
        }
    }

    // A worker takes the oldest open call's chunks first: the biggest parts, whose own calls
    // then hand out the smaller ones.
    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (!m_open.empty()) {
                RunChunk(*m_open.front(), lock);
            } else {
                m_wake.wait(lock);
            }
        }
    }

    uint32_t m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The calls with chunks not yet taken, in the order they were made.
    std::vector<Job*> m_open;
    std::vector<std::thread> m_workers;
    uint64_t m_calls = 0;
    bool m_started = false;
    bool m_stopping = false;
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

/// A vector whose resize leaves the items for the build's threads to write.
template <class T>
using UnfilledVector = std::vector<T, UnfilledLargePageAllocator<T>>;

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
