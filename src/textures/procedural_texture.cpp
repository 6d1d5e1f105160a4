// procedural_texture.cpp: parameter reading and saturating conversions of the procedural textures.
// Far hits and large scales give huge coordinates; none of them may reach an undefined cast.
#include "textures/procedural_texture.h"

#include "module/parameter_table.h"

#include <algorithm>

namespace vsdk {

namespace {

constexpr float kTwoTo32 = 4294967296.0f;

}  // namespace

bool BlendColors::SetBlendColor(bool high, const ParameterValue& value) {
    if (!ReadColor(value, high ? m_high : m_low)) return false;
    UpdateAverage();
    return true;
}

bool ReadColor(const ParameterValue& value, RGB& color) {
    return value.GetType() == ParameterType::kRGB && ReadAnyColor(value, color);
}

uint32_t ReadOctaveCount(const ParameterValue& value) {
    const int32_t count = value.GetInteger();
    return static_cast<uint32_t>(std::clamp<int32_t>(count, 0, static_cast<int32_t>(kMaxOctaves)));
}

uint32_t SaturateToUnsigned(float a) {
    if (!(a > 0.0f)) return 0;
    return a < kTwoTo32 ? static_cast<uint32_t>(a) : UINT32_MAX;
}

}  // namespace vsdk
