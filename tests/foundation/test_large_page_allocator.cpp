// test_large_page_allocator.cpp: blocks on either side of the large-page threshold.
#include "foundation/large_page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vsdk {
namespace {

// A vector grown one element at a time passes from operator new blocks to mapped ones and
// back down on shrinking: every block keeps its values, large ones start on a large page,
// small ones on a cache line, and each is freed by the path that made it (ASan checks the
// small ones).
TEST(LargePageAllocator, GrowingVectorsKeepTheirValuesAcrossTheThreshold) {
    constexpr uint64_t kStep = 2654435761u;
    using Values = std::vector<uint64_t, LargePageAllocator<uint64_t>>;
    Values values;
    const size_t count = 3 * kLargePageBlockBytes / sizeof(uint64_t) + 5;
    for (size_t i = 0; i < count; ++i) {
        values.push_back(i * kStep);
        if (values.size() == values.capacity()) {
            const auto start = reinterpret_cast<uintptr_t>(values.data());
            const bool large = values.capacity() * sizeof(uint64_t) >= kLargePageLeastBytes;
            EXPECT_EQ(start % (large ? kLargePageBlockBytes : kCacheLineSize), 0u) << i;
        }
    }
    for (size_t i = 0; i < count; ++i)
        ASSERT_EQ(values[i], i * kStep) << i;
    values.resize(7);
    values.shrink_to_fit();
    EXPECT_EQ(values[6], 6 * kStep);
    Values copy(values);
    EXPECT_EQ(copy, values);
}

TEST(LargePageAllocator, RawBlocksAreAlignedAndWritableToTheirEnd) {
    for (const size_t bytes :
         {kLargePageLeastBytes, kLargePageBlockBytes, kLargePageBlockBytes + 1,
          5 * kLargePageBlockBytes - 3}) {
        SCOPED_TRACE(bytes);
        auto* block = static_cast<unsigned char*>(AllocateLargePages(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % kLargePageBlockBytes, 0u);
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3);
        FreeLargePages(block, bytes);
    }
    EXPECT_EQ(AllocateLargePages(0), nullptr);
}

}  // namespace
}  // namespace vsdk
