// obj_modeller.cpp: the "OBJ Modeller" module: parameters, progress and the import flow.
// The file is read whole before the scene is touched, so a rejected file changes nothing.
#include "modellers/obj/obj_modeller.h"

#include <cmath>
#include <mutex>
#include <string>

#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "modellers/importer_support.h"
#include "modellers/obj/obj_reader.h"
#include "module/module_type.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// Serves the module's two parameters and imports a Wavefront file into a scene. Import parses the
// file into an OBJModel, turns down what can not be used, then fills the shared record with
// templates and scale, resets the scene and calls BuildScene. That record is one static object, so
// Import holds ImportMutex from before its first write to the record until it returns. SetPhase
// and m_progress report how far the import is, and a refusal after loading has begun sets the
// phase back to kIdle.
enum ImportPhase : int32_t { kIdle = 0, kLoading = 1, kConstructing = 2 };

constexpr ParameterSpec kParameters[] = {
    {"Import Scale", ParameterType::kReal},
    {"Group by Material", ParameterType::kBoolean},
};
constexpr ParameterTable kTable(kParameters);
// These are positions in kParameters, matched against what IndexOf returns; reordering the table
// means changing them too.
constexpr int32_t kImportScale = 0;
constexpr int32_t kGroupByMaterial = 1;

/// Whether every position stays finite at the scale, as the scene builder computes it.
bool PositionsFit(const OBJModel& model, float scale) {
    for (const OBJVector& v : model.vertices) {
        // Either step can leave the float range, which ends near 3.4e38: 1e30 fits, but at a scale
        // of 1e10 it becomes infinite. A scale that is itself NaN fails at the first position,
        // while a model without positions passes.
        const float x = static_cast<float>(v.x) * scale;
        const float y = static_cast<float>(v.y) * scale;
        const float z = static_cast<float>(v.z) * scale;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    }
    return true;
}

/// Why a file that was read builds no model, for its warning.
std::string NoModelReason(const OBJReadNotes& notes) {
    // The first reason that applies wins: with two cut faces and five short ones, the warning
    // names just the first cut face.
    if (notes.cutFaces > 0) {
        return "the face at line " + std::to_string(notes.firstCutFace) +
               " has a corner that can not be read";
    }
    if (notes.shortFaces > 0) {
        return "its faces have fewer than three corners (the first at line " +
               std::to_string(notes.firstShortFace) + ")";
    }
    if (notes.pointsAndLines > 0) return "it holds only points and lines";
    return "it holds no faces";
}

}  // namespace

OBJModellerShared& GetOBJModellerShared() {
    // Built on the first call and kept until the program ends, so what an import leaves in it
    // stays until it is overwritten.
    static OBJModellerShared shared;
    return shared;
}

const ParameterTable& OBJModeller::GetParameterTable() const {
    return kTable;
}

bool OBJModeller::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    switch (kTable.IndexOf(name)) {
        case kImportScale:
            value = ParameterValue::Real(m_importScale);
            return true;
        case kGroupByMaterial:
            value = ParameterValue::Boolean(m_groupByMaterial);
            return true;
        default:
            return false;
    }
}

bool OBJModeller::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    switch (kTable.IndexOf(name)) {
        case kImportScale:
            // The type must match exactly; a mismatch returns false and keeps the old value. A
            // scale too large for the file's positions is found at import, by PositionsFit.
            if (value.GetType() != ParameterType::kReal) return false;
            m_importScale = value.GetReal();
            return true;
        case kGroupByMaterial:
            if (value.GetType() != ParameterType::kBoolean) return false;
            m_groupByMaterial = value.GetBoolean();
            return true;
        default:
            return false;
    }
}

bool OBJModeller::Import(const String& file, const Handle<Module>& target) {
    OBJModellerShared& shared = GetOBJModellerShared();
    if (GetKernel() == nullptr) return false;
    // Held until Import returns, because the steps below write to the one shared record.
    const std::lock_guard<std::mutex> lock(ImportMutex());
    Kernel& kernel = *GetKernel();
    SetPhase(kLoading, 0);
    // The empty test comes first so that GetType is not called through an empty handle; the type
    // test is what makes the cast to Scene below valid.
    if (target.IsEmpty() || target->GetType() != ModuleType::kScene) {
        SetPhase(kIdle, 0);
        return false;
    }
    Scene& scene = static_cast<Scene&>(*target);
    shared.targetScene = &scene;
    LogStream& log = kernel.GetLog();
    log << "Parsing obj file " << file << "\n";
    const uint32_t t0 = WallSeconds();
    OBJModel model;
    int32_t maxVertexIndex = 0;
    uint32_t failedLine = 0;
    OBJReadNotes notes;
    // A std::string must not be built from a null pointer, so a null name becomes an empty path.
    const std::string path = file.CStr() ? file.CStr() : "";
    // Starts a fresh lookup at the file's own directory: "models/car.obj" gives "models/".
    shared.textures = TextureLookup{directoryOf(path), {}};
    const bool read = readOBJFile(path, model, m_groupByMaterial, false, false, &maxVertexIndex,
                                  &m_progress, &failedLine, &notes);
    const uint32_t t1 = WallSeconds();
    // Both conditions are needed: a file noted as binary that still yielded faces goes on to be
    // imported.
    if (read && notes.faces == 0 && notes.binary) {
        SetPhase(kIdle, 0);
        log << "Error: obj file " << file << " is not a text file\n";
        return false;
    }
    // Tested before scene.Initialize, so a scale that overflows leaves the scene as it was.
    if (read && !PositionsFit(model, m_importScale)) {
        SetPhase(kIdle, 0);
        log << "Error: Positions of obj file " << file
            << " leave the floating-point range at the Import Scale\n";
        return false;
    }
    if (!read) {
        SetPhase(kIdle, 0);
        // failedLine starts at 0 and is still 0 when no line was to blame, which is taken as a
        // file that did not open; the other messages name the line.
        if (failedLine == 0) {
            log << "Error: Can not open obj file " << file << NotAFileNote(file.CStr()).c_str()
                << "\n";
        } else if (notes.longLine) {
            log << "Error: Line " << failedLine << " of obj file " << file << " is longer than "
                << std::to_string(kMaxLineLength).c_str() << " characters\n";
        } else if (notes.notFinite) {
            log << "Error: Invalid number in obj file " << file << " at line " << failedLine
                << "\n";
        } else {
            log << "Error: Invalid index in obj file " << file << " at line " << failedLine << "\n";
        }
        return false;
    }
    // A relaxed store orders no other memory: a thread that sees 1 here must not conclude from it
    // that the model can be read.
    m_progress.store(1.0f, std::memory_order_relaxed);
    log << "Successfully parsed file in " << (t1 - t0) << " seconds\n";
    // A missing library is a warning, not a failure; the import carries on.
    for (const std::string& library : notes.missingLibraries)
        log << "Warning: Can not open material library " << library.c_str()
            << NotAFileNote(library.c_str()).c_str() << "\n";
    for (const std::string& line : notes.libraryWarnings)
        log << line.c_str();
    // Having no faces does not stop the import either: the scene is still reset and built, and
    // Import returns true. The cut-face warning below is for files that did yield faces, since
    // NoModelReason covers the others.
    if (notes.faces == 0) {
        log << "Warning: obj file " << file << " builds no model: " << NoModelReason(notes).c_str()
            << "\n";
    } else if (notes.cutFaces > 0) {
        log << "Warning: obj file " << file << " has " << notes.cutFaces
            << " face(s) cut short by a corner that can not be read, the first at line "
            << notes.firstCutFace << "\n";
    }
    if (notes.faces > 0 && notes.lostCoordinates > 0) {
        log << "Warning: obj file " << file << " has " << notes.lostCoordinates
            << " face(s) naming texture coordinates or normals that it does not define, the "
               "first at line "
            << notes.firstLostCoordinates << "; those faces go without them\n";
    }

    const ImportTemplates templates = LookupImportTemplates(kernel, false);
    // BuildScene receives just the model and maxVertexIndex as arguments, so the templates, scale
    // and target scene are placed in shared before the call.
    shared.meshTemplate = templates.mesh;
    shared.cameraTemplate = templates.camera;
    shared.omniLightTemplate = templates.omni;
    shared.spotLightTemplate = templates.spot;
    shared.bumpTemplate = templates.bump;

    log << "Begining scene creation\n";
    const uint32_t t2 = WallSeconds();
    // From here on the scene's former contents are given up, so a check that can refuse the file
    // belongs above this line.
    scene.Initialize();
    scene.SetLabel(ImportLabel(file));
    shared.sharedScale = m_importScale;
    SetPhase(kConstructing, 0);
    BuildScene(model, maxVertexIndex);
    shared.textures = TextureLookup();
    // The meshes hold their own lists now: the parsed file and the work arrays go, and the
    // heap they leave goes back to the system before a render builds its tree beside them.
    model = OBJModel();
    // These arrays live in the static record, not on the stack; without the resets their memory
    // would stay taken after Import returns.
    shared.workVertices = Array<Point3D>();
    shared.workNormals = Array<Point3D>();
    shared.workIndices = Array<uint32_t>();
    shared.workTextureCoordinates = Array<Point2D>();
    ReturnFreedMemory();
    // Read after the clean-up, so the logged time covers freeing the parsed file as well as
    // building the scene.
    const uint32_t t3 = WallSeconds();
    log << "Successfully created scene in " << (t3 - t2) << " seconds\n";
    return true;
}

}  // namespace vsdk
