// procedural_texture.h: what the noise, marble, wood, windy and Voronoi textures share:
// reading their colour and octave parameters and saturating float-to-integer steps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "foundation/parameter_value.h"
#include "foundation/rgb.h"
#include "kernel/parameter_table.h"
#include "textures/placement_parameters.h"

namespace vsdk {

/// Octave counts are stored within 0..kMaxOctaves: a negative count read as unsigned
/// would ask for billions of octaves.
inline constexpr uint32_t kMaxOctaves = 64;

/// The name that the Perlin Noise, Marble and Windy textures take for "High Color".
inline constexpr const char* kHighColorAlias = "Color";

/// The table order of the procedural textures: the colours, the placement parameters in
/// group 1 ("Coordinates"), then the texture's own parameters.
template <size_t C, size_t N>
constexpr std::array<ParameterSpec, C + kPlacementParameterCount + N> ProceduralParameters(
    const std::array<ParameterSpec, C>& colors, const std::array<ParameterSpec, N>& own) {
    std::array<ParameterSpec, C + kPlacementParameterCount + N> all{};
    const auto placement = PlacementParameters(1);
    size_t i = 0;
    for (const ParameterSpec& entry : colors)
        all[i++] = entry;
    for (const ParameterSpec& entry : placement)
        all[i++] = entry;
    for (const ParameterSpec& entry : own)
        all[i++] = entry;
    return all;
}

/// Copies an RGB value into color; false (color unchanged) for any other type.
bool ReadColor(const ParameterValue& value, RGB& color);
/// The value as an octave count (an Integer, a Real truncated, a Boolean 0 or 1), clamped
/// to 0..kMaxOctaves.
uint32_t ReadOctaveCount(const ParameterValue& value);
/// a truncated to an unsigned 32-bit integer: negative and NaN give 0, 2^32 and above the
/// largest value.
uint32_t SaturateToUnsigned(float a);

}  // namespace vsdk
