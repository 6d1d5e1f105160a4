// obj_modeller_scene.cpp: the OBJ modeller's models: face triangles, shared vertices, meshes.
// The work arrays are reused for every model; only their sizes are reset.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/platform.h"
#include "foundation/zeroed_storage.h"
#include "geometry/corner_normals.h"
#include "geometry/polygon_triangulator.h"
#include "kernel/kernel.h"
#include "materials/material.h"
#include "modellers/importer_support.h"
#include "modellers/obj/obj_model.h"
#include "modellers/obj/obj_modeller.h"
#include "modifiers/hit_modifier.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"
#include "surfaces/triangular_mesh.h"

namespace vsdk {

namespace {

Point3D Position(const OBJVector& v, float scale) {
    return Point3D{static_cast<float>(v.x) * scale, static_cast<float>(v.y) * scale,
                   static_cast<float>(v.z) * scale};
}

Point3D Normal(const OBJVector& v) {
    return Point3D{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Point2D TextureCoordinate(const OBJVector& v) {
    return Point2D{static_cast<float>(v.x), -static_cast<float>(v.y)};
}

/// The faces built between two progress reports.
constexpr size_t kFacesPerProgress = 1024;

/// A run of faces' triangles in a model: where they end in the index list, whether the faces
/// name "vn" lines and their smoothing group. A face like the one before extends its run.
struct FaceRun {
    uint32_t end = 0;
    bool fileNormals = false;
    uint32_t group = 0;
};

/// Makes normals, which hold the file's normals of the faces that name them, one normal per
/// index: the file's where a face names them, else smoothed over the face's group, else the
/// face's own. Empty when no face names normals and none smooths: the mesh then stays flat.
/// Unchanged when every face names normals. Returns the positions left unsmoothed because
/// their sums were over the work bound.
uint32_t FillCornerNormals(const std::vector<FaceRun>& runs, const Array<Point3D>& vertices,
                           const Array<uint32_t>& indices, Array<Point3D>& normals) {
    bool someFile = false, allFile = true, someSmooth = false;
    uint32_t begin = 0;
    for (const FaceRun& run : runs) {
        if (run.end != begin) {
            someFile = someFile || run.fileNormals;
            allFile = allFile && run.fileNormals;
            someSmooth = someSmooth || (!run.fileNormals && run.group != 0);
        }
        begin = run.end;
    }
    if (allFile) return 0;
    if (!someFile && !someSmooth) {
        normals.SetSize(0);
        return 0;
    }
    const auto triangles = static_cast<size_t>(indices.Size()) / 3;
    std::vector<uint32_t> groups(triangles, 0);
    begin = 0;
    for (const FaceRun& run : runs) {
        if (!run.fileNormals) {
            std::fill(groups.begin() + begin / 3, groups.begin() + run.end / 3, run.group);
        }
        begin = run.end;
    }
    SmoothingMesh mesh;
    mesh.positions = vertices.Data();
    mesh.positionCount = vertices.Size();
    mesh.indices = indices.Data();
    mesh.groups = groups.data();
    mesh.triangleCount = triangles;
    mesh.rule = SmoothingRule::kEqual;
    std::vector<Point3D> computed(3 * triangles);
    const CornerNormalStats stats = ComputeCornerNormals(mesh, computed.data());
    // The file's normals, in corner order, go to their faces' corners.
    Array<Point3D> file;
    std::swap(file, normals);
    uint32_t next = 0;
    begin = 0;
    for (const FaceRun& run : runs) {
        for (uint32_t i = begin; i < run.end; ++i)
            normals.Append(run.fileNormals ? file[next++] : computed[i]);
        begin = run.end;
    }
    return stats.flatPositions;
}

/// The corner numbers of face's triangles, three a triangle, inside its outline: count of
/// them from the start returned, which is triangles' storage or, for a triangle, a constant.
const uint32_t* FaceTriangles(const OBJFace& face, const std::vector<OBJVector>& vertices,
                              PolygonTriangulator& triangulator,
                              std::vector<PolygonCorner>& positions,
                              std::vector<uint32_t>& triangles, size_t& count) {
    static constexpr uint32_t kTriangle[] = {0, 1, 2};
    const size_t n = face.vertexIndices.size();
    if (n == 3) {
        count = 3;
        return kTriangle;
    }
    triangles.clear();
    count = 0;
    if (n < 3 || n > UINT32_MAX) return triangles.data();
    positions.clear();
    for (const int32_t v : face.vertexIndices) {
        const OBJVector& p = vertices[static_cast<size_t>(v)];
        positions.push_back(PolygonCorner{p.x, p.y, p.z});
    }
    triangulator.Triangulate(positions.data(), static_cast<uint32_t>(n), triangles);
    count = triangles.size();
    return triangles.data();
}

/// Makes room in the work arrays for a model of faceCount faces over a file of vertexCount
/// vertices, so that a big model's lists are not copied as they grow: three indices a face
/// (every face of three corners or more makes a triangle; polygons grow the list further)
/// and a vertex for each up to the file's count. The vertex room, which may go partly
/// unused, is made only for big models: room that is never written is never touched.
void ReserveWork(OBJModellerShared& shared, size_t faceCount, size_t vertexCount) {
    const uint64_t corners = 3 * uint64_t{faceCount};
    if (corners > UINT32_MAX) return;
    if (shared.workIndices.Capacity() < corners) {
        shared.workIndices.Reallocate(static_cast<uint32_t>(corners));
        AdviseLargePages(shared.workIndices.Data(), corners * sizeof(uint32_t));
    }
    const uint64_t vertices = std::min<uint64_t>(corners, vertexCount);
    if (vertices * sizeof(Point3D) >= kMappedBlockBytes &&
        shared.workVertices.Capacity() < vertices) {
        shared.workVertices.Reallocate(static_cast<uint32_t>(vertices));
        AdviseLargePages(shared.workVertices.Data(), vertices * sizeof(Point3D));
    }
}

}  // namespace

bool OBJModeller::BuildScene(const OBJModel& model, int32_t maxVertexIndex) {
    OBJModellerShared& shared = GetOBJModellerShared();
    const size_t m = model.materials.size();
    if (m == 0 || shared.targetScene == nullptr) return true;
    // Where each OBJ vertex went in the current model; only the entries a model set are
    // reset for the next one.
    std::vector<int32_t> vertexMap(static_cast<size_t>(maxVertexIndex) + 1, -1);
    std::vector<int32_t> emitted;
    std::vector<FaceRun> faceRuns;
    PolygonTriangulator triangulator;
    std::vector<PolygonCorner> positions;
    std::vector<uint32_t> triangles;
    const auto records = static_cast<float>(m);
    for (size_t i = 0; i < m; ++i) {
        const OBJMaterial& record = model.materials[i];
        m_progress.store(static_cast<float>(i) / records, std::memory_order_relaxed);
        shared.workVertices.SetSize(0);
        shared.workNormals.SetSize(0);
        shared.workIndices.SetSize(0);
        shared.workTextureCoordinates.SetSize(0);
        for (const int32_t v : emitted)
            vertexMap[static_cast<size_t>(v)] = -1;
        emitted.clear();
        bool hasNormals = true;
        bool hasTextureCoordinates = true;
        bool someTextureCoordinates = false;
        const std::vector<int32_t>& faces = model.materialFaces[i];
        ReserveWork(shared, faces.size(), model.vertices.size());
        // A model emits each file vertex once, at most three a face before polygons' extra
        // triangles: the list is not copied as it grows for a big model.
        emitted.reserve(std::min(model.vertices.size(), 3 * faces.size()));
        faceRuns.clear();
        const auto f = static_cast<float>(faces.size());
        for (size_t j = 0; j < faces.size(); ++j) {
            const OBJFace& face = model.faces[static_cast<size_t>(faces[j])];
            size_t count = 0;
            const uint32_t* corners =
                FaceTriangles(face, model.vertices, triangulator, positions, triangles, count);
            // The corners of whole triangles, three a triangle; the face's kinds of index hold
            // for each of them.
            const size_t cornerCount = count - count % 3;
            const bool hasTexture = face.hasTextureIndices;
            const bool hasNormal = face.hasNormalIndices;
            if (cornerCount != 0) {
                someTextureCoordinates = someTextureCoordinates || hasTexture;
                hasNormals = hasNormals && hasNormal;
                hasTextureCoordinates = hasTextureCoordinates && hasTexture;
            }
            const int32_t* vertexIndices = face.vertexIndices.begin();
            for (size_t k = 0; k < cornerCount; ++k) {
                const uint32_t corner = corners[k];
                const int32_t v = vertexIndices[corner];
                int32_t& mapped = vertexMap[static_cast<size_t>(v)];
                if (mapped == -1) {
                    mapped = shared.workVertices.Size();
                    shared.workVertices.Append(
                        Position(model.vertices[static_cast<size_t>(v)], shared.sharedScale));
                    emitted.push_back(v);
                }
                shared.workIndices.Append(static_cast<uint32_t>(mapped));
                if (hasNormal) {
                    const auto normal = static_cast<size_t>(face.normalIndices[corner]);
                    shared.workNormals.Append(Normal(model.normals[normal]));
                }
                if (hasTexture) {
                    const auto t = static_cast<size_t>(face.textureIndices[corner]);
                    shared.workTextureCoordinates.Append(
                        TextureCoordinate(model.textureCoordinates[t]));
                }
            }
            const auto end = static_cast<uint32_t>(shared.workIndices.Size());
            if (!faceRuns.empty() && faceRuns.back().fileNormals == face.hasNormalIndices &&
                faceRuns.back().group == face.smoothingGroup) {
                faceRuns.back().end = end;
            } else {
                faceRuns.push_back({end, face.hasNormalIndices, face.smoothingGroup});
            }
            // The last face's report stays until the next import.
            if (j % kFacesPerProgress == 0 || j + 1 == faces.size()) {
                m_progress.store((static_cast<float>(j) / f + static_cast<float>(i)) / records,
                                 std::memory_order_relaxed);
            }
        }
        // One corner without a coordinate drops them for the whole model; faces without
        // normals get smoothed or flat ones beside the file's.
        if (!hasTextureCoordinates) shared.workTextureCoordinates.SetSize(0);
        if (shared.workIndices.IsEmpty() || shared.workVertices.IsEmpty()) continue;
        const uint32_t unsmoothed = hasNormals
                                        ? 0
                                        : FillCornerNormals(faceRuns, shared.workVertices,
                                                            shared.workIndices, shared.workNormals);
        if (unsmoothed != 0 && GetKernel() != nullptr) {
            GetKernel()->GetLog() << "Warning: Model \"" << record.name.c_str()
                                  << "\" has too many faces meeting at " << unsmoothed
                                  << " point(s) to smooth them; the corners there keep "
                                     "their faces' normals.\n";
        }
        const bool partialCoordinates = someTextureCoordinates && !hasTextureCoordinates;
        if (partialCoordinates && GetKernel() != nullptr) {
            GetKernel()->GetLog() << "Warning: Model \"" << record.name.c_str()
                                  << "\" has texture coordinates on some corners only; it "
                                     "keeps none of them\n";
        }

        const Handle<Model> built(new Model());
        built->SetLabel(record.name.c_str());
        built->surface = AdoptMeshSurface();
        built->material = ConvertMaterial(record);
        built->intersectionModifier =
            MakeBumpModifier(record.bumpMap, record.bumpMultiplier, record.bumpPlacement);
        if (record.sourceMaterial != -1) {
            built->material->SetLabel(
                model.materials[static_cast<size_t>(record.sourceMaterial)].name.c_str());
        }
        // The model takes the coordinates' storage; the work array keeps an empty one.
        if (!shared.workTextureCoordinates.IsEmpty()) {
            built->mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
            std::swap(*built->mapChannel, shared.workTextureCoordinates);
        }
        shared.targetScene->AddModel(built);
    }
    return true;
}

Handle<Surface> OBJModeller::AdoptMeshSurface() const {
    OBJModellerShared& shared = GetOBJModellerShared();
    Kernel& kernel = *GetKernel();
    const Handle<Module> created = CreateFromTemplate(kernel, shared.meshTemplate);
    auto* mesh = dynamic_cast<TriangularMesh*>(created.Get());
    if (mesh == nullptr) {
        return CreateMeshSurface(shared.workVertices, shared.workNormals, shared.workIndices);
    }
    // As the three list sets would leave it; the template's normals stay without file ones.
    std::swap(*mesh->GetVertexData(), shared.workVertices);
    if (!shared.workNormals.IsEmpty()) std::swap(*mesh->GetNormalData(), shared.workNormals);
    std::swap(*mesh->GetIndexData(), shared.workIndices);
    mesh->UpdateCornerFlag();
    mesh->ReportSkippedTriangles(kernel.GetLog());
    return Handle<Surface>::StaticCast(created);
}

Handle<Surface> OBJModeller::CreateMeshSurface(const Array<Point3D>& vertices,
                                               const Array<Point3D>& normals,
                                               const Array<uint32_t>& indices) const {
    OBJModellerShared& shared = GetOBJModellerShared();
    return vsdk::CreateMeshSurface(*GetKernel(), shared.meshTemplate, vertices, normals, indices);
}

}  // namespace vsdk
