// modeller.cpp: the defaults of the modeller kind.
#include "kernel/modeller.h"

namespace vsdk {

Modeller::Modeller() = default;
Modeller::~Modeller() = default;

bool Modeller::Import(const String&, const Handle<Module>&) {
    return false;
}
bool Modeller::Export(const String&, const Handle<Module>&) {
    return false;
}
bool Modeller::CanImport(const String&) const {
    return false;
}
bool Modeller::CanExport(const String&) const {
    return false;
}
Array<String> Modeller::GetImportExtensions() const {
    return Array<String>();
}
Array<String> Modeller::GetExportExtensions() const {
    return Array<String>();
}
uint32_t Modeller::GetFileType(const String&) const {
    return ModuleType::kScene;
}

}  // namespace vsdk
