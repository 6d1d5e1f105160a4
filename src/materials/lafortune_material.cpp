// lafortune_material.cpp: the "Lafortune Material" module: lobes as numbered channels and
// parameters, the lobe commands, and the shared channel operations over all its channels.
#include "materials/lafortune_material.h"

#include <algorithm>

#include "module/module_group.h"

namespace vsdk {

namespace {

constexpr const char* kAttenuationNames[] = {"Cosine", "Fresnel", "None"};

constexpr const char* kDiffuseFolder = "./Diffuse/";
constexpr const char* kLobeFolder = "./Specular #";
constexpr uint32_t kLobeFolderLength = 12;
constexpr const char* kLobeGroup = "Specular #";
constexpr const char* kBaseSuffix = "@Base";
constexpr const char* kAddLobe = "Specular Lobe Addition";
constexpr const char* kRemoveLobe = "Specular Lobe Removal";

/// The words after a lobe's prefix, in the order of the parameter names.
constexpr const char* kLobeWords[] = {"Shininess", "Cx", "Cy", "Cz"};
/// The order in which a lobe's group lists them: Cx, Cy, Cz, Shininess.
constexpr uint32_t kLobeGroupWords[] = {1, 2, 3, 0};

constexpr uint32_t kChannelItemFlag = 5;
constexpr uint32_t kParameterItemFlag = 1;

constexpr const char* kGroupNames[] = {"Sampling and Attenuation"};

/// The lobe number after "./Specular #": digits only, below kMaxLobes. end receives the
/// position after the digits.
bool ReadLobeNumber(const String& name, uint32_t& lobe, uint32_t& end) {
    if (!name.StartsWith(kLobeFolder)) return false;
    const char* text = name.CStr();
    uint32_t i = kLobeFolderLength;
    uint32_t value = 0;
    for (; text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<uint32_t>(text[i] - '0');
        if (value >= LafortuneMaterial::kMaxLobes) return false;
    }
    if (i == kLobeFolderLength) return false;
    lobe = value;
    end = i;
    return true;
}

/// The lobe number and the index in kLobeWords of a lobe parameter name, or false.
bool ReadLobeParameter(const String& name, uint32_t& lobe, int32_t& word) {
    uint32_t end = 0;
    if (!ReadLobeNumber(name, lobe, end) || name[end] != '/') return false;
    word = FindName(String(name.CStr() + end + 1), kLobeWords);
    return word >= 0;
}

String LobePrefix(uint32_t lobe) {
    return kLobeFolder + FormatUnsigned(lobe) + "/";
}

float& LobeField(LafortuneLobe& lobe, int32_t word) {
    switch (word) {
        case 0:
            return lobe.exponent;
        case 1:
            return lobe.cx;
        case 2:
            return lobe.cy;
        default:
            return lobe.cz;
    }
}

}  // namespace

LafortuneMaterial::LafortuneMaterial(const LafortuneMaterial& other) = default;

LafortuneMaterial::~LafortuneMaterial() {
    material_channels::LetGo(SlotAt(0, kDiffuseFolder));
    const auto lobes = std::min(GetLobeCount(), static_cast<uint32_t>(m_lobes.Size()));
    for (uint32_t k = 0; k < lobes; ++k)
        material_channels::LetGo(SlotAt(k + 1, kLobeFolder));
}

uint32_t LafortuneMaterial::GetLobeCount() const {
    return static_cast<uint32_t>(m_lobeTextures.Size());
}

ChannelSlot LafortuneMaterial::SlotAt(uint32_t index, const char* prefix) {
    if (index == 0) return {prefix, m_diffuseTexture, m_diffuse};
    return {prefix, m_lobeTextures[index - 1], m_lobes[index - 1].evaluator};
}

LafortuneMaterial::SlotList LafortuneMaterial::MakeSlots() {
    SlotList list;
    const uint32_t lobes = GetLobeCount();
    list.prefixes.reserve(lobes + 1);
    list.slots.reserve(lobes + 1);
    list.prefixes.emplace_back(kDiffuseFolder);
    for (uint32_t k = 0; k < lobes; ++k)
        list.prefixes.push_back(LobePrefix(k));
    for (uint32_t i = 0; i <= lobes; ++i)
        list.slots.push_back(SlotAt(i, list.prefixes[i].CStr()));
    return list;
}

void LafortuneMaterial::GrowTo(uint32_t count) {
    while (GetLobeCount() < count) {
        m_lobes.Append(LafortuneLobe());
        m_lobeTextures.Append(Handle<Texture>());
    }
}

void LafortuneMaterial::RepairLobeCount() {
    const int32_t channels = m_lobeTextures.Size();
    while (m_lobes.Size() < channels)
        m_lobes.Append(LafortuneLobe());
    if (m_lobes.Size() > channels) {
        for (int32_t i = channels; i < m_lobes.Size(); ++i)
            m_lobes[static_cast<uint32_t>(i)].evaluator.Reset();
        m_lobes.SetSize(channels);
    }
}

void LafortuneMaterial::Simplify() {
    RepairLobeCount();
    const ChannelSlot diffuse = SlotAt(0, kDiffuseFolder);
    material_channels::Simplify({&diffuse, 1});
    uint32_t k = 0;
    while (k < GetLobeCount()) {
        material_channels::Ensure(m_lobeTextures[k]);
        if (!m_lobeTextures[k]->IsVoid()) {
            ++k;
            continue;
        }
        material_channels::LetGo(SlotAt(k + 1, kLobeFolder));
        m_lobes.Remove(k, 1);
        m_lobeTextures.Remove(k, 1);
        // The slot past the end still holds the last lobe's references: let them go.
        const auto spare = static_cast<uint32_t>(m_lobes.Size());
        m_lobes[spare].evaluator.Reset();
        m_lobeTextures[spare].Reset();
    }
}

Handle<Module> LafortuneMaterial::Clone() const {
    auto* copy = new LafortuneMaterial(*this);
    material_channels::CloneTextures(copy->MakeSlots().slots);
    return Handle<Module>(copy);
}

uint32_t LafortuneMaterial::GetChildCount() const {
    return GetLobeCount() + 1;
}

Handle<Module>* LafortuneMaterial::GetChildCell(uint32_t) {
    // Channels change only through the operations that keep their cells in step.
    return nullptr;
}

const Handle<Module>* LafortuneMaterial::GetChildCellConst(uint32_t index) const {
    return GetTextureChannel(index);
}

String LafortuneMaterial::GetChildName(uint32_t index) const {
    if (index > GetLobeCount()) return String();
    const String prefix = index == 0 ? String(kDiffuseFolder) : LobePrefix(index - 1);
    auto* self = const_cast<LafortuneMaterial*>(this);
    return material_channels::ChildName(self->SlotAt(index, prefix.CStr()));
}

bool LafortuneMaterial::SetChildByName(const String& name, const Handle<Module>& replacement,
                                       uint32_t) {
    if (name.StartsWith(kDiffuseFolder)) {
        const ChannelSlot slot = SlotAt(0, kDiffuseFolder);
        return material_channels::SetChild({&slot, 1}, name, replacement);
    }
    uint32_t lobe = 0;
    uint32_t end = 0;
    if (!ReadLobeNumber(name, lobe, end)) return false;
    if (!replacement.IsEmpty() && replacement->GetType() != ModuleType::kTexture) return false;
    GrowTo(lobe + 1);
    const ChannelSlot slot = SlotAt(lobe + 1, kLobeFolder);
    return material_channels::SetChild({&slot, 1}, name, replacement);
}

Array<String> LafortuneMaterial::GetCommandNames(ModuleGroup* context) {
    const SlotList list = MakeSlots();
    Array<String> names = material_channels::GetCommandNames(list.slots, *this, context);
    names.Append(kAddLobe);
    names.Append(kRemoveLobe);
    return names;
}

bool LafortuneMaterial::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (command.StartsWith(kDiffuseFolder)) {
        const ChannelSlot slot = SlotAt(0, kDiffuseFolder);
        return material_channels::ExecuteCommand({&slot, 1}, command, *this, context);
    }
    uint32_t lobe = 0;
    uint32_t end = 0;
    if (ReadLobeNumber(command, lobe, end)) {
        if (lobe >= GetLobeCount()) return false;
        const ChannelSlot slot = SlotAt(lobe + 1, kLobeFolder);
        return material_channels::ExecuteCommand({&slot, 1}, command, *this, context);
    }
    const ContextEntry entry(context, this);
    if (command.Equals(kAddLobe)) {
        GrowTo(GetLobeCount() + 1);
        return true;
    }
    if (!command.Equals(kRemoveLobe) || GetLobeCount() == 0) return false;
    const uint32_t last = GetLobeCount() - 1;
    material_channels::LetGo(SlotAt(last + 1, kLobeFolder));
    m_lobes[last].evaluator.Reset();
    m_lobeTextures[last].Reset();
    m_lobes.Remove(last, 1);
    m_lobeTextures.Remove(last, 1);
    return true;
}

Array<String> LafortuneMaterial::GetParameterNames(ModuleGroup*) {
    Array<String> names = GetParameterTable().GetNames();
    for (uint32_t k = 0; k < GetLobeCount(); ++k) {
        const String prefix = LobePrefix(k);
        for (const char* word : kLobeWords)
            names.Append(prefix + word);
    }
    return names;
}

uint32_t LafortuneMaterial::GetParameterType(const String& name, ModuleGroup* context) {
    uint32_t lobe = 0;
    int32_t word = 0;
    if (ReadLobeParameter(name, lobe, word)) return ParameterType::kReal;
    return TabledModule::GetParameterType(name, context);
}

bool LafortuneMaterial::GetParameter(const String& name, ParameterValue& value,
                                     ModuleGroup* context) {
    uint32_t lobe = 0;
    uint32_t end = 0;
    if (name.StartsWith(kDiffuseFolder)) {
        const material_channels::BaseCell cell{kDiffuseFolder, &m_diffuse};
        return material_channels::ReadBaseCell({&cell, 1}, name, value);
    }
    if (name.EndsWith(kBaseSuffix)) {
        if (!ReadLobeNumber(name, lobe, end) || lobe >= GetLobeCount()) return false;
        const material_channels::BaseCell cell{kLobeFolder, &m_lobes[lobe].evaluator};
        return material_channels::ReadBaseCell({&cell, 1}, name, value);
    }
    int32_t word = 0;
    if (!ReadLobeParameter(name, lobe, word)) {
        return TabledModule<Material>::GetParameter(name, value, context);
    }
    if (lobe >= GetLobeCount()) return false;
    value = ParameterValue::Real(LobeField(m_lobes[lobe], word));
    return true;
}

bool LafortuneMaterial::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup* context) {
    uint32_t lobe = 0;
    int32_t word = 0;
    if (!ReadLobeParameter(name, lobe, word)) {
        return TabledModule<Material>::SetParameter(name, value, context);
    }
    float number = 0.0f;
    if (!ReadAnyReal(value, number)) return false;
    GrowTo(lobe + 1);
    LobeField(m_lobes[lobe], word) = number;
    return true;
}

std::vector<GroupLayout> LafortuneMaterial::LayOutGroups() const {
    std::vector<GroupLayout> groups;
    groups.push_back({"Diffuse", {{GetChildName(0), kChannelItemFlag}}});
    for (uint32_t k = 0; k < GetLobeCount(); ++k) {
        GroupLayout lobe{kLobeGroup + FormatUnsigned(k), {{GetChildName(k + 1), kChannelItemFlag}}};
        for (const uint32_t word : kLobeGroupWords)
            lobe.items.push_back({LobePrefix(k) + kLobeWords[word], kParameterItemFlag});
        groups.push_back(std::move(lobe));
    }
    const ParameterTable& table = GetParameterTable();
    GroupLayout own{table.GetGroupName(0), {}};
    for (uint32_t item = 0; item < table.GetGroupSize(0); ++item)
        own.items.push_back({table.GetGroupItem(0, item), table.GetGroupItemFlag(0, item)});
    groups.push_back(std::move(own));
    return groups;
}

uint32_t LafortuneMaterial::GetTextureChannelCount() const {
    return GetLobeCount() + 1;
}

Handle<Texture>* LafortuneMaterial::GetTextureChannel(uint32_t index) {
    if (index == 0) return &m_diffuseTexture;
    return index <= GetLobeCount() ? &m_lobeTextures[index - 1] : nullptr;
}

Handle<TextureEvaluator>* LafortuneMaterial::GetEvaluatorCell(uint32_t index) {
    if (index == 0) return &m_diffuse;
    return index <= GetLobeCount() ? &m_lobes[index - 1].evaluator : nullptr;
}

void LafortuneMaterial::Prepare() {
    RepairLobeCount();
    material_channels::Prepare(MakeSlots().slots);
}

const ParameterTable& LafortuneMaterial::GetParameterTable() const {
    using T = LafortuneMaterial;
    static constexpr ParameterSpec kParameters[] = {
        {"Index of Refraction",
         ParameterType::kReal,
         "",
         {},
         {0, 0},
         true,
         BindMember<ParameterRule::kReal, &T::m_indexOfRefraction, T>},
        {"Specular Sampling",
         ParameterType::kBoolean,
         "",
         {},
         {0, 2},
         true,
         BindMaskBits<&T::m_flags, T::kSpecularSamplingFlag, T>},
        {"Specular Attenuation",
         ParameterType::kString,
         "",
         kAttenuationNames,
         {0, 1},
         true,
         BindAttenuation<T, &T::m_flags, T::kAttenuationShift, T::kAttenuationMask>},
    };
    static constexpr ParameterTable kParameterTable(kParameters, kGroupNames);
    return kParameterTable;
}

}  // namespace vsdk
