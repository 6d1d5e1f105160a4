// normal_ramp_texture.cpp: the normal ramp and its module.
// The normal is not normalised: its length cancels in the cosine.
#include "textures/normal_ramp_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

// Blends two colours by the cosine between a normal and a stored direction. Evaluate takes the
// normal from the hit and moves it into model space, EvaluateAt takes its coordinates as the
// normal, and both hand it to Ramp. The parameter table exposes the two colours and the three axes
// of the direction.
constexpr const char* kDirection[] = {"Direction X", "Direction Y", "Direction Z"};

constexpr const char* kGroupNames[] = {"Normal Ramp Options"};

}  // namespace

RGB NormalRampEvaluator::Ramp(const Point3D& normal) const {
    const float g = Dot(m_direction, normal);
    // The product of both lengths, so g / l is the cosine without normalising either vector.
    const float l = std::sqrt(LengthSquared(m_direction) * LengthSquared(normal));
    // Catches l = 0, where g is 0 too, before the divisions by l below.
    if (g >= l) return m_high;
    if (g <= -l) return m_low;
    // The weights add up to 1: a cosine of 0.5 gives 0.75 of the high colour and 0.25 of the low.
    return m_high * ((l + g) / (2.0f * l)) + m_low * ((l - g) / (2.0f * l));
}

void NormalRampEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    out = Ramp(hit.modelFrame.InverseTransformVector(hit.shadingFrame.Column(2)));
}

void NormalRampEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    out = Ramp({x, y, z});
}

template <>
const ParameterTable& NormalRampTexture::GetParameterTable() const {
    using T = NormalRampTexture;
    using E = NormalRampEvaluator;
    constexpr auto kReal = ParameterType::kReal;
    static constexpr auto kColors = BlendColorParameters<T>();
    static constexpr ParameterSpec kParameters[] = {
        kColors[0],
        kColors[1],
        {kDirection[0],
         kReal,
         nullptr,
         {},
         {0, 2},
         true,
         BindAxis<T, &E::GetDirection, &E::SetDirection, 0>},
        {kDirection[1],
         kReal,
         nullptr,
         {},
         {0, 3},
         true,
         BindAxis<T, &E::GetDirection, &E::SetDirection, 1>},
        {kDirection[2],
         kReal,
         nullptr,
         {},
         {0, 4},
         true,
         BindAxis<T, &E::GetDirection, &E::SetDirection, 2>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
