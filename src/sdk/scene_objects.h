// scene_objects.h: how the C interface reaches the active scene and list members by index.
// Host indices are range-checked here before any cell is read; an empty cell read is filled.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "module/module_list.h"
#include "sdk/sdk_state.h"

namespace vsdk {

class Kernel;
class Scene;

/// The kernel's active-scene entry, read without the warning of Kernel::GetActiveScene.
Handle<Scene>& ActiveSceneEntry(Kernel& kernel);
/// The active scene, or null when there is no kernel or the kernel has no active scene.
Scene* FindActiveScene();
/// The active scene; a kernel without one first gets a new unlabelled scene as its active
/// scene, which is not entered in its Scenes list.
Scene& EnsureActiveScene(Kernel& kernel);

/// The member at index, an empty cell first filled with a new default member of the kind;
/// null when index is not below the list's size.
template <class T>
T* MemberAt(Array<Handle<T>>& list, uint32_t index) {
    if (index >= static_cast<uint32_t>(list.Size())) return nullptr;
    return list[index].GetOrCreate();
}

/// Runs body(scene, member) on member index of one list of the active scene (listOf(scene)
/// is the list), with no exception let through; failure without a kernel or an active
/// scene, or for an index out of range.
template <class Result, class ListOf, class Body>
Result WithSceneMember(unsigned index, Result failure, ListOf listOf, Body body) {
    return Guarded(failure, [&]() -> Result {
        Scene* scene = FindActiveScene();
        if (scene == nullptr) return failure;
        auto* member = MemberAt(listOf(*scene), index);
        if (member == nullptr) return failure;
        return body(*scene, *member);
    });
}

/// Hands a new T labelled name to add(scene, member), which files it in one list of the
/// active scene (made first when the kernel has none) and answers its index; −1 without a
/// kernel. No exception is let through.
template <class T, class Add>
int AddLabelledMember(const char* name, Add add) {
    return Guarded(-1, [&] {
        if (ProcessKernel() == nullptr) return -1;
        const Handle<T> member(new T());
        member->SetLabel(String(name));
        return add(EnsureActiveScene(*ProcessKernel()), member);
    });
}

/// The index of the first member whose label (unlabelled: module name) is name, compared
/// case-sensitively; −1 for none. An empty cell compares as the kind's shared default
/// object and stays empty.
template <class T>
int FindMemberByName(const Array<Handle<T>>& list, const char* name) {
    return FindMemberByLabel(list, String(name));
}

/// "./Scenes/" + the active scene's label + the list word ("/Models/") + the member's
/// label: the path by which parameters and messages address the member.
String MemberIdentifier(const Scene& scene, const char* listWord, const Module& member);

}  // namespace vsdk
