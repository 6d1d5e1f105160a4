// log_stream.cpp: the console log stream.
// Formatting goes through std::to_chars so that no locale changes the decimal point.
#include "foundation/log_stream.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace vsdk {

namespace {

constexpr int kGeneralPrecision = 6;

void Write(const char* text, size_t length) {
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
