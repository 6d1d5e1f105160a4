// mesh_edge_queries.h: what the edge-based modifiers read of a hit on a triangle mesh.
// Edge emphasis and bevel mapping measure the hit's distance to the edges of its triangle.
#pragma once

#include <cstdint>

#include "foundation/parameter_value.h"
#include "foundation/point3d.h"
#include "geometry/mesh_edge.h"
#include "module/parameter_table.h"

namespace vsdk {

struct HitRecord;
class MeshShape;

/// The mesh of a hit whose element is one of its (unskipped) triangles, with its edge table
/// built (once, whichever thread asks first); null for any other hit.
const MeshShape* GetHitMesh(const HitRecord& hit);

/// The three edge records of triangle face, edge k joining corners k and k + 1; false when
/// the table lacks one.
bool GetFaceEdges(const MeshShape& mesh, int face, const MeshEdge* (&edges)[3]);

/// The mesh of the hit (as GetHitMesh) with the edges of its triangle, hit.element, in
/// edges; null when either is missing.
const MeshShape* GetHitTriangleEdges(const HitRecord& hit, const MeshEdge* (&edges)[3]);

/// The hit point in model space: the hit's cached local point when valid, else computed
/// and written to the cache (left marked as not valid).
Point3D GetModelSpacePoint(HitRecord& hit);

/// The triangle across the edge from face: −1 for an open edge.
inline int32_t OtherFace(const MeshEdge& edge, int32_t face) {
    return edge.face0 == face ? edge.face1 : edge.face0;
}

/// The squared distance from q to the infinite line through a and b (to a when a = b).
float SquaredLineDistance(const Point3D& q, const Point3D& a, const Point3D& b);
/// The squared distance from q to the segment from v to w.
float SquaredSegmentDistance(const Point3D& q, const Point3D& v, const Point3D& w);

/// A row's binding to an angle member in degrees: set takes a number or the whole decimal
/// text of one (the options are such texts) and refuses anything else, get reports a Real.
template <auto Member>
inline constexpr ParameterBinding BindAngle = BindMember<ParameterRule::kReal, Member>;

/// Degrees to radians, for the angle rows.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

/// The options of an angle row: "0" to "90" degrees in steps of 5.
inline constexpr const char* kAngleOptions[] = {"0",  "5",  "10", "15", "20", "25", "30",
                                                "35", "40", "45", "50", "55", "60", "65",
                                                "70", "75", "80", "85", "90"};

}  // namespace vsdk
