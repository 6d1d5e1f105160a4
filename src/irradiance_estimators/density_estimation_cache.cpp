// density_estimation_cache.cpp: the ".irr" (density meshes) and ".cau" (caustic photons) files.
// Both files are checked whole before anything changes, so a bad pair leaves the module as it was.
#include <cmath>
#include <cstring>
#include <string>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "irradiance_estimators/cache_file.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/density_mesh.h"
#include "scene/model.h"
#include "scene/render_context.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// A ".irr" file holds this magic, the mesh detail as a float at byte 4, the model count at byte 8,
// then for each model a kind word followed by that store's body. A mesh body has two sides, each a
// record count and its records. The words are written as they lie in memory, so reader and writer
// must agree on byte order.
constexpr char kMeshMagic[4] = {'V', 'I', '0', '1'};
constexpr char kPhotonMagic[4] = {'V', 'P', '0', '1'};
constexpr const char* kDefaultMeshFile = "photonmap.irr";
constexpr const char* kDefaultPhotonFile = "photonmap.cau";
/// Magic, detail and model count.
constexpr size_t kMeshHeaderBytes = 12;

// Only a null base selects the default name. The extension is appended as it is, so base "a.irr"
// gives "a.irr.irr".
std::string CacheFileName(const char* base, const char* extension, const char* fallback) {
    return base != nullptr ? std::string(base) + extension : std::string(fallback);
}

/// Closes a written file; false when anything written did not reach it.
bool FinishWriting(FilePointer& file) {
    // The error flag must be read before fclose ends the stream. fclose flushes what is still
    // buffered, so a full disk may show only there; this one check covers the fwrite calls whose
    // results are ignored.
    const bool failed = std::ferror(file.get()) != 0;
    return std::fclose(file.release()) == 0 && !failed;
}

/// Walks a ".irr" image: the detail must be finite and positive, the count must be the
/// scene's, every kind 0 or 2 and every record array inside the bytes. offsets receives
/// where each store's body begins.
bool CheckMeshFile(const std::string& bytes, uint32_t models, float& detail,
                   std::vector<size_t>& offsets, std::vector<uint32_t>& kinds, std::string& why) {
    // The size is tested first, so that the magic, the detail and the count can be read without
    // leaving the bytes.
    if (bytes.size() < kMeshHeaderBytes || std::memcmp(bytes.data(), kMeshMagic, 4) != 0) {
        why = "is not a density mesh cache file";
        return false;
    }
    std::memcpy(&detail, bytes.data() + 4, sizeof(detail));
    // Written as a negated comparison so that NaN is refused too; isfinite then stops infinity.
    if (!(detail > 0.0f) || !std::isfinite(detail)) {
        why = "has no usable mesh detail";
        return false;
    }
    WordReader reader(bytes);
    reader.Seek(8);
    uint32_t count = 0;
    reader.Read(count);
    if (count != models) {
        why = "was written for " + std::to_string(count) + " models, the scene has " +
              std::to_string(models);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t kind = 0;
        // Running out of bytes here leaves kinds shorter than count, which the check after the
        // loop reports as truncation.
        if (!reader.Read(kind)) break;
        if (kind != DensityStore::kKind && kind != DensityMesh::kKind) {
            why = "holds a store of unknown kind " + std::to_string(kind);
            return false;
        }
        kinds.push_back(kind);
        offsets.push_back(reader.Position());
        if (kind == DensityStore::kKind) continue;
        for (int side = 0; side < 2; ++side) {
            uint32_t records = 0;
            // Dividing the bytes left avoids the overflow that multiplying an untested count could
            // bring. If a record took 32 bytes and 100 were left, up to 3 records would pass and 4
            // would be refused.
            if (!reader.Read(records) || records > reader.Left() / sizeof(DensityRecord)) {
                why = "is truncated";
                return false;
            }
            reader.Skip(size_t{records} * sizeof(DensityRecord));
        }
    }
    if (kinds.size() != count) {
        why = "is truncated";
        return false;
    }
    return true;
}

}  // namespace

// Finishes the mesh file before it opens the photon file, and stops at the first file that cannot
// be opened or closed properly.
bool DensityEstimation::SaveCache(const char* base) {
    LogStream& log = Log();
    const std::string meshPath = CacheFileName(base, ".irr", kDefaultMeshFile);
    FilePointer meshes(OpenFile(meshPath.c_str(), "wb"));
    if (!meshes) {
        log << "Error: Can not open density estimation cache file " << meshPath.c_str()
            << " for writing.\n";
        return false;
    }
    const float detail = GetMeshDetail();
    const auto count = static_cast<uint32_t>(m_meshes.Size());
    std::fwrite(kMeshMagic, 1, sizeof(kMeshMagic), meshes.get());
    std::fwrite(&detail, sizeof(detail), 1, meshes.get());
    std::fwrite(&count, sizeof(count), 1, meshes.get());
    bool result = true;
    for (const Handle<DensityStore>& cell : m_meshes) {
        // Every cell writes an entry, in list order, because LoadCache pairs entries with models
        // by index alone.
        const DensityStore& store = ReadStore(cell);
        const auto kind = static_cast<uint32_t>(store.GetKind());
        std::fwrite(&kind, sizeof(kind), 1, meshes.get());
        // Write stands left of the && so that the remaining stores are still written after one has
        // failed.
        result = store.Write(meshes.get()) && result;
    }
    if (!FinishWriting(meshes)) {
        log << "Error: Could not write density estimation cache file " << meshPath.c_str() << ".\n";
        return false;
    }
    const std::string photonPath = CacheFileName(base, ".cau", kDefaultPhotonFile);
    FilePointer photons(OpenFile(photonPath.c_str(), "wb"));
    if (!photons) {
        log << "Error: Can not open caustic photon cache file " << photonPath.c_str()
            << " for writing.\n";
        return false;
    }
    std::fwrite(kPhotonMagic, 1, sizeof(kPhotonMagic), photons.get());
    result = m_causticMap.Write(photons.get()) && result;
    if (!FinishWriting(photons)) {
        log << "Error: Could not write caustic photon cache file " << photonPath.c_str() << ".\n";
        return false;
    }
    return result;
}

// Works in two stages: the mesh file is checked in memory against the scene's model count and the
// photons are read into a local map, and only then are the detail, the mesh list and the caustic
// map replaced.
bool DensityEstimation::LoadCache(const char* base) {
    LogStream& log = Log();
    const std::string meshPath = CacheFileName(base, ".irr", kDefaultMeshFile);
    bool warned = false;
    FilePointer meshes(OpenCacheFile(meshPath, "Density estimation cache file", log, &warned));
    if (!meshes) {
        if (!warned) {
            log << "Error: Can not open density estimation cache file " << meshPath.c_str()
                << ".\n";
        }
        return false;
    }
    // The offsets found in these bytes serve later as seek positions in the same file, so the
    // bytes must start at the file's first byte.
    const std::string bytes = ReadRestOfFile(meshes.get());

    // The models in the order the render's environment gathers them.
    RenderContext* context = Context();
    Handle<Scene> scene = context ? context->GetActiveScene() : Handle<Scene>();
    if (scene.IsEmpty()) scene = Handle<Scene>(new Scene());
    Environment environment;
    const Array<Handle<Light>> noLights;
    // Only the order and number of the models matter here, so no lights are passed.
    environment.BuildScene(scene->models, &noLights, false);
    const Array<Handle<Model>>& models = environment.GetGatheredModels();

    float detail = 0.0f;
    std::vector<size_t> offsets;
    std::vector<uint32_t> kinds;
    std::string why;
    if (!CheckMeshFile(bytes, static_cast<uint32_t>(models.Size()), detail, offsets, kinds, why)) {
        log << "Error: Density estimation cache file " << meshPath.c_str() << " " << why.c_str()
            << "; nothing loaded.\n";
        return false;
    }
    // The caustic photons are read aside first: a bad ".cau" changes nothing either.
    const std::string photonPath = CacheFileName(base, ".cau", kDefaultPhotonFile);
    FilePointer photons(OpenCacheFile(photonPath, "Caustic photon cache file", log, &warned));
    if (!photons) {
        if (!warned) {
            log << "Error: Can not open caustic photon cache file " << photonPath.c_str() << ".\n";
        }
        return false;
    }
    char magic[4] = {};
    PhotonMap loaded;
    if (std::fread(magic, 1, sizeof(magic), photons.get()) != sizeof(magic) ||
        std::memcmp(magic, kPhotonMagic, sizeof(magic)) != 0 || !loaded.Read(photons.get())) {
        log << "Error: Caustic photon cache file " << photonPath.c_str()
            << " is not a photon map or is malformed; nothing loaded.\n";
        return false;
    }

    SetMeshDetail(detail);
    const auto count = static_cast<uint32_t>(models.Size());
    // Empties all cells, so models whose entry is not a mesh are left without a store.
    ResizeMeshList(count);
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        if (kinds[i] != DensityMesh::kKind) continue;
        const Model& model = *models[i];
        const GeometryPrimitive* shape =
            model.surface.IsEmpty() ? nullptr : model.surface->GetShape();
        // A model without a shape still gets a mesh object, so that its saved body can be read.
        DensityStore* store =
            shape ? new DensityMesh(model.frame, *shape, detail) : new DensityMesh();
        // The cell takes ownership before the read; store stays valid because the cell holds it.
        m_meshes[i] = Handle<DensityStore>(store);
        // Seeking to each body's own offset keeps one store's read from shifting the next. The
        // trailing ok lets later meshes load after a failure while the result stays false.
        ok = std::fseek(meshes.get(), static_cast<long>(offsets[i]), SEEK_SET) == 0 &&
             store->Read(meshes.get()) && ok;
    }
    m_causticMap = std::move(loaded);
    return ok;
}

}  // namespace vsdk
