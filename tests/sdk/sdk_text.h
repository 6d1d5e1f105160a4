// sdk_text.h: reading the texts the C interface hands out, and a log that keeps its text.
// The engine allocates every returned text; the tests release each with VSDK_Free at once.
#pragma once

#include <string>

#include "foundation/log_stream.h"
#include "vsdk.h"

namespace vsdk::sdk_text {

/// The text as a standard string ("<null>" for none), released with VSDK_Free.
inline std::string TakeText(char* text) {
    std::string copy = text ? text : "<null>";
    VSDK_Free(text);
    return copy;
}

/// A log that keeps every text item written to it; other items are dropped.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    using LogStream::operator<<;
    std::string written;
};

}  // namespace vsdk::sdk_text
