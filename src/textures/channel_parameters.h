// channel_parameters.h: the parameter interface of the evaluator behind a texture channel.
// Dispatches on the evaluator's kind: constant colour, image map, or numbered layers.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/parameter_table.h"

namespace vsdk {

class ImageMap;
class ModuleGroup;
class TextureEvaluator;

/// The flag byte of a List value that refers to an image map; "Bitmap" takes no other List.
inline constexpr uint8_t kImageMapValueMark = 3;

/// A List value referring to map, marked as an image map.
ParameterValue ImageMapValue(const ImageMap& map);

/// The image map's parameters: "Filename", "Projection", the offsets, scales and rotation,
/// "Smooth", "Inverted", "Alpha Channel" and the unlisted "Bitmap"; groups "Bitmap Options"
/// and "Coordinates".
const ParameterTable& GetImageMapParameterTable();

/// Sets one parameter of the evaluator. Constant colours take "Color" (RGB); image maps their
/// table ("Filename" reaches the bitmap cache and "RetrieveBitmap " through context); layered
/// evaluators take "./Texture-<u>/" + a member's parameter, and weighted ones
/// "./Texture-<u>/Weight". False, with the evaluator unchanged, for anything else.
bool SetChannelParameter(TextureEvaluator& evaluator, const String& name,
                         const ParameterValue& value, ModuleGroup* context);
/// The reading counterpart; "Bitmap" is not readable. Reading "Filename" marks the cache
/// entry it names as in use.
bool GetChannelParameter(const TextureEvaluator& evaluator, const String& name,
                         ParameterValue& value, ModuleGroup* context);
/// The names of the evaluator's parameters; a layered evaluator lists "./Texture-<u>/" + each
/// member's names (so each can be passed back), then for weighted layers "./Texture-<u>/Weight".
Array<String> GetChannelParameterNames(const TextureEvaluator& evaluator);

}  // namespace vsdk
