// fresnel_conductor_texture.cpp: the conductor reflectance and its module.
// Setting "N-K File" keeps the new name even when the file cannot be read.
#include "textures/fresnel_conductor_texture.h"

#include <cmath>

#include "textures/nk_file.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kIndex = "Index of Refraction";
constexpr const char* kAbsorption = "Absorption";
constexpr const char* kNKFile = "N-K File";
constexpr float kExponent = 0.55f;

constexpr const char* kGroupNames[] = {"Fresnel Conductor Options"};
constexpr ParameterSpec kParameters[] = {
    {kIndex, ParameterType::kRGB, nullptr, {}, {0, 0}},
    {kAbsorption, ParameterType::kRGB, nullptr, {}, {0, 1}},
    {kNKFile, ParameterType::kString, nullptr, {}, {0, 2}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

float Reflectance(float n, float k, float c) {
    const float s = n * n + k * k;
    const float c2 = c * c;
    const float parallel = (s * c2 - 2 * n * c + 1) / (s * c2 + 2 * n * c + 1);
    const float perpendicular = (s - 2 * n * c + c2) / (s + 2 * n * c + c2);
    const float r = (parallel + perpendicular) / 2;
    return static_cast<float>(std::pow(static_cast<double>(r), static_cast<double>(kExponent)));
}

}  // namespace

void FresnelConductorEvaluator::Evaluate(const Point3D& direction, HitRecord&, RGB& out) const {
    const float c = std::fabs(direction.z) / Length(direction);
    out = {Reflectance(m_index.r, m_absorption.r, c), Reflectance(m_index.g, m_absorption.g, c),
           Reflectance(m_index.b, m_absorption.b, c)};
}

bool FresnelConductorEvaluator::IsViewDependent() const {
    return true;
}

bool FresnelConductorTexture::GetParameter(const String& name, ParameterValue& value,
                                           ModuleGroup*) {
    if (name.Equals(kIndex)) {
        value = ParameterValue(m_index);
    } else if (name.Equals(kAbsorption)) {
        value = ParameterValue(m_absorption);
    } else if (name.Equals(kNKFile)) {
        value = ParameterValue(m_file);
    } else {
        return false;
    }
    return true;
}

bool FresnelConductorTexture::SetParameter(const String& name, const ParameterValue& value,
                                           ModuleGroup*) {
    if (name.Equals(kIndex)) return ReadColor(value, m_index);
    if (name.Equals(kAbsorption)) return ReadColor(value, m_absorption);
    if (!name.Equals(kNKFile)) return false;
    if (value.GetType() == ParameterType::kString) {
        m_file = value.GetString();
    } else if (value.GetType() == ParameterType::kFile) {
        m_file = value.GetFile();
    } else {
        return false;
    }
    if (m_file.IsEmpty()) return true;
    return LoadNKFileAsRGB(m_file, m_index, m_absorption);
}

Array<ParameterValue> FresnelConductorTexture::GetParameterOptions(const String& name,
                                                                   ModuleGroup*) {
    if (name.Equals(kNKFile)) return GetNKFileList();
    return {};
}

const ParameterTable& FresnelConductorTexture::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
