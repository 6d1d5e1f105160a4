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

constexpr const char* kStrengthOmega = "Strength Omega";
constexpr const char* kStrengthOctaves = "Strength Octaves";
constexpr const char* kHeightOmega = "Height Omega";
constexpr const char* kHeightOctaves = "Height Octaves";
constexpr const char* kSymmetric = "Symmetric";
constexpr float kStrengthScale = 0.8f;
constexpr float kHeightScale = 8.0f;
constexpr float kStrengthFootprintFactor = -0.32f;
constexpr float kHeightFootprintFactor = -32.0f;

constexpr const char* kGroupNames[] = {"Windy Options", kCoordinatesGroupName};

}  // namespace

RGB WindyEvaluator::WindyBlend(const Point3D& p, float strengthOctaves, float heightOctaves) const {
    const float s = FractalNoise(p * kStrengthScale, m_strengthOmega, strengthOctaves, 1.0f, false);
    const float h = FractalNoise(p * kHeightScale, m_heightOmega, heightOctaves, 1.0f, false);
    const float v = m_symmetric ? std::sqrt(std::fabs(s * h)) : std::fabs((1.0f + h) * s);
    return m_low * (1.0f - v) + m_high * v;
}

void WindyEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    const float strength =
        OctaveLimit(hit, kStrengthFootprintFactor, static_cast<float>(m_strengthOctaves));
    const float height =
        OctaveLimit(hit, kHeightFootprintFactor, static_cast<float>(m_heightOctaves));
    out = WindyBlend(ToTextureSpace(GetSourcePoint(hit)), strength, height);
}

void WindyEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    out = WindyBlend(ToTextureSpace({x, y, z}), static_cast<float>(m_strengthOctaves),
                     static_cast<float>(m_heightOctaves));
}

float WindyEvaluator::GetFeatureScale() const {
    return kHeightScale;
}

const ParameterTable& WindyTexture::GetParameterTable() const {
    using T = WindyTexture;
    using enum ParameterRule;
    // The options group orders the octave counts before the omegas, unlike the name list.
    static constexpr auto kParameters = ProceduralParameters<2, 6>(
        BlendColorParameters<T>(),
        {{PartRow<T, kReal, &T::m_strengthOmega>(kStrengthOmega, ParameterType::kReal, {0, 4}),
          OctaveCountRow<T, &T::m_strengthOctaves>(kStrengthOctaves, {0, 2}),
          PartRow<T, kReal, &T::m_heightOmega>(kHeightOmega, ParameterType::kReal, {0, 5}),
          OctaveCountRow<T, &T::m_heightOctaves>(kHeightOctaves, {0, 3}),
          PartRow<T, kSwitch, &T::m_symmetric>(kSymmetric, ParameterType::kBoolean, {0, 6}),
          HighColorAlias<T>()}});
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
