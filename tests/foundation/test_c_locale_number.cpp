// test_c_locale_number.cpp: decimal text read as atof reads it in the "C" locale, and whole.
#include "foundation/c_locale_number.h"

#include <gtest/gtest.h>

#include <optional>

namespace vsdk {
namespace {

TEST(CLocaleNumber, ReadsTheLongestNumberPrefix) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {{"15", 15.0}, {"  22.5deg", 22.5}, {"-7.25", -7.25},
                          {"+3", 3.0},  {"1e1", 10.0},       {"4,5", 4.0},
                          {"abc", 0.0}, {"", 0.0},           {nullptr, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(null)");
        EXPECT_EQ(ParseDoubleC(c.text), c.expected);
    }
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

// Texts a host or a hand-edited file may hold that are no one number of the kind.
constexpr const char* kOddTexts[] = {"abc", "yes",   "big",      "1.5abc", "1,5", "nan",
                                     "inf", "1e309", "0x10",     "",       " ",   "+",
                                     "1 2", "-nan",  "infinity", "1e39"};

TEST(WholeNumbers, OddTextsAreRefused) {
    for (const char* text : kOddTexts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseWholeReal(text).has_value());
        EXPECT_FALSE(ParseWholeInteger(text).has_value());
    }
    for (const char* text : {"1.5", "2147483648", "-2147483649", "1e3"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseWholeInteger(text).has_value());
    }
}

TEST(WholeNumbers, TheEngineSpellingsReadBack) {
    struct Case {
        const char* text;
        float expected;
    };
    // Texts as six-significant-digit "%g" writes them, white space around, a plus sign.
    const Case reals[] = {{"0.5", 0.5f},    {"-2", -2.0f},         {"1e+06", 1e6f},
                          {"1e-05", 1e-5f}, {"1.4e-45", 1.4e-45f}, {"3.40282e+38", 3.40282e38f},
                          {" 2.5\n", 2.5f}, {"+3", 3.0f},          {".25", 0.25f}};
    for (const Case& c : reals) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(ParseWholeReal(c.text).has_value());
        EXPECT_EQ(*ParseWholeReal(c.text), c.expected);
    }
    EXPECT_EQ(ParseWholeInteger("-2147483648"), std::optional<int32_t>(-2147483647 - 1));
    EXPECT_EQ(ParseWholeInteger(" 1 "), std::optional<int32_t>(1));
    EXPECT_EQ(ParseWholeInteger("+7"), std::optional<int32_t>(7));
}

TEST(WholeNumbers, ListsNeedExactlyTheirCountOfNumbers) {
    float three[3] = {9, 9, 9};
    EXPECT_TRUE(ParseWholeReals("1 0.5\t-2 ", three));
    EXPECT_EQ(three[0], 1.0f);
    EXPECT_EQ(three[1], 0.5f);
    EXPECT_EQ(three[2], -2.0f);
    for (const char* text : {"1 0.5", "1 0.5 2 3", "1 nan 2", "1,0.5,2", "1 0.5 2x", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseWholeReals(text, three));
    }
}

}  // namespace
}  // namespace vsdk
