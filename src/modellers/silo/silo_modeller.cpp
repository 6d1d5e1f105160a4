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

namespace {

/// The error line of a read that failed, naming the file.
void LogReadFailure(LogStream& log, const String& file, const SiloReadNotes& notes) {
    const char* section = notes.word.Equals("Mat") ? "material" : "shape";
    switch (notes.failure) {
        case SiloReadFailure::kEmpty:
            log << "Error: sia file " << file << " is empty\n";
            break;
        case SiloReadFailure::kNoVersion:
            log << "Error: sia file " << file << " does not begin with \"-version\" and a number\n";
            break;
        case SiloReadFailure::kUnknownSection:
            log << "Error: Unknown section \"-" << notes.word << "\" in sia file " << file << "\n";
            break;
        case SiloReadFailure::kCutShort:
            log << "Error: sia file " << file << " ends inside a " << section << " section\n";
            break;
        case SiloReadFailure::kInvalidValue:
            log << "Error: Invalid value in a " << section << " section of sia file " << file
                << "\n";
            break;
        case SiloReadFailure::kLongLine:
            log << "Error: sia file " << file << " holds an instance line longer than "
                << static_cast<uint32_t>(SiloReader::kInstanceLineRoom - 1) << " characters\n";
            break;
        default:
            log << "Error: Can not read sia file " << file << NotAFileNote(file.CStr()).c_str()
                << "\n";
            break;
    }
}

bool HoldsModels(const Array<SiloShape>& shapes) {
    for (const SiloShape& shape : shapes) {
        if (shape.groupTriangles.Size() > 0) return true;
    }
    return false;
}

}  // namespace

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
    SiloReadNotes notes;
    const bool read = SiloReader::ReadFile(file.CStr(), materials, shapes, &notes);
    SetPhase(2, 0);
    if (read) SiloBuilder::BuildModels(templates, scene, materials, shapes);
    SiloBuilder::SetSkyFrame(scene);
    const uint32_t t1 = WallSeconds();
    if (read) {
        if (!HoldsModels(shapes)) {
            log << "Warning: sia file " << file << " builds no model: "
                << (shapes.Size() == 0 ? "it holds no shape" : "its shapes hold no face") << "\n";
        }
        log << "Successfully created scene in " << (t1 - t0) << " seconds\n";
    } else {
        log << "Failure in creating scene\n";
        LogReadFailure(log, file, notes);
    }
    return read;
}

}  // namespace vsdk
