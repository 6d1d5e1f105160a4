// c_locale_number.cpp: number texts read in the "C" locale, leniently (atof) or whole.
// The whole readers use from_chars, which no locale affects and which knows no hexadecimal.
#include "foundation/c_locale_number.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>

namespace vsdk {

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// from_chars takes a minus but not a plus: a plus before a digit or point is dropped.
std::string_view DropPlus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+') {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

double ParseDoubleC(const char* text) {
    if (text == nullptr) return 0.0;
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    // Without the locale object the C library's own reading is the best left.
    return c != static_cast<locale_t>(0) ? strtod_l(text, nullptr, c) : atof(text);
}

std::optional<int32_t> ParseWholeInteger(std::string_view text) {
    text = DropPlus(TrimBlanks(text));
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

std::optional<std::pair<int32_t, int32_t>> ParseWholeIntegerPair(std::string_view text) {
    const size_t cross = text.find('x');
    if (cross == std::string_view::npos) return std::nullopt;
    const std::optional<int32_t> first = ParseWholeInteger(text.substr(0, cross));
    const std::optional<int32_t> second = ParseWholeInteger(text.substr(cross + 1));
    if (!first || !second) return std::nullopt;
    return std::make_pair(*first, *second);
}

std::optional<float> ParseWholeReal(std::string_view text) {
    text = DropPlus(TrimBlanks(text));
    // Read as a double so that every float the engine writes, subnormal ones too, reads
    // back; the float range is checked after.
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    const float narrowed = static_cast<float>(value);
    if (!std::isfinite(narrowed)) return std::nullopt;
    return narrowed;
}

bool ParseWholeReals(std::string_view text, std::span<float> values) {
    RealWords words(text);
    for (float& value : values) {
        if (!words.Next(value)) return false;
    }
    return words.AtEnd();
}

bool RealWords::AtEnd() {
    m_rest = TrimBlanks(m_rest);
    return m_rest.empty();
}

bool RealWords::Next(float& value) {
    if (AtEnd()) return false;
    size_t length = 0;
    while (length < m_rest.size() && !IsBlank(m_rest[length]))
        ++length;
    const std::optional<float> read = ParseWholeReal(m_rest.substr(0, length));
    m_rest.remove_prefix(length);
    if (!read) return false;
    value = *read;
    return true;
}

}  // namespace vsdk
