// c_locale_number.h: decimal text read the same way whatever the process's locale.
// Scene texts and option strings always use '.' as the decimal point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

namespace vsdk {

/// atof in the "C" locale: leading white space, an optional sign, the longest number prefix;
/// 0 when nothing can be read.
double ParseDoubleC(const char* text);

/// The whole of text as one decimal integer in the int32 range: an optional sign and digits,
/// white space allowed around them and nowhere else. Nothing for any other text (empty,
/// "1.5", "0x10", "12abc", out of range).
std::optional<int32_t> ParseWholeInteger(std::string_view text);
/// The whole of text as two integers of ParseWholeInteger's form joined by one 'x', as
/// "640x480"; nothing for any other text ("640x480abc", "640", "x480").
std::optional<std::pair<int32_t, int32_t>> ParseWholeIntegerPair(std::string_view text);
/// The whole of text as one finite decimal number that fits a float ("2.5", "-1e-05",
/// "+3"), white space allowed around it. Nothing for any other text: empty, trailing
/// characters ("1.5abc", "1,5"), hexadecimal, "nan", "inf", or a value beyond the float
/// range ("1e309").
std::optional<float> ParseWholeReal(std::string_view text);
/// The whole of text as exactly values.size() numbers of ParseWholeReal's form separated by
/// white space; false, values partly written, for any other text.
bool ParseWholeReals(std::string_view text, std::span<float> values);

/// The numbers of a text, one at a time: each is a white-space separated word read by
/// ParseWholeReal.
class RealWords {
  public:
    explicit RealWords(std::string_view text) : m_rest(text) {}
    /// True when only white space is left.
    bool AtEnd();
    /// Reads the next word into value; false at the end or for a word that is no number
    /// (which is then passed over).
    bool Next(float& value);
    /// The text not read yet.
    std::string_view Rest() const { return m_rest; }

  private:
    std::string_view m_rest;
};

}  // namespace vsdk
