// test_log_stream.cpp: the null stream stays silent; the console formats like %g and hands
// whole lines to a host that takes them.
#include "foundation/log_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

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

// What a host's callback saw: the lines, and whether two calls ever overlapped.
struct TakenLines {
    std::vector<std::string> lines;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
};

void Take(const char* line, void* user) {
    auto* taken = static_cast<TakenLines*>(user);
    if (taken->inside.fetch_add(1) != 0) taken->overlapped = true;
    taken->lines.emplace_back(line);
    taken->inside.fetch_sub(1);
}

// Threads that write their lines item by item at once: each line reaches the host whole, in
// calls that never overlap, and standard output stays empty.
TEST(ConsoleLogStream, HandsAHostWholeLinesFromManyThreads) {
    constexpr int kThreads = 4;
    constexpr int kLinesEach = 300;
    TakenLines taken;
    testing::internal::CaptureStdout();
    SetConsoleLogCallback(&Take, &taken);
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            ConsoleLogStream console;
            for (int i = 0; i < kLinesEach; ++i)
                console << "Warning: thread " << int32_t{t} << " line " << int32_t{i} << " of "
                        << 0.5 << '\n';
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    // A line the main thread writes in two pieces arrives once its end comes.
    ConsoleLogStream console;
    console << "last ";
    EXPECT_EQ(taken.lines.size(), static_cast<size_t>(kThreads * kLinesEach));
    console << "line\n";
    ReturnConsoleLogToStandardOutput();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(taken.overlapped.load());
    ASSERT_EQ(taken.lines.size(), static_cast<size_t>(kThreads * kLinesEach + 1));
    EXPECT_EQ(taken.lines.back(), "last line");
    const std::regex whole("Warning: thread ([0-9]) line ([0-9]+) of 0[.]5");
    std::vector<int> next(kThreads, 0);
    for (size_t i = 0; i + 1 < taken.lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(taken.lines[i], match, whole)) << taken.lines[i];
        // Each thread's lines come in its own order.
        const int thread = std::stoi(match[1]);
        EXPECT_EQ(std::stoi(match[2]), next[thread]++);
    }
}

TEST(ConsoleLogStream, NullCallbackDiscardsAndReturningRestoresStandardOutput) {
    ConsoleLogStream console;
    testing::internal::CaptureStdout();
    SetConsoleLogCallback(nullptr, nullptr);
    console << "dropped\n";
    ReturnConsoleLogToStandardOutput();
    console << "kept\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "kept\n");
}

}  // namespace
}  // namespace vsdk
