// module_group.h: an ordered set of modules, the call context of command and parameter paths.
// The group never owns its members: whoever adds a module keeps it alive meanwhile.
#pragma once

#include "foundation/array.h"
#include "module/module.h"

namespace vsdk {

/// A module standing for its members. As a context, a path walk appends each module it
/// passes through and removes it on the way back, so a module deep in the tree finds its
/// ancestors here. As a module, it answers a command or parameter path by asking its
/// members, the most recently added first, each with a null context.
class ModuleGroup final : public Module {
  public:
    ModuleGroup() = default;
    ModuleGroup(const ModuleGroup&) = delete;
    ModuleGroup& operator=(const ModuleGroup&) = delete;

    uint32_t GetType() const override;
    Array<String> GetCommandNamesAtPath(ModuleGroup* context) override;
    bool ExecuteCommandAtPath(const String& command, ModuleGroup* context) override;
    Array<String> GetParameterNamesAtPath(ModuleGroup* context) override;
    bool GetParameterAtPath(const String& path, ParameterValue& value,
                            ModuleGroup* context) override;
    bool SetParameterAtPath(const String& path, const ParameterValue& value,
                            ModuleGroup* context) override;

    /// The members in the order they were added.
    Array<Module*>& Members() { return m_members; }
    const Array<Module*>& Members() const { return m_members; }

    /// The newest member whose display name is label, or null.
    Module* FindByLabel(const String& label) const;

  private:
    Array<Module*> m_members;
};

/// Records a module in a context for as long as a request passes through it, and removes
/// the last member again on every way out. A null context records nothing.
class ContextEntry {
  public:
    ContextEntry(ModuleGroup* context, Module* module) : m_context(context) {
        if (m_context) m_context->Members().Append(module);
    }
    ~ContextEntry() {
        if (m_context && m_context->Members().Size() > 0) {
            m_context->Members().Remove(static_cast<uint32_t>(m_context->Members().Size() - 1), 1);
        }
    }
    ContextEntry(const ContextEntry&) = delete;
    ContextEntry& operator=(const ContextEntry&) = delete;

  private:
    ModuleGroup* m_context;
};

}  // namespace vsdk
