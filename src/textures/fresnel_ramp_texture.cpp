// fresnel_ramp_texture.cpp: the dielectric Fresnel blend and its module.
// The refracted direction gives the ratio of the cosines the unpolarised terms need.
#include "textures/fresnel_ramp_texture.h"

#include <cmath>

#include "interaction/refraction.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kGroupNames[] = {"Fresnel Ramp Options"};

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

bool FresnelRampTexture::SetParameter(const String& name, const ParameterValue& value,
                                      ModuleGroup* context) {
    if (value.GetType() == ParameterType::kRGB &&
        GetParameterTable().GetType(name) != ParameterType::kRGB) {
        return false;
    }
    return EvaluatorTexture::SetParameter(name, value, context);
}

const ParameterTable& FresnelRampTexture::GetParameterTable() const {
    using T = FresnelRampTexture;
    using R = ParameterRule;
    constexpr auto kRGB = ParameterType::kRGB;
    static constexpr ParameterSpec kParameters[] = {
        {kLowColorName, kRGB, nullptr, {}, {}, true, BindBlendColor<T, false>},
        {kHighColorName, kRGB, nullptr, {}, {}, true, BindBlendColor<T, true>},
        PartRow<T, R::kRealOnly, &T::m_eta>("Index of Refraction", ParameterType::kReal, {0, 2}),
        PartRow<T, R::kSwitch, &T::m_inverted>("Inverted Attenuation", ParameterType::kBoolean,
                                               {0, 3}),
        PartRow<T, R::kSwitch, &T::m_exit>("Exit Attenuation", ParameterType::kBoolean, {0, 4}),
        {"Reflectance 0", kRGB, nullptr, {}, {0, 0}, false, BindBlendColor<T, false>},
        {"Reflectance 90", kRGB, nullptr, {}, {0, 1}, false, BindBlendColor<T, true>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
