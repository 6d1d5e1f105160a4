// silo_modeller.cpp: the "Silo Modeller" module and its import flow.
// The scene is emptied before the file is read, so a failed read leaves it without models.
#include "modellers/silo/silo_modeller.h"

#include <mutex>

#include "kernel/kernel.h"
#include "modellers/importer_support.h"
#include "modellers/silo/silo_builder.h"
#include "modellers/silo/silo_reader.h"
#include "module/module_type.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = SiloModeller::kName;
constexpr const char* kModuleVersion = SiloModeller::kVersion;

Kernel*& BoundKernel() {
    static Kernel* kernel = nullptr;
    return kernel;
}

std::mutex& ImportMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

SiloModeller::SiloModeller() {
    SetLabel(kModuleName);
}

String SiloModeller::GetName() const {
    return kModuleName;
}

String SiloModeller::GetVersion() const {
    return kModuleVersion;
}

float SiloModeller::GetProgress(String*) {
    return 0.0f;
}

bool SiloModeller::CanImport(const String& file) const {
    return HasImportExtension(file, ".sia");
}

Array<String> SiloModeller::GetImportExtensions() const {
    return ImportExtensionList("sia");
}

bool SiloModeller::Import(const String& file, const Handle<Module>& target) {
    Kernel* kernel = BoundKernel();
    if (kernel == nullptr) return false;
    const std::lock_guard<std::mutex> lock(ImportMutex());
    struct PhaseReset {
        std::atomic<int32_t>& phase;
        ~PhaseReset() { phase.store(0, std::memory_order_relaxed); }
    } reset{m_phase};
    m_phase.store(1, std::memory_order_relaxed);
    Scene* const imported = ImportedScene(target);
    if (imported == nullptr) return false;
    Scene& scene = *imported;

    // Every scene template is asked for, as the other importers do, though Silo files
    // make only meshes and diffuse lights.
    const ImportTemplates found = LookupImportTemplates(*kernel, true);
    SiloTemplates templates;
    templates.kernel = kernel;
    templates.mesh = found.mesh;
    templates.diffuseLight = found.diffuseLight;

    LogStream& log = kernel->GetLog();
    log << "Begining scene creation\n";
    scene.Initialize();
    scene.SetLabel(ImportLabel(file));
    log << "Parsing sia file " << file << "\n";
    const uint32_t t0 = WallSeconds();
    Array<SiloMaterial> materials;
    Array<SiloShape> shapes;
    const bool read = SiloReader::ReadFile(file.CStr(), materials, shapes);
    m_phase.store(2, std::memory_order_relaxed);
    if (read) SiloBuilder::BuildModels(templates, scene, materials, shapes);
    SiloBuilder::SetSkyFrame(scene);
    const uint32_t t1 = WallSeconds();
    if (read) {
        log << "Successfully created scene in " << (t1 - t0) << " seconds\n";
    } else {
        log << "Failure in creating scene\n";
        log << "Error: Can not read sia file " << file << "\n";
    }
    return read;
}

bool SiloModeller::SetModuleKernel(Kernel* kernel) {
    BoundKernel() = kernel;
    return kernel != nullptr;
}

}  // namespace vsdk
