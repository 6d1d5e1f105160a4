// phong_material.cpp: the "Phong Material" module: "Shininess", its channel and "@Base" cells.
// The channel operations are the shared ones of every material.
#include "materials/phong_material.h"

namespace vsdk {

namespace {

constexpr const char* kShininess = "Shininess";

constexpr ParameterSpec kParameters[] = {
    {kShininess, ParameterType::kReal},
};
constexpr ParameterTable kParameterTable(kParameters);

}  // namespace

PhongMaterial::PhongMaterial() {
    m_exponent = kDefaultShininess;
}

bool PhongMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (ReadBaseCell(name, value)) return true;
    if (!name.Equals(kShininess)) return false;
    value = ParameterValue::Real(m_exponent);
    return true;
}

bool PhongMaterial::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (!name.Equals(kShininess)) return false;
    m_exponent = value.GetReal();
    return true;
}

std::span<const PhongMaterial::Channel> PhongMaterial::Channels() {
    static constexpr Channel kChannels[] = {{"./Reflectance/", &PhongMaterial::m_glossy}};
    return kChannels;
}

std::span<const PhongMaterial::BaseCellSpec> PhongMaterial::BaseCells() {
    static constexpr BaseCellSpec kCells[] = {{"./Diffuse/", &PhongMaterial::m_diffuse},
                                              {"./Specular/", &PhongMaterial::m_glossy}};
    return kCells;
}

const ParameterTable& PhongMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
