// normal_ramp_texture.cpp: the normal ramp and its module.
// The normal is not normalised: its length cancels in the cosine.
#include "textures/normal_ramp_texture.h"

#include <cmath>

#include "interaction/hit_record.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = NormalRampTexture::kName;
constexpr const char* kLowColor = "Low Color";
constexpr const char* kHighColor = "High Color";
constexpr const char* kDirection[] = {"Direction X", "Direction Y", "Direction Z"};

constexpr const char* kGroupNames[] = {"Normal Ramp Options"};
constexpr ParameterSpec kParameters[] = {
    {kLowColor, ParameterType::kRGB, nullptr, {}, {0, 0}},
    {kHighColor, ParameterType::kRGB, nullptr, {}, {0, 1}},
    {kDirection[0], ParameterType::kReal, nullptr, {}, {0, 2}},
    {kDirection[1], ParameterType::kReal, nullptr, {}, {0, 3}},
    {kDirection[2], ParameterType::kReal, nullptr, {}, {0, 4}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

RGB NormalRampEvaluator::Ramp(const Point3D& normal) const {
    const float g = Dot(m_direction, normal);
    const float l = std::sqrt(LengthSquared(m_direction) * LengthSquared(normal));
    if (g >= l) return m_high;
    if (g <= -l) return m_low;
    return m_high * ((l + g) / (2.0f * l)) + m_low * ((l - g) / (2.0f * l));
}

void NormalRampEvaluator::Evaluate(const Point3D&, HitRecord& hit, RGB& out) const {
    out = Ramp(hit.modelFrame.InverseTransformVector(hit.shadingFrame.Column(2)));
}

void NormalRampEvaluator::EvaluateAt(float x, float y, float z, RGB& out) const {
    out = Ramp({x, y, z});
}

void NormalRampEvaluator::GetAverageColor(RGB& out) const {
    out = m_average;
}

int NormalRampEvaluator::GetKind() const {
    return EvaluatorKind::kNormalRamp;
}

int NormalRampEvaluator::GetValueKind() const {
    return 2;
}

bool NormalRampEvaluator::IsBlack() const {
    return false;
}

bool NormalRampEvaluator::IsUniform() const {
    return false;
}

String NormalRampTexture::GetName() const {
    return kModuleName;
}

String NormalRampTexture::GetVersion() const {
    return kTextureVersion;
}

Handle<Module> NormalRampTexture::Clone() const {
    return Handle<Module>(new NormalRampTexture(*this));
}

bool NormalRampTexture::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    const float components[] = {m_direction.x, m_direction.y, m_direction.z};
    if (name.Equals(kLowColor)) {
        value = ParameterValue(m_low);
    } else if (name.Equals(kHighColor)) {
        value = ParameterValue(m_high);
    } else if (const int32_t axis = FindName(name, kDirection); axis >= 0) {
        value = ParameterValue::Real(components[axis]);
    } else {
        return false;
    }
    return true;
}

bool NormalRampTexture::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    float* components[] = {&m_direction.x, &m_direction.y, &m_direction.z};
    if (name.Equals(kLowColor)) {
        if (!ReadColor(value, m_low)) return false;
        UpdateAverage();
    } else if (name.Equals(kHighColor)) {
        if (!ReadColor(value, m_high)) return false;
        UpdateAverage();
    } else if (const int32_t axis = FindName(name, kDirection); axis >= 0) {
        *components[axis] = value.GetReal();
    } else {
        return false;
    }
    return true;
}

const ParameterTable& NormalRampTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
