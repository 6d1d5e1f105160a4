// kd_tree_environment_build.cpp: the kDTree Environment's build: gathering and flattening.
// Mesh models become one world-space mesh under the kd-tree; others go to the raw part.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "environments/build_threads.h"
#include "environments/kd_tree_environment.h"
#include "environments/octree.h"
#include "foundation/log_stream.h"
#include "geometry/mesh_shape.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

constexpr uint32_t kBarLength = 40;
constexpr uint32_t kBarGroup = 8;
constexpr const char* kEdgeWarning = "\nWarning: Error in silhouette edge extraction.";
constexpr const char* kBuildStopped = "\nWarning: kDTree build stopped: the tree is not used.\n";
// The depth limit grows with the triangle count: base + slope·log2 n.
constexpr float kDepthBase = 8.0f;
constexpr float kDepthSlope = 1.3f;
// Vertices or faces of a mesh a thread copies at a time.
constexpr size_t kCopyRun = size_t{1} << 14;

uint32_t Runs(size_t count) {
    return static_cast<uint32_t>((count + kCopyRun - 1) / kCopyRun);
}

bool IsShown(const Model& model) {
    return model.HasFlag(Model::kEnabled) && model.HasFlag(Model::kVisible);
}

}  // namespace

GeometryPrimitive* KDTreeEnvironment::GetMeshShape(const Model& model) {
    GeometryPrimitive* shape = (*model.surface).GetShape();
    if (shape == nullptr) return nullptr;
    const int type = shape->GetShapeType();
    if (type == ShapeType::kMesh) return shape;
    if (type == ShapeType::kOctree || type == ShapeType::kKDTree) {
        const Handle<GeometryPrimitive>& inner = static_cast<Aggregate*>(shape)->GetHeldPrimitive();
        if (!inner.IsEmpty() && inner->GetShapeType() == ShapeType::kMesh) return inner.Get();
    }
    return nullptr;
}

bool KDTreeEnvironment::BuildScene(const Array<Handle<Model>>& models,
                                   const Array<Handle<Light>>* lights, bool flag) {
    ResetRayCounts();
    LogStream& log = HomeLog();
    log << "Building kDTree : |";
    ClearTree();
    if (IsInitialized()) {
        ReleaseGathered();
        SetInitialized(false);
    }
    m_unmeshed.Clear();
    Environment::BuildScene(models, lights, flag);
    Array<Handle<Model>>& gathered = MutableGatheredModels();
    const auto count = static_cast<uint32_t>(gathered.Size());
    bool accepted = true;
    uint32_t written = 0;
    for (uint32_t j = 0; j < count; ++j) {
        if (gathered[j].IsEmpty()) gathered[j] = Handle<Model>(new Model());
        if (GetMeshShape(*gathered[j]) == nullptr)
            accepted = m_unmeshed.AddModel(gathered[j]) && accepted;
        const uint32_t due = kBarLength * (j + 1) / count;
        for (; written < due; ++written)
            log << (written % kBarGroup == kBarGroup - 1 ? "|" : "o");
    }
    if (!FlattenScene()) {
        // The render that asked for the tree was stopped: nothing of it is kept.
        ClearTree();
        m_unmeshed.Clear();
        ReleaseGathered();
        SetInitialized(false);
        log << kBuildStopped;
        return false;
    }
    m_judgesHits = ModelsJudgeHits(GetGatheredModels());
    log << "\n";
    return accepted;
}

bool KDTreeEnvironment::FlattenScene() {
    Handle<GeometryPrimitive> flatHandle(new MeshShape());
    auto& flat = static_cast<MeshShape&>(*flatHandle);
    m_elementMap.clear();
    // Left unmade by resize: the threads write every item.
    UnfilledVector<Point3D> vertices;
    UnfilledVector<uint32_t> indices;
    const Array<Handle<Model>>& models = GetGatheredModels();
    // Sized once for every shown mesh's vertices and faces, so the lists are not copied as
    // they grow (the element map's large pages would be mapped afresh at every growth).
    size_t vertexTotal = 0, faceTotal = 0;
    for (uint32_t j = 0; j < static_cast<uint32_t>(models.Size()); ++j) {
        const GeometryPrimitive* mesh = IsShown(*models[j]) ? GetMeshShape(*models[j]) : nullptr;
        if (mesh == nullptr) continue;
        vertexTotal += static_cast<size_t>(std::max(mesh->GetVertexCount(), 0));
        faceTotal += static_cast<size_t>(std::max(mesh->GetElementCount(), 0));
    }
    vertices.reserve(vertexTotal);
    indices.reserve(3 * faceTotal);
    m_elementMap.reserve(faceTotal);
    // Each mesh is copied in runs on the threads: the faces are judged run by run, and the
    // kept ones written where the runs before end, so the lists come out in face order.
    {
        BuildThreads pool(m_threadCount);
        std::vector<uint8_t> kept;
        std::vector<size_t> keptBefore;
        for (uint32_t j = 0; j < static_cast<uint32_t>(models.Size()); ++j) {
            const Model& model = *models[j];
            const GeometryPrimitive* mesh = IsShown(model) ? GetMeshShape(model) : nullptr;
            if (mesh == nullptr) continue;
            const size_t base = vertices.size();
            const int vertexCount = std::max(mesh->GetVertexCount(), 0);
            vertices.resize(base + static_cast<size_t>(vertexCount));
            pool.ForChunks(Runs(static_cast<size_t>(vertexCount)), [&](uint32_t run) {
                const int end = static_cast<int>(
                    std::min(static_cast<size_t>(vertexCount), (size_t{run} + 1) * kCopyRun));
                for (int v = static_cast<int>(size_t{run} * kCopyRun); v < end; ++v)
                    vertices[base + static_cast<size_t>(v)] =
                        model.frame.TransformPoint(mesh->GetVertex(v));
            });
            const int faces = std::max(mesh->GetElementCount(), 0);
            // One thread takes the mesh in one run. The first run writes its faces as it
            // judges them; the others write theirs once the runs before have been counted.
            const size_t runLength =
                pool.Count() < 2 ? std::max<size_t>(static_cast<size_t>(faces), 1) : kCopyRun;
            const auto runs =
                static_cast<uint32_t>((static_cast<size_t>(faces) + runLength - 1) / runLength);
            const size_t faceBase = m_elementMap.size();
            indices.resize(3 * (faceBase + static_cast<size_t>(faces)));
            m_elementMap.resize(faceBase + static_cast<size_t>(faces));
            kept.assign(runs > 1 ? static_cast<size_t>(faces) : 0, 0);
            keptBefore.assign(size_t{runs} + 1, 0);
            const auto place = [&](size_t at, int face, const int* corners) {
                for (uint32_t k = 0; k < 3; ++k)
                    indices[3 * at + k] =
                        static_cast<uint32_t>(base) + static_cast<uint32_t>(corners[k]);
                m_elementMap[at] = {static_cast<int32_t>(j), face};
            };
            const auto runEnd = [&](uint32_t run) {
                return static_cast<int>(
                    std::min(static_cast<size_t>(faces), (size_t{run} + 1) * runLength));
            };
            pool.ForChunks(runs, [&](uint32_t run) {
                int corners[3];
                // Counted here until the run ends: the runs' counts share cache lines.
                size_t placed = 0;
                for (int i = static_cast<int>(size_t{run} * runLength); i < runEnd(run); ++i) {
                    if (mesh->GetVerticesPerFace(i) != 3 ||
                        mesh->GetFaceVertexIndices(i, corners) != 3) {
                        continue;
                    }
                    // A face naming a missing vertex cannot be placed.
                    if (corners[0] < 0 || corners[1] < 0 || corners[2] < 0 ||
                        corners[0] >= vertexCount || corners[1] >= vertexCount ||
                        corners[2] >= vertexCount) {
                        continue;
                    }
                    const Point3D p0 = mesh->GetVertex(corners[0]);
                    const Point3D normal =
                        Cross(mesh->GetVertex(corners[1]) - p0, mesh->GetVertex(corners[2]) - p0);
                    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) continue;
                    if (run == 0) {
                        place(faceBase + placed, i, corners);
                    } else {
                        kept[static_cast<size_t>(i)] = 1;
                    }
                    ++placed;
                }
                keptBefore[run + 1] = placed;
            });
            for (uint32_t run = 0; run < runs; ++run)
                keptBefore[run + 1] += keptBefore[run];
            pool.ForChunks(runs > 1 ? runs - 1 : 0, [&](uint32_t later) {
                const uint32_t run = later + 1;
                size_t at = faceBase + keptBefore[run];
                int corners[3];
                for (int i = static_cast<int>(size_t{run} * runLength); i < runEnd(run); ++i) {
                    if (kept[static_cast<size_t>(i)] == 0) continue;
                    mesh->GetFaceVertexIndices(i, corners);
                    place(at++, i, corners);
                }
            });
            indices.resize(3 * (faceBase + keptBefore[runs]));
            m_elementMap.resize(faceBase + keptBefore[runs]);
        }
    }
    flat.SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
    flat.SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    // The mesh holds its own copy: this one goes before the tree is built beside it.
    vertices = decltype(vertices)();
    indices = decltype(indices)();
    m_root.SetHeldPrimitive(flatHandle);
    if (IsStopRequested()) return false;
    if (m_buildEdges && !flat.BuildEdges()) {
        // Written straight to standard output, beside the log.
        std::fputs(kEdgeWarning, stdout);
        std::fflush(stdout);
    }
    const float triangles = static_cast<float>(std::max<size_t>(m_elementMap.size(), 1));
    const auto maxDepth = static_cast<uint32_t>(kDepthBase + kDepthSlope * std::log2(triangles));
    if (!m_root.Build(static_cast<uint32_t>(m_maxObjectsPerCell), maxDepth, m_minVolume,
                      m_threadCount, GetStopFlag())) {
        return false;
    }
    // The tree keeps a record per triangle, and so the faces beside them, made on the
    // build's threads.
    m_faceFrames.Build(models, m_elementMap, true, m_threadCount);
    // A fill reads the hit's element entry and face first: the walks ask for both.
    if (m_root.cache) m_faceFrames.SetHitTables(m_root.cache->hitTables, m_elementMap.data());
    m_unmeshed.PrepareModels();
    return true;
}

}  // namespace vsdk
