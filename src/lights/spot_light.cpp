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

constexpr ParameterSpec kFallOff{"Fall Off", ParameterType::kReal, nullptr, {}, {0, 2, 1}};
constexpr ParameterSpec kHotSpot{"Hot Spot", ParameterType::kReal, nullptr, {}, {0, 3, 1}};

}  // namespace

SpotLight::SpotLight()
    : RadianceLight(EmitterAttenuation::None(), kSpotFlags),
      m_cosHot(std::cos(kHotSpotHalfAngle)),
      m_cosFall(std::cos(kFallOffHalfAngle)) {}

template <float SpotLight::*Cosine>
float SpotLight::GetApexAngle() const {
    return std::acos(this->*Cosine) * kDegreesPerHalfAngleRadian;
}

template <float SpotLight::*Cosine>
void SpotLight::SetApexAngle(float degrees) {
    this->*Cosine = std::cos(degrees * kHalfAngleRadiansPerDegree);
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
    using T = SpotLight;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames, {0, 1, 1}},
        Bound(
            kFallOff,
            BindAccessors<kReal, &T::GetApexAngle<&T::m_cosFall>, &T::SetApexAngle<&T::m_cosFall>>),
        Bound(kHotSpot,
              BindAccessors<kReal, &T::GetApexAngle<&T::m_cosHot>, &T::SetApexAngle<&T::m_cosHot>>),
        {"Color", ParameterType::kRGB, nullptr, {}, {0, 0, 1}, false},
        kRadianceParameter,
    };
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
