// module_list.h: lookups and edits shared by every list of modules that has an active member.
// An empty cell compares as its kind's shared default object and stays empty.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "module/module.h"

namespace vsdk {

/// The index of the first member whose label (unlabelled: module name) is label, compared
/// case-sensitively; −1 for none.
template <class T>
int32_t FindMemberByLabel(const Array<Handle<T>>& list, const String& label) {
    for (int32_t i = 0; i < list.Size(); ++i) {
        if (list[static_cast<uint32_t>(i)]->MatchesLabel(label)) return i;
    }
    return -1;
}

/// Makes the first member labelled label active, or empties the active entry for the label
/// that an empty entry reads as (the kind's null module). False, with nothing changed, for a
/// label that neither names.
template <class T>
bool SelectActiveByLabel(const Array<Handle<T>>& list, Handle<T>& active, const String& label) {
    const int32_t found = FindMemberByLabel(list, label);
    if (found >= 0) {
        active = list[static_cast<uint32_t>(found)];
        return true;
    }
    if (!Handle<T>::Default()->MatchesLabel(label)) return false;
    active.Reset();
    return true;
}

/// The line that refuses an "Active" parameter set to a label no member carries.
inline String DescribeUnknownActiveLabel(const String& parameter, const String& label) {
    return "Error: No member is labelled \"" + label + "\"; \"" + parameter +
           "\" is left as it was.\n";
}

/// A list without an active member makes its first member active, when it has one.
template <class T>
void ActivateFirstIfNone(const Array<Handle<T>>& list, Handle<T>& active) {
    if (active.IsEmpty() && list.Size() > 0) active = list[0];
}

/// Appends member and activates the first member when none is active. Returns the new
/// member's index.
template <class T>
int32_t AppendMember(Array<Handle<T>>& list, Handle<T>& active, const Handle<T>& member) {
    list.Append(member);
    ActivateFirstIfNone(list, active);
    return list.Size() - 1;
}

/// AppendMember for a module the caller has checked to be of the list's kind.
template <class T>
int32_t AppendModule(Array<Handle<T>>& list, Handle<T>& active, const Handle<Module>& module) {
    return AppendMember(list, active, Handle<T>::StaticCast(module));
}

/// Takes the member at index out of the list. Removing the active member clears the active
/// entry, and a list left without one makes its first member active. The tail moves down
/// and the vacated slot at the end keeps its reference until the list's clean-up. False
/// when index is not below the list's size.
template <class T>
bool RemoveMember(Array<Handle<T>>& list, Handle<T>& active, uint32_t index) {
    if (index >= static_cast<uint32_t>(list.Size())) return false;
    if (list[index] == active) active.Reset();
    list.Remove(index, 1);
    ActivateFirstIfNone(list, active);
    return true;
}

/// "Add " + a module name: a new module of that name joins the list.
inline constexpr const char* kAddCommand = "Add ";
/// A member's path + "/" + these: it becomes the active member, or leaves the list.
inline constexpr const char* kMakeActiveCommand = "Make Active";
inline constexpr const char* kRemoveCommand = "Remove";
inline constexpr const char* kMakeActiveSuffix = "/Make Active";
inline constexpr const char* kRemoveSuffix = "/Remove";
/// A list's path + this: the label of its active member.
inline constexpr const char* kActiveSuffix = "/Active";

/// The length of a command text: where the argument after it begins.
constexpr uint32_t CommandLength(const char* text) {
    return static_cast<uint32_t>(std::char_traits<char>::length(text));
}

/// Runs a member command on the list: a label + "/Make Active" makes the first member so
/// labelled active, a label + "/Remove" takes it out as RemoveMember does. False for any
/// other text and for a label that no member carries.
template <class T>
bool RunMemberCommand(const String& command, Array<Handle<T>>& list, Handle<T>& active) {
    String label;
    const bool makeActive = ParseMemberCommand(command, kMakeActiveSuffix, label);
    if (!makeActive && !ParseMemberCommand(command, kRemoveSuffix, label)) return false;
    const int32_t found = FindMemberByLabel(list, label);
    if (found < 0) return false;
    const auto index = static_cast<uint32_t>(found);
    if (!makeActive) return RemoveMember(list, active, index);
    active = list[index];
    return true;
}

}  // namespace vsdk
