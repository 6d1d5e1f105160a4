// box.h: the base of shapes that carry their own placement frame.
// Point-to-parameter queries are answered in the box's local coordinates.
#pragma once

#include "geometry/geometry_primitive.h"

namespace vsdk {

/// A shape placed by its own frame: a local point q lies at frame(q) in the shape's space.
/// The point operations bring the point into local coordinates and hand it to Shape's
/// point-to-parameter operations (PointToParameters, PointToParametersOnElement and
/// PointToTextureCoordinates), which derived boxes implement. A plain Box has no geometry
/// (shape type 0, no elements).
class Box : public Shape {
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

  private:
    Transform m_frame;
};

}  // namespace vsdk
