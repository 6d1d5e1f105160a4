// windy_texture.cpp: the windy pattern and its module.
// The two octave counts are limited apart by the footprint (k = −0.32 and −32).
#include "textures/windy_texture.h"

#include <cmath>

#include "foundation/hit_record.h"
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

// The options group orders the octave counts before the omegas, unlike the name list.
constexpr auto kParameters = ProceduralParameters<2, 6>(
    kBlendColorParameters, {{
                               {kStrengthOmega, ParameterType::kReal, nullptr, {}, {0, 4}},
                               {kStrengthOctaves, ParameterType::kInteger, nullptr, {}, {0, 2}},
                               {kHeightOmega, ParameterType::kReal, nullptr, {}, {0, 5}},
                               {kHeightOctaves, ParameterType::kInteger, nullptr, {}, {0, 3}},
                               {kSymmetric, ParameterType::kBoolean, nullptr, {}, {0, 6}},
                               {kHighColorAlias, ParameterType::kRGB, nullptr, {}, {}, false},
                           }});
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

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

bool WindyTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (GetBlendColor(name, value)) return true;
    if (name.Equals(kStrengthOmega)) {
        value = ParameterValue::Real(m_strengthOmega);
    } else if (name.Equals(kStrengthOctaves)) {
        value = ParameterValue::Integer(static_cast<int32_t>(m_strengthOctaves));
    } else if (name.Equals(kHeightOmega)) {
        value = ParameterValue::Real(m_heightOmega);
    } else if (name.Equals(kHeightOctaves)) {
        value = ParameterValue::Integer(static_cast<int32_t>(m_heightOctaves));
    } else if (name.Equals(kSymmetric)) {
        value = ParameterValue::Boolean(m_symmetric);
    } else {
        return GetPlacementParameter(*this, name, value);
    }
    return true;
}

bool WindyTexture::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    bool handled = false;
    const bool set = SetBlendColor(name, value, true, handled);
    if (handled) return set;
    if (name.Equals(kStrengthOmega)) {
        m_strengthOmega = value.GetReal();
    } else if (name.Equals(kStrengthOctaves)) {
        m_strengthOctaves = ReadOctaveCount(value);
    } else if (name.Equals(kHeightOmega)) {
        m_heightOmega = value.GetReal();
    } else if (name.Equals(kHeightOctaves)) {
        m_heightOctaves = ReadOctaveCount(value);
    } else if (name.Equals(kSymmetric)) {
        m_symmetric = value.GetBoolean();
    } else {
        return SetPlacementParameter(*this, name, value);
    }
    return true;
}

const ParameterTable& WindyTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
