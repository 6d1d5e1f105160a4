// mesh_edge_queries.cpp: the mesh, edges and model-space point of a hit for edge modifiers.
// The edge table is built through the mesh's own once-only build, safe while others query.
#include "modifiers/mesh_edge_queries.h"

#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"

namespace vsdk {

const MeshShape* GetHitMesh(const HitRecord& hit) {
    if (hit.shape == nullptr || hit.shape->GetShapeType() != ShapeType::kMesh) return nullptr;
    const auto* mesh = static_cast<const MeshShape*>(hit.shape);
    // A record that names no triangle of this mesh has no edges to measure.
    if (hit.element < 0 || hit.element >= mesh->GetTriangleCount() ||
        mesh->IsTriangleSkipped(hit.element)) {
        return nullptr;
    }
    mesh->EnsureEdges();
    return mesh;
}

bool GetFaceEdges(const MeshShape& mesh, int face, const MeshEdge* (&edges)[3]) {
    int indices[3];
    if (mesh.GetFaceEdgeIndices(face, indices) != 3) return false;
    for (int k = 0; k < 3; ++k) {
        edges[k] = mesh.GetEdge(indices[k]);
        if (edges[k] == nullptr) return false;
    }
    return true;
}

const MeshShape* GetHitTriangleEdges(const HitRecord& hit, const MeshEdge* (&edges)[3]) {
    const MeshShape* mesh = GetHitMesh(hit);
    return mesh != nullptr && GetFaceEdges(*mesh, hit.element, edges) ? mesh : nullptr;
}

Point3D GetModelSpacePoint(HitRecord& hit) {
    if (!hit.localPointValid) hit.localPoint = hit.modelFrame.InverseTransformPoint(hit.Point());
    return hit.localPoint;
}

float SquaredLineDistance(const Point3D& q, const Point3D& a, const Point3D& b) {
    const Point3D d = b - a;
    const float length = LengthSquared(d);
    if (!(length > 0.0f)) return LengthSquared(q - a);
    return LengthSquared(Cross(q - a, d)) / length;
}

float SquaredSegmentDistance(const Point3D& q, const Point3D& v, const Point3D& w) {
    const Point3D d = w - v;
    if (Dot(d, q - v) <= 0.0f) return LengthSquared(q - v);
    if (Dot(d, q - w) >= 0.0f) return LengthSquared(q - w);
    return LengthSquared(Cross(d, q - v)) / LengthSquared(d);
}

}  // namespace vsdk
