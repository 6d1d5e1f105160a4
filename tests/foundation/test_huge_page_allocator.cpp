// test_huge_page_allocator.cpp: blocks below and above the large-block size hold their data.
#include "foundation/huge_page_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace vsdk {
namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
// The value count of the smallest large block.
constexpr auto kLargeCount = static_cast<uint32_t>(kLargeBlockBytes / sizeof(uint32_t));

// Values that differ in every position, so that a lost or shifted block shows.
uint32_t Pattern(uint32_t i) {
    return i * 2654435761u + 17u;
}

TEST(HugePageAllocator, GrowthAcrossTheLargeBlockSizeKeepsEveryValue) {
    // From ordinary blocks to mapped ones and on to several huge pages; the last size is no
    // multiple of a huge page, so a block's rounded tail is exercised too.
    const uint32_t sizes[] = {1000, kLargeCount - 1, kLargeCount + 3, 3 * kLargeCount + 5};
    HugePageVector<uint32_t> values;
    for (const uint32_t size : sizes) {
        SCOPED_TRACE(size);
        const auto before = static_cast<uint32_t>(values.size());
        for (uint32_t i = before; i < size; ++i)
            values.push_back(Pattern(i));
        ASSERT_EQ(values.size(), size);
        for (uint32_t i = 0; i < size; ++i)
            ASSERT_EQ(values[i], Pattern(i)) << i;
        const auto address = reinterpret_cast<std::uintptr_t>(values.data());
        EXPECT_EQ(address % kCacheLineSize, 0u);
        if (values.capacity() * sizeof(uint32_t) >= kLargeBlockBytes) {
            EXPECT_EQ(address % kHugePage, 0u);
        }
    }
    // Copies between large blocks and release back to nothing.
    HugePageVector<uint32_t> copy = values;
    values = HugePageVector<uint32_t>();
    EXPECT_TRUE(values.empty());
    for (uint32_t i = 0; i < copy.size(); ++i)
        ASSERT_EQ(copy[i], Pattern(i)) << i;
}

}  // namespace
}  // namespace vsdk
