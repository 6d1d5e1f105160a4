// material_librarian.cpp: the models, the "Images Filename" parameter and clean-up of a library.
// Unlike most modules it answers no parameter but its own, whatever the base would say.
#include "kernel/material_librarian.h"

#include "scene/model.h"

namespace vsdk {

namespace {
constexpr const char* kImagesFilename = "Images Filename";
}  // namespace

MaterialLibrarian::MaterialLibrarian() = default;
MaterialLibrarian::~MaterialLibrarian() = default;

void MaterialLibrarian::CleanUp() {
    models.ReleaseSpareSlots();
}

uint32_t MaterialLibrarian::GetChildCount() const {
    return static_cast<uint32_t>(models.Size());
}

Handle<Module>* MaterialLibrarian::GetChildCell(uint32_t index) {
    return index < static_cast<uint32_t>(models.Size()) ? &models[index] : nullptr;
}

bool MaterialLibrarian::SetChildByName(const String&, const Handle<Module>& module, uint32_t) {
    // The list holds models; anything else (even an empty handle, which would be filed as
    // the plain module) could not be read back as one.
    if (module.IsEmpty() || module->GetType() != ModuleType::kModel) return false;
    models.Append(Handle<Model>::StaticCast(module));
    return true;
}

Array<String> MaterialLibrarian::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    names.Append(String(kImagesFilename));
    return names;
}

bool MaterialLibrarian::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (!name.Equals(kImagesFilename)) return false;
    value = ParameterValue(imagesFilename.CStr());  // an owned copy, also of a borrowed text
    return true;
}

bool MaterialLibrarian::SetParameter(const String& name, const ParameterValue& value,
                                     ModuleGroup*) {
    if (!name.Equals(kImagesFilename)) return false;
    imagesFilename = value.GetString();
    return true;
}

}  // namespace vsdk
