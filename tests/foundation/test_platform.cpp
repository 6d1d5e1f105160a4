// test_platform.cpp: files, processor count, render priority and the build's identity.
#include "foundation/platform.h"

#include <gtest/gtest.h>

#include <string>

namespace vsdk {
namespace {

TEST(Platform, FilesAndFolders) {
    EXPECT_TRUE(FileExists("/"));
    EXPECT_TRUE(FileExists("/usr"));
    EXPECT_FALSE(FileExists("/no/such/file/anywhere"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_EQ(OpenFile("/no/such/file/anywhere", "rb"), nullptr);
    FILE* self = OpenFile(__FILE__, "rb");
    ASSERT_NE(self, nullptr);
    std::fclose(self);
    EXPECT_EQ(GetResourcePath().Length(), 0u);
}

TEST(Platform, RenderPriorityStartsAtMinusTwoAndStoresAnyValue) {
    EXPECT_EQ(GetRenderPriority(), -2);
    SetRenderPriority(7);  // the range check belongs to the C interface
    EXPECT_EQ(GetRenderPriority(), 7);
    SetRenderPriority(-2);
}

TEST(Platform, IdentityOfThisBuild) {
    EXPECT_STREQ(GetVersionNumber(), "2.0.21");
    EXPECT_EQ(GetPlatformBits(), sizeof(void*) * 8);
#if defined(__linux__)
    EXPECT_STREQ(GetPlatformName(), "Linux");
#endif
    EXPECT_GE(GetProcessorCount(), 1);
}

}  // namespace
}  // namespace vsdk
