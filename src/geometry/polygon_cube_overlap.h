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

/// Whether the segment from a to b meets the cube [−0.5, 0.5]³.
bool SegmentIntersectsCube(const Point3D& a, const Point3D& b);

/// The exact stage for a polygon in cube space whose vertices all lie outside the cube:
/// an edge through the cube, or the cube diagonal nearest the normal through the polygon.
bool PolygonIntersectsCube(uint32_t n, const Point3D* vertices, const Point3D& normal);

/// Whether point, lying in the polygon's plane, is inside the polygon.
bool PolygonContainsPoint(uint32_t n, const Point3D* vertices, const Point3D& normal,
                          const Point3D& point);

}  // namespace vsdk
