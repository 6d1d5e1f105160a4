// material_libraries.cpp: the kernel's material libraries and their sample models by index.
// An entry is known by its model's material; models handed out stay owned by the library.
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "materials/material.h"
#include "scene/model.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

// Library index of the kernel, an empty cell filled with a new empty library; null without
// a kernel or out of range.
MaterialLibrarian* LibraryAt(unsigned index) {
    if (ProcessKernel() == nullptr) return nullptr;
    return MemberAt(ProcessKernel()->Libraries(), index);
}

int FindLibrary(const char* name) {
    if (ProcessKernel() == nullptr) return -1;
    return FindMemberByName(ProcessKernel()->Libraries(), name);
}

// The entry's name: its model's material label. An empty entry cell reads through the
// shared default model, which has no material, and stays empty.
String EntryName(const Handle<Model>& entry) {
    return entry->material->GetLabel();
}

int FindEntry(const MaterialLibrarian& library, const char* material) {
    const String text(material);
    for (int32_t j = 0; j < library.models.Size(); ++j) {
        if (library.models[static_cast<uint32_t>(j)]->material->MatchesLabel(text)) return j;
    }
    return -1;
}

// Entry j of library i; an empty entry cell is given a new default model so that the object
// handed out lives as long as the library holds the entry.
void* EntryModel(unsigned i, unsigned j) {
    MaterialLibrarian* library = LibraryAt(i);
    if (library == nullptr) return nullptr;
    return MemberAt(library->models, j);
}

}  // namespace

extern "C" {

VSDK_API int VSDK_GetMaterialLibraries(void) {
    return Guarded(0, [] { return ProcessKernel() ? ProcessKernel()->Libraries().Size() : 0; });
}

VSDK_API int VSDK_FindMaterialLibrary(const char* name) {
    return Guarded(-1, [name] { return FindLibrary(name); });
}

VSDK_API char* VSDK_GetMaterialLibraryName(unsigned i) {
    return Guarded(static_cast<char*>(nullptr), [i]() -> char* {
        MaterialLibrarian* library = LibraryAt(i);
        return library ? ToNewCString(library->GetLabel()) : nullptr;
    });
}

VSDK_API int VSDK_RemoveMaterialLibrary(unsigned i) {
    return Guarded(0, [i] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        return RemoveMember(kernel.Libraries(), kernel.ActiveLibrary(), i) ? 1 : 0;
    });
}

VSDK_API int VSDK_GetMaterialLibraryModels(unsigned i) {
    return Guarded(0, [i] {
        MaterialLibrarian* library = LibraryAt(i);
        return library ? library->models.Size() : 0;
    });
}

VSDK_API int VSDK_FindMaterialLibraryModel(unsigned i, const char* material) {
    return Guarded(-1, [=] {
        MaterialLibrarian* library = LibraryAt(i);
        return library ? FindEntry(*library, material) : -1;
    });
}

VSDK_API void* VSDK_GetMaterialLibraryModel(unsigned i, unsigned j) {
    return Guarded(static_cast<void*>(nullptr), [=] { return EntryModel(i, j); });
}

VSDK_API void* VSDK_GetMaterialLibraryModelByName(const char* library, const char* material) {
    return Guarded(static_cast<void*>(nullptr), [=]() -> void* {
        const int i = FindLibrary(library);
        if (i < 0) return nullptr;
        const int j = FindEntry(*LibraryAt(static_cast<unsigned>(i)), material);
        if (j < 0) return nullptr;
        return EntryModel(static_cast<unsigned>(i), static_cast<unsigned>(j));
    });
}

VSDK_API char* VSDK_GetMaterialLibraryModelName(unsigned i, unsigned j) {
    return Guarded(static_cast<char*>(nullptr), [=]() -> char* {
        MaterialLibrarian* library = LibraryAt(i);
        if (library == nullptr || j >= static_cast<uint32_t>(library->models.Size())) {
            return nullptr;
        }
        return ToNewCString(EntryName(library->models[j]));
    });
}

}  // extern "C"
