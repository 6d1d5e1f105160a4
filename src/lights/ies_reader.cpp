// ies_reader.cpp: line-based reading of LM-63 files with per-read line buffers.
// Values are scanned by the C library's conversions, and a field that converts nothing fails.
#include "lights/ies_reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "foundation/file_pointer.h"
#include "foundation/platform.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

// Text lines hold at most 80 characters, numeric lines 200; longer ones arrive in chunks.
constexpr int kTextLineSize = 81;
// The size is one more than the characters held, because fgets needs a place for the terminating
// zero.
constexpr int kValueLineSize = 201;
// More tilt pairs than this is no real tilt table.
constexpr int32_t kMaxTiltPairs = 3600;

// One line without its newline; false at end of file.
bool ReadLine(FILE* stream, char* buffer, int size) {
    // A line too long for the buffer carries no newline in its first chunk, and the next call
    // returns the rest as if it were a line of its own: a label of 100 characters becomes two
    // labels, of 80 and 20. A last line without a newline still counts as a line.
    if (std::fgets(buffer, size, stream) == nullptr) return false;
    const size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') buffer[length - 1] = '\0';
    return true;
}

bool IsBlank(char c) {
    // isspace is undefined for negative values, which a plain char can hold for bytes above 127,
    // hence the cast.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads numbers that start on a fresh line and may run over several lines, separated by
// blanks and commas.
class ValueScanner {
  public:
    // Construction reads nothing. Begin must succeed before the first Next call; without it the
    // line is empty and the first conversion fails.
    explicit ValueScanner(FILE* stream) : m_stream(stream) {}

    // Reads the first line; an empty or blank one fails.
    bool Begin() {
        // Each scanner starts on the next unread line, so whatever an earlier scanner left on its
        // last line is dropped.
        if (!ReadLine(m_stream, m_line, kValueLineSize)) return false;
        m_position = m_line;
        while (IsBlank(*m_position))
            ++m_position;
        return *m_position != '\0';
    }

    bool NextFloat(float& out) {
        if (!SkipToValue()) return false;
        char* end = nullptr;
        const double value = std::strtod(m_position, &end);
        // strtod returns infinity for a number beyond the range of double, and it also accepts the
        // words "inf" and "nan"; the finite test rejects all of these.
        if (end == m_position || !std::isfinite(value)) return false;
        out = static_cast<float>(value);
        m_position = end;
        m_needSeparator = true;
        return true;
    }

    // An integer field also accepts "2.0" or "1E1"; the value must fit a 32-bit integer.
    bool NextInteger(int32_t& out) {
        if (!SkipToValue()) return false;
        char* end = nullptr;
        const double value = std::strtod(m_position, &end);
        // The range is tested on the double, because converting an out-of-range double to an
        // integer is undefined. The conversion then cuts off the fraction, so "1E1" gives 10 and
        // "2.7" gives 2.
        if (end == m_position || !std::isfinite(value) || value < INT_MIN || value > INT_MAX)
            return false;
        out = static_cast<int32_t>(value);
        m_position = end;
        m_needSeparator = true;
        return true;
    }

  private:
    // Passes blanks, commas and blank lines up to the next value.
    bool SkipToValue() {
        // Begin has already stopped at the first non-blank character, so nothing is skipped before
        // the first value. A comma ahead of that value therefore makes its conversion fail.
        if (!m_needSeparator) return true;
        for (;;) {
            // A run of blanks and commas counts as one separator: "1,,2" yields 1 and 2, not an
            // empty field between them.
            while (IsBlank(*m_position) || *m_position == ',')
                ++m_position;
            if (*m_position != '\0') return true;
            if (!ReadLine(m_stream, m_line, kValueLineSize)) return false;
            m_position = m_line;
        }
    }

    // The stream is borrowed, not closed here; successive scanners share it and its read position.
    FILE* m_stream;
    char m_line[kValueLineSize] = {};
    // This points into the object's own line buffer, so a copied scanner would go on reading the
    // buffer of the one it was copied from.
    char* m_position = m_line;
    bool m_needSeparator = false;
};

bool ReadFloatList(FILE* stream, std::vector<float>& values, int32_t count) {
    // The count must be positive and checked by the caller, since a negative one would turn into a
    // huge size. After a failure the places not reached hold 0.
    values.assign(static_cast<size_t>(count), 0.0f);
    ValueScanner scanner(stream);
    if (!scanner.Begin()) return false;
    for (float& value : values)
        if (!scanner.NextFloat(value)) return false;
    return true;
}

bool ReadTilt(IESData& record, FILE* stream, const char*& why) {
    char line[kValueLineSize];
    why = "its tilt block ends early";
    if (!ReadLine(stream, line, kValueLineSize)) return false;
    // atoi gives 0 for text that is no number. The geometry is stored unchecked, while a pair
    // count of 0 is refused below.
    record.lampToLuminaireGeometry = std::atoi(line);
    if (!ReadLine(stream, line, kValueLineSize)) return false;
    record.tiltPairCount = std::atoi(line);
    if (record.tiltPairCount < 1 || record.tiltPairCount > kMaxTiltPairs) {
        why = "its tilt pair count is not between 1 and 3600";
        return false;
    }
    why = "its tilt block holds fewer angles and factors than its pair count";
    return ReadFloatList(stream, record.tiltAngles, record.tiltPairCount) &&
           ReadFloatList(stream, record.tiltFactors, record.tiltPairCount);
}

// Reads the file's parts in order; on failure why says which part failed.
bool ReadBody(IESData& record, FILE* stream, const char*& why) {
    char line[kTextLineSize];
    // The reason is set ahead of each step, so that every early return leaves the text that fits
    // it.
    why = "it holds no TILT= line";
    if (!ReadLine(stream, line, kTextLineSize)) return false;
    if (std::strcmp(line, "IESNA:LM-63-1995") == 0) {
        record.format = 2;
    } else if (std::strcmp(line, "IESNA91") == 0) {
        record.format = 1;
    } else {
        record.format = 0;
        // Without a known edition line, the first line is already a label or the TILT= line, so it
        // must be read again.
        std::rewind(stream);
    }
    for (;;) {
        if (!ReadLine(stream, line, kTextLineSize)) return false;
        if (std::strncmp(line, "TILT=", 5) == 0) break;
        record.labels.emplace_back(line);
    }
    record.tilt = line + 5;
    // Only the start of the text is compared, so trailing characters after NONE or INCLUDE do no
    // harm. Any other text is taken as the name of a file holding the tilt block.
    if (record.tilt.compare(0, 4, "NONE") == 0) {
        // No tilt block.
    } else if (record.tilt.compare(0, 7, "INCLUDE") == 0) {
        if (!ReadTilt(record, stream, why)) return false;
    } else {
        FilePointer tiltFile(OpenRegularFile(record.tilt.c_str(), "r"));
        if (!tiltFile) {
            why = "its tilt file can not be opened as a regular file";
            return false;
        }
        if (!ReadTilt(record, tiltFile.get(), why)) return false;
    }

    why = "its lamp and photometric values can not be read";
    ValueScanner block(stream);
    if (!block.Begin() || !block.NextInteger(record.lampCount) ||
        !block.NextFloat(record.lumensPerLamp) || !block.NextFloat(record.candelaMultiplier) ||
        !block.NextInteger(record.verticalCount) || !block.NextInteger(record.horizontalCount) ||
        !block.NextInteger(record.photometricType) || !block.NextInteger(record.unitsType) ||
        !block.NextFloat(record.width) || !block.NextFloat(record.length) ||
        !block.NextFloat(record.height))
        return false;
    // The ten values above may wrap over several lines, but these three must begin on a fresh
    // line, hence a second scanner.
    ValueScanner factors(stream);
    if (!factors.Begin() || !factors.NextFloat(record.ballastFactor) ||
        !factors.NextFloat(record.ballastLampFactor) || !factors.NextFloat(record.inputWatts))
        return false;
    // The counts size the lists below, so they are checked before anything is allocated. At the
    // limits the candela table holds 1801 x 3600 = 6,483,600 floats.
    if (record.verticalCount < 1 || record.verticalCount > kMaxIESVerticalAngles ||
        record.horizontalCount < 1 || record.horizontalCount > kMaxIESHorizontalAngles) {
        why = "its angle counts are not between 1 and 1801 vertical and 1 and 3600 horizontal";
        return false;
    }
    why = "it holds fewer angles than its angle counts";
    if (!ReadFloatList(stream, record.verticalAngles, record.verticalCount) ||
        !ReadFloatList(stream, record.horizontalAngles, record.horizontalCount))
        return false;
    why = "it holds fewer candela values than its angle counts";
    // There is one row per horizontal angle, and each row must start on a new line of the file.
    record.candela.resize(static_cast<size_t>(record.horizontalCount));
    for (std::vector<float>& row : record.candela)
        if (!ReadFloatList(stream, row, record.verticalCount)) return false;
    return true;
}

// The text after the last "/" or "\".
const char* BaseName(const char* name) {
    // A name without a separator comes back whole, and one that ends in a separator gives an empty
    // string. The result points into the argument.
    const char* base = name;
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\') base = c + 1;
    return base;
}

}  // namespace

bool ReadIESFile(const char* path, IESData& record, FILE* stream) {
    // The record is emptied first, so labels of an earlier read do not pile up. The path must not
    // point into the record's own strings, which are gone by the time it is used.
    ReleaseIESData(record);
    FilePointer file(stream != nullptr ? stream : OpenRegularFile(path, "r"));
    record.fileName = path != nullptr ? path : "";
    const char* why = nullptr;
    // When no file opened, the reason is still null; the message is therefore written only for a
    // file that opened but could not be read.
    if (!file || !ReadBody(record, file.get(), why)) {
        if (file) {
            *GetProcessLog() << "Error: Can not read IES file " << record.fileName.c_str() << ": "
                             << why << "\n";
        }
        ReleaseIESData(record);
        return false;
    }
    return true;
}

void ReleaseIESData(IESData& record) {
    // Assigning a fresh record also sets the counts back to 0, so they never disagree with the
    // emptied lists.
    record = IESData();
}

FILE* OpenIESFile(const char* name) {
    const std::string root = std::string(GetResourcePath().CStr()) + "/ies/";
    // The order sets the priority. For "a/b.ies" the tries are "a/b.ies", then "b.ies" and
    // "a/b.ies" below the root, then "b.ies" alone. The name must not be null.
    const std::string candidates[] = {name, root + BaseName(name), root + name, BaseName(name)};
    for (size_t i = 0; i < std::size(candidates); ++i) {
        const std::string& candidate = candidates[i];
        // A bare name is its own base name: tried, and warned of, once.
        if (candidate.empty() || std::find(candidates, candidates + i, candidate) != candidates + i)
            continue;
        FileKind kind = FileKind::kMissing;
        if (FILE* file = OpenRegularFile(candidate.c_str(), "r", &kind)) return file;
        // A missing candidate is passed over silently, as a later one may still open. A folder or
        // other non-file is reported, and the search goes on.
        if (kind == FileKind::kFolder || kind == FileKind::kOther) {
            *GetProcessLog() << "Warning: IES file " << candidate.c_str() << " "
                             << DescribeFileKind(kind) << "; it is not read\n";
        }
    }
    return nullptr;
}

}  // namespace vsdk
