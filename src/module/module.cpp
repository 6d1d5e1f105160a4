// module.cpp: the defaults of the module base class and its generic child operations.
// Every child operation is written in terms of GetChildCount and GetChildCell.
#include "module/module.h"

namespace vsdk {

namespace {

// The kind of the module in a cell; an empty cell reads as the plain module, kind 0.
uint32_t KindOf(const Handle<Module>& handle) {
    return handle.Get()->GetType();
}

// Whether name is one of names.
bool Contains(const Array<String>& names, const String& name) {
    for (const String& entry : names) {
        if (entry == name) return true;
    }
    return false;
}

}  // namespace

Module::~Module() = default;

uint32_t Module::GetType() const {
    return ModuleType::kModule;
}
String Module::GetName() const {
    return String();
}
String Module::GetVersion() const {
    return String();
}
String Module::GetDescription() const {
    return String();
}

bool Module::Initialize() {
    return true;
}
bool Module::Shutdown() {
    return true;
}
bool Module::ReservedHook() {
    return false;
}
bool Module::Stop() {
    return false;
}
bool Module::Pause(PauseHook, void*) {
    return false;
}
// A module cannot be switched off by default: the request is refused and IsEnabled stays true.
bool Module::SetEnabled(int) {
    return false;
}
bool Module::IsEnabled() const {
    return true;
}
float Module::GetProgress(String*) {
    return 0.0f;
}
bool Module::IsVoid() const {
    return false;
}
void Module::Simplify() {}
void Module::CleanUp() {}
Handle<Module> Module::Clone() const {
    return Handle<Module>();
}

Handle<Module> Module::CloneSimplified() const {
    Handle<Module> clone = Clone();
    // The base Clone answers an empty handle, which is passed on as it is. Simplify is called on
    // the copy and not on this module.
    if (!clone.IsEmpty()) clone->Simplify();
    return clone;
}

uint32_t Module::GetChildCount() const {
    return 0;
}
// Must agree with GetChildCount: the loops here run to that count, while SetChild and RemoveChild
// leave the range check to this method, so an override has to answer null past the end.
Handle<Module>* Module::GetChildCell(uint32_t) {
    return nullptr;
}

// One lookup serves both forms. GetChildCell runs here on const modules too, so an override must
// not change the module.
const Handle<Module>* Module::GetChildCellConst(uint32_t index) const {
    return const_cast<Module*>(this)->GetChildCell(index);
}

Handle<Module> Module::GetChild(uint32_t index) const {
    const Handle<Module>* cell = GetChildCellConst(index);
    return cell ? *cell : Handle<Module>();
}

Handle<Module> Module::FindChildHandle(const String& name, uint32_t kind) {
    const int32_t index = FindChild(name, kind);
    if (index < 0) return Handle<Module>();
    const Handle<Module>* cell = GetChildCell(static_cast<uint32_t>(index));
    return cell ? *cell : Handle<Module>();
}

bool Module::SetChild(uint32_t index, const Handle<Module>& replacement) {
    Handle<Module>* cell = GetChildCell(index);
    if (cell == nullptr) return false;
    // An empty handle counts as kind 0, so a filled cell of another kind cannot be emptied this
    // way; RemoveChild does that without a kind check.
    if (KindOf(*cell) != KindOf(replacement)) return false;
    *cell = replacement;
    return true;
}

bool Module::SetChildOfType(Handle<Module>& current, const Handle<Module>& replacement) {
    if (current.IsEmpty()) {
        current.GetOrCreate();  // a handle made here lies in no cell
        return false;
    }
    if (KindOf(current) != KindOf(replacement)) return false;
    for (uint32_t index = 0; index < GetChildCount(); ++index) {
        Handle<Module>* cell = GetChildCell(index);
        // Replaces the first match and stops. When the same child lies in cells 1 and 3, cell 3
        // keeps it.
        if (cell != nullptr && *cell == current) {
            *cell = replacement;
            return true;
        }
    }
    return false;
}

// An empty child is not tested for: the code relies on the handle reading as a plain module then,
// as KindOf does, so the name comes out as "".
String Module::GetChildName(uint32_t index) const {
    return GetChild(index)->GetLabel();
}

uint32_t Module::GetChildType(uint32_t index) const {
    return GetChild(index)->GetType();
}

Array<Handle<Module>> Module::GetChildren() const {
    const uint32_t count = GetChildCount();
    Array<Handle<Module>> children;
    // Sized up front because the loop assigns by index. Empty cells keep their place, so
    // children[i] is the child at index i.
    children.Initialize(static_cast<int32_t>(count), 0);
    for (uint32_t i = 0; i < count; ++i)
        children[i] = GetChild(i);
    return children;
}

Array<String> Module::GetChildNames() const {
    const uint32_t count = GetChildCount();
    Array<String> names;
    names.Initialize(static_cast<int32_t>(count), 0);
    for (uint32_t i = 0; i < count; ++i)
        names[i] = GetChildName(i);
    return names;
}

bool Module::SetChildByName(const String& name, const Handle<Module>& replacement, uint32_t kind) {
    // The replacement's own kind decides which child is looked for; the kind argument counts only
    // with an empty replacement, which empties the cell found.
    const uint32_t searchKind = replacement.IsEmpty() ? kind : KindOf(replacement);
    const int32_t index = FindChild(name, searchKind);
    if (index < 0) return false;
    Handle<Module>* cell = GetChildCell(static_cast<uint32_t>(index));
    if (cell == nullptr) return false;
    *cell = replacement;
    return true;
}

bool Module::RemoveChildByName(const String& name, uint32_t kind) {
    const int32_t index = FindChild(name, kind);
    return index >= 0 && RemoveChild(static_cast<uint32_t>(index));
}

// True for a cell that was empty already, so RemoveAllChildren counts cells and not modules.
bool Module::RemoveChild(uint32_t index) {
    Handle<Module>* cell = GetChildCell(index);
    if (cell == nullptr) return false;
    cell->Reset();
    return true;
}

uint32_t Module::RemoveAllChildren() {
    uint32_t removed = 0;
    // Runs from the last child to the first, so an override that drops the slot itself does not
    // shift those still to come. The test precedes the decrement: a count of 3 visits 2, 1, 0, and
    // a count of 0 visits none.
    for (uint32_t index = GetChildCount(); index-- > 0;) {
        if (RemoveChild(index)) ++removed;
    }
    return removed;
}

Array<String> Module::GetCommandNames(ModuleGroup*) {
    return Array<String>();
}

bool Module::HasCommand(const String& name, ModuleGroup* context) {
    return Contains(GetCommandNames(context), name);
}

bool Module::ExecuteCommand(const String&, ModuleGroup*) {
    return false;
}
String Module::GetCommandDescription(const String&, ModuleGroup*) {
    return String();
}

Array<String> Module::GetParameterNames(ModuleGroup*) {
    return Array<String>();
}

bool Module::HasParameter(const String& name, ModuleGroup* context) {
    return Contains(GetParameterNames(context), name);
}

bool Module::GetParameter(const String&, ParameterValue&, ModuleGroup*) {
    return false;
}
bool Module::SetParameter(const String&, const ParameterValue&, ModuleGroup*) {
    return false;
}
String Module::GetParameterDescription(const String&, ModuleGroup*) {
    return String();
}

// Reads the whole parameter to learn its type, so an override of GetParameter is run in full;
// kEmpty stands for a refused read.
uint32_t Module::GetParameterType(const String& name, ModuleGroup* context) {
    ParameterValue value;
    return GetParameter(name, value, context) ? value.GetType() : ParameterType::kEmpty;
}

Array<ParameterValue> Module::GetParameterOptions(const String&, ModuleGroup*) {
    return Array<ParameterValue>();
}

bool Module::GetParameterFlag(const String&, ModuleGroup*) {
    return true;
}

uint32_t Module::GetParameterGroupCount() const {
    return 0;
}
String Module::GetParameterGroupName(uint32_t) const {
    return String();
}
uint32_t Module::GetParameterGroupSize(uint32_t) const {
    return 0;
}
uint32_t Module::GetParameterGroupItemFlag(uint32_t, uint32_t) const {
    return false;
}
String Module::GetParameterGroupItem(uint32_t, uint32_t) const {
    return String();
}

String Module::GetLabel() const {
    return m_label.IsEmpty() ? GetName() : m_label;
}
void Module::SetLabel(const String& label) {
    m_label = label;
}
// Applies the same fallback as GetLabel but does not call it, so a kind that overrides GetLabel
// has to override this too if both are to agree.
bool Module::MatchesLabel(const String& text) const {
    return (m_label.IsEmpty() ? GetName() : m_label) == text;
}
String& Module::GetLabelRef() {
    return m_label;
}
const String& Module::GetLabelRefConst() const {
    return m_label;
}

// The closing slash marks where the name ends: "Sun" becomes "./Sun/", which does not begin
// "./Sunset/".
String ToChildPath(const String& name) {
    if (name.IsEmpty()) return String();
    if (name.StartsWith("./")) return name.EndsWith("/") ? name : name + "/";
    return "./" + name + "/";
}

Array<String>& PrependPath(Array<String>& names, const String& prefix) {
    if (prefix.IsEmpty()) return names;
    for (String& name : names) {
        // The join adds no slash, so prefix must bring its own: "./Camera/" and "./Lens" give
        // "./Camera/Lens".
        name = name.StartsWith("./") ? prefix + name.Substring(2, String::kAll) : prefix + name;
    }
    return names;
}

}  // namespace vsdk
