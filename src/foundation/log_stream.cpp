// log_stream.cpp: the console log stream and the host's taking of its lines.
// Formatting goes through std::to_chars so that no locale changes the decimal point.
#include "foundation/log_stream.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vsdk {

namespace {

constexpr int kGeneralPrecision = 6;

// Where the console streams write once a host has taken their lines. The lock is recursive
// because a callback may log, and so re-enter Write on its own thread.
struct HostLogSink {
    std::atomic<bool> taken{false};
    std::recursive_mutex lock;
    ConsoleLogCallback callback = nullptr;
    void* user = nullptr;
    // The unfinished line of each writing thread; a thread's entry goes when its line ends.
    std::map<std::thread::id, std::string> pending;
};

// Never destroyed: render threads may still log while the process exits.
HostLogSink& GetHostLogSink() {
    static HostLogSink* const sink = new HostLogSink();
    return *sink;
}

void WriteToHost(HostLogSink& sink, const char* text, size_t length) {
    const std::lock_guard<std::recursive_mutex> guard(sink.lock);
    std::vector<std::string> lines;
    {
        const auto entry = sink.pending.try_emplace(std::this_thread::get_id()).first;
        std::string& line = entry->second;
        line.append(text, length);
        size_t start = 0;
        for (size_t end = line.find('\n'); end != std::string::npos; end = line.find('\n', start)) {
            lines.emplace_back(line, start, end - start);
            start = end + 1;
        }
        line.erase(0, start);
        if (line.empty()) sink.pending.erase(entry);
    }
    // Nothing of the map is held here: a callback that logs changes it.
    for (const std::string& line : lines) {
        if (sink.callback != nullptr) sink.callback(line.c_str(), sink.user);
    }
}

void Write(const char* text, size_t length) {
    HostLogSink& sink = GetHostLogSink();
    if (sink.taken.load(std::memory_order_acquire)) {
        WriteToHost(sink, text, length);
        return;
    }
    if (length != 0) std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

template <class Integer>
void WriteInteger(Integer value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Write(digits, static_cast<size_t>(end - digits));
}

}  // namespace

void SetConsoleLogCallback(ConsoleLogCallback callback, void* user) {
    HostLogSink& sink = GetHostLogSink();
    const std::lock_guard<std::recursive_mutex> guard(sink.lock);
    sink.callback = callback;
    sink.user = user;
    sink.taken.store(true, std::memory_order_release);
}

void ReturnConsoleLogToStandardOutput() {
    HostLogSink& sink = GetHostLogSink();
    const std::lock_guard<std::recursive_mutex> guard(sink.lock);
    sink.taken.store(false, std::memory_order_release);
    sink.callback = nullptr;
    sink.user = nullptr;
    sink.pending.clear();
}

String FormatGeneral(double value) {
    char digits[64];
    const auto result = std::to_chars(digits, digits + sizeof digits - 1, value,
                                      std::chars_format::general, kGeneralPrecision);
    *result.ptr = '\0';
    return String(digits);
}

LogStream& ConsoleLogStream::operator<<(float value) {
    return *this << static_cast<double>(value);
}

LogStream& ConsoleLogStream::operator<<(double value) {
    const String text = FormatGeneral(value);
    Write(text.CStr(), text.Length());
    return *this;
}

LogStream& ConsoleLogStream::operator<<(char value) {
    Write(&value, 1);
    return *this;
}

LogStream& ConsoleLogStream::operator<<(int32_t value) {
    WriteInteger(value);
    return *this;
}

LogStream& ConsoleLogStream::operator<<(uint32_t value) {
    WriteInteger(value);
    return *this;
}

LogStream& ConsoleLogStream::operator<<(const char* text) {
    if (text) Write(text, std::strlen(text));
    return *this;
}

}  // namespace vsdk
