// test_threading.cpp: the thread slot and its view of which thread is calling, and the
// reusable thread. The body asks at once, while Start may still be returning on the caller's
// thread.
#include "foundation/threading.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vsdk {
namespace {

TEST(Thread, IsCurrentOnlyOnItsOwnThreadAcrossRestarts) {
    Thread thread;
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> currentInBody{false};
        std::atomic<bool> joinedItself{true};
        ASSERT_TRUE(thread.Start([&] {
            currentInBody.store(thread.IsCurrent());
            // Waiting for itself would never end.
            joinedItself.store(thread.Join());
            released.wait();
        }));
        EXPECT_FALSE(thread.IsCurrent());
        release.set_value();
        ASSERT_TRUE(thread.Join());
        EXPECT_TRUE(currentInBody.load());
        EXPECT_FALSE(joinedItself.load());
        EXPECT_FALSE(thread.IsCurrent());
    }
}

TEST(Thread, RunsOneBodyAtATime) {
    Thread thread;
    EXPECT_FALSE(thread.Join());
    EXPECT_FALSE(thread.IsAttached());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> bodies{0};
    ASSERT_TRUE(thread.Start([&] {
        released.wait();
        ++bodies;
    }));
    EXPECT_TRUE(thread.IsAttached());
    EXPECT_FALSE(thread.Start([&] { ++bodies; }));
    release.set_value();
    ASSERT_TRUE(thread.Join());
    EXPECT_FALSE(thread.IsAttached());
    EXPECT_EQ(bodies.load(), 1);
    // Attached until joined, whether or not the body has ended.
    ASSERT_TRUE(thread.Start([&] { ++bodies; }));
    EXPECT_FALSE(thread.Start([&] { ++bodies; }));
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(bodies.load(), 2);
}

TEST(Thread, DestructionWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        Thread thread;
        ASSERT_TRUE(thread.Start([&] {
            SleepMicroseconds(20000);
            finished.store(true);
        }));
    }
    EXPECT_TRUE(finished.load());
}

TEST(ReusableThread, RunsBodyAfterBodyOnOneSystemThread) {
    ReusableThread thread;
    EXPECT_FALSE(thread.Wait());
    std::thread::id first;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::thread::id id;
        bool current = false;
        bool waitedForItself = true;
        int value = 0;
        ASSERT_TRUE(thread.Run([&] {
            id = std::this_thread::get_id();
            current = thread.IsCurrent();
            waitedForItself = thread.Wait();
            released.wait();
            value = run;
        }));
        EXPECT_FALSE(thread.Run([] {}));
        EXPECT_FALSE(thread.IsCurrent());
        release.set_value();
        ASSERT_TRUE(thread.Wait());
        EXPECT_FALSE(thread.Wait());
        // What the body wrote is seen once the wait returns.
        EXPECT_EQ(value, run);
        EXPECT_TRUE(current);
        EXPECT_FALSE(waitedForItself);
        EXPECT_NE(id, std::this_thread::get_id());
        if (run == 0) first = id;
        EXPECT_EQ(id, first);
    }
}

TEST(ReusableThread, AWaitReturnsOnlyOnceTheBodyAndWhatItHoldsAreGone) {
    ReusableThread thread;
    auto held = std::make_shared<int>(1);
    ASSERT_TRUE(thread.Run([held] {
        if (*held == 1) throw std::runtime_error("a body that throws");
    }));
    ASSERT_TRUE(thread.Wait());
    EXPECT_EQ(held.use_count(), 1);
    // The thrown body left the thread ready for the next.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(thread.Run([&] { ran.store(true); }));
    ASSERT_TRUE(thread.Wait());
    EXPECT_TRUE(ran.load());
}

TEST(ReusableThread, DestructionWaitsForTheBody) {
    std::atomic<bool> finished{false};
    {
        ReusableThread unused;
        ReusableThread thread;
        ASSERT_TRUE(thread.Run([&] {
            SleepMicroseconds(20000);
            finished.store(true);
        }));
    }
    EXPECT_TRUE(finished.load());
}

}  // namespace
}  // namespace vsdk
