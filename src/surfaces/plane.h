// plane.h: the surface module "Plane", the infinite plane z = 0 of its model's space.
// One object with two bases: its PlaneShape is its own shape, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "geometry/plane_shape.h"
#include "surfaces/surface.h"

namespace vsdk {

/// The plane z = 0 with normal (0, 0, 1) and parameters (x, y). No parameters, no
/// commands; the editing operations refuse. The engine holds it through its Surface part,
/// whose shape cell is kept (copied by Clone) but never read: GetShape is the plane itself.
class Plane final : public PlaneShape, public Surface {
  public:
    Plane() = default;

    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;

    GeometryPrimitive* GetShape() const override;
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const override;
    uint32_t IntersectAll(const Ray& ray, Array<Transform>& frames,
                          Array<int32_t>& elements) const override;
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool IsOccluded(const Ray& ray) const override;
    float GetIntersectionCost() const override;

    using PlaneShape::IntersectAll;
    using PlaneShape::IntersectNearest;
};

namespace plane {
/// The module's Surface part.
Module* GetNewObject();
const char* GetModuleName();
const char* GetModuleVersion();
uint32_t GetModuleType();
}  // namespace plane

}  // namespace vsdk
