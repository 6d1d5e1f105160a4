// test_log_stream.cpp: the null stream stays silent; the console formats like %g.
#include "foundation/log_stream.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace vsdk {
namespace {

TEST(LogStream, NullStreamDiscardsEverything) {
    LogStream null;
    testing::internal::CaptureStdout();
    LogStream& chained = null << "text" << 1.5 << 3.0f << 'c' << int32_t{-5} << uint32_t{7};
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(&chained, &null);
    EXPECT_EQ(null.GetKind(), 0);
}

TEST(ConsoleLogStream, FormatsNumbersAsTheDefaultStreamDoes) {
    ConsoleLogStream console;
    EXPECT_EQ(console.GetKind(), 2);
    struct Case {
        double value;
        const char* expected;
    } cases[] = {
        {3.0, "3"},         {0.5, "0.5"},         {1.5e6, "1.5e+06"},         {0.00001, "1e-05"},
        {2.5e8, "2.5e+08"}, {123456.0, "123456"}, {1234567.0, "1.23457e+06"}, {0.0001, "0.0001"},
        {-2.25, "-2.25"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        char reference[64];
        std::snprintf(reference, sizeof reference, "%g", c.value);
        EXPECT_STREQ(reference, c.expected);
        testing::internal::CaptureStdout();
        console << c.value;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
    testing::internal::CaptureStdout();
    console << 3.0f << " " << 0.1f << " " << 1e-07f << " " << int32_t{-5} << " "
            << uint32_t{0xFFFFFFFFu} << " " << char{65};
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "3 0.1 1e-07 -5 4294967295 A");
}

// Puts back the numeric locale that was in force when it was made.
class NumericLocaleGuard {
  public:
    NumericLocaleGuard() {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        m_saved = current ? current : "C";
    }
    NumericLocaleGuard(const NumericLocaleGuard&) = delete;
    NumericLocaleGuard& operator=(const NumericLocaleGuard&) = delete;
    ~NumericLocaleGuard() { std::setlocale(LC_NUMERIC, m_saved.c_str()); }

  private:
    std::string m_saved;
};

// Under a locale with a decimal comma the output must not change.
TEST(ConsoleLogStream, WritesAChainInOrderWhateverTheLocale) {
    const NumericLocaleGuard guard;
    const char* chosen = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR.utf8",
                             "fr_FR", "it_IT.UTF-8", "es_ES.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_NUMERIC, name) && std::localeconv()->decimal_point[0] == ',') {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
    SCOPED_TRACE(chosen);
    ConsoleLogStream console;
    testing::internal::CaptureStdout();
    console << "Finished in " << 12 << " seconds!\n" << String("took ") << 0.5 << "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Finished in 12 seconds!\ntook 0.5\n");
}

}  // namespace
}  // namespace vsdk
