// combined_modifier.cpp: the member list of the combined acceptance and intersection modifiers.
// Acceptance stops at the first refusal; intersection applies every member.
#include "modifiers/combined_modifier.h"

#include <cstdio>

#include "module/linker.h"
#include "module/module_group.h"
#include "textures/texture_member_list.h"

namespace vsdk {

namespace {

constexpr const char* kAdd = "Add ";
constexpr uint32_t kAddLength = 4;
constexpr const char* kRemoveAll = "Remove All";
constexpr const char* kRemove = "Remove";
constexpr const char* kFill = "Fill Modifiers";

constexpr ParameterTable kNoParameters({});

bool IsHitModifierType(uint32_t type) {
    return type == ModuleType::kIntersectionModifier || type == ModuleType::kAcceptanceModifier;
}

/// "./" + label + "/" + entry, where an entry's own leading "./" is dropped.
String MemberPath(const String& label, const String& entry) {
    return "./" + label + "/" + (entry.StartsWith("./") ? entry.Substring(2, String::kAll) : entry);
}

String NumberedLabel(const String& name, uint32_t k) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, " #%u", k);
    return name + suffix;
}

}  // namespace

template <class Kind, uint32_t KindCode>
String CombinedModifier<Kind, KindCode>::GetVersion() const {
    return kModifierVersion;
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::IsVoid() const {
    for (const Handle<HitModifier>& member : m_members) {
        if (!member->IsVoid()) return false;
    }
    return true;
}

template <class Kind, uint32_t KindCode>
Handle<Module> CombinedModifier<Kind, KindCode>::Clone() const {
    CombinedModifier* copy = NewEmpty();
    copy->SetLabel(this->GetLabelRefConst());
    for (const Handle<HitModifier>& member : m_members) {
        const Handle<Module> clone = member.IsEmpty() ? Handle<Module>() : member->Clone();
        copy->m_members.Append(!clone.IsEmpty() && IsHitModifierType(clone->GetType())
                                   ? Handle<HitModifier>::StaticCast(clone)
                                   : Handle<HitModifier>());
    }
    return Handle<Module>(copy);
}

template <class Kind, uint32_t KindCode>
Handle<Module> CombinedModifier<Kind, KindCode>::CloneSimplified() const {
    Array<Handle<HitModifier>> survivors;
    for (const Handle<HitModifier>& member : m_members) {
        const Handle<Module> clone = member->CloneSimplified();
        if (!clone.IsEmpty() && IsHitModifierType(clone->GetType()))
            survivors.Append(Handle<HitModifier>::StaticCast(clone));
    }
    if (survivors.IsEmpty()) return Handle<Module>();
    if (survivors.Size() == 1) return survivors[0];
    CombinedModifier* combined = NewEmpty();
    combined->SetLabel(String());
    combined->m_members = survivors;
    return Handle<Module>(combined);
}

template <class Kind, uint32_t KindCode>
uint32_t CombinedModifier<Kind, KindCode>::GetChildCount() const {
    return static_cast<uint32_t>(m_members.Size());
}

template <class Kind, uint32_t KindCode>
Handle<Module>* CombinedModifier<Kind, KindCode>::GetChildCell(uint32_t index) {
    return index < GetChildCount() ? &m_members[index] : nullptr;
}

template <class Kind, uint32_t KindCode>
const Handle<Module>* CombinedModifier<Kind, KindCode>::GetChildCellConst(uint32_t index) const {
    return index < GetChildCount() ? &m_members[index] : nullptr;
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::SetChild(uint32_t index, const Handle<Module>& replacement) {
    if (!CanHold(replacement)) return false;
    return TabledModule<Kind>::SetChild(index, replacement);
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::SetChildOfType(Handle<Module>& current,
                                                      const Handle<Module>& replacement) {
    if (!CanHold(replacement)) return false;
    return TabledModule<Kind>::SetChildOfType(current, replacement);
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::SetChildByName(const String& name,
                                                      const Handle<Module>& child, uint32_t type) {
    if (!child.IsEmpty() && child->GetType() == KindCode) {
        if (!CanHold(child)) return false;
        m_members.Append(Handle<HitModifier>::StaticCast(child));
        return true;
    }
    if (!name.StartsWith("./")) return false;
    const int32_t index = Find(GetPathHead(name));
    if (index < 0) return false;
    // The member might take the child in below itself: the same loop, one level down.
    if (!child.IsEmpty() && TextureHolds(*child, this)) return false;
    return m_members[static_cast<uint32_t>(index)]->SetChildByName(name.GetPathRemainder(), child,
                                                                   type);
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::RemoveChild(uint32_t index) {
    if (index >= GetChildCount()) return false;
    m_members.Remove(index, 1);
    return true;
}

template <class Kind, uint32_t KindCode>
Array<String> CombinedModifier<Kind, KindCode>::GetCommandNames(ModuleGroup* context) {
    Array<String> names;
    if (const Linker* linker = FindContextLinker(context)) {
        for (int32_t i = linker->FindNext(KindCode, -1); i != -1;
             i = linker->FindNext(KindCode, i)) {
            const String name(linker->GetName(static_cast<uint32_t>(i)));
            if (Find(name) < 0) names.Append(kAdd + name);
        }
    }
    names.Append(String(kRemoveAll));
    for (const Handle<HitModifier>& member : m_members) {
        const String label = member->GetLabel();
        for (const String& entry : member->GetCommandNamesAtPath(context))
            names.Append(MemberPath(label, entry));
        names.Append(MemberPath(label, kRemove));
    }
    return names;
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::ExecuteCommand(const String& command, ModuleGroup* context) {
    if (command.StartsWith("./")) {
        const int32_t index = Find(GetPathHead(command));
        if (index < 0) return false;
        const String rest = command.GetPathRemainder();
        if (rest.Equals(kRemove)) return RemoveChild(static_cast<uint32_t>(index));
        return m_members[static_cast<uint32_t>(index)]->ExecuteCommandAtPath(rest, context);
    }
    if (command.StartsWith(kAdd)) {
        Linker* linker = FindContextLinker(context);
        if (linker == nullptr) return false;
        const int32_t index = linker->Lookup(command.Substring(kAddLength, String::kAll), KindCode);
        return index >= 0 && AppendCreated(*linker, index, nullptr);
    }
    if (command.Equals(kRemoveAll)) {
        m_members = Array<Handle<HitModifier>>();
        return true;
    }
    if (command.Equals(kFill)) {
        FillModifiers(context);
        return true;
    }
    return false;
}

template <class Kind, uint32_t KindCode>
uint32_t CombinedModifier<Kind, KindCode>::GetParameterGroupCount() const {
    uint32_t count = 0;
    for (const Handle<HitModifier>& member : m_members)
        count += member->GetParameterGroupCount();
    return count;
}

template <class Kind, uint32_t KindCode>
String CombinedModifier<Kind, KindCode>::GetParameterGroupName(uint32_t group) const {
    const HitModifier* owner = GroupOwner(group);
    return owner != nullptr ? owner->GetParameterGroupName(group) : String();
}

template <class Kind, uint32_t KindCode>
uint32_t CombinedModifier<Kind, KindCode>::GetParameterGroupSize(uint32_t group) const {
    const HitModifier* owner = GroupOwner(group);
    return owner != nullptr ? owner->GetParameterGroupSize(group) : 0;
}

template <class Kind, uint32_t KindCode>
uint32_t CombinedModifier<Kind, KindCode>::GetParameterGroupItemFlag(uint32_t group,
                                                                     uint32_t item) const {
    const HitModifier* owner = GroupOwner(group);
    return owner != nullptr ? owner->GetParameterGroupItemFlag(group, item) : 0;
}

template <class Kind, uint32_t KindCode>
String CombinedModifier<Kind, KindCode>::GetParameterGroupItem(uint32_t group,
                                                               uint32_t item) const {
    const HitModifier* owner = GroupOwner(group);
    if (owner == nullptr) return String();
    return MemberPath(owner->GetLabel(), owner->GetParameterGroupItem(group, item));
}

template <class Kind, uint32_t KindCode>
uint32_t CombinedModifier<Kind, KindCode>::GetSubModifierCount() const {
    return GetChildCount();
}

template <class Kind, uint32_t KindCode>
Handle<HitModifier> CombinedModifier<Kind, KindCode>::GetSubModifier(uint32_t index) const {
    return index < GetChildCount() ? m_members[index] : Handle<HitModifier>();
}

template <class Kind, uint32_t KindCode>
const ParameterTable& CombinedModifier<Kind, KindCode>::GetParameterTable() const {
    return kNoParameters;
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::CanHold(const Handle<Module>& child) const {
    return !child.IsEmpty() && IsHitModifierType(child->GetType()) && !TextureHolds(*child, this);
}

template <class Kind, uint32_t KindCode>
int32_t CombinedModifier<Kind, KindCode>::Find(const String& label) const {
    for (int32_t i = 0; i < m_members.Size(); ++i) {
        if (m_members[static_cast<uint32_t>(i)]->GetLabel() == label) return i;
    }
    return -1;
}

template <class Kind, uint32_t KindCode>
bool CombinedModifier<Kind, KindCode>::AppendCreated(Linker& linker, int32_t index,
                                                     const char* label) {
    const Handle<Module> created(linker.CreateObject(index));
    // Members are applied as hit modifiers: a module library's object of another kind
    // cannot stand in the list.
    if (created.IsEmpty() || !IsHitModifierType(created->GetType())) return false;
    if (label != nullptr) created->SetLabel(label);
    m_members.Append(Handle<HitModifier>::StaticCast(created));
    return true;
}

template <class Kind, uint32_t KindCode>
void CombinedModifier<Kind, KindCode>::FillModifiers(ModuleGroup* context) {
    Linker* linker = FindContextLinker(context);
    if (linker == nullptr) return;
    for (int32_t i = linker->FindNext(KindCode, -1); i != -1; i = linker->FindNext(KindCode, i)) {
        const String name(linker->GetName(static_cast<uint32_t>(i)));
        uint32_t k = 0;
        for (Handle<HitModifier>& member : m_members) {
            if (member->GetName() == name) member->SetLabel(NumberedLabel(name, k++));
        }
        const String label = NumberedLabel(name, k);
        AppendCreated(*linker, i, k > 0 ? label.CStr() : nullptr);
    }
}

template <class Kind, uint32_t KindCode>
const HitModifier* CombinedModifier<Kind, KindCode>::GroupOwner(uint32_t& group) const {
    for (const Handle<HitModifier>& member : m_members) {
        const uint32_t count = member->GetParameterGroupCount();
        if (group < count) return member.Get();
        group -= count;
    }
    return nullptr;
}

template class CombinedModifier<AcceptanceModifier, ModuleType::kAcceptanceModifier>;
template class CombinedModifier<IntersectionModifier, ModuleType::kIntersectionModifier>;

}  // namespace vsdk
