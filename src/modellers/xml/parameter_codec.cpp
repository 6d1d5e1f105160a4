// parameter_codec.cpp: the value texts of scene-file parameters.
// Every stream here is imbued with the classic locale so that a process locale cannot change files.
#include "modellers/xml/parameter_codec.h"

#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

namespace vsdk {

namespace {

constexpr int kTransformNumbers = 12;

// Reads one number into value; value keeps its start when none could be read.
template <class T>
bool ReadNumber(std::istream& stream, T& value) {
    T read{};
    if (!(stream >> read)) return false;
    value = read;
    return true;
}

String ToString(const std::string& text) {
    return String(text.c_str(), static_cast<uint32_t>(text.size()));
}

}  // namespace

void WriteReal(std::ostream& stream, float value) {
    stream << static_cast<double>(value);
}

void ReadTransform(std::istream& stream, Transform& transform) {
    transform.type = Transform::kGeneral;
    float rows[kTransformNumbers];
    transform.ToRows(rows);
    for (float& number : rows) {
        if (!ReadNumber(stream, number)) break;
    }
    transform = Transform::FromRows(rows);
}

void WriteTransform(std::ostream& stream, const Transform& transform) {
    float rows[kTransformNumbers];
    transform.ToRows(rows);
    for (const float number : rows) {
        WriteReal(stream, number);
        stream << ' ';
    }
}

void ReadMatrix(std::istream& stream, Array2D<float>& matrix) {
    std::vector<float> values;
    float value = 0;
    if (!ReadNumber(stream, value)) {
        matrix = Array2D<float>();
        return;
    }
    values.push_back(value);

    // The first line gives the column count: find where it ends, then come back.
    constexpr std::streamoff kNoLineEnd = std::numeric_limits<std::streamoff>::max();
    std::streamoff lineEnd = kNoLineEnd;
    if (!stream.eof()) {
        const std::streampos start = stream.tellg();
        stream.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (!stream.eof()) lineEnd = stream.tellg();
        stream.clear();
        stream.seekg(start);
    }
    bool beyond = false;
    while (!beyond && ReadNumber(stream, value)) {
        values.push_back(value);
        // A value that ends the text ends beyond any line feed before it.
        const std::streamoff end = stream.eof() ? kNoLineEnd : std::streamoff(stream.tellg());
        beyond = lineEnd != kNoLineEnd && end >= lineEnd;
    }
    const size_t columns = beyond ? values.size() - 1 : values.size();
    while (ReadNumber(stream, value))
        values.push_back(value);

    const size_t rows = values.size() / columns;
    matrix = Array2D<float>();
    matrix.Resize2D(static_cast<uint32_t>(rows), static_cast<uint32_t>(columns));
    for (size_t r = 0; r < rows; ++r) {
        for (size_t c = 0; c < columns; ++c)
            matrix.At(static_cast<uint32_t>(r), static_cast<uint32_t>(c)) = values[r * columns + c];
    }
}

void WriteMatrix(std::ostream& stream, const Array2D<float>& matrix) {
    if (matrix.Columns() == 0) return;
    for (uint32_t r = 0; r < matrix.Rows(); ++r) {
        for (uint32_t c = 0; c < matrix.Columns(); ++c) {
            WriteReal(stream, matrix.At(r, c));
            stream << ' ';
        }
        stream << '\n';
    }
}

bool ParseParameterValue(const String& typeWord, const String& text, ParameterValue& value) {
    const uint32_t type = GetParameterTypeCode(typeWord.CStr());
    std::istringstream stream(text.IsEmpty() ? std::string() : std::string(text.CStr()));
    stream.imbue(std::locale::classic());
    switch (type) {
        case ParameterType::kBoolean: {
            int32_t number = 0;
            ReadNumber(stream, number);
            value = ParameterValue::Boolean(number != 0);
            return true;
        }
        case ParameterType::kInteger: {
            int32_t number = 0;
            ReadNumber(stream, number);
            value = ParameterValue::Integer(number);
            return true;
        }
        case ParameterType::kReal: {
            float number = 0;
            ReadNumber(stream, number);
            value = ParameterValue::Real(number);
            return true;
        }
        case ParameterType::kString:
            value = ParameterValue(text);
            return true;
        case ParameterType::kFile:
            value = ParameterValue::File(text);
            return true;
        case ParameterType::kMatrix: {
            Array2D<float> matrix;
            ReadMatrix(stream, matrix);
            value = ParameterValue::Matrix(matrix);
            return true;
        }
        case ParameterType::kTransform: {
            Transform transform;
            ReadTransform(stream, transform);
            value = ParameterValue::FromTransform(transform);
            return true;
        }
        case ParameterType::kRGB: {
            RGB color(0, 0, 0);
            if (ReadNumber(stream, color.r) && ReadNumber(stream, color.g))
                ReadNumber(stream, color.b);
            value = ParameterValue(color);
            return true;
        }
        default:
            return false;
    }
}

bool FormatParameterValue(const ParameterValue& value, String& typeWord, String& text) {
    text = String();
    std::ostringstream stream;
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
