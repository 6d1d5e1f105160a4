// module_group.cpp: a group answers through its members, the newest first.
// The member count is read anew before each member is asked.
#include "module/module_group.h"

namespace vsdk {

namespace {

// Calls ask on each member, newest first, until it answers true.
template <class Ask>
bool AskNewestFirst(const Array<Module*>& members, Ask ask) {
    for (int32_t r = 0; r < members.Size(); ++r) {
        if (ask(*members[static_cast<uint32_t>(members.Size() - 1 - r)])) return true;
    }
    return false;
}

// The names every member lists (asked without a context), newest member first.
Array<String> CollectNewestFirst(const Array<Module*>& members,
                                 Array<String> (Module::*list)(ModuleGroup*)) {
    Array<String> names;
    AskNewestFirst(members, [&](Module& member) {
        for (const String& name : (member.*list)(nullptr))
            names.Append(name);
        return false;
    });
    return names;
}

}  // namespace

uint32_t ModuleGroup::GetType() const {
    return ModuleType::kModuleGroup;
}

bool ModuleGroup::ExecuteCommandAtPath(const String& command, ModuleGroup*) {
    return AskNewestFirst(
        m_members, [&](Module& member) { return member.ExecuteCommandAtPath(command, nullptr); });
}

bool ModuleGroup::GetParameterAtPath(const String& path, ParameterValue& value, ModuleGroup*) {
    return AskNewestFirst(
        m_members, [&](Module& member) { return member.GetParameterAtPath(path, value, nullptr); });
}

bool ModuleGroup::SetParameterAtPath(const String& path, const ParameterValue& value,
                                     ModuleGroup*) {
    return AskNewestFirst(
        m_members, [&](Module& member) { return member.SetParameterAtPath(path, value, nullptr); });
}

Array<String> ModuleGroup::GetCommandNamesAtPath(ModuleGroup*) {
    return CollectNewestFirst(m_members, &Module::GetCommandNamesAtPath);
}

Array<String> ModuleGroup::GetParameterNamesAtPath(ModuleGroup*) {
    return CollectNewestFirst(m_members, &Module::GetParameterNamesAtPath);
}

Module* ModuleGroup::FindByLabel(const String& label) const {
    Module* found = nullptr;
    AskNewestFirst(m_members, [&](Module& member) {
        if (member.MatchesLabel(label)) found = &member;
        return found != nullptr;
    });
    return found;
}

}  // namespace vsdk
