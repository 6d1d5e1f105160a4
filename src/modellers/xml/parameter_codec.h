// parameter_codec.h: parameter values to and from the type word and value text of scene files.
// Numbers are written and read in the classic locale, reals with six significant digits.
#pragma once

#include <ostream>
#include <string_view>

#include "foundation/array2d.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "foundation/transform.h"

namespace vsdk {

/// Builds a value of the kind typeWord names ("Boolean", "Integer", "Real", "String",
/// "Matrix", "File", "Transform", "RGB"; exact case) from text and assigns it to value.
/// Numbers must make up the whole text, each finite: one integer for a Boolean (not 0 is
/// true) or an Integer, one real for a Real, three for an RGB, twelve for a Transform.
/// False, value untouched, for any other text and for any other type word.
bool ParseParameterValue(const String& typeWord, const String& text, ParameterValue& value);
/// Sets typeWord and text from value; false, typeWord untouched and text empty, for a kind
/// without a text form (empty values and lists).
bool FormatParameterValue(const ParameterValue& value, String& typeWord, String& text);

/// Writes a real in the stream's default notation (at most six significant digits).
void WriteReal(std::ostream& stream, float value);
/// The twelve numbers row by row (three rotation entries, then the translation's), each
/// followed by a blank. Reading makes the transform general (type 3); false, transform
/// untouched, unless the text is exactly twelve finite numbers.
bool ReadTransform(std::string_view text, Transform& transform);
void WriteTransform(std::ostream& stream, const Transform& transform);
/// One line per row, every value followed by a blank. Reading takes the column count from
/// the first line (a text without a line feed is one row) and drops an incomplete last row;
/// false, matrix untouched, for a word that is no finite number. A blank text is the empty
/// matrix.
bool ReadMatrix(std::string_view text, Array2D<float>& matrix);
void WriteMatrix(std::ostream& stream, const Array2D<float>& matrix);

}  // namespace vsdk
