// parameter_codec.cpp: the value texts of scene-file parameters.
// Writing streams are imbued with the classic locale; reading takes whole numbers or nothing.
#include "modellers/xml/parameter_codec.h"

#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/c_locale_number.h"

namespace vsdk {

namespace {

// Three rows of four numbers. The array this sizes is all that tells ParseWholeReals how many
// numbers to require, so changing it changes which texts are accepted.
constexpr int kTransformNumbers = 12;
constexpr int kColorNumbers = 3;

String ToString(const std::string& text) {
    return String(text.c_str(), static_cast<uint32_t>(text.size()));
}

}  // namespace

// Sets neither locale nor precision, so the caller must have imbued the stream. At the default
// precision 0.1f comes out as 0.1 and 1234567 as 1.23457e+06, so a value may not read back
// exactly.
void WriteReal(std::ostream& stream, float value) {
    stream << static_cast<double>(value);
}

bool ReadTransform(std::string_view text, Transform& transform) {
    float rows[kTransformNumbers];
    // Parsing goes into a local array, so a text that fails partway leaves the caller's transform
    // as it was.
    if (!ParseWholeReals(text, rows)) return false;
    transform = Transform::FromRows(rows);
    return true;
}

void WriteTransform(std::ostream& stream, const Transform& transform) {
    float rows[kTransformNumbers];
    transform.ToRows(rows);
    for (const float number : rows) {
        WriteReal(stream, number);
        stream << ' ';
    }
}

// Only the first line feed counts; later ones merely separate words. "1 2 3 \n4 5 6 \n" gives
// three columns and six values, hence two rows, and "1 2\n3\n4" is a 2 by 2 matrix.
bool ReadMatrix(std::string_view text, Array2D<float>& matrix) {
    // The first line gives the column count.
    const size_t lineEnd = text.find('\n');
    const std::string_view firstLine = text.substr(0, lineEnd);
    std::vector<float> values;
    float value = 0;
    RealWords first(firstLine);
    while (!first.AtEnd()) {
        if (!first.Next(value)) return false;
        values.push_back(value);
    }
    const size_t columns = values.size();
    // Without a line feed the rest must be empty: npos + 1 wraps to 0, and the first line would be
    // read a second time.
    RealWords others(lineEnd == std::string_view::npos ? std::string_view()
                                                       : text.substr(lineEnd + 1));
    while (!others.AtEnd()) {
        if (!others.Next(value)) return false;
        values.push_back(value);
    }
    // Numbers after a blank first line have no row width to go by.
    if (columns == 0 && !values.empty()) return false;

    // Division rounds down, so seven values in three columns make two rows and the seventh is
    // never copied. The zero check keeps a blank text from dividing by zero.
    const size_t rows = columns == 0 ? 0 : values.size() / columns;
    // Every failing return lies above, so the caller's matrix is replaced only once all words have
    // been read.
    matrix = Array2D<float>();
    matrix.Resize2D(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c)
            matrix.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) = values[r * columns + c];
    }
    return true;
}

void WriteMatrix(std::ostream& stream, const Array2D<float>& matrix) {
    // Without this, a matrix with rows but no columns would write bare line feeds. It becomes an
    // empty text, which reads back with no rows either.
    if (matrix.Columns() == 0) return;
    for (uint32_t r = 0; r < matrix.Rows(); ++r) {
        for (uint32_t c = 0; c < matrix.Columns(); ++c) {
            WriteReal(stream, matrix.At(r, c));
            stream << ' ';
        }
        stream << '\n';
    }
}

// Each case parses into a local and assigns value last, which keeps value untouched on failure.
// List kinds end in the default case; ReadParameter reads their items itself.
bool ParseParameterValue(const String& typeWord, const String& text, ParameterValue& value) {
    const uint32_t type = GetParameterTypeCode(typeWord.CStr());
    const std::string_view words(text.CStr(), text.Length());
    switch (type) {
        case ParameterType::kBoolean: {
            // The engine writes "1" and "0"; any other whole integer reads as before.
            const std::optional<int32_t> number = ParseWholeInteger(words);
            if (!number) return false;
            // A text of "2" is accepted as true and is later written back as 1.
            value = ParameterValue::Boolean(*number != 0);
            return true;
        }
        case ParameterType::kInteger: {
            const std::optional<int32_t> number = ParseWholeInteger(words);
            if (!number) return false;
            value = ParameterValue::Integer(*number);
            return true;
        }
        case ParameterType::kReal: {
            const std::optional<float> number = ParseWholeReal(words);
            if (!number) return false;
            value = ParameterValue::Real(*number);
            return true;
        }
        // String and file texts are taken as they stand, blanks included, so an empty text is
        // valid here though it fails for the number kinds.
        case ParameterType::kString:
            value = ParameterValue(text);
            return true;
        case ParameterType::kFile:
            value = ParameterValue::File(text);
            return true;
        case ParameterType::kMatrix: {
            Array2D<float> matrix;
            if (!ReadMatrix(words, matrix)) return false;
            value = ParameterValue::Matrix(matrix);
            return true;
        }
        case ParameterType::kTransform: {
            Transform transform;
            if (!ReadTransform(words, transform)) return false;
            value = ParameterValue::FromTransform(transform);
            return true;
        }
        case ParameterType::kRGB: {
            float channels[kColorNumbers];
            // Channels are not clamped: "2 0 0" is a valid colour.
            if (!ParseWholeReals(words, channels)) return false;
            value = ParameterValue(RGB(channels[0], channels[1], channels[2]));
            return true;
        }
        default:
            return false;
    }
}

// The text is cleared before the kind is known, while typeWord is set only on the successful
// paths. WriteParameter logs a warning when this returns false.
bool FormatParameterValue(const ParameterValue& value, String& typeWord, String& text) {
    text = String();
    std::ostringstream stream;
    // A new stream takes the global locale, which could write a decimal comma or group digits; the
    // classic one keeps 1.5 as "1.5".
    stream.imbue(std::locale::classic());
    const uint32_t type = value.GetType();
    switch (type) {
        case ParameterType::kBoolean:
            stream << (value.GetBoolean() ? 1 : 0);
            break;
        case ParameterType::kInteger:
            stream << value.GetInteger();
            break;
        case ParameterType::kReal:
            WriteReal(stream, value.GetReal());
            break;
        // Strings and files return early because the shared ending would overwrite text with the
        // stream's contents, which are empty for them.
        case ParameterType::kString:
            text = value.GetString();
            typeWord = GetParameterTypeName(type);
            return true;
        case ParameterType::kFile:
            text = value.GetFile();
            typeWord = GetParameterTypeName(type);
            return true;
        case ParameterType::kMatrix:
            WriteMatrix(stream, value.GetMatrix());
            break;
        case ParameterType::kTransform:
            WriteTransform(stream, value.GetTransform());
            break;
        case ParameterType::kRGB: {
            const RGB& color = value.GetRGB();
            WriteReal(stream, color.r);
            stream << ' ';
            WriteReal(stream, color.g);
            stream << ' ';
            WriteReal(stream, color.b);
            break;
        }
        default:
            return false;
    }
    typeWord = GetParameterTypeName(type);
    text = ToString(stream.str());
    return true;
}

}  // namespace vsdk
