// module.h: the base class of every engine object the kernel creates, names and commands.
// The order of the virtual operations is part of the module-library interface: keep it.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/parameter_value.h"
#include "foundation/string.h"
#include "module/module_fwd.h"
#include "module/module_type.h"

namespace vsdk {

/// The wait function a pause request installs in a running render; the renderer calls it
/// with the request's data at its pause points.
using PauseHook = void (*)(void* data);

/// A module: a kind code, a name and a version, a label of its own, children exposed as
/// handle cells, text commands and typed parameters, all reached by "./" paths. Every
/// default answers that there is nothing of the kind here: false, 0, "", an empty list or
/// an empty handle. A kind overrides what it has and appends its own operations.
///
/// The context of the command and parameter operations is the ModuleGroup in which each
/// module on a path records itself before it asks its child (null: nothing is recorded).
class Module {
  public:
    Module() = default;
    Module(const Module& other) = default;
    Module& operator=(const Module& other) = default;
    virtual ~Module();

    // Identity.
    virtual uint32_t GetType() const;
    virtual String GetName() const;
    virtual String GetVersion() const;
    virtual String GetDescription() const;

    // Life cycle.
    virtual bool Initialize();
    virtual bool Shutdown();
    virtual bool ReservedHook();
    /// Interrupts a running render; true when the module accepted the request.
    virtual bool Stop();
    /// Installs a wait function that a running render calls at its pause points.
    virtual bool Pause(PauseHook hook, void* data);
    virtual bool SetEnabled(int enabled);
    virtual bool IsEnabled() const;
    /// The fraction of the work done; writes the current phase into *phase when given.
    virtual float GetProgress(String* phase);
    /// True when the module has no effect and can be dropped.
    virtual bool IsVoid() const;
    virtual void Simplify();
    /// Releases spare memory between jobs.
    virtual void CleanUp();
    /// An independent copy, or an empty handle for a module that cannot be copied.
    virtual Handle<Module> Clone() const;
    virtual Handle<Module> CloneSimplified() const;

    // Children: the base versions work on the cells that GetChildCount and GetChildCell
    // expose, so a kind that exposes its cells gets all of them.
    virtual uint32_t GetChildCount() const;
    /// The cell of child index, or null when there is none. A cell may be empty.
    virtual Handle<Module>* GetChildCell(uint32_t index);
    virtual const Handle<Module>* GetChildCellConst(uint32_t index) const;
    virtual Handle<Module> GetChild(uint32_t index) const;
    virtual Handle<Module> FindChildHandle(const String& name, uint32_t kind);
    /// Replaces a child by a module of the same kind (an empty handle counts as kind 0).
    virtual bool SetChild(uint32_t index, const Handle<Module>& replacement);
    virtual bool SetChildOfType(Handle<Module>& current, const Handle<Module>& replacement);
    virtual String GetChildName(uint32_t index) const;
    virtual uint32_t GetChildType(uint32_t index) const;
    virtual Array<Handle<Module>> GetChildren() const;
    virtual Array<String> GetChildNames() const;
    virtual bool SetChildByName(const String& name, const Handle<Module>& replacement,
                                uint32_t kind);
    virtual bool RemoveChildByName(const String& name, uint32_t kind);
    /// Empties the cell of child index; the cell stays, so the child count is unchanged.
    virtual bool RemoveChild(uint32_t index);
    virtual uint32_t RemoveAllChildren();
    /// The lowest index of a child whose name, in child-path form, begins name's child-path
    /// form and whose kind matches (ModuleType::kAny matches every kind); −1 for none.
    virtual int32_t FindChild(const String& name, uint32_t kind) const;
    virtual bool SetChildAtPath(const String& path, const Handle<Module>& handle, uint32_t kind);
    virtual bool RemoveChildAtPath(const String& path, uint32_t kind);
    virtual Handle<Module> GetChildAtPath(const String& path, uint32_t kind) const;

    // Commands: a word, usually followed by a blank and arguments.
    virtual Array<String> GetCommandNames(ModuleGroup* context);
    virtual bool HasCommand(const String& name, ModuleGroup* context);
    /// Runs one command text; true when it was accepted.
    virtual bool ExecuteCommand(const String& command, ModuleGroup* context);
    virtual String GetCommandDescription(const String& name, ModuleGroup* context);
    virtual Array<String> GetCommandNamesAtPath(ModuleGroup* context);
    virtual bool HasCommandAtPath(const String& name, ModuleGroup* context);
    virtual bool ExecuteCommandAtPath(const String& command, ModuleGroup* context);
    virtual String GetCommandDescriptionAtPath(const String& name, ModuleGroup* context);

    // Parameters: typed values by name; a name may itself be a "./" path that the module
    // answers before any child is asked.
    virtual Array<String> GetParameterNames(ModuleGroup* context);
    virtual bool HasParameter(const String& name, ModuleGroup* context);
    /// Writes the parameter's value into value (which takes its type); false, and value
    /// untouched, when there is no such parameter.
    virtual bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context);
    /// True when the value was accepted.
    virtual bool SetParameter(const String& name, const ParameterValue& value,
                              ModuleGroup* context);
    virtual String GetParameterDescription(const String& name, ModuleGroup* context);
    /// The type code of the parameter's value, 0 when there is no such parameter.
    virtual uint32_t GetParameterType(const String& name, ModuleGroup* context);
    /// The values the parameter may take, when it has a fixed set.
    virtual Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context);
    virtual bool GetParameterFlag(const String& name, ModuleGroup* context);
    virtual Array<String> GetParameterNamesAtPath(ModuleGroup* context);
    virtual bool HasParameterAtPath(const String& path, ModuleGroup* context);
    virtual bool GetParameterAtPath(const String& path, ParameterValue& value,
                                    ModuleGroup* context);
    virtual bool SetParameterAtPath(const String& path, const ParameterValue& value,
                                    ModuleGroup* context);
    virtual String GetParameterDescriptionAtPath(const String& path, ModuleGroup* context);
    virtual uint32_t GetParameterTypeAtPath(const String& path, ModuleGroup* context);
    virtual Array<ParameterValue> GetParameterOptionsAtPath(const String& path,
                                                            ModuleGroup* context);
    virtual bool GetParameterFlagAtPath(const String& path, ModuleGroup* context);

    // Parameter groups: a presentation grouping of the parameters.
    virtual uint32_t GetParameterGroupCount() const;
    virtual String GetParameterGroupName(uint32_t group) const;
    virtual uint32_t GetParameterGroupSize(uint32_t group) const;
    /// The flag of a group item, a number the kind gives meaning to; 0 means no item.
    virtual uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const;
    virtual String GetParameterGroupItem(uint32_t group, uint32_t item) const;

    // Label: the display name is the label when it is not empty, else the name.
    virtual String GetLabel() const;
    virtual void SetLabel(const String& label);
    virtual bool MatchesLabel(const String& text) const;
    virtual String& GetLabelRef();
    virtual const String& GetLabelRefConst() const;

  private:
    String m_label;
};

/// The child-path form of a name: "" stays "", "./X" gets a trailing "/" unless it has
/// one, anything else becomes "./" + name + "/".
String ToChildPath(const String& name);

/// Rewrites every element of a name list as a path below prefix (an element's leading
/// "./" dropped first); an empty prefix or list changes nothing. Returns the list.
Array<String>& PrependPath(Array<String>& names, const String& prefix);

}  // namespace vsdk
