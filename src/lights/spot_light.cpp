// spot_light.cpp: the "Spot Light" module and its cone emitter.
// Samples are uniform over the fall-off cone's solid angle; the fall-off enters the weight.
#include "lights/spot_light.h"

#include <cmath>

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr uint32_t kSpotFlags = EmitterFlags::kFrontSide | EmitterFlags::kEmitter;
// Apex angles in degrees to and from cosines of half angles.
constexpr float kHalfAngleRadiansPerDegree = 0.0087266462f;  // π/360
constexpr float kDegreesPerHalfAngleRadian = 114.59156f;     // 360/π
// Half of 40° and of 45°.
constexpr float kHotSpotHalfAngle = 0.34906584f;
constexpr float kFallOffHalfAngle = 0.3926991f;
// The two-sided sampler's extra draw picks the back cone below this.
constexpr float kBackSideChoice = 0.5f;

constexpr const char* kGroupNames[] = {"Radiance"};
constexpr ParameterSpec kParameters[] = {
    {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames, {0, 1, 1}},
    {"Fall Off", ParameterType::kReal, nullptr, {}, {0, 2, 1}},
    {"Hot Spot", ParameterType::kReal, nullptr, {}, {0, 3, 1}},
    {"Color", ParameterType::kRGB, nullptr, {}, {0, 0, 1}, false},
    {"Radiance", ParameterType::kList, nullptr, {}, {}, false},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

enum ParameterIndex : int32_t { kAttenuation, kFallOff, kHotSpot, kColor, kRadiance };

}  // namespace

SpotLight::SpotLight()
    : RadianceLight(EmitterAttenuation::None(), kSpotFlags),
      m_cosHot(std::cos(kHotSpotHalfAngle)),
      m_cosFall(std::cos(kFallOffHalfAngle)) {}

bool SpotLight::GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) {
    if (RadianceEmittance::GetParameter(name, value, context)) return true;
    switch (kParameterTable.IndexOf(name)) {
        case kFallOff:
            value = ParameterValue::Real(std::acos(m_cosFall) * kDegreesPerHalfAngleRadian);
            return true;
        case kHotSpot:
            value = ParameterValue::Real(std::acos(m_cosHot) * kDegreesPerHalfAngleRadian);
            return true;
        default:
            return false;
    }
}

bool SpotLight::SetParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) {
    if (RadianceEmittance::SetParameter(name, value, context)) return true;
    switch (kParameterTable.IndexOf(name)) {
        case kFallOff:
            m_cosFall = std::cos(value.GetReal() * kHalfAngleRadiansPerDegree);
            return true;
        case kHotSpot:
            m_cosHot = std::cos(value.GetReal() * kHalfAngleRadiansPerDegree);
            return true;
        case kRadiance:
            return BindRadiance(value);
        default:
            return false;
    }
}

float SpotLight::FallOff(float t) const {
    // A hot spot not narrower than the fall-off leaves the whole cone at full strength.
    if (t > m_cosHot || m_cosHot <= m_cosFall) return 1.0f;
    return std::sin((t - m_cosFall) * kHalfPi / (m_cosHot - m_cosFall));
}

bool SpotLight::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    const float distance = Length(v);
    float t = v.z / distance;
    if (!(t > m_cosFall && (m_flags & EmitterFlags::kFrontSide) != 0)) {
        t = -t;
        if (!(t > m_cosFall && (m_flags & EmitterFlags::kBackSide) != 0)) return false;
    }
    out = EvaluateRadiance(v, hit) * (Attenuation(distance) * FallOff(t) * m_multiplier);
    return true;
}

bool SpotLight::Illuminates(HitRecord&, const Point3D& v) const {
    const float edge = Length(v) * m_cosFall;
    return (v.z > edge && (m_flags & EmitterFlags::kFrontSide) != 0) ||
           (v.z < -edge && (m_flags & EmitterFlags::kBackSide) != 0);
}

bool SpotLight::GetIntensity(HitRecord& hit, RGB& out) const {
    out = EvaluateRadiance({0, 0, 1}, hit) * m_multiplier;
    return true;
}

bool SpotLight::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                               RGB& out) const {
    const bool front = (m_flags & EmitterFlags::kFrontSide) != 0;
    const bool back = (m_flags & EmitterFlags::kBackSide) != 0;
    if (!front && !back) return false;
    const float a = 1.0f - m_cosFall;
    float solidAngle = kTwoPi * a;
    RandomGenerator fallback;
    RandomGenerator& generator = GeneratorOf(sample, fallback);
    direction = SampleSphericalCapStratified(generator, a);
    const float z = direction.z;
    if (front && back) {
        solidAngle *= 2.0f;
        if (generator.NextFloat() < kBackSideChoice) direction.z = -z;
    } else if (back) {
        direction.z = -z;
    }
    // The cone's rim itself sends nothing.
    if (z <= m_cosFall) return false;
    sample.pdf = 1.0f / solidAngle;
    float weight = solidAngle * m_multiplier;
    if (z < m_cosHot) weight *= FallOff(z);
    out = EvaluateRadiance(direction, hit) * weight;
    return true;
}

float SpotLight::GetEmissionPDF(HitRecord& hit, const EmissionSample&, const Point3D& v) const {
    if (!Illuminates(hit, v)) return 0.0f;
    const bool both =
        (m_flags & EmitterFlags::kFrontSide) != 0 && (m_flags & EmitterFlags::kBackSide) != 0;
    return 1.0f / ((both ? kFourPi : kTwoPi) * (1.0f - m_cosFall));
}

int SpotLight::GetEmitterKind() const {
    return EmitterKind::kSpot;
}

float SpotLight::GetConeCosine() const {
    return (m_cosHot + m_cosFall) * 0.5f;
}

float SpotLight::GetConeCosineConst() const {
    return GetConeCosine();
}

const ParameterTable& SpotLight::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
