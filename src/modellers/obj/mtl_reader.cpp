// mtl_reader.cpp: line reading, the line cursor and the MTL material library reader.
// Numbers use std::from_chars: stream extraction per number costs more than the whole read.
#include "modellers/obj/mtl_reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <streambuf>
#include <string>

#include "foundation/input_file.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vsdk {

namespace {

/// The blank, tab, line feed, vertical tab, form feed and carriage return, as bits by code.
constexpr uint64_t kSpaces = (uint64_t{1} << ' ') | (uint64_t{1} << '\t') | (uint64_t{1} << '\n') |
                             (uint64_t{1} << '\v') | (uint64_t{1} << '\f') | (uint64_t{1} << '\r');

bool IsSpace(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code <= ' ' && ((kSpaces >> code) & 1) != 0;
}

bool IsDigit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

constexpr const char* kTrimmed = " \t\n\r\"";

/// The get area of any stream buffer, so that a line is scanned in its window rather than a
/// byte a call. The protected members are reached through pointers to them, which a class
/// derived from std::streambuf may form.
struct GetArea : std::streambuf {
    static char* Next(std::streambuf& buffer) { return (buffer.*(&GetArea::gptr))(); }
    static char* End(std::streambuf& buffer) { return (buffer.*(&GetArea::egptr))(); }
    static void Advance(std::streambuf& buffer, int count) { (buffer.*(&GetArea::gbump))(count); }
};
/// The most bytes of a window taken in one step, within gbump's int.
constexpr ptrdiff_t kLargestStep = ptrdiff_t(1) << 30;

/// The first line feed, carriage return or NUL of [text, end), or end. Sixteen bytes are
/// compared at a step where the processor has the instructions, else eight: a byte of a word
/// is zero after an exclusive or with the byte sought.
const char* FindLineEnd(const char* text, const char* end) {
    const char* at = text;
#if defined(__SSE2__)
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    for (; end - at >= 16; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i ends =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lineFeed), _mm_cmpeq_epi8(bytes, zero)),
                         _mm_cmpeq_epi8(bytes, carriageReturn));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(ends));
        if (mask != 0) return at + std::countr_zero(mask);
    }
#endif
    constexpr uint64_t kOnes = 0x0101010101010101u;
    constexpr uint64_t kHighBits = 0x8080808080808080u;
    // Nonzero when a byte of word is zero; the lowest such byte is always marked.
    const auto zeroByte = [](uint64_t word) { return (word - kOnes) & ~word & kHighBits; };
    for (; end - at >= 8; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, at, sizeof word);
        if ((zeroByte(word) | zeroByte(word ^ (kOnes * '\n')) | zeroByte(word ^ (kOnes * '\r'))) !=
            0)
            break;
    }
    while (at < end && *at != '\n' && *at != '\r' && *at != '\0')
        ++at;
    return at;
}

/// The decimal digits of [text, end) from text on: value becomes value · 10^count plus their
/// value, modulo 2^64, and the end of the digits is returned.
const char* ReadDigits(const char* text, const char* end, uint64_t& value) {
    // The sum stays in a local: a byte read through a char pointer could be one of value's.
    uint64_t sum = value;
    const char* at = text;
    const auto digit = [](char c) {
        return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
    };
    // Text that ends in a byte other than a digit, as a line with its line end does, stops
    // every run of digits before its end, which then needs no test at each digit.
    if (at < end && !IsDigit(end[-1])) {
        for (unsigned d = digit(*at); d <= 9; d = digit(*++at))
            sum = 10 * sum + d;
    } else {
        for (; at < end && IsDigit(*at); ++at)
            sum = 10 * sum + digit(*at);
    }
    value = sum;
    return at;
}

/// The most digits of a decimal that ReadShortDecimal takes: within 64 bits.
constexpr int kShortDecimalDigits = 19;
/// The largest integer a double holds exactly, 2^53.
constexpr uint64_t kExactInteger = uint64_t(1) << 53;
/// The powers of ten a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kMostExactPower = 22;

/// An unsigned decimal without exponent of [text, end) whose digits make an integer a double
/// holds exactly and whose fraction has at most kMostExactPower digits, such as "1.350000" or
/// "-.5" after its sign: value receives it and the end of the number is returned. Both
/// operands of the one division are exact, so its rounding is the correctly rounded value
/// from_chars gives. Null, value untouched, for any other text.
const char* ReadShortDecimal(const char* text, const char* end, double& value) {
    // Past kShortDecimalDigits the sum may wrap; such a number is refused below.
    uint64_t digits = 0;
    const char* at = ReadDigits(text, end, digits);
    ptrdiff_t count = at - text;
    ptrdiff_t fraction = 0;
    if (at < end && *at == '.') {
        const char* first = ++at;
        at = ReadDigits(first, end, digits);
        fraction = at - first;
        count += fraction;
    }
    // An exponent, and a point without digits, go to from_chars.
    if (count == 0 || count > kShortDecimalDigits || (at < end && (*at == 'e' || *at == 'E')))
        return nullptr;
    if (digits > kExactInteger || fraction > kMostExactPower) return nullptr;
    value = static_cast<double>(digits) / kExactPowersOfTen[fraction];
    return at;
}

/// A decimal integer with an optional minus of [text, end), as std::from_chars reads an
/// int32_t: the end of its digits, which is text when there are none, and outOfRange set when
/// they name a number beyond the type.
const char* ReadInteger(const char* text, const char* end, int32_t& value, bool& outOfRange) {
    const bool negative = text < end && *text == '-';
    const char* first = negative ? text + 1 : text;
    uint64_t magnitude = 0;
    const char* at = ReadDigits(first, end, magnitude);
    if (at == first) return text;
    if (at - first > kShortDecimalDigits) {
        // The sum may have wrapped: again with a magnitude that stops growing past the type's
        // range (leading zeros keep a long run in it).
        constexpr uint64_t kBeyond = uint64_t(1) << 32;
        magnitude = 0;
        for (const char* digit = first; digit < at; ++digit)
            magnitude = std::min(kBeyond, 10 * magnitude + static_cast<uint64_t>(*digit - '0'));
    }
    const uint64_t most = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    outOfRange = magnitude > most;
    if (!outOfRange)
        value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude)
                                              : static_cast<int64_t>(magnitude));
    return at;
}

/// Whether [text, end) begins with an "inf" or "nan" word in any case.
bool IsInfinityOrNaN(const char* text, const char* end) {
    if (end - text < 3) return false;
    char word[4] = {toLowerASCII(text[0]), toLowerASCII(text[1]), toLowerASCII(text[2]), 0};
    return std::string(word) == "inf" || std::string(word) == "nan";
}

void LowerInPlace(std::string& word) {
    for (char& c : word)
        c = toLowerASCII(c);
}

/// Where the MTL reader reports values it leaves as they were.
struct MTLReport {
    const std::string& path;
    std::vector<std::string>* warnings;
    const OBJMaterial* material;

    void NotFinite(const std::string& keyword) const {
        if (warnings == nullptr) return;
        warnings->push_back("Error: Material \"" + material->name + "\" in " + path + ": \"" +
                            keyword + "\" takes only finite values; it is left as it was.\n");
    }
};

/// The next number into value; false (value untouched) when it cannot be read, with finite
/// cleared when it is not finite as a float.
bool ReadFinite(LineStream& in, double& value, bool& finite) {
    double read = 0.0;
    in >> read;
    if (in.fail()) {
        if (in.outOfRange()) finite = false;
        return false;
    }
    if (!fitsFloat(read)) {
        finite = false;
        return false;
    }
    value = read;
    return true;
}

// A colour with a channel that is not finite stays whole as it was.
void ReadColor(LineStream& in, double (&color)[3], const MTLReport& report,
               const std::string& keyword) {
    double read[3] = {color[0], color[1], color[2]};
    bool finite = true;
    for (double& channel : read)
        ReadFinite(in, channel, finite);
    if (!finite) {
        report.NotFinite(keyword);
        return;
    }
    for (int i = 0; i < 3; ++i)
        color[i] = read[i];
}

/// Whether the field took a number.
bool ReadNumber(LineStream& in, double& field, const MTLReport& report,
                const std::string& keyword) {
    bool finite = true;
    double value = field;
    const bool read = ReadFinite(in, value, finite);
    if (read) field = value;
    if (!finite) report.NotFinite(keyword);
    return read;
}

/// How a map option's arguments look.
enum class OptionArguments {
    kSwitch,   // "on" or "off"
    kChannel,  // one of r, g, b, m, l, z
    kType,     // "sphere" or a "cube_" side
    kNumber,   // one number
    kTwo,      // up to two numbers
    kThree,    // up to three numbers
};

/// A map option of the MTL format.
struct MapOption {
    const char* name;
    OptionArguments arguments;
    /// The argument with which the option asks for what the engine draws anyway ("on" for
    /// "-blendu"); "" when no use of the option changes the look (the resolution and
    /// sharpness hints), nullptr when every use does. The options the engine applies
    /// ("-s", "-o", "-bm") have "".
    const char* harmless;
};

constexpr MapOption kMapOptions[] = {
    {"-s", OptionArguments::kThree, ""},         {"-o", OptionArguments::kThree, ""},
    {"-bm", OptionArguments::kNumber, ""},       {"-clamp", OptionArguments::kSwitch, "off"},
    {"-blendu", OptionArguments::kSwitch, "on"}, {"-blendv", OptionArguments::kSwitch, "on"},
    {"-cc", OptionArguments::kSwitch, "off"},    {"-imfchan", OptionArguments::kChannel, "l"},
    {"-mm", OptionArguments::kTwo, nullptr},     {"-t", OptionArguments::kThree, nullptr},
    {"-boost", OptionArguments::kNumber, ""},    {"-texres", OptionArguments::kNumber, ""},
    {"-type", OptionArguments::kType, ""},
};

const MapOption* FindMapOption(const std::string& word) {
    for (const MapOption& option : kMapOptions) {
        if (word == option.name) return &option;
    }
    return nullptr;
}

/// The next word of text from position: false when only whitespace is left.
bool NextWord(const std::string& text, size_t position, size_t& start, size_t& end) {
    start = position;
    while (start < text.size() && IsSpace(text[start]))
        ++start;
    end = start;
    while (end < text.size() && !IsSpace(text[end]))
        ++end;
    return end > start;
}

/// Whether word is a decimal number as a whole; value receives it, and finite is cleared
/// when it is not finite as a float (an "inf" or "nan" word counts as such a number).
bool ReadNumberWord(const std::string& word, double& value, bool& finite) {
    const char* begin = word.data();
    const char* end = begin + word.size();
    // from_chars takes a minus but not a plus.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-') return false;
    }
    double read = 0.0;
    const auto [stop, error] = std::from_chars(begin, end, read);
    if (stop != end || stop == begin) return false;
    if (error == std::errc::result_out_of_range) read = std::strtod(word.c_str(), nullptr);
    if (!std::isfinite(read) || !fitsFloat(read)) {
        finite = false;
        return true;
    }
    value = read;
    return true;
}

/// The argument word of an option that takes one, lower-cased; "" when the next word is
/// none (it then starts the file name).
std::string ReadOptionWord(const std::string& text, size_t& position, OptionArguments kind) {
    size_t start = 0, end = 0;
    if (!NextWord(text, position, start, end)) return std::string();
    std::string word = text.substr(start, end - start);
    LowerInPlace(word);
    bool fits = false;
    if (kind == OptionArguments::kSwitch) {
        fits = word == "on" || word == "off";
    } else if (kind == OptionArguments::kChannel) {
        fits = word.size() == 1 && std::string("rgbmlz").find(word[0]) != std::string::npos;
    } else {
        fits = word == "sphere" || word.rfind("cube_", 0) == 0;
    }
    if (!fits) return std::string();
    position = end;
    return word;
}

/// A map statement: options of the MTL format first, then the file name, which is the rest
/// of the line and may hold blanks. "-s" and "-o" give the placement (the components not
/// written keep the defaults), "-bm" the bump multiplier where bumpMultiplier is given (it
/// means nothing on other maps). The options the engine does not apply are read with their
/// arguments and added to skipped, unless their argument asks for what the engine draws.
std::string ReadMap(const LineStream& in, OBJMapPlacement& placement, double* bumpMultiplier,
                    const MTLReport& report, std::vector<std::string>& skipped) {
    placement = OBJMapPlacement();
    const std::string text = restOfLine(in);
    size_t position = 0;
    size_t start = 0, end = 0;
    while (NextWord(text, position, start, end)) {
        std::string word = text.substr(start, end - start);
        LowerInPlace(word);
        const MapOption* option = FindMapOption(word);
        if (option == nullptr) break;
        position = end;
        double numbers[3] = {0.0, 0.0, 0.0};
        size_t count = 0;
        bool finite = true;
        std::string argument;
        switch (option->arguments) {
            case OptionArguments::kSwitch:
            case OptionArguments::kChannel:
            case OptionArguments::kType:
                argument = ReadOptionWord(text, position, option->arguments);
                break;
            case OptionArguments::kNumber:
            case OptionArguments::kTwo:
            case OptionArguments::kThree: {
                const size_t most = option->arguments == OptionArguments::kNumber ? 1
                                    : option->arguments == OptionArguments::kTwo  ? 2
                                                                                  : 3;
                while (count < most && NextWord(text, position, start, end) &&
                       ReadNumberWord(text.substr(start, end - start), numbers[count], finite)) {
                    position = end;
                    ++count;
                }
                break;
            }
        }
        const std::string name = option->name;
        if (name == "-s" || name == "-o" || name == "-bm") {
            if (!finite) {
                report.NotFinite(name);
                continue;
            }
            if (name == "-bm") {
                if (bumpMultiplier != nullptr && count == 1) *bumpMultiplier = numbers[0];
                continue;
            }
            double* target = name == "-s" ? placement.scale : placement.offset;
            for (size_t i = 0; i < count; ++i)
                target[i] = numbers[i];
            continue;
        }
        const bool harmless =
            option->harmless != nullptr && (*option->harmless == 0 || argument == option->harmless);
        if (!harmless && std::find(skipped.begin(), skipped.end(), name) == skipped.end())
            skipped.push_back(name);
    }
    size_t begin = position;
    size_t last = text.size();
    const std::string trimmed = kTrimmed;
    while (begin < last && trimmed.find(text[begin]) != std::string::npos)
        ++begin;
    while (last > begin && trimmed.find(text[last - 1]) != std::string::npos)
        --last;
    return text.substr(begin, last - begin);
}

}  // namespace

void LineStream::reset(std::string_view line) {
    m_line = line;
    m_position = 0;
    m_fail = false;
    m_eof = false;
    m_outOfRange = false;
}

bool LineStream::SkipSpace() {
    if (m_fail) return false;
    const char* const text = m_line.data();
    const size_t size = m_line.size();
    size_t position = m_position;
    while (position < size && IsSpace(text[position]))
        ++position;
    m_position = position;
    if (position < size) return true;
    m_fail = m_eof = true;
    return false;
}

LineStream& LineStream::operator>>(std::string& word) {
    std::string_view read;
    *this >> read;
    if (!m_fail) word.assign(read.data(), read.size());
    return *this;
}

LineStream& LineStream::operator>>(std::string_view& word) {
    if (!SkipSpace()) return *this;
    const std::string_view text = m_line;
    const size_t start = m_position;
    size_t position = start;
    while (position < text.size() && !IsSpace(text[position]))
        ++position;
    m_position = position;
    word = text.substr(start, position - start);
    if (position == text.size()) m_eof = true;
    return *this;
}

LineStream& LineStream::operator>>(char& character) {
    if (!SkipSpace()) return *this;
    character = m_line[m_position++];
    return *this;
}

LineStream& LineStream::operator>>(int32_t& value) {
    if (!SkipSpace()) return *this;
    const std::string_view text = m_line;
    const char* end = text.data() + text.size();
    const char* digits = text.data() + m_position;
    // A plus is taken before a minus or the digits.
    if (*digits == '+') ++digits;
    int32_t read = 0;
    bool outOfRange = false;
    const char* stop = ReadInteger(digits, end, read, outOfRange);
    if (stop == digits) {
        m_fail = true;
        value = 0;
        return *this;
    }
    m_position = static_cast<size_t>(stop - text.data());
    if (m_position == text.size()) m_eof = true;
    if (outOfRange) {
        m_fail = m_outOfRange = true;
        return *this;
    }
    value = read;
    return *this;
}

LineStream& LineStream::operator>>(double& value) {
    if (!SkipSpace()) return *this;
    const std::string_view text = m_line;
    const char* end = text.data() + text.size();
    const char* number = text.data() + m_position;
    bool negative = false;
    if (*number == '+' || *number == '-') {
        negative = *number == '-';
        ++number;
    }
    // Only digits or a point start a number: from_chars would take "inf" and "nan".
    if (number == end || !(IsDigit(*number) || *number == '.')) {
        m_fail = true;
        m_outOfRange = IsInfinityOrNaN(number, end);
        value = 0.0;
        return *this;
    }
    double read = 0.0;
    const char* stop = ReadShortDecimal(number, end, read);
    auto error = std::errc();
    if (stop == nullptr) {
        const std::from_chars_result result = std::from_chars(number, end, read);
        stop = result.ptr;
        error = result.ec;
    }
    if (stop == number) {
        m_fail = true;
        value = 0.0;
        return *this;
    }
    m_position = static_cast<size_t>(stop - text.data());
    if (m_position == text.size()) m_eof = true;
    if (error == std::errc::result_out_of_range) {
        // Too small a number is near 0 and fails as before; too large a one is out of range.
        const std::string digits(number, stop);
        m_fail = true;
        m_outOfRange = std::fabs(std::strtod(digits.c_str(), nullptr)) >= HUGE_VAL;
        return *this;
    }
    value = negative ? -read : read;
    return *this;
}

bool readLine(std::istream& file, std::string& line, size_t* consumed, size_t maxLength) {
    line.clear();
    size_t taken = 0;
    std::streambuf* buffer = file.rdbuf();
    if (buffer == nullptr || buffer->sgetc() == std::char_traits<char>::eof()) {
        if (consumed) *consumed = 0;
        file.setstate(std::ios::eofbit);
        return false;
    }
    for (;;) {
        const char* next = GetArea::Next(*buffer);
        const char* end = GetArea::End(*buffer);
        if (next == end) {
            if (buffer->sgetc() == std::char_traits<char>::eof()) {
                file.setstate(std::ios::eofbit);
                break;
            }
            if (GetArea::Next(*buffer) != GetArea::End(*buffer)) continue;
            // A buffer without a get area: a byte at a time.
            const char c = static_cast<char>(buffer->sbumpc());
            ++taken;
            if (line.empty() && (c == ' ' || c == '\t')) continue;
            if (line.size() >= maxLength) {
                line.clear();
                if (consumed) *consumed = taken;
                file.setstate(std::ios::failbit);
                return false;
            }
            line.push_back(c);
            if (c == '\n' || c == '\r' || c == '\0') break;
            continue;
        }
        end = next + std::min<ptrdiff_t>(end - next, kLargestStep);
        const char* from = next;
        if (line.empty()) {
            while (from < end && (*from == ' ' || *from == '\t'))
                ++from;
        }
        const char* stop = from;
        while (stop < end && *stop != '\n' && *stop != '\r' && *stop != '\0')
            ++stop;
        const bool ended = stop < end;
        const char* last = ended ? stop + 1 : end;
        // The byte after the room left is taken and fails the line.
        const size_t room = maxLength - std::min(maxLength, line.size());
        if (static_cast<size_t>(last - from) > room) {
            const char* failing = from + room + 1;
            taken += static_cast<size_t>(failing - next);
            GetArea::Advance(*buffer, static_cast<int>(failing - next));
            line.clear();
            if (consumed) *consumed = taken;
            file.setstate(std::ios::failbit);
            return false;
        }
        line.append(from, last);
        taken += static_cast<size_t>(last - next);
        GetArea::Advance(*buffer, static_cast<int>(last - next));
        if (ended) break;
    }
    if (consumed) *consumed = taken;
    return true;
}

bool readStatement(std::istream& file, std::string& line, size_t* consumed, uint32_t* lineEnds,
                   size_t maxLength) {
    size_t taken = 0;
    uint32_t ends = 0;
    bool read = readLine(file, line, &taken, maxLength);
    std::string next;
    while (read) {
        size_t size = line.size();
        const char last = size == 0 ? 0 : line[size - 1];
        if (last == '\n' || last == '\r' || last == '\0') {
            ++ends;
            --size;
            if (last == '\r' && file.rdbuf()->sgetc() == '\n') {
                file.rdbuf()->sbumpc();
                ++taken;
            }
        }
        if (size == 0 || line[size - 1] != '\\' || last == '\0') break;
        line.resize(size);
        line.back() = ' ';
        size_t more = 0;
        read = readLine(file, next, &more, maxLength - line.size());
        taken += more;
        if (read) {
            line += next;
        } else if (stoppedAtLongLine(file)) {
            line.clear();
        } else {
            // The file ends after the backslash: the statement is complete.
            read = true;
            break;
        }
    }
    if (consumed) *consumed = taken;
    if (lineEnds) *lineEnds = ends;
    return read;
}

bool readStatementInPlace(std::istream& file, std::string& storage, std::string_view& line,
                          size_t* consumed, uint32_t* lineEnds, size_t maxLength) {
    std::streambuf* buffer = file.rdbuf();
    if (buffer != nullptr) {
        const char* next = GetArea::Next(*buffer);
        const char* end = GetArea::End(*buffer);
        end = next + std::min<ptrdiff_t>(end - next, kLargestStep);
        const char* from = next;
        while (from < end && (*from == ' ' || *from == '\t'))
            ++from;
        const char* stop = FindLineEnd(from, end);
        // The line end and, after a carriage return, the byte that tells whether a line feed
        // goes with it lie in the window; a NUL end and a backslash before the end are left
        // to readStatement, as is a line past the limit.
        const bool whole = stop < end && *stop != '\0' && (*stop == '\n' || stop + 1 < end);
        const auto length = static_cast<size_t>(stop + 1 - from);
        if (whole && length <= maxLength && (stop == from || stop[-1] != '\\')) {
            const char* last = stop + 1;
            if (*stop == '\r' && *last == '\n') ++last;
            line = std::string_view(from, length);
            if (consumed) *consumed = static_cast<size_t>(last - next);
            if (lineEnds) *lineEnds = 1;
            GetArea::Advance(*buffer, static_cast<int>(last - next));
            return true;
        }
    }
    const bool read = readStatement(file, storage, consumed, lineEnds, maxLength);
    line = storage;
    return read;
}

std::string restOfLine(const LineStream& lineStream) {
    const std::string_view text = lineStream.line();
    size_t begin = lineStream.position();
    size_t end = text.size();
    const std::string trimmed = kTrimmed;
    while (begin < end && trimmed.find(text[begin]) != std::string::npos)
        ++begin;
    while (end > begin && trimmed.find(text[end - 1]) != std::string::npos)
        --end;
    return std::string(text.substr(begin, end - begin));
}

std::string directoryOf(const std::string& path) {
    const size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

char toLowerASCII(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

bool fitsFloat(double value) {
    return std::fabs(value) <= std::numeric_limits<float>::max();
}

bool readMTLFile(const std::string& path, std::vector<std::unique_ptr<OBJMaterial>>& materials,
                 bool strict, std::vector<std::string>* warnings) {
    InputFile file(path.c_str());
    if (!file) return false;
    std::string line;
    std::string keyword;
    LineStream in;
    OBJMaterial* current = nullptr;
    // Whether the current material took a "d"; "Tr", its complement, counts only without one.
    bool dissolveGiven = false;
    // The map options read and not applied, each once, for one warning.
    std::vector<std::string> skippedOptions;
    while (readStatement(file, line)) {
        in.reset(line);
        keyword.clear();
        in >> keyword;
        if (keyword.empty() || keyword[0] == '#') continue;
        LowerInPlace(keyword);
        if (keyword == "newmtl") {
            materials.push_back(std::make_unique<OBJMaterial>());
            current = materials.back().get();
            current->name = restOfLine(in);
            dissolveGiven = false;
            continue;
        }
        // Every other statement belongs to a material; exporters write some before the first.
        if (current == nullptr) {
            if (strict) return false;
            continue;
        }
        const MTLReport report{path, warnings, current};
        if (keyword == "ns") {
            ReadNumber(in, current->shininess, report, "Ns");
        } else if (keyword == "d") {
            if (ReadNumber(in, current->dissolve, report, "d")) dissolveGiven = true;
        } else if (keyword == "tr") {
            double transparency = 0.0;
            if (ReadNumber(in, transparency, report, "Tr") && !dissolveGiven) {
                current->dissolve = 1.0 - transparency;
            }
        } else if (keyword == "illum") {
            ReadNumber(in, current->illumination, report, "illum");
        } else if (keyword == "ni") {
            ReadNumber(in, current->refractionIndex, report, "Ni");
        } else if (keyword == "kd") {
            ReadColor(in, current->diffuse, report, "Kd");
        } else if (keyword == "ka") {
            ReadColor(in, current->ambient, report, "Ka");
        } else if (keyword == "ks") {
            ReadColor(in, current->specular, report, "Ks");
        } else if (keyword == "map_kd") {
            current->diffuseMap =
                ReadMap(in, current->diffusePlacement, nullptr, report, skippedOptions);
        } else if (keyword == "map_ks") {
            current->specularMap =
                ReadMap(in, current->specularPlacement, nullptr, report, skippedOptions);
        } else if (keyword == "map_ka") {
            current->ambientMap =
                ReadMap(in, current->ambientPlacement, nullptr, report, skippedOptions);
        } else if (keyword == "map_bump" || keyword == "bump") {
            current->bumpMap = ReadMap(in, current->bumpPlacement, &current->bumpMultiplier, report,
                                       skippedOptions);
        } else if (keyword == "map_d") {
            current->dissolveMap =
                ReadMap(in, current->dissolvePlacement, nullptr, report, skippedOptions);
        } else if (keyword == "map_refl") {
            current->reflectionMap =
                ReadMap(in, current->reflectionPlacement, nullptr, report, skippedOptions);
        } else if (strict) {
            return false;
        }
    }
    if (!skippedOptions.empty() && warnings != nullptr) {
        std::string names;
        for (const std::string& name : skippedOptions)
            names += (names.empty() ? "" : ", ") + name;
        warnings->push_back("Warning: Material library " + path +
                            " uses map options that are not applied: " + names + "\n");
    }
    if (stoppedAtLongLine(file) && warnings != nullptr) {
        // What came before stays; the rest of the library is not read.
        warnings->push_back("Warning: Material library " + path + " holds a line longer than " +
                            std::to_string(kMaxLineLength) +
                            " characters; the rest of it is not read\n");
    }
    return true;
}

}  // namespace vsdk
