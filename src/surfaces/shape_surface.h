// shape_surface.h: the common part of the surface modules that are their own shape.
// One object with two bases: its ShapeT answers the geometry, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "surfaces/surface.h"

namespace vsdk {

/// A surface module over ShapeT that is its own shape. The engine holds it through its
/// Surface part (Kind: Surface or a TabledModule of it), whose shape cell is kept (copied by
/// Clone) but never read: GetShape is the object itself. Ray queries report the elements of
/// ShapeT's element queries, so a single shape reports element 0 and a compound one the
/// element hit. A module derives from it through NamedModule (name, version, Clone by copy)
/// and adds its parameters and intersection cost.
template <class ShapeT, class Kind = Surface>
class ShapeSurface : public ShapeT, public Kind {
  public:
    GeometryPrimitive* GetShape() const override {
        // The surface hands out its own shape part; callers only query it.
        return const_cast<ShapeSurface*>(this);
    }
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool GetBounds(Point3D& min, Point3D& max) const override {
        return ShapeT::GetBounds(min, max);
    }
    bool IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const override {
        return ShapeT::IntersectNearestElement(ray, frame, element);
    }
    uint32_t IntersectAll(const Ray& ray, Array<Transform>& frames,
                          Array<int32_t>& elements) const override {
        return static_cast<uint32_t>(ShapeT::IntersectAllElements(ray, frames, elements));
    }
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool IsOccluded(const Ray& ray) const override { return ShapeT::IsOccluded(ray); }

    using ShapeT::IntersectAll;
    using ShapeT::IntersectNearest;

  protected:
    ShapeSurface() = default;
};

}  // namespace vsdk
