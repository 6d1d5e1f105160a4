// kd_tree_environment_build.cpp: the kDTree Environment's build: gathering and flattening.
// Mesh models become one world-space mesh under the kd-tree; others go to the raw part.
#include <algorithm>
#include <cmath>
#include <cstdio>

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
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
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
    for (uint32_t j = 0; j < static_cast<uint32_t>(models.Size()); ++j) {
        const Model& model = *models[j];
        const GeometryPrimitive* mesh = IsShown(model) ? GetMeshShape(model) : nullptr;
        if (mesh == nullptr) continue;
        const auto base = static_cast<uint32_t>(vertices.size());
        const int vertexCount = mesh->GetVertexCount();
        for (int v = 0; v < vertexCount; ++v)
            vertices.push_back(model.frame.TransformPoint(mesh->GetVertex(v)));
        const int faces = mesh->GetElementCount();
        int corners[3];
        for (int i = 0; i < faces; ++i) {
            if (mesh->GetVerticesPerFace(i) != 3 || mesh->GetFaceVertexIndices(i, corners) != 3)
                continue;
            // A face naming a missing vertex cannot be placed.
            if (corners[0] < 0 || corners[1] < 0 || corners[2] < 0 || corners[0] >= vertexCount ||
                corners[1] >= vertexCount || corners[2] >= vertexCount) {
                continue;
            }
            const Point3D p0 = mesh->GetVertex(corners[0]);
            const Point3D normal =
                Cross(mesh->GetVertex(corners[1]) - p0, mesh->GetVertex(corners[2]) - p0);
            if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) continue;
            for (const int corner : corners)
                indices.push_back(base + static_cast<uint32_t>(corner));
            m_elementMap.push_back({static_cast<int32_t>(j), i});
        }
    }
    flat.SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
    flat.SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    // The mesh holds its own copy: this one goes before the tree is built beside it.
    vertices = std::vector<Point3D>();
    indices = std::vector<uint32_t>();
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
    if (m_root.cache) m_faceFrames.SetHitTables(m_root.cache->hitTables, m_elementMap);
    m_unmeshed.PrepareModels();
    return true;
}

}  // namespace vsdk
