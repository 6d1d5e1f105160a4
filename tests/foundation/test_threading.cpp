// test_threading.cpp: the thread slot and its view of which thread is calling, and the
// reusable thread. The body asks at once, while Start may still be returning on the caller's
// thread.
#include "foundation/threading.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// A host may fork after a render: the child has none of the parent's threads, so it must
// neither hand them a body nor wait for them, or it would hang for good.
TEST(ReusableThread, AForkedChildRunsOnThreadsOfItsOwnAndEnds) {
    auto used = std::make_unique<ReusableThread>();
    auto idle = std::make_unique<ReusableThread>();
    for (ReusableThread* thread : {used.get(), idle.get()}) {
        ASSERT_TRUE(thread->Run([] {}));
        ASSERT_TRUE(thread->Wait());
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atomic<bool> ran{false};
        const bool waited = used->Run([&] { ran.store(true); }) && used->Wait();
        used.reset();
        idle.reset();
        _exit(waited && ran.load() ? 0 : 1);
    }
    // A child that hangs is ended: generous for a busy machine, short of the test's end.
    int status = 0;
    pid_t ended = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < end)
        SleepMicroseconds(5000);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_EQ(ended, child) << "the child hung";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
