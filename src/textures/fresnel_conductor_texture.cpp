// fresnel_conductor_texture.cpp: the conductor reflectance and its module.
// Setting "N-K File" keeps the new name even when the file cannot be read.
#include "textures/fresnel_conductor_texture.h"

#include <cmath>

#include "textures/nk_file.h"
#include "textures/procedural_texture.h"

namespace vsdk {

namespace {

constexpr const char* kNKFile = "N-K File";
constexpr float kExponent = 0.55f;

constexpr const char* kGroupNames[] = {"Fresnel Conductor Options"};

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

bool FresnelConductorTexture::GetNKFile(ParameterValue& value) const {
    value = ParameterValue(m_file);
    return true;
}

bool FresnelConductorTexture::SetNKFile(const ParameterValue& value) {
    if (!ReadFileName(value, m_file)) return false;
    return m_file.IsEmpty() || LoadNKFileAsRGB(m_file, m_index, m_absorption);
}

Array<ParameterValue> FresnelConductorTexture::GetParameterOptions(const String& name,
                                                                   ModuleGroup*) {
    if (name.Equals(kNKFile)) return GetNKFileList();
    return {};
}

const ParameterTable& FresnelConductorTexture::GetParameterTable() const {
    using T = FresnelConductorTexture;
    using R = ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        PartRow<T, R::kRGBOnly, &T::m_index>("Index of Refraction", ParameterType::kRGB, {0, 0}),
        PartRow<T, R::kRGBOnly, &T::m_absorption>("Absorption", ParameterType::kRGB, {0, 1}),
        {kNKFile,
         ParameterType::kString,
         nullptr,
         {},
         {0, 2},
         true,
         BindValue<&T::GetNKFile, &T::SetNKFile>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
