// recording_log.h: a log stream that keeps the text written to it.
// Tests read it to check the exact warnings a module or the process log receives.
#pragma once

#include <string>

#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "module/process_state.h"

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
    using LogStream::operator<<;
    std::string text;
};

/// The process log replaced by a recording one while it lives.
class ProcessLogCapture {
  public:
    ProcessLogCapture() : m_saved(GetProcessLogHandle()) {
        GetProcessLogHandle() = Handle<LogStream>(m_log);
    }
    ~ProcessLogCapture() { GetProcessLogHandle() = m_saved; }
    ProcessLogCapture(const ProcessLogCapture&) = delete;
    ProcessLogCapture& operator=(const ProcessLogCapture&) = delete;
    const std::string& Text() const { return m_log->text; }

  private:
    RecordingLog* m_log = new RecordingLog();
    Handle<LogStream> m_saved;
};

}  // namespace vsdk::test_support
