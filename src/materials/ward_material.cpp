// ward_material.cpp: the "Ward Material" module: roughness, rotation, sampling and two channels.
// The roughness parameters read eight times the stored α, as scenes written for it expect.
#include "materials/ward_material.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material with anisotropic specular component based on Ward's formula.";

/// The parameters read α times this and write α as the value over it.
constexpr float kRoughnessScale = 8.0f;

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kReflectance = 0;
constexpr uint32_t kChannelItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;
constexpr uint32_t kChannelCount = 2;

}  // namespace

String WardMaterial::GetDescription() const {
    return kDescription;
}

uint32_t WardMaterial::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (group != kReflectance) return 0;
    return item < kChannelCount ? kChannelItemFlag : kParameterItemFlag;
}

template <float WardBSDF::*Alpha>
float WardMaterial::GetRoughness() const {
    return this->*Alpha * kRoughnessScale;
}

template <float WardBSDF::*Alpha>
void WardMaterial::SetRoughness(float roughness) {
    this->*Alpha = roughness / kRoughnessScale;
}

const WardMaterial::Channel WardMaterial::kChannels[] = {
    {"./Diffuse/", &WardMaterial::m_diffuse},
    {"./Specular/", &WardMaterial::m_specular},
};

const ParameterTable& WardMaterial::GetParameterTable() const {
    using T = WardMaterial;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {"Roughness X",
         ParameterType::kReal,
         "The roughness of the material along x local axis.",
         {},
         {kReflectance, 2},
         true,
         BindAccessors<kReal, &T::GetRoughness<&T::m_alphaX>, &T::SetRoughness<&T::m_alphaX>>},
        {"Roughness Y",
         ParameterType::kReal,
         "The roughness of the material along y local axis.",
         {},
         {kReflectance, 3},
         true,
         BindAccessors<kReal, &T::GetRoughness<&T::m_alphaY>, &T::SetRoughness<&T::m_alphaY>>},
        SpecularSamplingRow({kReflectance, 5}),
        RotationRow({kReflectance, 4}),
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
