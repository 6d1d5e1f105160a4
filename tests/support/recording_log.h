// recording_log.h: a log stream that keeps the text written to it.
// Tests read it to check the exact warnings a module writes.
#pragma once

#include <string>

#include "foundation/log_stream.h"

namespace vsdk::test_support {

class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override {
        text += item;
        return *this;
    }
    LogStream& operator<<(char c) override {
        text += c;
        return *this;
    }
    std::string text;
};

}  // namespace vsdk::test_support
