// box_surface.h: a test shape that answers only fixed bounds, and a surface over it.
// Neither hits rays; set bakesFrame where a test needs a surface that takes moves into itself.
#pragma once

#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "surfaces/surface.h"

namespace vsdk::test_support {

/// Axis-aligned bounds from min to max and the element count it is given (none by default,
/// as a plain shape has).
class BoxShape : public GeometryPrimitive {
  public:
    BoxShape(const Point3D& min, const Point3D& max, int elements = 0)
        : m_min(min), m_max(max), m_elements(elements) {}

    bool GetBounds(Point3D& min, Point3D& max) const override {
        min = m_min;
        max = m_max;
        return true;
    }
    int GetElementCount() const override { return m_elements; }

  private:
    Point3D m_min, m_max;
    int m_elements;
};

/// A surface over a BoxShape. ApplyTransform answers bakesFrame and changes nothing else, so
/// a baking surface stands for one whose geometry took the move.
class BoxSurface : public Surface {
  public:
    BoxSurface(const Point3D& min, const Point3D& max, bool bakesFrame = false)
        : m_bakesFrame(bakesFrame) {
        SetShape(Handle<GeometryPrimitive>(new BoxShape(min, max)));
    }

    bool ApplyTransform(const Transform&) override { return m_bakesFrame; }

  private:
    bool m_bakesFrame;
};

}  // namespace vsdk::test_support
