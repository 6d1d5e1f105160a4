// perlin_noise_texture.cpp: the Perlin noise pattern and its module.
// Evaluation at a hit limits the octaves by the hit's footprint (k = −32).
#include "textures/perlin_noise_texture.h"

#include "foundation/hit_record.h"
#include "textures/noise.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kOctaves = "Octaves";
constexpr const char* kOmega = "Omega";
constexpr const char* kTurbulence = "Turbulence";
constexpr float kFrequency = 8.0f;
constexpr float kFootprintFactor = -32.0f;

constexpr const char* kGroupNames[] = {"Perlin Noise Options", kCoordinatesGroupName};

constexpr auto kParameters = ProceduralParameters<2, 4>(
    kBlendColorParameters, {{
                               {kOctaves, ParameterType::kInteger, nullptr, {}, {0, 2}},
                               {kOmega, ParameterType::kReal, nullptr, {}, {0, 3}},
                               {kTurbulence, ParameterType::kBoolean, nullptr, {}, {0, 4}},
                               {kHighColorAlias, ParameterType::kRGB, nullptr, {}, {}, false},
                           }});
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

void PerlinNoiseEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    const float octaves = OctaveLimit(hit, kFootprintFactor, static_cast<float>(m_octaves));
    Blend(ToTextureSpace(GetSourcePoint(hit)), octaves, out);
}

void PerlinNoiseEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    Blend(ToTextureSpace({x, y, z}), static_cast<float>(m_octaves), out);
}

void PerlinNoiseEvaluator::Blend(const Point3D& p, float octaves, RGB& out) const {
    float n = FractalNoise(p, m_omega, octaves, kFrequency, m_turbulence);
    if (!m_turbulence) n = (n + 1.0f) * 0.5f;
    out = m_low * (1.0f - n) + m_high * n;
}

float PerlinNoiseEvaluator::GetFeatureScale() const {
    return kFrequency;
}

bool PerlinNoiseTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (GetBlendColor(name, value)) return true;
    if (name.Equals(kOctaves)) {
        value = ParameterValue::Integer(static_cast<int32_t>(m_octaves));
    } else if (name.Equals(kOmega)) {
        value = ParameterValue::Real(m_omega);
    } else if (name.Equals(kTurbulence)) {
        value = ParameterValue::Boolean(m_turbulence);
    } else {
        return GetPlacementParameter(*this, name, value);
    }
    return true;
}

bool PerlinNoiseTexture::SetParameter(const String& name, const ParameterValue& value,
                                      ModuleGroup*) {
    bool handled = false;
    const bool set = SetBlendColor(name, value, true, handled);
    if (handled) return set;
    if (name.Equals(kOctaves)) {
        m_octaves = ReadOctaveCount(value);
    } else if (name.Equals(kOmega)) {
        m_omega = value.GetReal();
    } else if (name.Equals(kTurbulence)) {
        m_turbulence = value.GetBoolean();
    } else {
        return SetPlacementParameter(*this, name, value);
    }
    return true;
}

const ParameterTable& PerlinNoiseTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
