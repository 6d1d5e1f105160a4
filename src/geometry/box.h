// box.h: the base of shapes that carry their own placement frame.
// Point-to-parameter queries are answered in the box's local coordinates.
#pragma once

#include "geometry/geometry_primitive.h"

namespace vsdk {

/// A shape placed by its own frame: a local point q lies at frame(q) in the shape's space.
/// The root's point-to-parameter operations bring the point into local coordinates and
/// hand it to the three operations below, which derived boxes implement. A plain Box has
/// no geometry (shape type 0, no elements).
class Box : public GeometryPrimitive {
  public:
    Box() = default;
    explicit Box(const Transform& frame) : m_frame(frame) {}

    const Transform& GetFrame() const { return m_frame; }
    void SetFrame(const Transform& frame) { m_frame = frame; }

    /// PointToParameters of the point in local coordinates.
    SurfaceParameters GetParameterAtPoint(const Point3D& point) const override;
    SurfaceParameters GetParameterAtPointOnElement(const Point3D& point,
                                                   int element) const override;
    Point2D GetTextureCoordinatesAtPoint(const Point3D& point) const override;
    /// ToUnitSquare(p).
    Point2D GetTextureCoordinates(const SurfaceParameters& p) const override;

    /// The parameters of a point given in local coordinates; the zero record by default.
    virtual SurfaceParameters PointToParameters(const Point3D& localPoint) const;
    /// The same on one element; the zero record by default.
    virtual SurfaceParameters PointToParametersOnElement(const Point3D& localPoint,
                                                         int element) const;
    /// ToUnitSquare of PointToParameters(localPoint).
    virtual Point2D PointToTextureCoordinates(const Point3D& localPoint) const;

  private:
    Transform m_frame;
};

}  // namespace vsdk
