// parameter_table.h: one declaration per parameter (name, type, help, options, group).
// A module's name, help, type, option and group operations all read its table.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

/// The position of a parameter in the presentation groups; kNoGroup keeps it out of them.
struct ParameterGroupSlot {
    static constexpr uint8_t kNoGroup = 0xFF;
    uint8_t group = kNoGroup;
    /// Position within the group: groups may order their items apart from the name list.
    uint8_t item = 0;
    /// The item flag the group operations report (0 means "no item", so 1 by default).
    uint32_t flag = 1;
};

/// One parameter as a module states it.
struct ParameterSpec {
    const char* name = nullptr;
    /// The type code GetParameterType reports.
    uint32_t type = ParameterType::kEmpty;
    const char* help = nullptr;
    /// The texts the parameter takes when it has a fixed set; empty otherwise.
    std::span<const char* const> options{};
    ParameterGroupSlot slot{};
    /// False for parameters a module accepts but does not list (aliases, write-only forms).
    bool listed = true;
};

/// A module's parameters and its group names, in the order the name list reports them.
class ParameterTable {
  public:
    constexpr ParameterTable(std::span<const ParameterSpec> specs,
                             std::span<const char* const> groupNames = {})
        : m_specs(specs), m_groupNames(groupNames) {}

    std::span<const ParameterSpec> Specs() const { return m_specs; }
    /// The entry named name (exact, case-sensitive), or null.
    const ParameterSpec* Find(const String& name) const;
    /// The index of name in the table, or −1.
    int32_t IndexOf(const String& name) const;

    /// The listed names, in table order.
    Array<String> GetNames() const;
    String GetDescription(const String& name) const;
    uint32_t GetType(const String& name) const;
    Array<ParameterValue> GetOptions(const String& name) const;

    uint32_t GetGroupCount() const { return static_cast<uint32_t>(m_groupNames.size()); }
    String GetGroupName(uint32_t group) const;
    /// The number of items of group: one past the highest item position it holds.
    uint32_t GetGroupSize(uint32_t group) const;
    /// The item's flag, 0 when the group has no such item.
    uint32_t GetGroupItemFlag(uint32_t group, uint32_t item) const;
    String GetGroupItem(uint32_t group, uint32_t item) const;

  private:
    const ParameterSpec* FindSlot(uint32_t group, uint32_t item) const;

    std::span<const ParameterSpec> m_specs;
    std::span<const char* const> m_groupNames;
};

/// The index of text among names (exact), or −1.
int32_t FindName(const String& text, std::span<const char* const> names);
/// The names as String option values.
Array<ParameterValue> TextOptions(std::span<const char* const> names);

/// Reads a choice among names: a String names it, an Integer is the code itself when
/// acceptIntegers is set. False (code untouched) for anything else or out of range.
bool ReadChoice(const ParameterValue& value, std::span<const char* const> names, int32_t& code,
                bool acceptIntegers = true);
/// Reads a choice that also takes raw codes: a String names a choice (false for any other
/// text), an Integer gives its value & mask, and any other type is accepted and leaves code
/// as it was.
bool ReadCodedChoice(const ParameterValue& value, std::span<const char* const> names, int32_t mask,
                     int32_t& code);
/// The text of choice code, or null when code is outside names.
const char* ChoiceName(int32_t code, std::span<const char* const> names);

/// Reads a flag from a Boolean or an Integer (the C interface sends Booleans as Integers);
/// false (flag untouched) for other types.
bool ReadFlag(const ParameterValue& value, bool& flag);

/// A switch from any value: a Boolean as it is, an Integer or Real true when not 0,
/// anything else false.
bool ReadSwitch(const ParameterValue& value);

/// A module kind whose name, help, type, option and group operations read one table.
/// Kind is the module's kind base (Camera, Texture, ...); the module supplies the table and
/// keeps its own get and set, since values have side effects.
template <class Kind>
class TabledModule : public Kind {
  public:
    using Kind::Kind;

    Array<String> GetParameterNames(ModuleGroup*) override {
        return GetParameterTable().GetNames();
    }
    String GetParameterDescription(const String& name, ModuleGroup*) override {
        return GetParameterTable().GetDescription(name);
    }
    uint32_t GetParameterType(const String& name, ModuleGroup* context) override {
        const uint32_t type = GetParameterTable().GetType(name);
        return type != ParameterType::kEmpty ? type : Kind::GetParameterType(name, context);
    }
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup*) override {
        return GetParameterTable().GetOptions(name);
    }
    uint32_t GetParameterGroupCount() const override { return GetParameterTable().GetGroupCount(); }
    String GetParameterGroupName(uint32_t group) const override {
        return GetParameterTable().GetGroupName(group);
    }
    uint32_t GetParameterGroupSize(uint32_t group) const override {
        return GetParameterTable().GetGroupSize(group);
    }
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override {
        return GetParameterTable().GetGroupItemFlag(group, item);
    }
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        return GetParameterTable().GetGroupItem(group, item);
    }

  protected:
    /// The module's table; a static of its source file.
    virtual const ParameterTable& GetParameterTable() const = 0;
};

}  // namespace vsdk
