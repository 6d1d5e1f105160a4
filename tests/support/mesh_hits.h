// mesh_hits.h: meshes and hits on them for the edge-based modifiers: one open triangle, the
// unit cube, and a hit recorded at a point of a face.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh_shape.h"
#include "interaction/hit_record.h"

namespace vsdk::test_support {

/// The triangle (0,0,0), (1,0,0), (0,1,0), facing +z.
inline void MakeOpenTriangle(MeshShape& mesh) {
    const Point3D vertices[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t indices[] = {0, 1, 2};
    mesh.SetVertexList(vertices, 3);
    mesh.SetIndexList(indices, 3);
}

/// The cube [0, 1]³: 8 vertices (index x + 2y + 4z), 12 triangles facing outwards, no normals.
inline void MakeCube(MeshShape& mesh) {
    Point3D vertices[8];
    for (uint32_t i = 0; i < 8; ++i)
        vertices[i] = {float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)};
    const uint32_t quads[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                  {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    uint32_t indices[36];
    uint32_t* out = indices;
    const Point3D centre{0.5f, 0.5f, 0.5f};
    for (const auto& q : quads) {
        const uint32_t triangles[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : triangles) {
            const Point3D a = vertices[t[0]], b = vertices[t[1]], c = vertices[t[2]];
            const bool outward = Dot(Cross(b - a, c - a), (a + b + c) / 3.0f - centre) > 0.0f;
            *out++ = t[0];
            *out++ = outward ? t[1] : t[2];
            *out++ = outward ? t[2] : t[1];
        }
    }
    mesh.SetVertexList(vertices, 8);
    mesh.SetIndexList(indices, 36);
}

/// The triangle of mesh whose plane holds point and which contains it; −1 when none does.
inline int32_t TriangleAt(const MeshShape& mesh, const Point3D& point) {
    for (int t = 0; t < mesh.GetTriangleCount(); ++t) {
        Point3D p[3];
        for (uint32_t k = 0; k < 3; ++k)
            p[k] = mesh.GetVertexList()[mesh.GetIndexList()[3 * uint32_t(t) + k]];
        const Point3D n = Cross(p[1] - p[0], p[2] - p[0]);
        if (std::fabs(Dot(n, point - p[0])) > 1e-6f) continue;
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
            const Point3D& a = p[k];
            const Point3D& b = p[(k + 1) % 3];
            if (Dot(Cross(b - a, point - a), n) < 0.0f) inside = false;
        }
        if (inside) return t;
    }
    return -1;
}

/// A hit on mesh at point (identity placement), seen from eye, its frames built from the
/// shape's frame there: tangents t1, t2 and normal n.
inline HitRecord MeshHitAt(const MeshShape& mesh, const Point3D& point, const Point3D& eye,
                           const Point3D& t1, const Point3D& t2, const Point3D& n) {
    HitRecord hit = HitRecord::Default();
    hit.shape = const_cast<MeshShape*>(&mesh);
    hit.element = TriangleAt(mesh, point);
    EXPECT_GE(hit.element, 0);
    Transform frame;
    frame.SetColumn(0, t1);
    frame.SetColumn(1, t2);
    frame.SetColumn(2, n);
    frame.translation = point;
    hit.SetFrame(frame, eye);
    return hit;
}

}  // namespace vsdk::test_support
