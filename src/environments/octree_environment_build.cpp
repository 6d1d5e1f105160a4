// octree_environment_build.cpp: the Octree Environment's build: merging, instancing, the report.
// Mesh models merge into one world-space mesh; repeats in large scenes become placements.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <typeinfo>

#include "environments/octree_environment.h"
#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "geometry/mesh_shape.h"
#include "interaction/path_vertex.h"
#include "scene/model.h"
#include "surfaces/surface.h"
#include "surfaces/triangular_mesh.h"

namespace vsdk {

namespace {

constexpr const char* kAlreadyInitialized = "Warning: Environment already initialized.\n";
constexpr const char* kCacheOff = "Warning: Turning off cache for saving memory.\n";
constexpr const char* kBuildStopped = "\nWarning: Octree build stopped: the tree is not used.\n";
constexpr uint32_t kBarLength = 40;
constexpr uint32_t kBarGroup = 8;
constexpr uint64_t kRecordBytes = 48;
constexpr uint64_t kHeadroomPercent = 25;
constexpr uint64_t kBytesPerMegabyte = 1048576;
constexpr float kTrianglesPerLimitStep = 1000000.0f;
constexpr float kLargestLimit = 4294967040.0f;

// The mesh a mesh model contributes: its triangular mesh, or the mesh inside its octree.
GeometryPrimitive* MeshOf(const Model& model) {
    if (!model.HasFlag(Model::kEnabled) || !model.HasFlag(Model::kVisible)) return nullptr;
    GeometryPrimitive* shape = (*model.surface).GetShape();
    if (shape == nullptr) return nullptr;
    if (shape->GetShapeType() == ShapeType::kMesh) return shape;
    if (shape->GetShapeType() == ShapeType::kOctree) {
        const Handle<GeometryPrimitive>& inner = static_cast<Octree*>(shape)->GetHeldPrimitive();
        if (!inner.IsEmpty() && inner->GetShapeType() == ShapeType::kMesh) return inner.Get();
    }
    return nullptr;
}

// A vertex as an identity frame places it: a negative zero turns positive, as in the
// frame's sums.
Point3D PlusZero(const Point3D& p) {
    return p + Point3D{0.0f, 0.0f, 0.0f};
}

// Whether frame places every vertex of mesh on the bits of PlusZero, so that the merged mesh
// made from mesh alone would hold PlusZero of each vertex.
bool FrameAddsOnlyZero(const GeometryPrimitive& mesh, const Transform& frame) {
    const int count = mesh.GetVertexCount();
    for (int v = 0; v < count; ++v) {
        const Point3D vertex = mesh.GetVertex(v);
        const Point3D placed = frame.TransformPoint(vertex), plus = PlusZero(vertex);
        if (std::memcmp(&placed, &plus, sizeof placed) != 0) return false;
    }
    return true;
}

// The merged mesh of one model's plain mesh that FrameAddsOnlyZero accepted, read from the
// model's mesh rather than from a copy: the same counts, bounds and triangles, each corner
// PlusZero of the mesh's. A plain mesh (a MeshShape, or a Triangular Mesh, which keeps
// MeshShape's reads) is read from its lists as MeshShape reads them: a triangle naming a
// missing vertex is skipped. It reads the mesh's lists, which must stay as they are while
// it is used.
class MergedView final : public ListedMesh {
  public:
    explicit MergedView(const MeshShape& mesh)
        : m_mesh(mesh), m_lists(Lists::Of(mesh)), m_shapeType(mesh.GetShapeType()) {}

    Lists GetLists() const override { return m_lists; }
    int GetShapeType() const override { return m_shapeType; }
    int GetElementCount() const override { return static_cast<int>(m_lists.triangleCount); }
    int GetVertexCount() const override { return static_cast<int>(m_lists.vertexCount); }
    Point3D GetVertex(int index) const override {
        if (index < 0 || static_cast<uint32_t>(index) >= m_lists.vertexCount) return {0, 0, 0};
        return PlusZero(m_lists.vertices[index]);
    }
    int GetVerticesPerFace(int) const override { return 3; }
    int GetFaceVertexIndices(int face, int* out) const override {
        const uint32_t* corners = Corners(face);
        if (corners == nullptr) return 0;
        for (int k = 0; k < 3; ++k)
            out[k] = static_cast<int>(corners[k]);
        return 3;
    }
    int GetFaceVertices(int face, Point3D* out) const override {
        const uint32_t* corners = Corners(face);
        if (corners == nullptr) return 0;
        for (int k = 0; k < 3; ++k)
            out[k] = PlusZero(m_lists.vertices[corners[k]]);
        return 3;
    }
    // The mesh's bounds plus zero: the bounds of the vertices plus zero, since adding zero
    // changes only the sign of a zero, which the comparisons do not see.
    bool GetBounds(Point3D& min, Point3D& max) const override {
        if (!m_mesh.MeshShape::GetBounds(min, max)) return false;
        min = PlusZero(min);
        max = PlusZero(max);
        return true;
    }

  private:
    const uint32_t* Corners(int face) const {
        return face < 0 ? nullptr : m_lists.Corners(static_cast<uint32_t>(face));
    }

    const MeshShape& m_mesh;
    Lists m_lists;
    int m_shapeType;
};

}  // namespace

bool OctreeEnvironment::BuildScene(const Array<Handle<Model>>& models,
                                   const Array<Handle<Light>>* lights, bool flag) {
    LogStream& log = HomeLog();
    if (IsInitialized()) {
        log << kAlreadyInitialized;
        return false;
    }
    ResetRayCounts();
    if (m_lockCache && GetGatheredModels().Size() > 0) {
        SetInitialized(true);
        if (m_octree.GetThreadCount() != m_threadCount) ResizeThreadData();
        PlaceFaces();
        return true;
    }
    log << "Building Octree : |";
    const std::time_t start = std::time(nullptr);
    ClearBuild();
    if (!Environment::BuildScene(models, lights, flag)) return false;
    BuildOctree();
    if (IsStopRequested()) {
        // The render that asked for the tree was stopped: nothing of it is kept.
        ClearBuild();
        SetInitialized(false);
        log << kBuildStopped;
        return false;
    }
    PlaceFaces();
    m_judgesHits = ModelsJudgeHits(GetGatheredModels());
    const std::time_t end = std::time(nullptr);
    for (uint32_t j = 0; j < kBarLength; ++j)
        log << (j % kBarGroup == kBarGroup - 1 ? "|" : "o");
    log << " (" << static_cast<uint32_t>(end - start) << " seconds)\n";
    if (m_octree.ReadsInnerMesh()) log << kCacheOff;
    const OctreeStatistics statistics = m_octree.GetStatistics();
    log << "Octree Analysis (" << static_cast<uint32_t>(statistics.triangles) << " triangles, "
        << static_cast<uint32_t>(statistics.nodes) << " nodes, "
        << static_cast<uint32_t>(statistics.leaves) << " leaves, " << m_unmeshed.GetModelCount()
        << " unmeshed objects, " << static_cast<uint32_t>(statistics.instances) << " instances, "
        << static_cast<uint32_t>(statistics.storageBytes / kBytesPerMegabyte) << "Mb memory)\n";
    return true;
}

void OctreeEnvironment::BuildOctree() {
    Array<Handle<Model>>& models = MutableGatheredModels();
    const uint32_t modelCount = static_cast<uint32_t>(models.Size());
    FixedArray<int32_t>& firsts = MutableFirstElementIds();
    firsts.Reallocate(modelCount);
    for (uint32_t i = 0; i < modelCount; ++i)
        firsts[i] = -1;
    // In 64 bits: the instance limit is four times a count that may reach the int maximum.
    const auto limit4 = static_cast<uint32_t>(
        std::min<int64_t>(int64_t{4} * m_maxObjectsPerCell, int64_t{UINT32_MAX}));
    const Array<Handle<Model>>& sources = GetSourceModels();

    // Counting pass: which mesh models may become placements of a shared octree.
    std::vector<GeometryPrimitive*> meshes(modelCount, nullptr);
    std::vector<uint8_t> candidate(modelCount, 0);
    uint64_t totalTriangles = 0, plainVertices = 0, plainTriangles = 0, allVertices = 0;
    for (uint32_t i = 0; i < modelCount; ++i) {
        if (models[i].IsEmpty()) models[i] = Handle<Model>(new Model());
        Model& model = *models[i];
        meshes[i] = MeshOf(model);
        if (meshes[i] == nullptr) continue;
        const auto vertices = static_cast<uint64_t>(meshes[i]->GetVertexCount());
        const auto triangles = static_cast<uint64_t>(meshes[i]->GetElementCount());
        totalTriangles += triangles;
        allVertices += vertices;
        const bool instancedSurface = !model.surface.IsEmpty() &&
                                      model.surface->GetInstancedSurfaceCell() != nullptr &&
                                      !model.surface->GetInstancedSurfaceCell()->IsEmpty();
        const bool repeated =
            i < static_cast<uint32_t>(sources.Size()) && (*sources[i]).GetInstanceCount() > 1;
        candidate[i] = instancedSurface || repeated ? 1 : 0;
        if (!candidate[i]) {
            plainVertices += vertices;
            plainTriangles += triangles;
        }
    }
    const bool instancing =
        static_cast<uint64_t>(static_cast<uint32_t>(m_instancingSwitch)) < totalTriangles;
    const uint64_t reservedVertices = instancing ? plainVertices : allVertices;
    const uint64_t reservedTriangles = instancing ? plainTriangles : totalTriangles;
    // The models whose triangles merge, and how many those are.
    uint32_t mergedModels = 0, soleModel = 0;
    uint64_t merged64 = 0;
    for (uint32_t i = 0; i < modelCount; ++i) {
        if (meshes[i] == nullptr || (instancing && candidate[i])) continue;
        ++mergedModels;
        soleModel = i;
        merged64 += static_cast<uint64_t>(std::max(meshes[i]->GetElementCount(), 0));
    }
    bool caching = merged64 < static_cast<uint64_t>(static_cast<uint32_t>(m_cachingSwitch));
    if (caching) {
        const uint64_t bytes = (merged64 + merged64 * kHeadroomPercent / 100) * kRecordBytes;
        std::unique_ptr<uint8_t[]> trial(new (std::nothrow) uint8_t[bytes]);
        caching = trial != nullptr;
    }
    // One model's plain mesh under a frame that places its vertices as they are (up to the
    // sign of a zero): a cached build reads the merged mesh through a view of the model's
    // own rather than from a copy. A plain mesh (a MeshShape or a Triangular Mesh, whose
    // triangle reads are MeshShape's own) skips the triangles naming missing vertices as the
    // merged one does; a class derived otherwise may answer its reads its own way, and is
    // copied. The records then stand for the triangles, and the tree lets the view go once
    // built.
    const GeometryPrimitive* const sole = mergedModels == 1 ? meshes[soleModel] : nullptr;
    const bool plainMesh = sole != nullptr && (typeid(*sole) == typeid(MeshShape) ||
                                               typeid(*sole) == typeid(TriangularMesh));
    const auto* soleMesh = plainMesh ? dynamic_cast<const MeshShape*>(sole) : nullptr;
    const bool readsSole =
        soleMesh != nullptr && caching && FrameAddsOnlyZero(*soleMesh, models[soleModel]->frame);
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    if (!readsSole) {
        vertices.reserve(reservedVertices);
        indices.reserve(3 * reservedTriangles);
    }

    uint32_t running = 0;
    for (uint32_t i = 0; i < modelCount; ++i) {
        GeometryPrimitive* mesh = meshes[i];
        if (mesh == nullptr) continue;
        const Model& model = *models[i];
        firsts[i] = static_cast<int32_t>(running);
        const int triangles = mesh->GetElementCount();
        if (instancing && candidate[i]) {
            m_octree.AddInstance(Handle<GeometryPrimitive>::Borrow(mesh), &model.frame, i, running,
                                 limit4, static_cast<uint32_t>(m_maxObjectsPerCell),
                                 static_cast<uint32_t>(m_maxDepth), m_minCellVolume,
                                 m_secondCellVolume, GetStopFlag());
            running += static_cast<uint32_t>(triangles > 0 ? triangles : 0);
            continue;
        }
        if (readsSole) {
            const auto count = static_cast<uint32_t>(std::max(triangles, 0));
            m_elementRuns.Append(static_cast<int32_t>(i), 0, count);
            running += count;
            continue;
        }
        const auto offset = static_cast<uint32_t>(vertices.size());
        const int vertexCount = mesh->GetVertexCount();
        for (int v = 0; v < vertexCount; ++v)
            vertices.push_back(model.frame.TransformPoint(mesh->GetVertex(v)));
        int corners[3];
        for (int t = 0; t < triangles; ++t) {
            // A triangle naming a missing vertex stays unreadable in the merged mesh.
            const bool readable =
                mesh->GetVerticesPerFace(t) == 3 && mesh->GetFaceVertexIndices(t, corners) == 3;
            for (int k = 0; k < 3; ++k) {
                indices.push_back(readable && corners[k] >= 0 && corners[k] < vertexCount
                                      ? offset + static_cast<uint32_t>(corners[k])
                                      : UINT32_MAX);
            }
            ++running;
        }
        m_elementRuns.Append(static_cast<int32_t>(i), 0,
                             static_cast<uint32_t>(std::max(triangles, 0)));
    }
    for (uint32_t i = 0; i < modelCount; ++i) {
        if (meshes[i] != nullptr) continue;
        const Model& model = *models[i];
        if (!model.HasFlag(Model::kEnabled) || !model.HasFlag(Model::kVisible)) continue;
        if (!m_unmeshed.AddModel(models[i])) continue;
        firsts[i] = static_cast<int32_t>(running);
        m_unmeshedModelIndex.push_back(static_cast<int32_t>(i));
        const int elements = (*model.surface).GetShape()->GetElementCount();
        running += static_cast<uint32_t>(elements > 0 ? elements : 0);
    }
    MutableSourceModels().Reallocate(0);
    MutableSourceModels().SetSize(0);
    if (readsSole) {
        m_octree.SetHeldPrimitive(Handle<GeometryPrimitive>(new MergedView(*soleMesh)));
    } else {
        Handle<GeometryPrimitive> mergedHandle(new MeshShape());
        auto& merged = static_cast<MeshShape&>(*mergedHandle);
        merged.SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
        merged.SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
        m_octree.SetHeldPrimitive(mergedHandle);
        // The mesh holds its own copy: this one goes before the octree is built beside it.
        vertices = std::vector<Point3D>();
        indices = std::vector<uint32_t>();
    }

    uint32_t limit = static_cast<uint32_t>(m_maxObjectsPerCell);
    if (merged64 > m_largeSceneTriangles) {
        const float steps =
            static_cast<float>(merged64 - m_largeSceneTriangles) / kTrianglesPerLimitStep + 1.0f;
        const float scaled = static_cast<float>(m_maxObjectsPerCell) * steps;
        // Above the largest float below 2^32 the conversion is undefined.
        limit = scaled > 0.0f ? static_cast<uint32_t>(std::min(scaled, kLargestLimit)) : 0;
    }
    m_octree.Build(limit4, limit, static_cast<uint32_t>(m_maxDepth), m_minCellVolume,
                   m_secondCellVolume, caching, GetStopFlag());
    // The records stand for the triangles now: the mesh the tree read goes before the faces
    // are placed beside the tree.
    if (!m_octree.ReadsInnerMesh()) m_octree.SetHeldPrimitive(Handle<GeometryPrimitive>());
    // The build's many small lists, let go as the walk form took them over, go back to the
    // system rather than stay resident (a few milliseconds for a million triangles).
    ReturnFreedMemory();
    ResizeThreadData();
    m_unmeshed.PrepareModels();
}

}  // namespace vsdk
