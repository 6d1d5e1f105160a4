// diffuse_light.cpp: the "Diffuse Light" module and its Lambertian area emitter.
// The unit factor is applied once per environment build, so evaluation multiplies by one number.
#include "lights/diffuse_light.h"

#include <cmath>
#include <iterator>

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

// Models a Lambertian area light whose power, efficiency and unit are folded into one multiplier
// on the texture's radiance. SetEmitterArea computes that multiplier, so it has to run after a
// change to those three values and before the light is evaluated or sampled. The evaluators and
// GetEmissionPDF first ask PassesSideTest whether light leaves toward the given local vector.
// SampleEmission and GetEmissionPDF work out the same densities separately, so a change to one
// needs the same change in the other.
constexpr uint32_t kDiffuseFlags = EmitterFlags::kFrontSide | EmitterFlags::kEmitter;
constexpr float kWattsPerLumen = 0.0014641288f;         // 1/683
constexpr float kWattsPerLumenOverPi = 0.00046604668f;  // 1/(683·π)
// The two-sided sampler's extra draw picks the back side below this.
constexpr float kBackSideChoice = 0.5f;
// Item 0 of the group shows the texture child.
constexpr uint32_t kTextureItemFlag = 5;

// The position in this table is the unit code: SetUnitValue stores the index found here and
// GetUnitValue turns the code back into a name, so the order must match PowerUnit.
constexpr const char* kUnitNames[] = {"Watts",  "Watts/m2",  "Watts/sr/m2",
                                      "Lumens", "Lumens/m2", "Candelas/m2"};
// Longer spellings accepted when writing, by unit code ("" where there is none).
constexpr const char* kUnitAliases[] = {"", "Watts per Square Meter",  "Watts/sr per Square Meter",
                                        "", "Lumens per Square Meter", "Candelas per Square Meter"};
// Both tables yield the same codes, so an alias must sit at its unit's index: "Lumens per Square
// Meter" is at 4, like "Lumens/m2".
static_assert(std::size(kUnitNames) == std::size(kUnitAliases));

constexpr const char* kGroupNames[] = {"Self Luminance"};
// The emitter flags, then the power and its unit.
constexpr ParameterSpec kEmitterSpec{"Emitter", ParameterType::kBoolean, nullptr, {}, {0, 4, 1}};
constexpr ParameterSpec kFrontSideSpec{
    "Front Side", ParameterType::kBoolean, nullptr, {}, {0, 5, 1}};
constexpr ParameterSpec kBackSideSpec{"Back Side", ParameterType::kBoolean, nullptr, {}, {0, 6, 1}};
constexpr ParameterSpec kPowerSpec{"Power", ParameterType::kReal, nullptr, {}, {0, 1, 1}};
constexpr ParameterSpec kEfficiencySpec{"Efficiency", ParameterType::kReal, nullptr, {}, {0, 2, 1}};
constexpr ParameterSpec kUnitSpec{"Unit", ParameterType::kString, nullptr, kUnitNames, {0, 3, 1}};

}  // namespace

DiffuseLight::DiffuseLight() : RadianceLight(EmitterAttenuation::InverseSquare(), kDiffuseFlags) {}

// Tests the parameters directly because m_multiplier is computed in SetEmitterArea; a Power of 0
// thus counts before the next area arrives.
bool DiffuseLight::IsVoid() const {
    return m_power * m_efficiency == 0.0f || IsBlack();
}

bool DiffuseLight::GetUnitValue(ParameterValue& value) const {
    const char* unit = ChoiceName(GetPowerUnit(), kUnitNames);
    if (unit == nullptr) return false;
    value = ParameterValue(unit);
    return true;
}

bool DiffuseLight::SetUnitValue(const ParameterValue& value) {
    if (value.GetType() != ParameterType::kString) return false;
    int32_t code = FindName(value.GetString(), kUnitNames);
    if (code < 0) code = FindName(value.GetString(), kUnitAliases);
    // The alias table has empty placeholders, so an empty input could match one of them and has to
    // be refused here.
    if (code < 0 || value.GetString().IsEmpty()) return false;
    SetPowerUnit(code);
    return true;
}

// The group index is dropped and 0 passed on, here and in the three methods below.
String DiffuseLight::GetParameterGroupName(uint32_t) const {
    return RadianceEmittance::GetParameterGroupName(0);
}

uint32_t DiffuseLight::GetParameterGroupSize(uint32_t) const {
    return RadianceEmittance::GetParameterGroupSize(0);
}

uint32_t DiffuseLight::GetParameterGroupItemFlag(uint32_t, uint32_t item) const {
    if (item == 0) return kTextureItemFlag;
    return RadianceEmittance::GetParameterGroupItemFlag(0, item);
}

String DiffuseLight::GetParameterGroupItem(uint32_t, uint32_t item) const {
    if (item == 0) return GetChildName(0);
    return RadianceEmittance::GetParameterGroupItem(0, item);
}

// Turns the chosen unit into radiance. Totals are spread over π times the area: 100 W on an area
// of 2 gives 100 / 2π, about 15.9. Per-area units ignore the area, so 683 cd/m2 gives about 1.
// Watts/sr/m2 is radiance already and keeps factor 1, as do totals whose area is not positive.
bool DiffuseLight::SetEmitterArea(float area) {
    float factor = 1.0f;
    switch (GetPowerUnit()) {
        case PowerUnit::kWatts:
            // Radiance of a one-sided Lambertian emitter of that area.
            if (area > 0.0f) factor = 1.0f / (kPi * area);
            break;
        case PowerUnit::kWattsPerSquareMetre:
            factor = kInversePi;
            break;
        case PowerUnit::kLumens:
            if (area > 0.0f) factor = kWattsPerLumen / (kPi * area);
            break;
        case PowerUnit::kLumensPerSquareMetre:
            factor = kWattsPerLumenOverPi;
            break;
        case PowerUnit::kCandelasPerSquareMetre:
            factor = kWattsPerLumen;
            break;
        default:
            break;
    }
    m_multiplier = factor * (m_power * m_efficiency);
    return true;
}

// A vector with z = 0 fails both tests. That includes the zero vector, whose length the callers
// would otherwise divide by.
bool DiffuseLight::PassesSideTest(const Point3D& v) const {
    return (v.z > 0.0f && (m_flags & EmitterFlags::kFrontSide) != 0) ||
           (v.z < 0.0f && (m_flags & EmitterFlags::kBackSide) != 0);
}

// Here v is not normalised, and its length is the distance. For v = (0, 3, 4) the cosine is 4/5
// and inverse-square attenuation 1/25, so radiance times multiplier is scaled by 0.032.
bool DiffuseLight::EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    if (!PassesSideTest(v)) return false;
    const float distance = Length(v);
    out = EvaluateRadiance(v, hit) *
          (m_multiplier * (std::fabs(v.z) / distance) * Attenuation(distance));
    return true;
}

// Leaves out the cosine and multiplies by the squared distance, which cancels inverse-square
// attenuation: at distance 5, 1/25 × 25 = 1. With attenuation "None" the result is 25 times the
// radiance instead.
bool DiffuseLight::EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const {
    if (!PassesSideTest(v)) return false;
    const float distance = Length(v);
    out = EvaluateRadiance(v, hit) *
          (m_multiplier * m_attenuation.Factor(distance) * (distance * distance));
    return true;
}

bool DiffuseLight::Illuminates(HitRecord&, const Point3D& v) const {
    return PassesSideTest(v);
}

bool DiffuseLight::SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                                  RGB& out) const {
    const bool front = (m_flags & EmitterFlags::kFrontSide) != 0;
    const bool back = (m_flags & EmitterFlags::kBackSide) != 0;
    if (!front && !back) return false;
    RandomGenerator fallback;
    RandomGenerator& generator = GeneratorOf(sample, fallback);
    direction = sample.cosineWeighted ? SampleCosineHemisphere(generator)
                                      : SampleUniformHemisphere(generator);
    // Both samplers work in the +z hemisphere, so z is read before any flip and the density and
    // weight use a positive cosine.
    const float z = direction.z;
    // The weight is |cos θ| over the density of the direction.
    float weight = 0.0f;
    // Two sides halve the density and double the weight. The weights are written already divided
    // out: cosine sampling on one side gives z / (z/π) = π, with no division by a z that may be 0.
    if (front && back) {
        sample.pdf = sample.cosineWeighted ? z * kInverseTwoPi : kInverseFourPi;
        weight = sample.cosineWeighted ? kTwoPi : kFourPi * z;
        if (generator.NextFloat() < kBackSideChoice) direction.z = -z;
    } else {
        sample.pdf = sample.cosineWeighted ? z * kInversePi : kInverseTwoPi;
        weight = sample.cosineWeighted ? kPi : kTwoPi * z;
        if (back) direction.z = -z;
    }
    out = EvaluateRadiance(direction, hit) * (weight * m_multiplier);
    return true;
}

float DiffuseLight::GetEmissionPDF(HitRecord&, const EmissionSample& sample,
                                   const Point3D& v) const {
    if (!PassesSideTest(v)) return 0.0f;
    const bool both =
        (m_flags & EmitterFlags::kFrontSide) != 0 && (m_flags & EmitterFlags::kBackSide) != 0;
    // Uniform sampling has half of k: 1/2π for one side, 1/4π for two. Cosine sampling scales k by
    // the cosine, so v = (0, 3, 4) on a one-sided light gives 0.8/π, about 0.255.
    const float k = both ? kInverseTwoPi : kInversePi;
    if (!sample.cosineWeighted) return k / 2.0f;
    return (std::fabs(v.z) / Length(v)) * k;
}

int DiffuseLight::GetEmitterKind() const {
    return EmitterKind::kDiffuse;
}

// "Attenuation" and "Color" have no binding here; RadianceEmittance answers them by name in its
// unbound-parameter methods. The three Booleans edit single bits of m_flags, which the side test
// reads directly, while Power and Efficiency wait for SetEmitterArea.
const ParameterTable& DiffuseLight::GetParameterTable() const {
    using T = DiffuseLight;
    static constexpr ParameterSpec kParameters[] = {
        {"Attenuation", ParameterType::kString, nullptr, kAttenuationNames},
        Bound(kEmitterSpec, BindMaskBits<&T::m_flags, EmitterFlags::kEmitter, T>),
        Bound(kFrontSideSpec, BindMaskBits<&T::m_flags, EmitterFlags::kFrontSide, T>),
        Bound(kBackSideSpec, BindMaskBits<&T::m_flags, EmitterFlags::kBackSide, T>),
        Bound(kPowerSpec, BindMember<ParameterRule::kReal, &T::m_power>),
        Bound(kEfficiencySpec, BindMember<ParameterRule::kReal, &T::m_efficiency>),
        Bound(kUnitSpec, BindValue<&T::GetUnitValue, &T::SetUnitValue>),
        kRadianceParameter,
        {"Color", ParameterType::kRGB, nullptr, {}, {}, false},
    };
    static constexpr ParameterTable kTable(kParameters, kGroupNames);
    return kTable;
}

}  // namespace vsdk
