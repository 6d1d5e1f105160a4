// mesh_shape_edges.cpp: the mesh's edge table, the edge queries and the nearest-edge search.
// Built lazily under one mutex and published by an atomic flag; readers see a whole table or none.
#include "geometry/mesh_shape.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace vsdk {

namespace {

/// The vertices of corner k's edge run from corner k to corner k + 1 (2 back to 0).
int NextCorner(int k) {
    return k == 2 ? 0 : k + 1;
}

}  // namespace

bool MeshShape::BuildEdges() {
    std::lock_guard<std::mutex> lock(m_edgeMutex);
    m_edgeBuildResult = BuildEdgesLocked();
    m_edgesBuilt.store(true, std::memory_order_release);
    return m_edgeBuildResult;
}

bool MeshShape::EnsureEdges() const {
    if (EdgesBuilt()) return m_edgeBuildResult;
    std::lock_guard<std::mutex> lock(m_edgeMutex);
    if (!m_edgesBuilt.load(std::memory_order_relaxed)) {
        m_edgeBuildResult = BuildEdgesLocked();
        m_edgesBuilt.store(true, std::memory_order_release);
    }
    return m_edgeBuildResult;
}

void MeshShape::EnsureEdgeTree() const {
    if (m_edgeTreeBuilt.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(m_edgeMutex);
    if (m_edgeTreeBuilt.load(std::memory_order_relaxed)) return;
    m_edgeTree.Build(*this, EdgeKDTree::kLeafSize, EdgeKDTree::kDepthLimit);
    m_edgeTreeBuilt.store(true, std::memory_order_release);
}

void MeshShape::DropEdgeData() {
    std::lock_guard<std::mutex> lock(m_edgeMutex);
    m_edgesBuilt.store(false, std::memory_order_relaxed);
    m_edgeTreeBuilt.store(false, std::memory_order_relaxed);
    m_edgeBuildResult = true;
    EmptyList(m_edges);
    EmptyList(m_faceEdges);
    m_edgeTree.Release();
}

// Each vertex owns a run of records with room for every edge use whose lower end it is;
// an edge is found by a short walk of its lower vertex's run, and free records are
// squeezed out at the end.
bool MeshShape::BuildEdgesLocked() const {
    m_edgeTree.Release();
    m_edgeTreeBuilt.store(false, std::memory_order_relaxed);
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    const int triangleCount = GetTriangleCount();
    if (vertexCount == 0) {
        EmptyList(m_edges);
        EmptyList(m_faceEdges);
        return true;
    }
    auto corner = [&](int t, int k) { return m_indices[3 * static_cast<uint32_t>(t) + k]; };

    std::vector<uint32_t> start(static_cast<size_t>(vertexCount) + 1, 0);
    for (int t = 0; t < triangleCount; ++t) {
        if (!NamesVertices(t)) continue;
        for (int k = 0; k < 3; ++k)
            ++start[std::min(corner(t, k), corner(t, NextCorner(k)))];
    }
    uint32_t total = 0;
    for (uint32_t& entry : start) {
        const uint32_t count = entry;
        entry = total;
        total += count;
    }
    ResizeList(m_edges, total);  // every record free: vertexB kFree, faces −1
    ResizeList(m_faceEdges, 3 * static_cast<uint32_t>(triangleCount));
    for (int32_t& entry : m_faceEdges)
        entry = -1;

    bool result = true;
    for (int f = 0; f < triangleCount; ++f) {
        if (!NamesVertices(f)) continue;
        const Point3D p0 = m_vertices[corner(f, 0)];
        FacePlane plane;
        plane.normal =
            Normalize(Cross(m_vertices[corner(f, 1)] - p0, m_vertices[corner(f, 2)] - p0));
        plane.d = -Dot(plane.normal, p0);
        for (int k = 0; k < 3; ++k) {
            const uint32_t from = corner(f, k), to = corner(f, NextCorner(k));
            const uint32_t lower = std::min(from, to), higher = std::max(from, to);
            const int side = from > to ? 1 : 0;
            int32_t& faceEdge = m_faceEdges[3 * static_cast<uint32_t>(f) + k];
            MeshEdge* edge = nullptr;
            for (uint32_t r = start[lower]; r < start[lower + 1]; ++r) {
                faceEdge = static_cast<int32_t>(r);
                MeshEdge& record = m_edges[r];
                if (record.vertexB == MeshEdge::kFree) {
                    record.vertexA = lower;
                    record.vertexB = higher;
                }
                if (record.vertexB == higher) {
                    edge = &record;
                    break;
                }
            }
            if (!edge) {
                result = false;
                continue;
            }
            int32_t* faces[2] = {&edge->face0, &edge->face1};
            FacePlane* planes[2] = {&edge->plane0, &edge->plane1};
            int chosen = side;
            if (*faces[chosen] != -1) chosen = 1 - side;
            if (*faces[chosen] != -1) {
                result = false;  // a third face on one edge
                continue;
            }
            *faces[chosen] = f;
            *planes[chosen] = plane;
        }
    }

    // An edge met only against its direction holds its face on side 0 all the same.
    uint32_t taken = 0;
    for (MeshEdge& edge : m_edges) {
        if (edge.vertexB == MeshEdge::kFree) continue;
        ++taken;
        if (edge.face0 == -1) {
            edge.face0 = edge.face1;
            edge.plane0 = edge.plane1;
            edge.face1 = -1;
        }
    }
    if (taken < total) {
        std::vector<int32_t> renumbered(total, -1);
        Array<MeshEdge> compact;
        ResizeList(compact, taken);
        uint32_t next = 0;
        for (uint32_t r = 0; r < total; ++r) {
            if (m_edges[r].vertexB == MeshEdge::kFree) continue;
            renumbered[r] = static_cast<int32_t>(next);
            compact[next++] = m_edges[r];
        }
        for (int32_t& entry : m_faceEdges) {
            if (entry < 0) continue;
            entry = renumbered[static_cast<uint32_t>(entry)];
            if (entry < 0) result = false;
        }
        m_edges = std::move(compact);
    }
    return result;
}

const MeshEdge* MeshShape::GetEdge(int e) const {
    if (!EdgesBuilt() || e < 0 || e >= m_edges.Size()) return nullptr;
    return &m_edges[static_cast<uint32_t>(e)];
}

int MeshShape::GetEdgeCount() const {
    return EdgesBuilt() ? m_edges.Size() : 0;
}

int MeshShape::GetEdgesPerFace(int) const {
    return 3;
}

int MeshShape::GetFaceEdgeIndices(int face, int* out) const {
    if (!EdgesBuilt() || face < 0 || 3 * face + 2 >= m_faceEdges.Size()) return 0;
    for (int k = 0; k < 3; ++k)
        out[k] = m_faceEdges[3 * static_cast<uint32_t>(face) + k];
    return 3;
}

bool MeshShape::GetEdgeVertexIndices(int edge, int* a, int* b) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record) return false;
    *a = static_cast<int>(record->vertexA);
    *b = static_cast<int>(record->vertexB);
    return true;
}

bool MeshShape::GetEdgeVertices(int edge, Point3D* a, Point3D* b) const {
    const MeshEdge* record = GetEdge(edge);
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    if (!record || record->vertexA >= vertexCount || record->vertexB >= vertexCount) return false;
    *a = m_vertices[record->vertexA];
    *b = m_vertices[record->vertexB];
    return true;
}

int MeshShape::GetEdgeFaceCount(int edge) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record) return 0;
    if (record->face1 >= 0) return 2;
    return record->face0 >= 0 ? 1 : 0;
}

int MeshShape::GetEdgeFaces(int edge, int* out) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record || record->face0 < 0) return 0;
    out[0] = record->face0;
    if (record->face1 < 0) return 1;
    out[1] = record->face1;
    return 2;
}

bool MeshShape::TestPointAgainstEdgeFaces(int edge, const Point3D& point) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record) return false;
    if (record->IsOpen()) return true;
    return record->plane0.Evaluate(point) * record->plane1.Evaluate(point) < 0.0f;
}

Point3D MeshShape::FreeCorner(int face, const MeshEdge& edge) const {
    Point3D corners[3];
    GetCorners(face, corners);
    if (IsTriangleSkipped(face)) return corners[0];
    for (int k = 0; k < 3; ++k) {
        const uint32_t index = m_indices[3 * static_cast<uint32_t>(face) + k];
        if (index != edge.vertexA && index != edge.vertexB) return corners[k];
    }
    return corners[0];
}

bool MeshShape::IsInnerEdge(int edge) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record || record->IsOpen()) return false;
    return record->plane0.Evaluate(FreeCorner(record->face1, *record)) >= 0.0f;
}

bool MeshShape::IsOuterEdge(int edge) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record || record->IsOpen()) return false;
    return record->plane0.Evaluate(FreeCorner(record->face1, *record)) < 0.0f;
}

bool MeshShape::IsEdgeSharperThan(int edge, float cosine) const {
    return cosine >= GetEdgeDihedralCosine(edge);
}

float MeshShape::GetEdgeDihedralCosine(int edge) const {
    const MeshEdge* record = GetEdge(edge);
    if (!record || record->IsOpen()) return 0.0f;
    return Dot(record->plane0.normal, record->plane1.normal);
}

bool MeshShape::GetEdgeDistance(const Ray& ray, float limit, float& distance) const {
    if (!EdgesBuilt()) return false;
    distance = limit;
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    const float lengthSquared = Dot(d, d);
    for (int e = 0; e < m_edges.Size(); ++e) {
        const MeshEdge& edge = m_edges[static_cast<uint32_t>(e)];
        // Two-face edges count only on the silhouette as seen from the origin.
        if (!edge.IsOpen() && !(edge.plane0.Evaluate(o) * edge.plane1.Evaluate(o) < 0.0f)) continue;
        Point3D a, b;
        if (!GetEdgeVertices(e, &a, &b)) continue;
        const Point3D toA = a - o, toB = b - o;
        const float tA = Dot(d, toA), tB = Dot(d, toB);
        if (!((tA > 0.0f && tA < lengthSquared) || (tB > 0.0f && tB < lengthSquared) ||
              tA * tB < 0.0f))
            continue;
        const Point3D m = Cross(toA, toB);
        const Point3D kA = Cross(d, toA), kB = Cross(d, toB);
        float value;
        if (Dot(m, kA) * Dot(m, kB) < 0.0f) {
            value = std::fabs(Dot(d, m)) / Length(m);
        } else {
            value = std::sqrt(std::min(Dot(kA, kA) / Dot(toA, toA), Dot(kB, kB) / Dot(toB, toB)));
        }
        if (value < distance) distance = value;
    }
    return limit > distance;
}

int MeshShape::FindNearestEdge(const Point3D& point, const Point3D& vector, float& squaredRadius,
                               EdgeVisitor visitor, void* visitorData) const {
    EnsureEdges();
    if (m_edges.IsEmpty()) return -1;
    EnsureEdgeTree();
    if (visitor) {
        m_edgeTree.VisitWithinRadius(point, squaredRadius, visitor, visitorData);
        return -1;
    }
    NearestEdgeQuery query{this, point, vector, -1};
    m_edgeTree.VisitWithinRadius(point, squaredRadius, FindNearestEdgeVisitor, &query);
    return query.best;
}

float SquaredDistanceToSegment(const Point3D& q, const Point3D& a, const Point3D& b) {
    const Point3D d = b - a;
    if (Dot(d, q - a) <= 0.0f) return LengthSquared(q - a);
    if (Dot(d, q - b) >= 0.0f) return LengthSquared(q - b);
    return LengthSquared(Cross(d, q - a)) / LengthSquared(d);
}

bool FindNearestEdgeVisitor(int edge, float& squaredRadius, void* data) {
    auto& query = *static_cast<NearestEdgeQuery*>(data);
    Point3D a, b;
    if (!query.mesh->GetEdgeVertices(edge, &a, &b)) return true;
    const float distance = SquaredDistanceToSegment(query.point, a, b);
    if (distance < squaredRadius) {
        squaredRadius = distance;
        query.best = edge;
    }
    return true;
}

}  // namespace vsdk
