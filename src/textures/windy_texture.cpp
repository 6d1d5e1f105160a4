// windy_texture.cpp: the windy pattern and its module.
// The two octave counts are limited apart by the footprint (k = −0.32 and −32).
#include "textures/windy_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "module/module_type.h"
#include "textures/noise.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Each footprint factor is minus half the square of its scale: -0.5 · 0.8² = -0.32 and -0.5 · 8² =
// -32. Whoever changes a scale has to change its factor too, or the relation is lost.
constexpr float kStrengthScale = 0.8f;
constexpr float kHeightScale = 8.0f;
constexpr float kStrengthFootprintFactor = -0.32f;
constexpr float kHeightFootprintFactor = -32.0f;

constexpr const char* kGroupNames[] = {"Windy Options", kCoordinatesGroupName};

}  // namespace

// Without a hit there is no footprint, so both noises run with their full octave counts. The
// counts become floats first because the limits are floats too.
RGB WindyEvaluator::PatternColor(const Point3D& q, HitRecord* hit) const {
    float strength = static_cast<float>(m_strengthOctaves);
    float height = static_cast<float>(m_heightOctaves);
    if (hit != nullptr) {
        strength = OctaveLimit(*hit, kStrengthFootprintFactor, strength);
        height = OctaveLimit(*hit, kHeightFootprintFactor, height);
    }
    const float s = FractalNoise(q * kStrengthScale, m_strengthOmega, strength, 1.0f, false);
    const float h = FractalNoise(q * kHeightScale, m_heightOmega, height, 1.0f, false);
    // With s = 0.5 and h = -0.5 the plain form gives |0.5 · 0.5| = 0.25 and the symmetric one
    // √0.25 = 0.5. The absolute value comes before the root, as a negative product would give NaN.
    const float v = m_symmetric ? std::sqrt(std::fabs(s * h)) : std::fabs((1.0f + h) * s);
    return m_low * (1.0f - v) + m_high * v;
}

// The larger of the two scales, that of the finer noise.
float WindyEvaluator::GetFeatureScale() const {
    return kHeightScale;
}

template <>
const ParameterTable& WindyTexture::GetParameterTable() const {
    using T = WindyTexture;
    using enum ParameterRule;
    // The options group orders the octave counts before the omegas, unlike the name list.
    static constexpr auto kParameters = ProceduralParameters<T, 2, 6>(
        BlendColorParameters<T>(),
        {{PartRow<T, kReal, &T::m_strengthOmega>("Strength Omega", ParameterType::kReal, {0, 4}),
          OctaveCountRow<T, &T::m_strengthOctaves>("Strength Octaves", {0, 2}),
          PartRow<T, kReal, &T::m_heightOmega>("Height Omega", ParameterType::kReal, {0, 5}),
          OctaveCountRow<T, &T::m_heightOctaves>("Height Octaves", {0, 3}),
          PartRow<T, kSwitch, &T::m_symmetric>("Symmetric", ParameterType::kBoolean, {0, 6}),
          HighColorAlias<T>()}});
    // Static, so that the returned reference outlives the call.
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
