// clearance_hull.h: a convex volume that triangles are tested against for certain clearance.
// Conservative in floating point: a triangle is cleared only when none of it is left inside.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// The convex hull of a few points, each widened by a radius of its own (the rounding of the
/// positions it stands for), bounded by the slabs along the normals of its faces and by its
/// box. The work is done in double precision. A triangle counts as clear only when no part of
/// it lies within the box and every slab, all widened by the rounding of a float ray test at
/// their size; a triangle that merely touches the hull is never cleared, and one that only
/// meets the slabs' intersection beside the hull is not either.
class ClearanceHull {
  public:
    static constexpr uint32_t kMostPoints = 16;
    static constexpr uint32_t kMostNormals = 8;
    /// The triangle tests a tree makes at most for one hull: beyond them its rays answer
    /// sooner, and the tree says "maybe".
    static constexpr uint32_t kMostTreeTests = 256;
    /// The corners a triangle clipped by every slab may have.
    static constexpr uint32_t kMostCorners = 3 + 2 * kMostNormals;
    /// The float roundings, in units of FLT_EPSILON at the coordinates' size, granted to a
    /// position computed in float or to a float ray test.
    static constexpr double kRoundingUlps = 16.0;

    /// kRoundingUlps float roundings at coordinates of the given size (at least 1).
    static double RoundingAt(double size);

    /// Empties the hull.
    void Clear();
    /// Adds a point and its radius; false when the hull is full.
    bool AddPoint(double x, double y, double z, double radius);
    bool AddPoint(const Point3D& p, double radius) { return AddPoint(p.x, p.y, p.z, radius); }
    /// Adds the normal of a face (any length); false when full.
    bool AddNormal(double x, double y, double z);
    /// Makes the box and the extents along the normals; false when the hull has no point or
    /// a value is not finite, and then no triangle is cleared.
    bool Finish();

    /// Whether Finish made the hull since it last changed: an unfinished hull clears nothing.
    bool IsFinished() const { return m_finished; }
    /// The box of the widened hull, rounded outward to floats and grown by the test
    /// rounding: a box that does not meet it holds nothing the hull meets.
    const Point3D& GetLow() const { return m_floatLow; }
    const Point3D& GetHigh() const { return m_floatHigh; }
    /// Whether the box from low to high may meet the hull's box.
    bool BoxMayMeet(const Point3D& low, const Point3D& high) const;
    /// Whether the triangle a, b, c (each corner plus origin, added in double precision) is
    /// certainly apart from the hull.
    bool Separates(const Point3D& a, const Point3D& b, const Point3D& c,
                   const Point3D& origin = Point3D{0, 0, 0}) const;

    /// A point or direction in double precision.
    struct Vector {
        double x, y, z;
    };

    /// A slab the widened hull lies in: low ≤ axis · x ≤ high.
    struct Slab {
        Point3D axis;
        float low, high;
    };
    /// The slabs along the hull's face normals for float tests of corners given relative to
    /// origin, none of whose coordinates exceeds size in magnitude: a triangle whose corners,
    /// so tested in float, all lie beyond one side of a slab is certainly apart from the hull.
    /// Answers the count written (at most kMostNormals).
    uint32_t MakeSlabs(const Point3D& origin, double size, Slab* slabs) const;

  private:
    /// The hull's extent along each normal, its radii widened by the normal's length.
    void MakeExtents();

    Vector m_points[kMostPoints];
    double m_radii[kMostPoints];
    Vector m_normals[kMostNormals];
    double m_normalLengths[kMostNormals];
    double m_normalLow[kMostNormals];
    double m_normalHigh[kMostNormals];
    uint32_t m_pointCount = 0;
    uint32_t m_normalCount = 0;
    Vector m_low{0, 0, 0};
    Vector m_high{0, 0, 0};
    /// The largest coordinate's size of the widened hull, at least 1.
    double m_size = 1.0;
    Point3D m_floatLow{0, 0, 0};
    Point3D m_floatHigh{0, 0, 0};
    bool m_finished = false;
};

}  // namespace vsdk
