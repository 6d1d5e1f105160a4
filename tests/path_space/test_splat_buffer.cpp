// test_splat_buffer.cpp: a worker's splats and weight steps reaching the shared image: in
// full, at their pixels, and never while another thread holds the lock.
#include "path_space/splat_buffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/accumulation_buffer.h"

namespace vsdk {
namespace {

AccumulationBuffer BlackImage(uint32_t width, uint32_t height) {
    AccumulationBuffer image;
    image.SizeForRender(width, height, 1, 1);
    image.weight = 0.0;
    return image;
}

TEST(SplatBuffer, MergesSplatsAtTheirPixelsAndEveryWeightStep) {
    AccumulationBuffer image = BlackImage(3, 2);
    std::mutex lock;
    SplatBuffer buffer;

    // Not started: nowhere to go.
    buffer.Add(0, 0, RGB(1, 1, 1));
    buffer.AddWeight(1.0);
    buffer.Merge();
    EXPECT_EQ(image.weight, 0.0);
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));

    buffer.Start(image, lock);
    buffer.Add(1, 1, RGB(1, 2, 3));
    buffer.Add(1, 1, RGB(0.5f, 0.5f, 0.5f));
    buffer.Add(2, 0, RGB(4, 4, 4));
    // Off the image on every side: dropped.
    for (const auto& [column, row] : {std::pair{3, 0}, {0, 2}, {-1, 0}, {0, -1}})
        buffer.Add(column, row, RGB(100, 100, 100));
    buffer.AddWeight(0.25);
    buffer.AddWeight(0.25);
    EXPECT_EQ(image.weight, 0.0);
    // A different step sends what waits first.
    buffer.AddWeight(0.5);
    EXPECT_EQ(image.weight, 0.5);
    EXPECT_EQ(image.Pixel(2, 0), RGB(4, 4, 4));
    buffer.Merge();
    EXPECT_EQ(image.weight, 1.0);
    double total = 0.0;
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x)
            total += image.Pixel(x, y).r + image.Pixel(x, y).g + image.Pixel(x, y).b;
    }
    EXPECT_EQ(image.Pixel(1, 1), RGB(1.5f, 2.5f, 3.5f));
    EXPECT_EQ(image.Pixel(2, 0), RGB(4, 4, 4));
    EXPECT_EQ(total, 7.5 + 12.0);

    // A stop in the middle of a pass: the weight goes in, the splats do not.
    buffer.Add(0, 0, RGB(1, 1, 1));
    buffer.AddWeight(1.0);
    buffer.Abandon();
    EXPECT_EQ(image.weight, 2.0);
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));

    // A copy (a worker clone's) takes neither what waits nor the image: merged, it adds
    // nothing, and the original still sends its own.
    buffer.Add(0, 0, RGB(1, 1, 1));
    SplatBuffer copy(buffer);
    copy.Add(0, 0, RGB(1, 1, 1));
    copy.AddWeight(1.0);
    copy.Merge();
    copy = buffer;
    copy.Merge();
    EXPECT_EQ(image.weight, 2.0);
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));
    buffer.Merge();
    EXPECT_EQ(image.Pixel(0, 0), RGB(1, 1, 1));
    image.Pixel(0, 0) = RGB(0, 0, 0);

    // Stopped: what waits is dropped and nothing more is taken.
    buffer.Add(0, 0, RGB(1, 1, 1));
    buffer.Stop();
    buffer.Add(0, 0, RGB(1, 1, 1));
    buffer.AddWeight(1.0);
    buffer.Merge();
    EXPECT_EQ(image.weight, 2.0);
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));
}

TEST(SplatBuffer, WaitsWhileTheLockIsTakenAndLosesNothingWhenFull) {
    AccumulationBuffer image = BlackImage(2, 2);
    std::mutex lock;
    SplatBuffer buffer;
    buffer.Start(image, lock);
    std::atomic<uint32_t> added{0};
    std::unique_lock<std::mutex> held(lock);
    std::thread worker([&] {
        for (uint32_t i = 0; i < SplatBuffer::kCapacity; ++i) {
            buffer.Add(0, 0, RGB(1, 1, 1));
            added.store(i + 1);
        }
        buffer.AddWeight(1.0);
    });
    // Every splat but the one that fills the buffer is taken without the lock.
    while (added.load() < SplatBuffer::kCapacity - 1)
        std::this_thread::yield();
    EXPECT_EQ(image.Pixel(0, 0), RGB(0, 0, 0));
    held.unlock();
    worker.join();
    const auto all = static_cast<float>(SplatBuffer::kCapacity);
    EXPECT_EQ(image.Pixel(0, 0), RGB(all, all, all));
    EXPECT_EQ(image.weight, 0.0);
    buffer.Merge();
    EXPECT_EQ(image.weight, 1.0);

    // With the lock free, a merge goes through as soon as kMergeCount splats wait.
    for (uint32_t i = 0; i < SplatBuffer::kMergeCount; ++i)
        buffer.Add(1, 0, RGB(1, 1, 1));
    const auto merged = static_cast<float>(SplatBuffer::kMergeCount);
    EXPECT_EQ(image.Pixel(1, 0), RGB(merged, merged, merged));
}

}  // namespace
}  // namespace vsdk
