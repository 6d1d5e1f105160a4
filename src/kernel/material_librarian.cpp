// material_librarian.cpp: identity and clean-up of a material library.
#include "kernel/material_librarian.h"

#include "scene/model.h"

namespace vsdk {

MaterialLibrarian::MaterialLibrarian() = default;
MaterialLibrarian::~MaterialLibrarian() = default;

uint32_t MaterialLibrarian::GetType() const {
    return ModuleType::kMaterialLibrarian;
}
String MaterialLibrarian::GetName() const {
    return "Material Librarian";
}
void MaterialLibrarian::CleanUp() {
    models.ReleaseSpareSlots();
}

}  // namespace vsdk
