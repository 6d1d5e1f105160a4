// phong_material.cpp: the "Phong Material" module: "Shininess", its channel and "@Base" cells.
// The channel operations are the shared ones of every material.
#include "materials/phong_material.h"

namespace vsdk {

PhongMaterial::PhongMaterial() {
    m_exponent = kDefaultShininess;
}

const PhongMaterial::Channel PhongMaterial::kChannels[] = {
    {"./Reflectance/", &PhongMaterial::m_glossy}};
const PhongMaterial::BaseCellSpec PhongMaterial::kBaseCells[] = {
    {"./Diffuse/", &PhongMaterial::m_diffuse}, {"./Specular/", &PhongMaterial::m_glossy}};

const ParameterTable& PhongMaterial::GetParameterTable() const {
    using T = PhongMaterial;
    static constexpr ParameterSpec kParameters[] = {
        {"Shininess",
         ParameterType::kReal,
         nullptr,
         {},
         {},
         true,
         BindMember<ParameterRule::kReal, &T::m_exponent, T>},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

}  // namespace vsdk
