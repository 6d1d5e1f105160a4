// whitted_material.cpp: the "Whitted Material" module: parameters, groups and its nine channels.
// The channel operations are the shared ones; only the table of channels is this module's own.
#include "materials/whitted_material.h"

#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material for the basic aspects of reflectance using Phong model\nto setup the specular "
    "and transmitted components.";

constexpr const char* kAttenuationNames[] = {"Cosine", "Fresnel", "None"};

constexpr const char* kGroupNames[] = {"Reflectance", "Transmittance"};
constexpr uint8_t kReflectance = 0;
constexpr uint8_t kTransmittance = 1;
/// The item flags of the groups: channels and parameters.
constexpr uint32_t kChannelItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;

/// Where each channel, in channel order, appears in the groups.
constexpr ParameterGroupSlot kChannelItems[] = {
    {kReflectance, 0},   {kReflectance, 1},   {kReflectance, 2},
    {kReflectance, 4},   {kTransmittance, 3}, {kTransmittance, 0},
    {kTransmittance, 1}, {kReflectance, 3},   {kTransmittance, 2},
};

constexpr uint32_t kChannelCount = 9;

}  // namespace

WhittedMaterial::WhittedMaterial(const Handle<Texture>& ambient, const Handle<Texture>& diffuse,
                                 const Handle<Texture>& specular, const Handle<Texture>& reflection,
                                 const Handle<Texture>& refraction, float shininess,
                                 float indexOfRefraction, uint32_t flags) {
    m_shininess = shininess;
    m_indexOfRefraction = indexOfRefraction;
    m_flags = static_cast<uint16_t>(flags & 0xFFu);
    const Handle<Texture>* given[] = {&ambient, &diffuse, &specular, &reflection, &refraction};
    const std::array<ChannelSlot, kChannelCount> slots = Slots();
    for (size_t i = 0; i < 5; ++i) {
        if (given[i]->IsEmpty()) continue;
        slots[i].texture = *given[i];
        BindSlotEvaluator(slots[i].texture, slots[i].evaluator);
    }
}

String WhittedMaterial::GetDescription() const {
    return kDescription;
}

int32_t WhittedMaterial::FindChannelItem(uint32_t group, uint32_t item) {
    for (uint32_t i = 0; i < kChannelCount; ++i) {
        if (kChannelItems[i].group == group && kChannelItems[i].item == item) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

uint32_t WhittedMaterial::GetParameterGroupItemFlag(uint32_t group, uint32_t item) const {
    if (FindChannelItem(group, item) >= 0) return kChannelItemFlag;
    return group < GetParameterTable().GetGroupCount() ? kParameterItemFlag : 0;
}

String WhittedMaterial::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    const int32_t channel = FindChannelItem(group, item);
    if (channel >= 0) return GetChildName(static_cast<uint32_t>(channel));
    return GetParameterTable().GetGroupItem(group, item);
}

const WhittedMaterial::Channel WhittedMaterial::kChannels[] = {
    {"./Ambient/", &WhittedMaterial::m_ambient},
    {"./Diffuse/", &WhittedMaterial::m_diffuse},
    {"./Specular/", &WhittedMaterial::m_specular},
    {"./Reflection/", &WhittedMaterial::m_reflection},
    {"./Refraction/", &WhittedMaterial::m_refraction},
    {"./Translucent/", &WhittedMaterial::m_translucent},
    {"./Transmitted/", &WhittedMaterial::m_transmitted},
    {"./Shininess Map/", &WhittedMaterial::m_shininessMap},
    {"./T. Shininess Map/", &WhittedMaterial::m_transmittedShininessMap},
};

const ParameterTable& WhittedMaterial::GetParameterTable() const {
    using T = WhittedMaterial;
    constexpr auto kReal = ParameterType::kReal;
    constexpr auto kBoolean = ParameterType::kBoolean;
    constexpr auto kString = ParameterType::kString;
    static constexpr ParameterSpec kParameters[] = {
        {"Shininess",
         kReal,
         "The shininess refers to the polishing of the surface used in the specular component.\n"
         "The higher the value, the more polished the surface is leading to smaller highlights.\n"
         "Logical values should be between 1 (rough) and 128 (smooth) but higher values are\n"
         "recommended when fuzzy reflections are used.",
         {},
         {kReflectance, 6},
         true,
         BindMember<ParameterRule::kReal, &T::m_shininess, T>},
        {"Transmitted Shininess",
         kReal,
         "The transmitted shininess refers to the polishing of the inner side surface used in the\n"
         "transmitted component. The higher the value, the smoother the inner surface is leading\n"
         "to smaller transmitted highlights. Logical values should be between 1 (rough) and 128\n"
         "(smooth) but higher values are recommended when fuzzy refractions are used.",
         {},
         {kTransmittance, 6},
         true,
         BindMember<ParameterRule::kReal, &T::m_transmittedShininess, T>},
        {"Index of Refraction",
         kReal,
         "The index of refraction refers to the inner part of the surface. When it is exactly 1,\n"
         "the surface is considered to be transparent, while larger values correspond to "
         "materials\n"
         "more \"dense\" than the air.",
         {},
         {kTransmittance, 4},
         true,
         BindMember<ParameterRule::kReal, &T::m_indexOfRefraction, T>},
        {"Specular Sampling",
         kBoolean,
         "This parameter corresponds to fuzzy reflections. When checked on, the surface will be\n"
         "traced via Monte Carlo sampling, leading to severe noise in low accuracy settings.\n"
         "It is recommended that the value of shininess is increased so that the noise is reduced\n"
         "leading also to higher rendering speed.",
         {},
         {kReflectance, 7},
         true,
         BindMaskBits<&T::m_flags, T::kSpecularSampling, T>},
        {"Transmitted Sampling",
         kBoolean,
         "This parameter corresponds to fuzzy refractions. When checked on, the surface will be\n"
         "traced via Monte Carlo sampling, leading to severe noise in low accuracy settings.\n"
         "It is recommended that the value of transmitted shininess is increased so that the "
         "noise\n"
         "is reduced leading also to higher rendering speed.",
         {},
         {kTransmittance, 7},
         true,
         BindMaskBits<&T::m_flags, T::kTransmittedSampling, T>},
        {"Specular Attenuation",
         kString,
         "The attenuation type has to do with the way that fuzzy reflections are attenuated\n"
         "according to the angle of the exiting rays. It has only meaning to setup this value "
         "when\n"
         "specular sampling is on.",
         kAttenuationNames,
         {kReflectance, 5},
         true,
         BindAttenuation<T, &T::m_flags, T::kSpecularAttenuationShift, T::kAttenuationMask>},
        {"Transmitted Attenuation",
         kString,
         "The attenuation type has to do with the way that fuzzy refractions are attenuated\n"
         "according to the angle of the exiting rays. It has only meaning to setup this value "
         "when\n"
         "transmitted sampling is on.",
         kAttenuationNames,
         {kTransmittance, 5},
         true,
         BindAttenuation<T, &T::m_flags, T::kTransmittedAttenuationShift, T::kAttenuationMask>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
