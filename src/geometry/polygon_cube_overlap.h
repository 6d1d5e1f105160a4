// polygon_cube_overlap.h: whether a point, segment or polygon overlaps an axis-aligned box.
// The fast polygon-cube test of Graphics Gems V, after mapping the box onto the centred unit cube.
#pragma once

#include <xmmintrin.h>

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

/// A triangle's corners by axis, for FastPolygonIntersectsCube's face outcodes against many
/// boxes: lane i of axes[k] holds coordinate k of corner i (lane 3 repeats corner 0).
struct TriangleLanes {
    explicit TriangleLanes(const Point3D corners[3]) {
        for (int k = 0; k < 3; ++k)
            axes[k] = _mm_setr_ps(corners[0][k], corners[1][k], corners[2][k], corners[0][k]);
    }
    /// The outcodes along axis (0, 1, 2) against boxes of that centre coordinate whose size
    /// there has HalfSizeBound bound: bit i for corner i above, bit 4 + i below, shifted by
    /// 8 · axis. Grid scans find each axis' codes once for a row of boxes and join the three.
    uint32_t FaceCodes(int axis, float centre, float bound) const {
        const __m128 d = _mm_sub_ps(axes[axis], _mm_set1_ps(centre));
        const auto above =
            static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(d, _mm_set1_ps(bound))));
        const auto below =
            static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(d, _mm_set1_ps(-bound))));
        return ((above & 7) | (below & 7) << 4) << (8 * axis);
    }
    __m128 axes[3];
};

/// FastPolygonIntersectsCube(3, corners, centre, size) for a triangle none of whose corners
/// lies inside the box and not all beyond one face, the corners given as lanes: the full
/// test's later stages on the three corners at once, to the same answer.
bool TriangleOutsideIntersectsCube(const TriangleLanes& lanes, const Point3D& centre,
                                   const Point3D& size);

/// FastPolygonIntersectsCube(3, corners, centre, size) for the triangle of lanes, given codes,
/// the three axes' FaceCodes joined: a corner inside the box, or all beyond one face, decides
/// without a division, as the full test's first stage does; the triangle's form of its later
/// stages takes the rest.
inline bool FastTriangleIntersectsCube(const TriangleLanes& lanes, uint32_t codes,
                                       const Point3D& centre, const Point3D& size) {
    // Each of the six faces' nibbles holds the corners beyond it: a corner beyond none is
    // inside, and a full nibble (7) carries into its top bit when one is added.
    uint32_t outside = codes | codes >> 4;
    outside |= outside >> 8;
    outside |= outside >> 16;
    if ((outside & 7) != 7) return true;
    if (((codes + 0x111111) & 0x888888) != 0) return false;
    return TriangleOutsideIntersectsCube(lanes, centre, size);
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
