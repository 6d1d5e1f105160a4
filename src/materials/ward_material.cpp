// ward_material.cpp: the "Ward Material" module: roughness, rotation, sampling and two channels.
// The roughness parameters read eight times the stored α, as scenes written for it expect.
#include "materials/ward_material.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material with anisotropic specular component based on Ward's formula.";

constexpr const char* kRoughnessX = "Roughness X";
constexpr const char* kRoughnessY = "Roughness Y";
constexpr const char* kSpecularSampling = "Specular Sampling";
constexpr const char* kRotation = "Rotation";

/// The parameters read α times this and write α as the value over it.
constexpr float kRoughnessScale = 8.0f;

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kReflectance = 0;
constexpr uint32_t kChannelItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;
constexpr uint32_t kChannelCount = 2;

constexpr ParameterSpec kParameters[] = {
    {kRoughnessX,
     ParameterType::kReal,
     "The roughness of the material along x local axis.",
     {},
     {kReflectance, 2}},
    {kRoughnessY,
     ParameterType::kReal,
     "The roughness of the material along y local axis.",
     {},
     {kReflectance, 3}},
    {kSpecularSampling, ParameterType::kBoolean, "", {}, {kReflectance, 5}},
    {kRotation,
     ParameterType::kReal,
     "The rotation (in degrees) in the uv local frame. This can be used to control anisotropy "
     "direction.",
     {},
     {kReflectance, 4}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

String WardMaterial::GetDescription() const {
    return kDescription;
}

bool WardMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.StartsWith("./")) return ReadBaseCell(name, value);
    if (name.Equals(kRoughnessX)) {
        value = ParameterValue::Real(m_alphaX * kRoughnessScale);
    } else if (name.Equals(kRoughnessY)) {
        value = ParameterValue::Real(m_alphaY * kRoughnessScale);
    } else if (name.Equals(kSpecularSampling)) {
        value = ParameterValue::Boolean(m_specularSampling);
    } else if (name.Equals(kRotation)) {
        value = ParameterValue::Real(m_rotation);
    } else {
        return false;
    }
    return true;
}

bool WardMaterial::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kRoughnessX)) {
        m_alphaX = value.GetReal() / kRoughnessScale;
    } else if (name.Equals(kRoughnessY)) {
        m_alphaY = value.GetReal() / kRoughnessScale;
    } else if (name.Equals(kSpecularSampling)) {
        m_specularSampling = value.GetBoolean();
    } else if (name.Equals(kRotation)) {
        m_rotation = value.GetReal();
    } else {
        return false;
    }
    return true;
}

uint32_t WardMaterial::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (group != kReflectance) return 0;
    return item < kChannelCount ? kChannelItemFlag : kParameterItemFlag;
}

String WardMaterial::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    if (group == kReflectance && item < kChannelCount) return GetChildName(item);
    return kParameterTable.GetGroupItem(group, item);
}

std::span<const WardMaterial::Channel> WardMaterial::Channels() {
    static constexpr Channel kChannels[] = {
        {"./Diffuse/", &WardMaterial::m_diffuse},
        {"./Specular/", &WardMaterial::m_specular},
    };
    return kChannels;
}

std::span<const WardMaterial::BaseCellSpec> WardMaterial::BaseCells() {
    return Channels();
}

const ParameterTable& WardMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
