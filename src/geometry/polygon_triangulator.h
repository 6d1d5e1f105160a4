// polygon_triangulator.h: splits a polygon of any number of corners into triangles inside its
// outline, in the plane of its Newell normal; the importers of polygon files share it.
#pragma once

#include <cstdint>
#include <vector>

namespace vsdk {

/// One corner position of a polygon.
struct PolygonCorner {
    double x;
    double y;
    double z;
};

/// Keeps its working lists from one polygon to the next, so that one triangulator serves a
/// whole file without allocating per face. One per thread.
class PolygonTriangulator {
  public:
    /// Concave polygons with more corners than this are fanned: clipping costs the square of
    /// the corner count.
    static constexpr uint32_t kMaxClippedCorners = 4096;

    /// Appends to triangles three corner numbers (0 to count − 1) per triangle, at most
    /// count − 2 triangles, that cover the polygon closed from its last corner to its first.
    /// Every triangle turns the way the polygon does: its normal points along the polygon's
    /// Newell normal. A convex polygon gives the fan around corner 0, a concave one is clipped
    /// ear by ear in the plane of its normal. Corners in line with their neighbours, repeated
    /// corners and spikes enclose nothing and start no triangle. A polygon without area gives
    /// the full fan around corner 0; a self-intersecting one, where clipping finds no ear,
    /// fans what is left from the corner clipping stopped at. Fewer than three corners give
    /// nothing.
    void Triangulate(const PolygonCorner* corners, uint32_t count,
                     std::vector<uint32_t>& triangles);

  private:
    /// Positions in the polygon's plane, counter-clockwise seen from the normal's tip.
    bool Project(const PolygonCorner* corners, uint32_t count);
    bool IsConvex(uint32_t count) const;
    void Clip(uint32_t count, std::vector<uint32_t>& triangles);
    /// Twice the signed area of the corners a, b, c in the plane.
    double Turn(uint32_t a, uint32_t b, uint32_t c) const;
    /// Whether corner v, convex, has no reflex corner inside or on its triangle.
    bool IsEar(uint32_t v) const;
    /// Takes v out of the ring; its neighbours are classified again.
    void Remove(uint32_t v);
    /// Drops in-line corners around the queued ones, then classifies what stays.
    void Settle();
    void Classify(uint32_t v);

    /// Turns no larger than this, either way, go straight on.
    double m_straight = 0;
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<uint32_t> m_previous;
    std::vector<uint32_t> m_next;
    std::vector<uint8_t> m_state;
    /// Corners that were reflex when last classified; a later check skips those no longer.
    std::vector<uint32_t> m_reflex;
    std::vector<uint32_t> m_pending;
    std::vector<uint32_t> m_settled;
    uint32_t m_remaining = 0;
};

}  // namespace vsdk
