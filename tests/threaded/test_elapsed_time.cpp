// test_elapsed_time.cpp: the finish line written after a render.
// A recording log keeps each item as written, so the chain is checked as well as the text.
#include "threaded/elapsed_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vsdk {
namespace {

// Keeps every item: texts as they are, unsigned numbers as "#" + decimal, anything else
// as a marker that fails the comparison.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(float) override { return Add("<float>"); }
    LogStream& operator<<(double) override { return Add("<double>"); }
    LogStream& operator<<(char value) override { return Add(std::string("<char>") + value); }
    LogStream& operator<<(int32_t value) override {
        return Add("<signed>" + std::to_string(value));
    }
    LogStream& operator<<(uint32_t value) override { return Add("#" + std::to_string(value)); }
    LogStream& operator<<(const char* text) override { return Add(text); }
    using LogStream::operator<<;

    std::vector<std::string> items;

    // The items joined as a console would print them.
    std::string Text() const {
        std::string text;
        for (const std::string& item : items)
            text += item[0] == '#' ? item.substr(1) : item;
        return text;
    }

  private:
    LogStream& Add(const std::string& item) {
        items.push_back(item);
        return *this;
    }
};

TEST(WriteElapsedTime, LargerUnitsBringTheSmallerOnesAlong) {
    struct Case {
        uint32_t seconds;
        std::vector<std::string> items;
        const char* text;
    };
    const Case cases[] = {
        {0, {"Finished in ", "#0", " seconds!\n"}, "Finished in 0 seconds!\n"},
        {59, {"Finished in ", "#59", " seconds!\n"}, "Finished in 59 seconds!\n"},
        {60,
         {"Finished in ", "#1", " minutes and ", "#0", " seconds!\n"},
         "Finished in 1 minutes and 0 seconds!\n"},
        {125,
         {"Finished in ", "#2", " minutes and ", "#5", " seconds!\n"},
         "Finished in 2 minutes and 5 seconds!\n"},
        {3599,
         {"Finished in ", "#59", " minutes and ", "#59", " seconds!\n"},
         "Finished in 59 minutes and 59 seconds!\n"},
        {3600,
         {"Finished in ", "#1", " hours, ", "#0", " minutes and ", "#0", " seconds!\n"},
         "Finished in 1 hours, 0 minutes and 0 seconds!\n"},
        {86400,
         {"Finished in ", "#1", " days, ", "#0", " hours, ", "#0", " minutes and ", "#0",
          " seconds!\n"},
         "Finished in 1 days, 0 hours, 0 minutes and 0 seconds!\n"},
        {86400 + 3600 + 61,
         {"Finished in ", "#1", " days, ", "#1", " hours, ", "#1", " minutes and ", "#1",
          " seconds!\n"},
         "Finished in 1 days, 1 hours, 1 minutes and 1 seconds!\n"},
        {3 * 86400 + 59,
         {"Finished in ", "#3", " days, ", "#0", " hours, ", "#0", " minutes and ", "#59",
          " seconds!\n"},
         "Finished in 3 days, 0 hours, 0 minutes and 59 seconds!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        RecordingLog log;
        WriteElapsedTime(log, c.seconds);
        EXPECT_EQ(log.items, c.items);
        EXPECT_EQ(log.Text(), c.text);
    }
}

}  // namespace
}  // namespace vsdk
