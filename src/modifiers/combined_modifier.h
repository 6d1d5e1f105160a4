// combined_modifier.h: the shared part of the combined acceptance and intersection modifiers.
// An ordered member list created by name through the Linker and addressed by member label.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/intersection_modifier.h"
#include "module/parameter_table.h"

namespace vsdk {

class Linker;

/// A modifier of kind KindCode (20 or 21) standing for its members in list order. Members
/// are added by "Add " + name, SetChildByName and "Fill Modifiers", removed by "./" + label
/// + "/Remove" and "Remove All", while no render runs; Apply only reads the list. A module
/// that is this modifier or holds it is never taken in, since applying it would not end.
template <class Kind, uint32_t KindCode>
class CombinedModifier : public TabledModule<Kind> {
  public:
    String GetVersion() const override;
    /// Every member void, or no member.
    bool IsVoid() const override;
    Handle<Module> Clone() const override;
    /// The members' simplified clones: none gives an empty handle, one is returned itself.
    Handle<Module> CloneSimplified() const override;

    uint32_t GetChildCount() const override;
    /// Null at or past the count.
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    bool SetChild(uint32_t index, const Handle<Module>& replacement) override;
    bool SetChildOfType(Handle<Module>& current, const Handle<Module>& replacement) override;
    /// A module of the list's kind is appended; any other goes to the member that the name
    /// "./" + label + "/" + rest addresses.
    bool SetChildByName(const String& name, const Handle<Module>& child, uint32_t type) override;
    bool RemoveChild(uint32_t index) override;

    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    /// The members' groups in sequence; items carry "./" + member label + "/".
    uint32_t GetParameterGroupCount() const override;
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    uint32_t GetSubModifierCount() const override;
    /// Empty at or past the count.
    Handle<HitModifier> GetSubModifier(uint32_t index) const override;

    const Array<Handle<HitModifier>>& Members() const { return m_members; }

  protected:
    const ParameterTable& GetParameterTable() const override;
    /// A new empty combined modifier of the same class.
    virtual CombinedModifier* NewEmpty() const = 0;

    Array<Handle<HitModifier>> m_members;

  private:
    /// Whether child may enter the list: a hit modifier that is not this one nor holds it.
    bool CanHold(const Handle<Module>& child) const;
    /// The index of the first member labelled label, or −1.
    int32_t Find(const String& label) const;
    /// Appends what the Linker creates for index; false when it makes no hit modifier.
    bool AppendCreated(Linker& linker, int32_t index, const char* label);
    void FillModifiers(ModuleGroup* context);
    /// The member owning group, with group made relative to it; null when none does.
    const HitModifier* GroupOwner(uint32_t& group) const;
};

/// The base of the combined modifier class Derived: its kind, version and name,
/// Derived::kName, which also labels a new one, and the empty modifier its copies start from.
template <class Derived, class Kind, uint32_t KindCode>
class NamedCombinedModifier : public CombinedModifier<Kind, KindCode> {
  public:
    NamedCombinedModifier() { this->SetLabel(Derived::kName); }

    String GetName() const override { return Derived::kName; }

  protected:
    CombinedModifier<Kind, KindCode>* NewEmpty() const override { return new Derived(); }
};

extern template class CombinedModifier<AcceptanceModifier, ModuleType::kAcceptanceModifier>;
extern template class CombinedModifier<IntersectionModifier, ModuleType::kIntersectionModifier>;

}  // namespace vsdk
