// sphere_shape.h: the sphere about the origin with an equal-area parametrisation.
// u runs along the longitude, v is linear in z; v folds over the poles half a turn on.
#pragma once

#include "geometry/geometry_primitive.h"

namespace vsdk {

/// The capability flags of the sphere.
inline constexpr uint32_t kSphereShapeFlags = ShapeFlags::kReserved1 | ShapeFlags::kReserved2 |
                                              ShapeFlags::kReserved3 | ShapeFlags::kParametric |
                                              ShapeFlags::kReserved5 | ShapeFlags::kReserved6 |
                                              ShapeFlags::kReserved7 | ShapeFlags::kReserved8;

/// A sphere of the given radius centred at the origin of its own space. Parameters: the
/// longitude φ = 2π·u and z = r·(2v − 1), so the area density is the constant 4πr². A v
/// outside [0, 1] folds back over the pole (and half a turn further in u); u is periodic.
/// Radius 0 makes the shape empty; a negative radius is kept as given (its bounds come out
/// inverted and the volume test never passes).
class SphereShape : public FlaggedShape<Shape, ShapeType::kSphere, kSphereShapeFlags> {
  public:
    SphereShape() = default;
    explicit SphereShape(float radius) : m_radius(radius) {}

    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }

    Point3D GetPosition(const SurfaceParameters& p) const override;
    Point3D GetDerivativeU(const SurfaceParameters& p) const override;
    /// Not finite at the poles (v′ = 0 or 1).
    Point3D GetDerivativeV(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeUU(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeUV(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeVV(const SurfaceParameters& p) const override;
    /// The outward unit normal.
    Point3D GetNormalAtParameter(const SurfaceParameters& p) const override;
    /// x southwards (increasing polar angle), y eastwards, z the outward normal;
    /// translation the surface point; type 1.
    Transform GetFrameAtParameter(const SurfaceParameters& p) const override;
    /// The constant 4πr².
    float GetArea(const SurfaceParameters& p) const override;
    float GetTotalArea() const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    /// The smaller kept root; the frame is the one at the hit point's parameters, so its
    /// translation lies on the sphere.
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    /// Every kept root in the quadratic solver's order (not sorted by distance); frames
    /// gets exactly one entry per root, none on a miss.
    int IntersectAll(const Ray& ray, Array<Transform>& frames) const override;
    bool IsOccluded(const Ray& ray) const override;
    /// The bounding test: the ray's closest point to the centre lies within the radius
    /// (touching counts).
    bool IntersectsVolume(const Ray& ray) const override;
    Point3D GetNormalAtPoint(const Point3D& point) const override;
    /// |point| − r.
    float GetSignedDistance(const Point3D& point) const override;
    /// Radius 0.
    bool IsEmpty() const override;
    int GetElementCount() const override;
    bool ReservedFlag10() const override;
    bool ReservedFlag13(float value) const override;
    /// The origin.
    Point3D GetCenter() const override;
    /// u = atan2(y, x)/(2π) in [0, 1), v = (z/r + 1)/2, element 0, rectangular. The point is
    /// not projected: |z| > r gives v outside [0, 1].
    SurfaceParameters PointToParameters(const Point3D& point) const override;

  private:
    /// The hit parameters of the ray in the ray's range, in the solver's order.
    int FindRoots(const Ray& ray, float roots[2]) const;
    Transform FrameAtHit(const Ray& ray, float t) const;

    float m_radius = 1.0f;
};

}  // namespace vsdk
