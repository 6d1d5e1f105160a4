// mtl_reader.cpp: line reading, the line cursor and the MTL material library reader.
// Numbers use std::from_chars: stream extraction per number costs more than the whole read.
#include "modellers/obj/mtl_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "foundation/input_file.h"

namespace vsdk {

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

constexpr const char* kTrimmed = " \t\n\r\"";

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

/// A map statement with an option word: when the next word is exactly option, its argument
/// (a number for "-bm", a word otherwise) is read and the file name is what follows it.
std::string ReadMapWithOption(LineStream& in, const char* option, double* number,
                              const MTLReport& report) {
    const std::string whole = restOfLine(in);
    std::string word;
    in >> word;
    if (in.fail() || word != option) return whole;
    if (number) {
        ReadNumber(in, *number, report, option);
    } else {
        std::string dropped;
        in >> dropped;
    }
    return restOfLine(in);
}

}  // namespace

const std::string LineStream::kEmpty;

void LineStream::reset(const std::string& line) {
    m_line = &line;
    m_position = 0;
    m_fail = false;
    m_eof = false;
    m_outOfRange = false;
}

bool LineStream::SkipSpace() {
    if (m_fail) return false;
    const std::string& text = *m_line;
    while (m_position < text.size() && IsSpace(text[m_position]))
        ++m_position;
    if (m_position < text.size()) return true;
    m_fail = m_eof = true;
    return false;
}

LineStream& LineStream::operator>>(std::string& word) {
    if (!SkipSpace()) return *this;
    const std::string& text = *m_line;
    const size_t start = m_position;
    while (m_position < text.size() && !IsSpace(text[m_position]))
        ++m_position;
    word.assign(text, start, m_position - start);
    if (m_position == text.size()) m_eof = true;
    return *this;
}

LineStream& LineStream::operator>>(char& character) {
    if (!SkipSpace()) return *this;
    character = (*m_line)[m_position++];
    return *this;
}

LineStream& LineStream::operator>>(int32_t& value) {
    if (!SkipSpace()) return *this;
    const std::string& text = *m_line;
    const char* end = text.data() + text.size();
    const char* digits = text.data() + m_position;
    // from_chars takes a minus but not a plus.
    if (*digits == '+') ++digits;
    int32_t read = 0;
    const auto [stop, error] = std::from_chars(digits, end, read);
    if (stop == digits) {
        m_fail = true;
        value = 0;
        return *this;
    }
    m_position = static_cast<size_t>(stop - text.data());
    if (m_position == text.size()) m_eof = true;
    if (error == std::errc::result_out_of_range) {
        m_fail = m_outOfRange = true;
        return *this;
    }
    value = read;
    return *this;
}

LineStream& LineStream::operator>>(double& value) {
    if (!SkipSpace()) return *this;
    const std::string& text = *m_line;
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
    const auto [stop, error] = std::from_chars(number, end, read);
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
        const int next = buffer->sbumpc();
        if (next == std::char_traits<char>::eof()) {
            file.setstate(std::ios::eofbit);
            break;
        }
        ++taken;
        const char c = static_cast<char>(next);
        if (line.empty() && (c == ' ' || c == '\t')) continue;
        if (line.size() >= maxLength) {
            line.clear();
            if (consumed) *consumed = taken;
            file.setstate(std::ios::failbit);
            return false;
        }
        line.push_back(c);
        if (c == '\n' || c == '\r' || c == '\0') break;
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

std::string restOfLine(const LineStream& lineStream) {
    const std::string& text = lineStream.line();
    size_t begin = lineStream.position();
    size_t end = text.size();
    const std::string trimmed = kTrimmed;
    while (begin < end && trimmed.find(text[begin]) != std::string::npos)
        ++begin;
    while (end > begin && trimmed.find(text[end - 1]) != std::string::npos)
        --end;
    return text.substr(begin, end - begin);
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
            current->diffuseMap = restOfLine(in);
        } else if (keyword == "map_ks") {
            current->specularMap = restOfLine(in);
        } else if (keyword == "map_ka") {
            current->ambientMap = restOfLine(in);
        } else if (keyword == "map_bump") {
            current->bumpMap = ReadMapWithOption(in, "-bm", &current->bumpMultiplier, report);
        } else if (keyword == "map_d") {
            current->dissolveMap = restOfLine(in);
        } else if (keyword == "map_refl") {
            current->reflectionMap = ReadMapWithOption(in, "-type", nullptr, report);
        } else if (strict) {
            return false;
        }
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
