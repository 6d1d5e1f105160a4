// test_build_threads.cpp: the threads a tree build shares its parts out to: every chunk of
// nested calls runs once, a thread that comes free joins calls already under way, and a thrown
// exception reaches the caller and leaves the threads fit for the next call.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "environments/build_threads.h"

namespace vsdk {
namespace {

// Long enough for a loaded two-core machine to start a thread many times over.
constexpr auto kMeetingBound = std::chrono::seconds(60);

TEST(BuildThreads, NestedCallsRunEveryChunkOnce) {
    constexpr uint32_t kOuter = 3, kMiddle = 8, kInner = 5;
    for (const uint32_t threads : {1u, 2u, 3u, 8u, 32u}) {
        SCOPED_TRACE(threads);
        BuildThreads pool(threads);
        std::vector<std::atomic<uint32_t>> runs(kOuter * kMiddle * kInner);
        // Twice on one object: the workers of the first call take the second's chunks too.
        for (int round = 0; round < 2; ++round) {
            pool.ForChunks(kOuter, [&](uint32_t a) {
                pool.ForChunks(kMiddle, [&](uint32_t b) {
                    pool.ForChunks(kInner, [&](uint32_t c) {
                        runs[(a * kMiddle + b) * kInner + c].fetch_add(1);
                    });
                });
            });
        }
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].load(), 2u) << i;
        bool first = false, second = false;
        pool.Both([&] { first = true; }, [&] { second = true; });
        EXPECT_TRUE(first && second);
    }
}

// The first call's two chunks go to the two threads at once; the one that ends at once leaves
// its thread free, which must then take the other half of the call the second chunk makes:
// the two halves wait for each other.
TEST(BuildThreads, AFreedThreadJoinsACallUnderWay) {
    BuildThreads pool(2);
    std::mutex mutex;
    std::condition_variable changed;
    uint32_t arrived = 0;
    bool met = true;
    pool.ForChunks(2, [&](uint32_t outer) {
        if (outer == 0) return;
        pool.ForChunks(2, [&](uint32_t) {
            std::unique_lock<std::mutex> lock(mutex);
            ++arrived;
            changed.notify_all();
            if (!changed.wait_for(lock, kMeetingBound, [&] { return arrived == 2; })) met = false;
        });
    });
    EXPECT_TRUE(met);
    EXPECT_EQ(arrived, 2u);
}

TEST(BuildThreads, AThrownExceptionReachesTheCallerAndTheThreadsGoOn) {
    for (const uint32_t threads : {1u, 4u}) {
        SCOPED_TRACE(threads);
        BuildThreads pool(threads);
        std::atomic<uint32_t> ran{0};
        EXPECT_THROW(pool.ForChunks(64,
                                    [&](uint32_t chunk) {
                                        pool.ForChunks(4, [&](uint32_t) { ran.fetch_add(1); });
                                        if (chunk == 5) throw std::runtime_error("part failed");
                                    }),
                     std::runtime_error);
        EXPECT_GE(ran.load(), 4u * 6u);
        ran = 0;
        pool.ForChunks(16, [&](uint32_t) { ran.fetch_add(1); });
        EXPECT_EQ(ran.load(), 16u);
    }
}

}  // namespace
}  // namespace vsdk
