// log_stream.h: the output streams every engine message is written to.
// The base class is the null stream; the console stream flushes after every item.
#pragma once

#include <cstdint>

#include "foundation/string.h"

namespace vsdk {

/// A log stream: one virtual write per value type, each returning the stream so that a
/// message is written as one chain. The texts carry their own "Warning: " and "Error: "
/// words and line ends. This base class discards everything (kind 0).
class LogStream {
  public:
    static constexpr int32_t kNullKind = 0;
    static constexpr int32_t kConsoleKind = 2;

    virtual ~LogStream() = default;
    virtual LogStream& Self() { return *this; }
    virtual LogStream& operator<<(float) { return *this; }
    virtual LogStream& operator<<(double) { return *this; }
    virtual LogStream& operator<<(char) { return *this; }
    virtual LogStream& operator<<(int32_t) { return *this; }
    virtual LogStream& operator<<(uint32_t) { return *this; }
    virtual LogStream& operator<<(const char*) { return *this; }
    virtual int32_t GetKind() const { return kNullKind; }
    virtual void Nop() {}

    /// A String is written through its characters.
    LogStream& operator<<(const String& text) { return *this << text.CStr(); }
};

/// Writes every item to standard output and flushes it at once, until a host takes the
/// lines (SetConsoleLogCallback). Numbers are formatted as the default C++ stream formats
/// them (%g with six significant digits), whatever the process locale.
class ConsoleLogStream final : public LogStream {
  public:
    LogStream& operator<<(float value) override;
    LogStream& operator<<(double value) override;
    LogStream& operator<<(char value) override;
    LogStream& operator<<(int32_t value) override;
    LogStream& operator<<(uint32_t value) override;
    LogStream& operator<<(const char* text) override;
    int32_t GetKind() const override { return kConsoleKind; }

    using LogStream::operator<<;
};

/// Receives one line of the console streams, without its line end, with the host's data.
using ConsoleLogCallback = void (*)(const char* line, void* user);

/// From now on every console stream hands its text to callback one whole line at a time,
/// in place of standard output; a null callback discards the text. A thread's line is
/// gathered apart from other threads' lines, and calls are made one at a time, under a lock
/// that this function takes too: once it returns, the previous callback is not called
/// again. The callback may write to the log itself (it then runs nested on its thread).
void SetConsoleLogCallback(ConsoleLogCallback callback, void* user);
/// Gives the console streams back their standard output; an unfinished line is dropped.
void ReturnConsoleLogToStandardOutput();

/// The text a console stream writes for a double ("3", "0.1", "1.5e+06", "1e-05").
String FormatGeneral(double value);

}  // namespace vsdk
