// oriented_box.h: a rectangular box placed by a frame, the Raw Environment's bounding volume.
// Sides (elements 0–5) and topology faces are numbered differently; see the tables below.
#pragma once

#include "geometry/box.h"

namespace vsdk {

/// The capability flags of the oriented box.
inline constexpr uint32_t kOrientedBoxFlags =
    ShapeFlags::kTopology | ShapeFlags::kReserved1 | ShapeFlags::kReserved2 |
    ShapeFlags::kReserved3 | ShapeFlags::kParametric | ShapeFlags::kReserved4 |
    ShapeFlags::kReserved5 | ShapeFlags::kCompound | ShapeFlags::kReserved6 |
    ShapeFlags::kReserved7 | ShapeFlags::kReserved8;

/// The box [0, sx] × [0, sy] × [0, sz] of its local coordinates, placed by its frame
/// (columns X, Y, Z). Its six sides are the elements, each parametrised over the unit
/// square with a frame whose third axis is the outward normal:
///
///   side  plane    local point at (u, v)        frame axes
///   0     x = 0    (0, v·sy, u·sz)              Z, Y, −X
///   1     y = 0    (u·sx, 0, v·sz)              X, Z, −Y
///   2     z = 0    (u·sx, (1 − v)·sy, 0)        X, −Y, −Z
///   3     x = sx   (sx, v·sy, (1 − u)·sz)       −Z, Y, X
///   4     y = sy   (u·sx, sy, (1 − v)·sz)       X, −Z, Y
///   5     z = sz   (u·sx, v·sy, sz)             X, Y, Z
///
/// Corner i is frame((sx·bit2, sy·bit1, sz·bit0)) of i. The topology faces, counter-clockwise
/// from outside: 0 (z = 0) 0,2,6,4; 1 (z = sz) 1,5,7,3; 2 (y = 0) 0,4,5,1; 3 (x = sx)
/// 4,6,7,5; 4 (y = sy) 6,2,3,7; 5 (x = 0) 0,1,3,2. Rays cross the sides in the ray's strict
/// range. Two flags belong to the Raw Environment, which keeps one box per model.
class OrientedBox final : public FlaggedShape<Box, ShapeType::kOrientedBox, kOrientedBoxFlags> {
  public:
    static constexpr int kSideCount = 6;
    static constexpr int kCornerCount = 8;
    static constexpr int kFaceCornerCount = 4;

    /// The unit cube: identity frame of type 1, size (1, 1, 1), both flags clear.
    OrientedBox() = default;
    OrientedBox(const Transform& frame, const Point3D& size);

    const Point3D& GetSize() const { return m_size; }
    void SetSize(const Point3D& size) { m_size = size; }
    /// The model's surface reported bounds at the last build.
    bool BoundsValid() const { return m_boundsValid; }
    void SetBoundsValid(bool valid) { m_boundsValid = valid; }
    /// The environment tests this box before the model's surface.
    bool TestBoxFirst() const { return m_testBoxFirst; }
    void SetTestBoxFirst(bool test) { m_testBoxFirst = test; }

    /// The crossings of the ray (in the box's space) with the box's boundary that lie in
    /// the ray's strict range, entry first: 0, 1 or 2 of them. The slab parameters are
    /// compared as exact fractions, so rays parallel to a side need no division. A ray
    /// starting inside reports only its exit; one touching only an edge reports the same
    /// parameter twice.
    int ClipRay(const Ray& ray, float crossings[2]) const;
    /// The frame of the side nearest to point (in the box's space): the side whose plane
    /// the point lies furthest outside of, the lower index on a tie (an edge point picks
    /// the lower side). Its axes come from the side table, its translation is the point
    /// itself, its type the box frame's, at least 1. side receives the side index.
    Transform GetFrameAtPoint(const Point3D& point, int& side) const;
    /// Replaces the local box [min, max] by the bounds of its eight corners under the frame.
    void TransformBounds(Point3D& min, Point3D& max) const;
    /// Carries a local bounding sphere into the box's space: rigid frames (types 0 and 1)
    /// move the centre and keep the radius; others enclose the transformed cube around the
    /// sphere (not the transformed sphere itself).
    void TransformSphere(Point3D& centre, float& radius) const;

    /// frame(local point of the side); (0, 0, 0) for an element outside 0–5.
    Point3D GetPosition(const SurfaceParameters& p) const override;
    /// The side's outward axis, a frame column (not normalised); (0, 0, 0) off the sides.
    Point3D GetNormalAtParameter(const SurfaceParameters& p) const override;
    Transform GetFrameAtParameter(const SurfaceParameters& p) const override;
    float GetArea(const SurfaceParameters& p) const override;
    float GetTotalArea() const override;
    float GetElementArea(int side) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool GetBoundingSphere(Point3D& centre, float& radius) const override;
    /// The same answer as IntersectNearestElement, without the side.
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    /// The smallest crossing (the entry on a tie) with its side.
    bool IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const override;
    /// The same crossings as IntersectAllElements, without the sides.
    int IntersectAll(const Ray& ray, Array<Transform>& frames) const override;
    /// Every crossing ClipRay keeps, entry first; both arrays get exactly one entry each.
    int IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                             Array<int>& elements) const override;
    bool IsOccluded(const Ray& ray) const override;
    /// The bounding test: a crossing lies in the ray's range, or the ray starts inside
    /// the box (which covers a segment wholly inside it).
    bool IntersectsVolume(const Ray& ray) const override;
    /// GetFrameAtPoint(point, side) without the side.
    Transform GetFrameAtPoint(const Point3D& point) const override;
    /// The largest excess over the six side planes: minus the distance to the nearest side
    /// inside, not the Euclidean distance outside.
    float GetSignedDistance(const Point3D& point) const override;
    int GetVertexCount() const override;
    /// Corner index; (0, 0, 0) outside 0–7.
    Point3D GetVertex(int index) const override;
    /// 4 for every face index.
    int GetVerticesPerFace(int face) const override;
    /// The four corner indices of a face; nothing written and 0 for another index.
    int GetFaceVertexIndices(int face, int* out) const override;
    int GetFaceVertices(int face, Point3D* out) const override;
    int GetElementCount() const override;
    /// frame(size / 2).
    Point3D GetCenter() const override;
    /// The nearest side (as GetFrameAtPoint) and the point's (u, v) on it, rectangular. A
    /// coordinate that would divide by a side of length 0 is 0.
    SurfaceParameters PointToParameters(const Point3D& localPoint) const override;

  private:
    /// The side whose plane the local point lies furthest outside of; lower index on ties.
    int NearestSide(const Point3D& localPoint) const;
    /// The frame of a side's table axes at translation.
    Transform SideFrame(int side, const Point3D& translation) const;

    Point3D m_size{1, 1, 1};
    bool m_boundsValid = false;
    bool m_testBoxFirst = false;
};

}  // namespace vsdk
