// channel_parameters.cpp: parameters of constant colours, image maps and layered evaluators.
// Bitmaps are shared with the kernel's bitmap cache; nothing here logs.
#include "textures/channel_parameters.h"

#include "interaction/texture_evaluator.h"
#include "module/bitmap_info_list.h"
#include "module/module_group.h"
#include "module/parameter_table.h"
#include "textures/constant_texture.h"
#include "textures/image_map.h"
#include "textures/texture_member_list.h"
#include "textures/weighted_texture.h"

#include <charconv>

namespace vsdk {

namespace {

// Reads, writes and lists the parameters of a texture evaluator by switching on its kind and
// casting to the matching class. Constants know one colour and image maps use a fixed table, while
// layered evaluators peel "Texture-<u>" off the path and call the same entry points again for that
// layer, to any depth. File names are resolved through the bitmap cache of the kernel in the
// context, which must therefore be passed down through the recursion. A name that the evaluator
// does not know yields false.
constexpr const char* kColor = "Color";
constexpr const char* kFilename = "Filename";
constexpr const char* kProjection = "Projection";
constexpr const char* kOffsetX = "Offset X";
constexpr const char* kOffsetY = "Offset Y";
constexpr const char* kScaleX = "Scale X";
constexpr const char* kScaleY = "Scale Y";
constexpr const char* kRotation = "Rotation";
constexpr const char* kSmooth = "Smooth";
constexpr const char* kInverted = "Inverted";
constexpr const char* kAlphaChannel = "Alpha Channel";
constexpr const char* kBitmap = "Bitmap";

constexpr const char* kNoBitmap = "[No Bitmap]";
constexpr const char* kUnknownBitmap = "[Unknown]";
constexpr const char* kBitmapInfoList = "Bitmap Info List";
constexpr const char* kRetrieveBitmap = "RetrieveBitmap ";

constexpr const char* kLayerStep = "Texture-";
constexpr const char* kWeight = "Weight";

// Set and get both translate the stored projection code through this array, so its order is part
// of the code's meaning.
constexpr const char* kProjectionNames[] = {"UV", "Cubic", "Cylindrical", "Spherical"};
// Indexed by the two group constants below; keep them in step.
constexpr const char* kGroupNames[] = {"Bitmap Options", "Coordinates"};
constexpr uint8_t kOptionsGroup = 0;
constexpr uint8_t kCoordinatesGroup = 1;

// The last braces give the group and the position inside it; "Filename" has none and stands
// outside the groups. BitmapTexture hides position 3 of the options group by number, so "Alpha
// Channel" must stay there and stay last.
constexpr ParameterSpec kImageMapParameters[] = {
    {kFilename, ParameterType::kString},
    {kProjection, ParameterType::kString, nullptr, kProjectionNames, {kOptionsGroup, 0}},
    {kOffsetX, ParameterType::kReal, nullptr, {}, {kCoordinatesGroup, 0}},
    {kOffsetY, ParameterType::kReal, nullptr, {}, {kCoordinatesGroup, 1}},
    {kScaleX, ParameterType::kReal, nullptr, {}, {kCoordinatesGroup, 2}},
    {kScaleY, ParameterType::kReal, nullptr, {}, {kCoordinatesGroup, 3}},
    {kRotation, ParameterType::kReal, nullptr, {}, {kCoordinatesGroup, 4}},
    {kSmooth, ParameterType::kBoolean, nullptr, {}, {kOptionsGroup, 1}},
    {kInverted, ParameterType::kBoolean, nullptr, {}, {kOptionsGroup, 2}},
    {kAlphaChannel, ParameterType::kBoolean, nullptr, {}, {kOptionsGroup, 3}},
    // Set only, by another image map's value.
    {kBitmap, ParameterType::kList, nullptr, {}, {}, false},
};
constexpr ParameterTable kImageMapTable(kImageMapParameters, kGroupNames);

/// The bitmap cache the context's kernel answers for, or null.
Array<BitmapInfoEntry>* FindBitmapCache(ModuleGroup* context) {
    // Without a context there is no kernel to ask. Callers treat the resulting null as "no cache",
    // not as an empty one.
    if (context == nullptr) return nullptr;
    ParameterValue value;
    if (!context->GetParameterAtPath(kBitmapInfoList, value, nullptr)) return nullptr;
    if (value.GetType() != ParameterType::kList) return nullptr;
    // Points at the list the kernel handed out, so do not hold it across a command that may
    // replace or grow the cache.
    return static_cast<Array<BitmapInfoEntry>*>(value.GetList());
}

/// An entry whose file failed to load keeps three empty handles: it names no images.
bool HasImages(const BitmapInfoEntry& entry) {
    return !entry.info.color.IsEmpty() || !entry.info.alpha.IsEmpty() ||
           !entry.info.image.IsEmpty();
}

/// The entry requested under name that holds images: the first one, or with fromEnd the last.
const BitmapInfoEntry* FindLoadedEntry(const Array<BitmapInfoEntry>& cache, const String& name,
                                       bool fromEnd) {
    const int32_t count = cache.Size();
    for (int32_t k = 0; k < count; ++k) {
        // With 3 entries and fromEnd set, this visits 2, 1, 0.
        const BitmapInfoEntry& entry = cache[static_cast<uint32_t>(fromEnd ? count - 1 - k : k)];
        // Entries without images are passed over, so a file that failed to load earlier is
        // requested again and not taken as found.
        if (entry.name == name && HasImages(entry)) return &entry;
    }
    return nullptr;
}

// Looks in the cache first, asks the kernel to retrieve the file if it is absent, then looks
// again. The map is changed only once an entry with images is in hand, so a failure at any step
// keeps the previous bitmap.
bool SetFilename(ImageMap& map, const ParameterValue& value, ModuleGroup* context) {
    static const String kEmpty;
    const String& file = value.GetType() == ParameterType::kString ? value.GetString() : kEmpty;
    // Tested before the cache is needed, so a bitmap can be removed even without a context.
    if (file.Equals(kNoBitmap)) {
        map.SetImages({}, {}, {});
        return true;
    }
    const Array<BitmapInfoEntry>* cache = FindBitmapCache(context);
    if (cache == nullptr) return false;
    const BitmapInfoEntry* entry = FindLoadedEntry(*cache, file, false);
    if (entry == nullptr) {
        // The context cannot be null here, because a cache was found through it.
        if (!context->ExecuteCommandAtPath(kRetrieveBitmap + file, nullptr)) return false;
        // The retrieval may have made a scene or grown its cache: ask for it again.
        cache = FindBitmapCache(context);
        if (cache == nullptr) return false;
        // Searched from the end this time, so that the most recently added entry of that name is
        // preferred.
        entry = FindLoadedEntry(*cache, file, true);
        if (entry == nullptr) return false;
    }
    map.SetImages(entry->info.color, entry->info.alpha, entry->info.image);
    return true;
}

// Works backwards from the images to a file name, since the map is compared with the cache by its
// image handles. Without images it answers "[No Bitmap]"; with images that match no entry, or
// without a cache, "[Unknown]".
ParameterValue GetFilename(const ImageMap& map, ModuleGroup* context) {
    if (!map.HasImages()) return ParameterValue(kNoBitmap);
    Array<BitmapInfoEntry>* cache = FindBitmapCache(context);
    if (cache != nullptr) {
        for (BitmapInfoEntry& entry : *cache) {
            // One shared image is enough for a match. Empty handles are left out of the
            // comparison, because an image kind missing on both sides would otherwise match an
            // unrelated entry.
            const bool same =
                (!map.GetColorImage().IsEmpty() && entry.info.color == map.GetColorImage()) ||
                (!map.GetAlphaImage().IsEmpty() && entry.info.alpha == map.GetAlphaImage()) ||
                (!map.GetFloatImage().IsEmpty() && entry.info.image == map.GetFloatImage());
            if (same) {
                // Asking for the name therefore also writes to the cache entry, so this read is
                // not free of side effects.
                entry.info.flags = 1;
                return ParameterValue(entry.file);
            }
        }
    }
    return ParameterValue(kUnknownBitmap);
}

/// The float a name addresses in the map, or null.
float* FindReal(ImageMap& map, const String& name) {
    TextureMapping& mapping = map.GetMapping();
    if (name.Equals(kOffsetX)) return &mapping.offset[0];
    if (name.Equals(kOffsetY)) return &mapping.offset[1];
    if (name.Equals(kScaleX)) return &mapping.scale[0];
    if (name.Equals(kScaleY)) return &mapping.scale[1];
    if (name.Equals(kRotation)) return &mapping.rotation;
    return nullptr;
}

bool SetImageMapParameter(ImageMap& map, const String& name, const ParameterValue& value,
                          ModuleGroup* context) {
    // A recognised number name ends here even when its value cannot be read; the result of the
    // read is the answer.
    if (float* real = FindReal(map, name)) return ReadAnyReal(value, *real);
    bool on = false;
    if (name.Equals(kSmooth)) {
        if (!ReadAnySwitch(value, on)) return false;
        map.SetSmooth(on);
    } else if (name.Equals(kInverted)) {
        if (!ReadAnySwitch(value, on)) return false;
        map.SetInverted(on);
    } else if (name.Equals(kAlphaChannel)) {
        if (!ReadAnySwitch(value, on)) return false;
        map.SetUseAlpha(on);
    } else if (name.Equals(kFilename)) {
        return SetFilename(map, value, context);
    } else if (name.Equals(kProjection)) {
        // Read into a local first, so an unknown projection name leaves the current one in place.
        int32_t code = 0;
        if (!ReadChoice(value, kProjectionNames, code, false)) return false;
        map.GetMapping().projection = code;
    } else if (name.Equals(kBitmap)) {
        // Only a value made by ImageMapValue is known to point at an image map.
        if (value.GetType() != ParameterType::kList || value.GetFlag() != kImageMapValueMark ||
            value.GetList() == nullptr) {
            return false;
        }
        // Assigns the whole map, where "Filename" replaces only the images. The map behind the
        // value must still exist at this point.
        map = *static_cast<const ImageMap*>(value.GetList());
    } else {
        return false;
    }
    return true;
}

bool GetImageMapParameter(const ImageMap& map, const String& name, ParameterValue& value,
                          ModuleGroup* context) {
    // The cast away from const only lets get share the lookup with set; the number is read through
    // a const pointer.
    if (const float* real = FindReal(const_cast<ImageMap&>(map), name)) {
        value = ParameterValue::Real(*real);
    } else if (name.Equals(kSmooth)) {
        value = ParameterValue::Boolean(map.IsSmooth());
    } else if (name.Equals(kInverted)) {
        value = ParameterValue::Boolean(map.IsInverted());
    } else if (name.Equals(kAlphaChannel)) {
        value = ParameterValue::Boolean(map.UsesAlpha());
    } else if (name.Equals(kFilename)) {
        value = GetFilename(map, context);
    } else if (name.Equals(kProjection)) {
        const char* projection = ChoiceName(map.GetMapping().projection, kProjectionNames);
        // A stored code outside the name list makes the read fail and leaves value as it was.
        if (projection == nullptr) return false;
        value = ParameterValue(projection);
    } else {
        // "Bitmap" ends up here too, as it can be set but not read.
        return false;
    }
    return true;
}

// Guards the casts to LayeredEvaluator in the three entry points. A kind added here must derive
// from that class, or those casts are invalid.
bool IsLayered(const TextureEvaluator& evaluator) {
    const int kind = evaluator.GetKind();
    return kind == EvaluatorKind::kWeighted || kind == EvaluatorKind::kCombined ||
           kind == EvaluatorKind::kSynthesis;
}

/// The layer that the first step of a "./Texture-<u>/rest" path names, with the rest; false
/// for another form or a layer that does not exist.
bool FindLayer(const LayeredEvaluator& layered, const String& path, uint32_t& layer, String& rest) {
    // For "./Texture-2/Weight" the step is "Texture-2", the layer 2 and the rest "Weight".
    const String step = GetPathHead(path);
    if (!step.StartsWith(kLayerStep)) return false;
    const char* digits = step.CStr() + String(kLayerStep).Length();
    const char* end = step.CStr() + step.Length();
    const auto [stop, error] = std::from_chars(digits, end, layer);
    // The number must fill the step to its end: "Texture-", "Texture-2a" and "Texture--1" are
    // refused, as is a number too large for 32 bits. The layer output may already be written when
    // this fails, so callers must use it only after success.
    if (error != std::errc() || stop != end || layer >= layered.GetLayerCount()) return false;
    rest = path.GetPathRemainder();
    return true;
}

bool SetLayerParameter(LayeredEvaluator& layered, const String& name, const ParameterValue& value,
                       ModuleGroup* context) {
    uint32_t layer = 0;
    String rest;
    if (!FindLayer(layered, name, layer, rest)) return false;
    // Only the weighted kind owns weights. For other layered kinds, "Weight" falls through and is
    // offered to the layer itself.
    if (layered.GetKind() == EvaluatorKind::kWeighted && rest.Equals(kWeight)) {
        // A layer without a weight (after a hand-over) has none to set.
        float weight = 0.0f;
        return ReadAnyReal(value, weight) &&
               static_cast<WeightedEvaluator&>(layered).SetWeight(layer, weight);
    }
    Handle<TextureEvaluator>& cell = layered.GetLayerCell(layer);
    // An empty layer cell plants nothing: a new base evaluator would take no parameter.
    if (cell.IsEmpty()) return false;
    // Recursion with the first step removed: "./Texture-0/Texture-1/Color" reaches layer 1 of
    // layer 0 before the colour is set.
    return SetChannelParameter(*cell, rest, value, context);
}

bool GetLayerParameter(const LayeredEvaluator& layered, const String& name, ParameterValue& value,
                       ModuleGroup* context) {
    uint32_t layer = 0;
    String rest;
    if (!FindLayer(layered, name, layer, rest)) return false;
    if (layered.GetKind() == EvaluatorKind::kWeighted && rest.Equals(kWeight)) {
        value =
            ParameterValue::Real(static_cast<const WeightedEvaluator&>(layered).GetWeight(layer));
        return true;
    }
    // The same recursion as for setting, so a path that names a nested parameter has the same form
    // in both directions.
    return GetChannelParameter(layered.GetLayer(layer), rest, value, context);
}

Array<String> GetLayerParameterNames(const LayeredEvaluator& layered) {
    Array<String> names;
    const bool weighted = layered.GetKind() == EvaluatorKind::kWeighted;
    for (uint32_t i = 0; i < layered.GetLayerCount(); ++i) {
        // An empty layer cell lists nothing, not even its weight.
        if (layered.IsLayerEmpty(i)) continue;
        const String prefix = String("./") + kLayerStep + FormatUnsigned(i) + "/";
        for (const String& name : GetChannelParameterNames(layered.GetLayer(i))) {
            // Names from a nested layered evaluator already begin with "./". Dropping those two
            // characters gives "./Texture-0/Texture-1/Color" and not a second "./" in the middle.
            names.Append(prefix + (name.StartsWith("./") ? String(name.CStr() + 2) : name));
        }
        if (weighted) names.Append(prefix + kWeight);
    }
    return names;
}

}  // namespace

// Wraps a pointer, not a copy, so the map must outlive the value. The mark is what lets a later
// set of "Bitmap" accept it; a plain list value is rejected.
ParameterValue ImageMapValue(const ImageMap& map) {
    ParameterValue value = ParameterValue::List(const_cast<ImageMap*>(&map));
    value.SetFlag(kImageMapValueMark);
    return value;
}

const ParameterTable& GetImageMapParameterTable() {
    return kImageMapTable;
}

// The casts are unchecked and rely on GetKind naming the evaluator's real class. A kind that is
// neither constant, image map nor layered takes no parameter.
bool SetChannelParameter(TextureEvaluator& evaluator, const String& name,
                         const ParameterValue& value, ModuleGroup* context) {
    switch (evaluator.GetKind()) {
        case EvaluatorKind::kConstant:
            return name.Equals(kColor) &&
                   static_cast<ConstantEvaluator&>(evaluator).SetColor(value);
        case EvaluatorKind::kImageMap:
            return SetImageMapParameter(static_cast<ImageMap&>(evaluator), name, value, context);
        default:
            return IsLayered(evaluator) &&
                   SetLayerParameter(static_cast<LayeredEvaluator&>(evaluator), name, value,
                                     context);
    }
}

bool GetChannelParameter(const TextureEvaluator& evaluator, const String& name,
                         ParameterValue& value, ModuleGroup* context) {
    switch (evaluator.GetKind()) {
        case EvaluatorKind::kConstant:
            if (!name.Equals(kColor)) return false;
            // Assigned only after the name matched, so a wrong name leaves the caller's value
            // alone.
            value = ParameterValue(static_cast<const ConstantEvaluator&>(evaluator).GetColor());
            return true;
        case EvaluatorKind::kImageMap:
            return GetImageMapParameter(static_cast<const ImageMap&>(evaluator), name, value,
                                        context);
        default:
            return IsLayered(evaluator) &&
                   GetLayerParameter(static_cast<const LayeredEvaluator&>(evaluator), name, value,
                                     context);
    }
}

// Follows the same split by kind as get and set. A kind without parameters gives an empty list,
// which is also what a layered evaluator gives when all its layers are empty.
Array<String> GetChannelParameterNames(const TextureEvaluator& evaluator) {
    switch (evaluator.GetKind()) {
        case EvaluatorKind::kConstant: {
            Array<String> names;
            names.Append(kColor);
            return names;
        }
        case EvaluatorKind::kImageMap:
            return kImageMapTable.GetNames();
        default:
            return IsLayered(evaluator)
                       ? GetLayerParameterNames(static_cast<const LayeredEvaluator&>(evaluator))
                       : Array<String>();
    }
}

}  // namespace vsdk
