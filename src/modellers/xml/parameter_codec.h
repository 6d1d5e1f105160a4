// parameter_codec.h: parameter values to and from the type word and value text of scene files.
// Numbers are written and read in the classic locale, reals with six significant digits.
#pragma once

#include <istream>
#include <ostream>

#include "foundation/array2d.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "foundation/transform.h"

namespace vsdk {

/// Builds a value of the kind typeWord names ("Boolean", "Integer", "Real", "String",
/// "Matrix", "File", "Transform", "RGB"; exact case) from text and assigns it to value.
/// Numbers the text does not supply keep their start: 0, false, black, the identity's
/// entries. False, value untouched, for any other type word.
bool ParseParameterValue(const String& typeWord, const String& text, ParameterValue& value);
/// Sets typeWord and text from value; false, typeWord untouched and text empty, for a kind
/// without a text form (empty values and lists).
bool FormatParameterValue(const ParameterValue& value, String& typeWord, String& text);

/// Writes a real in the stream's default notation (at most six significant digits).
void WriteReal(std::ostream& stream, float value);
/// The twelve numbers row by row (three rotation entries, then the translation's), each
/// followed by a blank. Reading makes the transform general (type 3) first.
void ReadTransform(std::istream& stream, Transform& transform);
void WriteTransform(std::ostream& stream, const Transform& transform);
/// One line per row, every value followed by a blank. Reading takes the column count from
/// the first line (a text without a line feed is one row) and drops an incomplete last row.
void ReadMatrix(std::istream& stream, Array2D<float>& matrix);
void WriteMatrix(std::ostream& stream, const Array2D<float>& matrix);

}  // namespace vsdk
