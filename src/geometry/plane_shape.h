// plane_shape.h: the infinite plane, stored as a world-to-plane transform.
// Plane coordinates q = M·p + t; the plane is q.z = 0 and its parameters are (q.x, q.y).
#pragma once

#include "geometry/geometry_primitive.h"

namespace vsdk {

/// The capability flags of the plane.
inline constexpr uint32_t kPlaneShapeFlags = ShapeFlags::kReserved2 | ShapeFlags::kParametric |
                                             ShapeFlags::kReserved4 | ShapeFlags::kReserved7 |
                                             ShapeFlags::kReserved8;

/// An infinite plane: frame W maps a point p of the shape's space to plane coordinates
/// q = M·p + t; the plane is q.z = 0, the parameters are (q.x, q.y), unbounded and never
/// wrapped. When M is orthonormal its rows are the plane's axes (third row the normal).
/// origin is a point of the plane in the caller's space, reported as the centre. The
/// default is the plane z = 0 with normal (0, 0, 1). The plane has no bounds; its element
/// area is that of the unit parameter square.
class PlaneShape : public FlaggedShape<Shape, ShapeType::kPlane, kPlaneShapeFlags> {
  public:
    PlaneShape() = default;
    PlaneShape(const Transform& frame, const Point3D& origin);

    const Transform& GetFrame() const { return m_frame; }
    void SetFrame(const Transform& frame) { m_frame = frame; }
    const Point3D& GetOrigin() const { return m_origin; }
    void SetOrigin(const Point3D& origin) { m_origin = origin; }

    /// W⁻¹ applied to (u, v, 0).
    Point3D GetPosition(const SurfaceParameters& p) const override;
    /// The first column of W⁻¹.
    Point3D GetDerivativeU(const SurfaceParameters& p) const override;
    /// The second column of W⁻¹.
    Point3D GetDerivativeV(const SurfaceParameters& p) const override;
    /// A ray parallel to the plane (|n·d| below the smallest normal float) misses it, also
    /// when it lies in it; the frame is GetFrameAtPoint of the hit.
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    /// On a hit frames holds exactly that frame and 1 is returned; on a miss 0 is returned
    /// and frames is left as it was.
    int IntersectAll(const Ray& ray, Array<Transform>& frames) const override;
    /// The third row of M, not normalised, for every point.
    Point3D GetNormalAtPoint(const Point3D& point) const override;
    /// Columns the three rows of M, translation the point, type 1.
    Transform GetFrameAtPoint(const Point3D& point) const override;
    /// The plane coordinate q.z.
    float GetSignedDistance(const Point3D& point) const override;
    int GetElementCount() const override;
    /// The origin field.
    Point3D GetCenter() const override;
    /// {q.x, q.y, 0, 0}.
    SurfaceParameters PointToParameters(const Point3D& point) const override;

  private:
    /// Plane coordinate k of point: row k of M dotted with it, plus t_k.
    float PlaneCoordinate(const Point3D& point, int k) const;
    Point3D Row(int k) const { return {m_frame.m[k], m_frame.m[3 + k], m_frame.m[6 + k]}; }
    /// The ray-plane test shared by both ray queries; the hit point on success.
    bool FindHit(const Ray& ray, Point3D& hit) const;

    Transform m_frame;
    Point3D m_origin{0, 0, 0};
};

}  // namespace vsdk
