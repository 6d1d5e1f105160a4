// mtl_reader.h: the Wavefront readers' line reading and the MTL material library reader.
// Lines are read a byte at a time; a light cursor gives stream-like extraction per line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/token_reader.h"
#include "modellers/obj/obj_model.h"

namespace vsdk {

/// Extraction from one line with the rules of formatted stream input in the C locale: each
/// extraction skips whitespace first; a failed one sets the fail state and every later one
/// fails too; one that runs into the end of the line sets the end state.
class LineStream {
  public:
    /// Starts over on line (whose characters must outlive the reads), clearing both states.
    void reset(std::string_view line);
    bool fail() const { return m_fail; }
    bool eof() const { return m_eof; }
    /// The failed extraction met a number its type cannot hold: an integer beyond 32 bits,
    /// a real beyond the double range, or an "inf" or "nan" word.
    bool outOfRange() const { return m_outOfRange; }
    /// How far the line has been consumed.
    size_t position() const { return m_position; }
    std::string_view line() const { return m_line; }

    LineStream& operator>>(std::string& word);
    /// A word left in the line: word views it.
    LineStream& operator>>(std::string_view& word);
    LineStream& operator>>(char& character);
    /// A decimal integer with an optional sign; out of range fails.
    LineStream& operator>>(int32_t& value);
    /// A decimal floating-point number; "inf" and "nan" words fail (out of range).
    LineStream& operator>>(double& value);

  private:
    /// Skips whitespace; false (fail and end states set) when the line ends first.
    bool SkipSpace();

    std::string_view m_line;
    size_t m_position = 0;
    bool m_fail = false;
    bool m_eof = false;
    bool m_outOfRange = false;
};

/// The longest line the Wavefront readers keep, as long as the longest token.
inline constexpr size_t kMaxLineLength = kMaxTokenLength;

/// The next line, with its terminator (line feed, carriage return or NUL) and without its
/// leading blanks and tabs; false, with line empty, at the end of the file. A line of more
/// than maxLength kept characters is not read on: false, line empty, and the file's failbit
/// set with eofbit clear. consumed, when given, receives the number of bytes taken.
bool readLine(std::istream& file, std::string& line, size_t* consumed = nullptr,
              size_t maxLength = kMaxLineLength);
/// The next statement: a line as readLine reads it and, while it ends in a backslash before its
/// line end (or the end of the file), the next line too, each backslash and line end becoming
/// one blank. A carriage return takes the line feed right after it. The length limit holds for
/// the whole statement, which fails as a line past it does. consumed receives the bytes taken
/// and lineEnds the line ends ("\r\n" is one), both when given, also when the read fails.
bool readStatement(std::istream& file, std::string& line, size_t* consumed = nullptr,
                   uint32_t* lineEnds = nullptr, size_t maxLength = kMaxLineLength);
/// As readStatement, but a statement that lies whole in the file's buffer window and is not
/// continued by a backslash is left there: line then views it until the next read of file.
/// Any other statement is read into storage, which line then views.
bool readStatementInPlace(std::istream& file, std::string& storage, std::string_view& line,
                          size_t* consumed = nullptr, uint32_t* lineEnds = nullptr,
                          size_t maxLength = kMaxLineLength);
/// Whether the last readLine on file stopped at a line longer than its limit.
inline bool stoppedAtLongLine(const std::istream& file) {
    return file.fail() && !file.eof();
}
/// The rest of the line from the stream's position, without leading and trailing blanks,
/// tabs, line ends and double quotes; the position does not move.
std::string restOfLine(const LineStream& lineStream);
/// path up to and including its last slash or backslash, or "".
std::string directoryOf(const std::string& path);
char toLowerASCII(char character);

/// Reads the library at path, appending one record per "newmtl" line. False when the file
/// cannot be opened or (strict) a statement comes before the first "newmtl" or a keyword is
/// unknown; what was appended stays in materials. Otherwise statements before the first
/// "newmtl" are skipped. "Tr" sets dissolve to 1 − Tr in a material without a "d", wherever
/// that comes. A colour or number that is not finite in single precision leaves the field as
/// it was; warnings, when given, receives a log line for each. A map statement ("map_Kd" ...
/// "map_refl", and "bump" as "map_bump") reads the format's options before the file name:
/// "-s" and "-o" into the map's placement, "-bm" into the bump multiplier; the others are
/// read and not applied, and those that would change the look are named in one warning for
/// the library.
bool readMTLFile(const std::string& path, std::vector<std::unique_ptr<OBJMaterial>>& materials,
                 bool strict, std::vector<std::string>* warnings = nullptr);
/// Whether a value read from a file stays finite as a float.
bool fitsFloat(double value);

}  // namespace vsdk
