// import_log.h: a log stream that keeps what an import writes, numbers included.
// The import tests compare its text with the exact warnings and errors they expect.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/log_stream.h"

namespace vsdk::modeller_test {

class Log final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    LogStream& operator<<(uint32_t value) override {
        written += std::to_string(value);
        return *this;
    }
    using LogStream::operator<<;
    std::string written;
};

}  // namespace vsdk::modeller_test
