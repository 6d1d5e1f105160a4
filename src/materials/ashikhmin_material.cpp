// ashikhmin_material.cpp: the Ashikhmin Material module: exponents, rotation, attenuation, the
// index of refraction or measured N-K data, and five channels.
#include "materials/ashikhmin_material.h"

#include "textures/nk_file.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material with anisotropic specular component based on Ashikhmin's formula.";

constexpr const char* kShininessX = "Shininess X";
constexpr const char* kShininessY = "Shininess Y";
constexpr const char* kSpecularSampling = "Specular Sampling";
constexpr const char* kRotation = "Rotation";
constexpr const char* kAttenuation = "Attenuation";
constexpr const char* kIndexOfRefraction = "Index of Refraction";
constexpr const char* kNKFile = "N-K File";

constexpr const char* kAttenuationNames[] = {"Schlick", "Fresnel", "None"};
constexpr const char* kUnknownAttenuation = "Unknown";
/// An Integer's low byte becomes the attenuation code.
constexpr int32_t kAttenuationCodeMask = 0xFF;

constexpr const char* kGroupNames[] = {"Reflectance"};
constexpr uint8_t kReflectance = 0;

constexpr ParameterSpec kParameters[] = {
    {kShininessX,
     ParameterType::kReal,
     "The shininess of the material along x local axis.",
     {},
     {kReflectance, 5}},
    {kShininessY,
     ParameterType::kReal,
     "The shininess of the material along y local axis.",
     {},
     {kReflectance, 6}},
    {kSpecularSampling, ParameterType::kBoolean, "", {}, {kReflectance, 11}},
    {kRotation,
     ParameterType::kReal,
     "The rotation (in degrees) in the uv local frame. This can be used to control anisotropy "
     "direction.",
     {},
     {kReflectance, 7}},
    {kAttenuation,
     ParameterType::kString,
     "The original proposed model comes with Schlick attenuation but there is freedom to choose "
     "also more accurate Fresnel law (where index of refraction is used) or even no attenuation "
     "at all.",
     kAttenuationNames,
     {kReflectance, 8}},
    {kIndexOfRefraction,
     ParameterType::kReal,
     "The index of refraction is used only when Fresnel attenuation is active for the accurate "
     "percentage calculation of the reflectance.",
     {},
     {kReflectance, 9}},
    {kNKFile,
     ParameterType::kString,
     "Measured wavelength data describing index of refraction and absorption. It is used when "
     "attenuation is set to Fresnel to modify accordingly the specular channel.",
     {},
     {kReflectance, 10}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

}  // namespace

String AshikhminMaterial::GetDescription() const {
    return kDescription;
}

Array<ParameterValue> AshikhminMaterial::GetParameterOptions(const String& name,
                                                             ModuleGroup* context) {
    if (name.Equals(kNKFile)) return GetNKFileList();
    return ChannelMaterial::GetParameterOptions(name, context);
}

bool AshikhminMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.StartsWith("./")) return ReadBaseCell(name, value);
    if (name.Equals(kShininessX)) {
        value = ParameterValue::Real(m_shininessX);
    } else if (name.Equals(kShininessY)) {
        value = ParameterValue::Real(m_shininessY);
    } else if (name.Equals(kSpecularSampling)) {
        value = ParameterValue::Boolean(m_specularSampling);
    } else if (name.Equals(kRotation)) {
        value = ParameterValue::Real(m_rotation);
    } else if (name.Equals(kAttenuation)) {
        const char* option = ChoiceName(m_attenuation, kAttenuationNames);
        value = ParameterValue(option ? option : kUnknownAttenuation);
    } else if (name.Equals(kIndexOfRefraction)) {
        value = ParameterValue::Real(m_indexOfRefraction);
    } else if (name.Equals(kNKFile)) {
        value = ParameterValue(m_nkFile);
    } else {
        return false;
    }
    return true;
}

bool AshikhminMaterial::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    if (name.Equals(kShininessX)) {
        m_shininessX = value.GetReal();
    } else if (name.Equals(kShininessY)) {
        m_shininessY = value.GetReal();
    } else if (name.Equals(kSpecularSampling)) {
        m_specularSampling = value.GetBoolean();
    } else if (name.Equals(kRotation)) {
        m_rotation = value.GetReal();
    } else if (name.Equals(kAttenuation)) {
        int32_t code = m_attenuation;
        if (!ReadCodedChoice(value, kAttenuationNames, kAttenuationCodeMask, code)) return false;
        m_attenuation = static_cast<uint8_t>(code);
    } else if (name.Equals(kIndexOfRefraction)) {
        m_indexOfRefraction = value.GetReal();
        m_n = {m_indexOfRefraction, m_indexOfRefraction, m_indexOfRefraction};
    } else if (name.Equals(kNKFile)) {
        if (value.GetType() == ParameterType::kString) {
            m_nkFile = value.GetString();
        } else if (value.GetType() == ParameterType::kFile) {
            m_nkFile = value.GetFile();
        } else {
            return false;
        }
        if (m_nkFile.IsEmpty()) return true;
        RGB n;
        RGB k;
        if (!LoadNKFileAsRGB(m_nkFile, n, k)) return false;
        m_n = n;
        m_k = k;
        m_indexOfRefraction = Luminance(n);
    } else {
        return false;
    }
    return true;
}

std::span<const AshikhminMaterial::Channel> AshikhminMaterial::Channels() {
    static constexpr Channel kChannels[] = {
        {"./Diffuse/", &AshikhminMaterial::m_diffuse},
        {"./Specular/", &AshikhminMaterial::m_specular},
        {"./Shininess X Map/", &AshikhminMaterial::m_shininessXMap},
        {"./Shininess Y Map/", &AshikhminMaterial::m_shininessYMap},
        {"./Rotation Map/", &AshikhminMaterial::m_rotationMap},
    };
    return kChannels;
}

std::span<const AshikhminMaterial::BaseCellSpec> AshikhminMaterial::BaseCells() {
    return Channels();
}

const ParameterTable& AshikhminMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
