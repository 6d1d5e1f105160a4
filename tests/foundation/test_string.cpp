// test_string.cpp: the engine string's comparisons, searches, paths and ownership rules.
#include "foundation/string.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vsdk {
namespace {

TEST(String, EmptyStringReadsAsEmptyText) {
    String empty;
    EXPECT_EQ(empty.Length(), 0u);
    EXPECT_STREQ(empty.CStr(), "");
    EXPECT_TRUE(empty.Equals(""));
    EXPECT_FALSE(empty.Equals("a"));
    EXPECT_TRUE(empty.StartsWith(""));
    EXPECT_TRUE(empty.EndsWith(""));
    EXPECT_EQ(empty.FindChar('a', 0, String::kAll), String::kNotFound);
    EXPECT_EQ(empty.Substring(0, String::kAll).Length(), 0u);
}

}  // namespace
}  // namespace vsdk
