// test_c_locale_number.cpp: decimal text is read as atof reads it in the "C" locale.
#include "foundation/c_locale_number.h"

#include <gtest/gtest.h>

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
