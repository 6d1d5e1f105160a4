// omni_light.cpp: the "Omni Light" module and its point emitter.
// The emitted radiance is the texture colour toward v, scaled by multiplier and attenuation.
#include "lights/omni_light.h"

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr uint32_t kOmniFlags =
    EmitterFlags::kFrontSide | EmitterFlags::kBackSide | EmitterFlags::kEmitter;

constexpr const char* kGroupNames[] = {"Radiance"};
constexpr ParameterSpec kParameters[] = {
    {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames, {0, 1, 1}},
    {"Color", ParameterType::kRGB, nullptr, {}, {0, 0, 1}, false},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

OmniLight::OmniLight() : ColorItemLight(EmitterAttenuation::None(), kOmniFlags) {}

bool OmniLight::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    out = EvaluateRadiance(v, hit) * (m_multiplier * Attenuation(Length(v)));
    return true;
}

bool OmniLight::Illuminates(HitRecord&, const Point3D&) const {
    return true;
}

bool OmniLight::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                               RGB& out) const {
    RandomGenerator fallback;
    direction = SampleUniformSphere(GeneratorOf(sample, fallback));
    sample.pdf = kInverseFourPi;
    out = EvaluateRadiance(direction, hit) * (kFourPi * m_multiplier);
    return true;
}

float OmniLight::GetEmissionPDF(HitRecord&, const EmissionSample&, const Point3D&) const {
    return kInverseFourPi;
}

int OmniLight::GetEmitterKind() const {
    return EmitterKind::kOmni;
}

const ParameterTable& OmniLight::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
