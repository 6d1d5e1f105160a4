// silo_modeller.cpp: the "Silo Modeller" module and its import flow.
// The scene is emptied before the file is read, so a failed read leaves it without models.
#include "modellers/silo/silo_modeller.h"

#include "kernel/kernel.h"
#include "modellers/importer_support.h"
#include "modellers/silo/silo_builder.h"
#include "modellers/silo/silo_reader.h"
#include "module/module_type.h"
#include "scene/scene.h"

namespace vsdk {

bool SiloModeller::Import(const String& file, const Handle<Module>& target) {
    const ImportRun run(*this, target);
    if (!run) return false;
    Kernel& kernel = *run.kernel;
    Scene& scene = *run.scene;

    // Every scene template is asked for, as the other importers do, though Silo files
    // make only meshes and diffuse lights.
    const ImportTemplates found = LookupImportTemplates(kernel, true);
    SiloTemplates templates;
    templates.kernel = &kernel;
    templates.mesh = found.mesh;
    templates.diffuseLight = found.diffuseLight;

    LogStream& log = kernel.GetLog();
    log << "Begining scene creation\n";
    scene.Initialize();
    scene.SetLabel(ImportLabel(file));
    log << "Parsing sia file " << file << "\n";
    const uint32_t t0 = WallSeconds();
    Array<SiloMaterial> materials;
    Array<SiloShape> shapes;
    const bool read = SiloReader::ReadFile(file.CStr(), materials, shapes);
    SetPhase(2, 0);
    if (read) SiloBuilder::BuildModels(templates, scene, materials, shapes);
    SiloBuilder::SetSkyFrame(scene);
    const uint32_t t1 = WallSeconds();
    if (read) {
        log << "Successfully created scene in " << (t1 - t0) << " seconds\n";
    } else {
        log << "Failure in creating scene\n";
        log << "Error: Can not read sia file " << file << NotAFileNote(file.CStr()).c_str() << "\n";
    }
    return read;
}

}  // namespace vsdk
