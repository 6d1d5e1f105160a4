// whitted_material.cpp: the "Whitted Material" module: parameters, groups and its nine channels.
// The channel operations are the shared ones; only the table of channels is this module's own.
#include "materials/whitted_material.h"

#include "textures/texture_slot_commands.h"

namespace vsdk {

namespace {

constexpr const char* kDescription =
    "A material for the basic aspects of reflectance using Phong model\nto setup the specular "
    "and transmitted components.";

constexpr const char* kShininess = "Shininess";
constexpr const char* kTransmittedShininess = "Transmitted Shininess";
constexpr const char* kIndexOfRefraction = "Index of Refraction";
constexpr const char* kSpecularSamplingName = "Specular Sampling";
constexpr const char* kTransmittedSamplingName = "Transmitted Sampling";
constexpr const char* kSpecularAttenuation = "Specular Attenuation";
constexpr const char* kTransmittedAttenuation = "Transmitted Attenuation";

constexpr const char* kAttenuationNames[] = {"Cosine", "Fresnel", "None"};
/// What an attenuation code without a name (3) reads as.
constexpr const char* kUnknownAttenuation = "Unknown";

constexpr const char* kShininessHelp =
    "The shininess refers to the polishing of the surface used in the specular component.\n"
    "The higher the value, the more polished the surface is leading to smaller highlights.\n"
    "Logical values should be between 1 (rough) and 128 (smooth) but higher values are\n"
    "recommended when fuzzy reflections are used.";
constexpr const char* kTransmittedShininessHelp =
    "The transmitted shininess refers to the polishing of the inner side surface used in the\n"
    "transmitted component. The higher the value, the smoother the inner surface is leading\n"
    "to smaller transmitted highlights. Logical values should be between 1 (rough) and 128\n"
    "(smooth) but higher values are recommended when fuzzy refractions are used.";
constexpr const char* kIndexOfRefractionHelp =
    "The index of refraction refers to the inner part of the surface. When it is exactly 1,\n"
    "the surface is considered to be transparent, while larger values correspond to materials\n"
    "more \"dense\" than the air.";
constexpr const char* kSpecularSamplingHelp =
    "This parameter corresponds to fuzzy reflections. When checked on, the surface will be\n"
    "traced via Monte Carlo sampling, leading to severe noise in low accuracy settings.\n"
    "It is recommended that the value of shininess is increased so that the noise is reduced\n"
    "leading also to higher rendering speed.";
constexpr const char* kTransmittedSamplingHelp =
    "This parameter corresponds to fuzzy refractions. When checked on, the surface will be\n"
    "traced via Monte Carlo sampling, leading to severe noise in low accuracy settings.\n"
    "It is recommended that the value of transmitted shininess is increased so that the noise\n"
    "is reduced leading also to higher rendering speed.";
constexpr const char* kSpecularAttenuationHelp =
    "The attenuation type has to do with the way that fuzzy reflections are attenuated\n"
    "according to the angle of the exiting rays. It has only meaning to setup this value when\n"
    "specular sampling is on.";
constexpr const char* kTransmittedAttenuationHelp =
    "The attenuation type has to do with the way that fuzzy refractions are attenuated\n"
    "according to the angle of the exiting rays. It has only meaning to setup this value when\n"
    "transmitted sampling is on.";

constexpr const char* kGroupNames[] = {"Reflectance", "Transmittance"};
constexpr uint8_t kReflectance = 0;
constexpr uint8_t kTransmittance = 1;
/// The item flags of the groups: channels and parameters.
constexpr uint32_t kChannelItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;

constexpr ParameterSpec kParameters[] = {
    {kShininess, ParameterType::kReal, kShininessHelp, {}, {kReflectance, 6}},
    {kTransmittedShininess,
     ParameterType::kReal,
     kTransmittedShininessHelp,
     {},
     {kTransmittance, 6}},
    {kIndexOfRefraction, ParameterType::kReal, kIndexOfRefractionHelp, {}, {kTransmittance, 4}},
    {kSpecularSamplingName, ParameterType::kBoolean, kSpecularSamplingHelp, {}, {kReflectance, 7}},
    {kTransmittedSamplingName,
     ParameterType::kBoolean,
     kTransmittedSamplingHelp,
     {},
     {kTransmittance, 7}},
    {kSpecularAttenuation,
     ParameterType::kString,
     kSpecularAttenuationHelp,
     kAttenuationNames,
     {kReflectance, 5}},
    {kTransmittedAttenuation,
     ParameterType::kString,
     kTransmittedAttenuationHelp,
     kAttenuationNames,
     {kTransmittance, 5}},
};
constexpr ParameterTable kParameterTable(kParameters, kGroupNames);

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

bool WhittedMaterial::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.StartsWith("./")) return ReadBaseCell(name, value);
    if (name.Equals(kShininess)) {
        value = ParameterValue::Real(m_shininess);
    } else if (name.Equals(kTransmittedShininess)) {
        value = ParameterValue::Real(m_transmittedShininess);
    } else if (name.Equals(kIndexOfRefraction)) {
        value = ParameterValue::Real(m_indexOfRefraction);
    } else if (name.Equals(kSpecularSamplingName)) {
        value = ParameterValue::Boolean((m_flags & kSpecularSampling) != 0);
    } else if (name.Equals(kTransmittedSamplingName)) {
        value = ParameterValue::Boolean((m_flags & kTransmittedSampling) != 0);
    } else if (name.Equals(kSpecularAttenuation) || name.Equals(kTransmittedAttenuation)) {
        const int shift = name.Equals(kSpecularAttenuation) ? kSpecularAttenuationShift
                                                            : kTransmittedAttenuationShift;
        const char* option = ChoiceName((m_flags >> shift) & kAttenuationMask, kAttenuationNames);
        value = ParameterValue(option ? option : kUnknownAttenuation);
    } else {
        return false;
    }
    return true;
}

bool WhittedMaterial::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (name.Equals(kShininess)) {
        m_shininess = value.GetReal();
    } else if (name.Equals(kTransmittedShininess)) {
        m_transmittedShininess = value.GetReal();
    } else if (name.Equals(kIndexOfRefraction)) {
        m_indexOfRefraction = value.GetReal();
    } else if (name.Equals(kSpecularSamplingName)) {
        SetFlag(kSpecularSampling, value.GetBoolean());
    } else if (name.Equals(kTransmittedSamplingName)) {
        SetFlag(kTransmittedSampling, value.GetBoolean());
    } else if (name.Equals(kSpecularAttenuation)) {
        return SetAttenuation(kSpecularAttenuationShift, value);
    } else if (name.Equals(kTransmittedAttenuation)) {
        return SetAttenuation(kTransmittedAttenuationShift, value);
    } else {
        return false;
    }
    return true;
}

void WhittedMaterial::SetFlag(uint16_t bit, bool on) {
    m_flags = static_cast<uint16_t>(on ? m_flags | bit : m_flags & ~bit);
}

bool WhittedMaterial::SetAttenuation(int shift, const ParameterValue& value) {
    int32_t code = (m_flags >> shift) & kAttenuationMask;
    if (!ReadCodedChoice(value, kAttenuationNames, kAttenuationMask, code)) return false;
    const auto field = static_cast<uint16_t>(kAttenuationMask << shift);
    m_flags = static_cast<uint16_t>((m_flags & ~field) | (code << shift));
    return true;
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
    return group < kParameterTable.GetGroupCount() ? kParameterItemFlag : 0;
}

String WhittedMaterial::GetParameterGroupItem(uint32_t group, uint32_t item) const {
    const int32_t channel = FindChannelItem(group, item);
    if (channel >= 0) return GetChildName(static_cast<uint32_t>(channel));
    return kParameterTable.GetGroupItem(group, item);
}

std::span<const WhittedMaterial::Channel> WhittedMaterial::Channels() {
    static constexpr Channel kChannels[] = {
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
    return kChannels;
}

std::span<const WhittedMaterial::BaseCellSpec> WhittedMaterial::BaseCells() {
    // Every channel's cell, under its own folder.
    return Channels();
}

const ParameterTable& WhittedMaterial::GetParameterTable() const {
    return kParameterTable;
}

}  // namespace vsdk
