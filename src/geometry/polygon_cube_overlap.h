// polygon_cube_overlap.h: whether a point, segment or polygon overlaps an axis-aligned box.
// The fast polygon-cube test of Graphics Gems V, after mapping the box onto the centred unit cube.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// Whether the n vertices (a point, a segment, or a polygon closed from the last vertex to
/// the first) overlap the box of that centre and full edge lengths, boundary included.
/// More than 100 vertices count as overlapping untested; none never overlaps. Every size
/// component must be non-zero.
bool FastPolygonIntersectsCube(uint32_t n, const Point3D* vertices, const Point3D& centre,
                               const Point3D& size);

/// The largest float b with b <= size · (0.5 + 2^−25), for size > 0. For every float d,
/// d > b exactly when the float quotient d / size exceeds 0.5, and d < −b exactly when it lies
/// below −0.5: FastPolygonIntersectsCube's face outcodes, found without a division.
float HalfSizeBound(float size);

/// The face outcode bits of FastPolygonIntersectsCube along axis (0, 1, 2) for the three
/// corners of a triangle against a box of that centre coordinate whose size along the axis has
/// HalfSizeBound bound: bit 2·axis above, 2·axis + 1 below, in byte i for corner i. Grid scans
/// find each axis' bits once for a row of boxes.
inline uint32_t TriangleFaceCodes(const Point3D corners[3], int axis, float centre, float bound) {
    uint32_t codes = 0;
    for (int i = 0; i < 3; ++i) {
        const float d = corners[i][axis] - centre;
        const uint32_t above = d > bound ? 1 : 0, below = d < -bound ? 2 : 0;
        codes |= (above | below) << (2 * axis + 8 * i);
    }
    return codes;
}

/// FastPolygonIntersectsCube(3, corners, centre, size), given codes, the TriangleFaceCodes of
/// the three axes joined: a corner inside the box, or all beyond one face, decides without a
/// division, as the full test's first stage does; the full test takes the rest.
inline bool FastTriangleIntersectsCube(const Point3D corners[3], uint32_t codes,
                                       const Point3D& centre, const Point3D& size) {
    constexpr uint32_t kCorner = 0x3f;
    if ((codes & kCorner) == 0 || (codes & kCorner << 8) == 0 || (codes & kCorner << 16) == 0)
        return true;
    if ((codes & codes >> 8 & codes >> 16 & kCorner) != 0) return false;
    return FastPolygonIntersectsCube(3, corners, centre, size);
}

/// Whether the segment from a to b meets the cube [−0.5, 0.5]³.
bool SegmentIntersectsCube(const Point3D& a, const Point3D& b);

/// The exact stage for a polygon in cube space whose vertices all lie outside the cube:
/// an edge through the cube, or the cube diagonal nearest the normal through the polygon.
bool PolygonIntersectsCube(uint32_t n, const Point3D* vertices, const Point3D& normal);

/// Whether point, lying in the polygon's plane, is inside the polygon.
bool PolygonContainsPoint(uint32_t n, const Point3D* vertices, const Point3D& normal,
                          const Point3D& point);

}  // namespace vsdk
