// builtin_linker_entries.cpp: the engine classes every Linker creates besides its entries.
// The kernel's table, so that the Linker itself needs none of the classes it creates.
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/render_settings.h"
#include "lights/light.h"
#include "module/linker.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// Supplies the Linker with a fixed table of engine classes it can make without any registered
// template. Each row joins a Linker constant, a display name and a module kind to a captureless
// lambda that builds one instance. The table holds just the lambdas, so no module is constructed
// until a row's function is called. Two rows share the kind kModel, so the kind alone does not
// identify a row.
constexpr LinkerPseudoEntry kPseudoEntries[] = {
    {Linker::kDefaultLight, "Default Light", ModuleType::kLight,
     []() -> Module* { return new Light(); }},
    {Linker::kDefaultModel, "Default Model", ModuleType::kModel,
     []() -> Module* { return new Model(); }},
    {Linker::kDefaultScene, "Default Scene", ModuleType::kScene,
     []() -> Module* { return new Scene(); }},
    {Linker::kDefaultGlobalSettings, "Default Global Settings", ModuleType::kGlobalSettings,
     []() -> Module* { return new GlobalSettings(); }},
    {Linker::kDefaultKernel, "Default Kernel", ModuleType::kKernel,
     []() -> Module* { return new Kernel(); }},
    {Linker::kDefaultRenderSettings, "Default Render Settings", ModuleType::kRenderSettings,
     []() -> Module* { return new RenderSettings(); }},
    {Linker::kMaterialLibrarian, "Material Librarian", ModuleType::kMaterialLibrarian,
     []() -> Module* { return new MaterialLibrarian(); }},
    {Linker::kModelPackage, "Model Package", ModuleType::kModel,
     []() -> Module* { return new ModelPackage(); }},
};

}  // namespace

std::span<const LinkerPseudoEntry> GetLinkerPseudoEntries() {
    // The span views an array with static storage, so it stays valid for the whole run and its
    // length follows the table.
    return kPseudoEntries;
}

}  // namespace vsdk
