// ashikhmin_material.cpp: the Ashikhmin Material module: exponents, rotation, attenuation, the
// index of refraction or measured N-K data, and five channels.
#include "materials/ashikhmin_material.h"

#include "textures/nk_file.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material with anisotropic specular component based on Ashikhmin's formula.";

constexpr const char* kNKFile = "N-K File";

constexpr const char* kAttenuationNames[] = {"Schlick", "Fresnel", "None"};
/// An Integer's low byte becomes the attenuation code.
constexpr int32_t kAttenuationCodeMask = 0xFF;

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kReflectance = 0;

}  // namespace

String AshikhminMaterial::GetDescription() const {
    return kDescription;
}

Array<ParameterValue> AshikhminMaterial::GetParameterOptions(const String& name,
                                                             ModuleGroup* context) {
    if (name.Equals(kNKFile)) return GetNKFileList();
    return ChannelMaterial::GetParameterOptions(name, context);
}

void AshikhminMaterial::SetIndexOfRefraction(float index) {
    m_indexOfRefraction = index;
    m_n = {index, index, index};
}

bool AshikhminMaterial::GetNKFile(ParameterValue& value) const {
    value = ParameterValue(m_nkFile);
    return true;
}

bool AshikhminMaterial::SetNKFile(const ParameterValue& value) {
    if (!ReadFileName(value, m_nkFile)) return false;
    if (m_nkFile.IsEmpty()) return true;
    RGB n;
    RGB k;
    if (!LoadNKFileAsRGB(m_nkFile, n, k)) return false;
    m_n = n;
    m_k = k;
    m_indexOfRefraction = Luminance(n);
    return true;
}

const AshikhminMaterial::Channel AshikhminMaterial::kChannels[] = {
    {"./Diffuse/", &AshikhminMaterial::m_diffuse},
    {"./Specular/", &AshikhminMaterial::m_specular},
    {"./Shininess X Map/", &AshikhminMaterial::m_shininessXMap},
    {"./Shininess Y Map/", &AshikhminMaterial::m_shininessYMap},
    {"./Rotation Map/", &AshikhminMaterial::m_rotationMap},
};

const ParameterTable& AshikhminMaterial::GetParameterTable() const {
    using T = AshikhminMaterial;
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {"Shininess X",
         ParameterType::kReal,
         "The shininess of the material along x local axis.",
         {},
         {kReflectance, 5},
         true,
         BindMember<kReal, &T::m_shininessX, T>},
        {"Shininess Y",
         ParameterType::kReal,
         "The shininess of the material along y local axis.",
         {},
         {kReflectance, 6},
         true,
         BindMember<kReal, &T::m_shininessY, T>},
        SpecularSamplingRow({kReflectance, 11}),
        RotationRow({kReflectance, 7}),
        {"Attenuation",
         ParameterType::kString,
         "The original proposed model comes with Schlick attenuation but there is freedom to "
         "choose "
         "also more accurate Fresnel law (where index of refraction is used) or even no "
         "attenuation "
         "at all.",
         kAttenuationNames,
         {kReflectance, 8},
         true,
         BindAttenuation<T, &T::m_attenuation, 0, kAttenuationCodeMask>},
        {"Index of Refraction",
         ParameterType::kReal,
         "The index of refraction is used only when Fresnel attenuation is active for the accurate "
         "percentage calculation of the reflectance.",
         {},
         {kReflectance, 9},
         true,
         BindAccessors<kReal, &T::GetIndexOfRefraction, &T::SetIndexOfRefraction>},
        {kNKFile,
         ParameterType::kString,
         "Measured wavelength data describing index of refraction and absorption. It is used when "
         "attenuation is set to Fresnel to modify accordingly the specular channel.",
         {},
         {kReflectance, 10},
         true,
         BindValue<&T::GetNKFile, &T::SetNKFile>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
