// fresnel_ramp_texture.cpp: the dielectric Fresnel blend and its module.
// The refracted direction gives the ratio of the cosines the unpolarised terms need.
#include "textures/fresnel_ramp_texture.h"

#include <cmath>

#include "interaction/refraction.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kReflectance0 = "Reflectance 0";
constexpr const char* kReflectance90 = "Reflectance 90";
constexpr const char* kIndex = "Index of Refraction";
constexpr const char* kInverted = "Inverted Attenuation";
constexpr const char* kExit = "Exit Attenuation";

constexpr const char* kGroupNames[] = {"Fresnel Ramp Options"};
constexpr ParameterSpec kParameters[] = {
    {kLowColorName, ParameterType::kRGB, nullptr, {}, {}},
    {kHighColorName, ParameterType::kRGB, nullptr, {}, {}},
    {kIndex, ParameterType::kReal, nullptr, {}, {0, 2}},
    {kInverted, ParameterType::kBoolean, nullptr, {}, {0, 3}},
    {kExit, ParameterType::kBoolean, nullptr, {}, {0, 4}},
    {kReflectance0, ParameterType::kRGB, nullptr, {}, {0, 0}, false},
    {kReflectance90, ParameterType::kRGB, nullptr, {}, {0, 1}, false},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

void FresnelRampEvaluator::Evaluate(const Point3D& direction, HitRecord&, RGB& out) const {
    const float wz = direction.z;
    float w;
    if (m_eta <= 0.0f) {
        w = std::fabs(wz) / Length(direction);
    } else {
        if (!m_exit && wz < 0.0f) {
            out = m_high * 0.5f + m_low * 0.5f;
            return;
        }
        const float eta = wz > 0.0f ? m_eta : 1.0f / m_eta;
        const Point3D t = RefractDirection(direction, eta);
        const float h = wz == 0.0f ? 1.0f : std::fabs((Length(direction) * t.z) / (wz * Length(t)));
        const float eh = eta * h;
        if (m_inverted) {
            w = h <= 0.0f ? 0.0f
                          : std::fabs(2.0f * eh *
                                      (1.0f / ((1.0f + eh) * (1.0f + eh)) +
                                       1.0f / ((eta + h) * (eta + h))));
        } else {
            const float parallel = (1.0f - eh) / (1.0f + eh);
            const float perpendicular = (eta - h) / (eta + h);
            w = std::fabs((parallel * parallel + perpendicular * perpendicular) / 2.0f);
        }
    }
    // A zero direction has no angle: the low colour.
    if (w >= 1.0f) {
        out = m_high;
    } else if (!(w > 0.0f)) {
        out = m_low;
    } else {
        out = m_high * w + m_low * (1.0f - w);
    }
}

bool FresnelRampEvaluator::IsViewDependent() const {
    return true;
}

bool FresnelRampTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kLowColorName) || name.Equals(kReflectance0)) {
        value = ParameterValue(m_low);
    } else if (name.Equals(kHighColorName) || name.Equals(kReflectance90)) {
        value = ParameterValue(m_high);
    } else if (name.Equals(kIndex)) {
        value = ParameterValue::Real(m_eta);
    } else if (name.Equals(kInverted)) {
        value = ParameterValue::Boolean(m_inverted != 0);
    } else if (name.Equals(kExit)) {
        value = ParameterValue::Boolean(m_exit != 0);
    } else {
        return false;
    }
    return true;
}

bool FresnelRampTexture::SetParameter(const String& name, const ParameterValue& value,
                                      ModuleGroup*) {
    // Colours go by the value's type first: an RGB value sets nothing else.
    if (value.GetType() == ParameterType::kRGB) {
        if (name.Equals(kLowColorName) || name.Equals(kReflectance0)) {
            m_low = value.GetRGB();
        } else if (name.Equals(kHighColorName) || name.Equals(kReflectance90)) {
            m_high = value.GetRGB();
        } else {
            return false;
        }
        UpdateAverage();
        return true;
    }
    if (name.Equals(kIndex)) {
        if (value.GetType() != ParameterType::kReal) return false;
        m_eta = value.GetReal();
    } else if (name.Equals(kInverted)) {
        m_inverted = value.GetBoolean() ? 1 : 0;
    } else if (name.Equals(kExit)) {
        m_exit = value.GetBoolean() ? 1 : 0;
    } else {
        return false;
    }
    return true;
}

const ParameterTable& FresnelRampTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
