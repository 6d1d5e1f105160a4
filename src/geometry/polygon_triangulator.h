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
    static constexpr uint32_t kMaxClippedCorners = 1024;

    /// Appends to triangles three corner numbers (0 to count − 1) per triangle, at most
    /// count − 2 triangles, that cover the polygon closed from its last corner to its first.
    /// Every triangle turns the way the polygon does: its normal points along the polygon's
    /// Newell normal. A convex polygon gives the fan around corner 0 when none of its
    /// triangles is flat; others are clipped ear by ear in the plane of the normal. Corners in
    /// line with their neighbours stay corners of triangles, so that no triangle edge passes
    /// through one, unless no ear can be cut without dropping them; repeated corners and the
    /// tips of spikes enclose nothing and are dropped. A polygon without area gives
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
    /// Whether corner v, convex, has no reflex or straight corner inside or on its triangle.
    bool IsEar(uint32_t v) const;
    /// Takes v out of the ring; its neighbours are classified again.
    void Remove(uint32_t v);
    /// Classifies the queued corners and those whose neighbours change on the way, then
    /// marks the ears among them.
    void Settle();
    /// Marks v convex, reflex or straight; false when it enclosed nothing and was removed.
    bool Classify(uint32_t v);

    /// Turns no larger than this, either way, go straight on.
    double m_straight = 0;
    double m_reach = 0;
    std::vector<double> m_x;
    std::vector<double> m_y;
    std::vector<uint32_t> m_previous;
    std::vector<uint32_t> m_next;
    std::vector<uint8_t> m_state;
    /// Corners that were blockers when classified; a later check skips those no longer.
    std::vector<uint32_t> m_blockers;
    std::vector<uint32_t> m_pending;
    std::vector<uint32_t> m_settled;
    uint32_t m_remaining = 0;
};

}  // namespace vsdk
