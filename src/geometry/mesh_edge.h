// mesh_edge.h: one record of a triangle mesh's edge table and the plane of a face beside it.
// Faces are triangle numbers of the mesh; the table is built by MeshShape::BuildEdges.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// The plane of one face: its unit normal and d = −normal·(first corner), so that
/// Evaluate(x) is the signed distance of x from the plane, positive on the normal's side.
/// A degenerate face keeps the unnormalised (near-zero) normal.
struct FacePlane {
    Point3D normal{0, 0, 0};
    float d = 0.0f;

    float Evaluate(const Point3D& x) const { return Dot(normal, x) + d; }
};

/// One undirected edge. face0 is the face that runs the edge from vertexA to vertexB (or
/// the only face of an open edge); face1 the other one, −1 for an open (boundary) edge.
struct MeshEdge {
    /// vertexB of a record not yet taken while the table is built.
    static constexpr uint32_t kFree = 0xFFFFFFFFu;

    uint32_t vertexA = 0;      // the lower vertex index
    uint32_t vertexB = kFree;  // the higher vertex index
    int32_t face0 = -1;
    int32_t face1 = -1;
    FacePlane plane0;
    FacePlane plane1;  // meaningless while face1 is −1

    bool IsOpen() const { return face1 < 0; }
};

}  // namespace vsdk
