// sphere.h: the surface module "Sphere", a sphere about the origin of its model's space.
// One object with two bases: its SphereShape is its own shape, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "geometry/sphere_shape.h"
#include "surfaces/surface.h"

namespace vsdk {

/// A sphere of radius "Radius" about the model's origin. Parameters:
///   "Radius"  Real  1.0  stored as given (Integer and Boolean values converted, any other
///                        type reads as 0, which makes the shape empty)
/// The editing operations refuse. The engine holds it through its Surface part, whose
/// shape cell is kept (copied by Clone) but never read: GetShape is the sphere itself.
class Sphere final : public SphereShape, public Surface {
  public:
    Sphere() = default;

    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    GeometryPrimitive* GetShape() const override;
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectNearest(const Ray& ray, Transform& frame, int32_t& element) const override;
    /// The hits in the quadratic solver's order, not sorted by distance.
    uint32_t IntersectAll(const Ray& ray, Array<Transform>& frames,
                          Array<int32_t>& elements) const override;
    /// Overrides the shape's and the surface's operation of this signature alike.
    bool IsOccluded(const Ray& ray) const override;
    float GetIntersectionCost() const override;

    using SphereShape::IntersectAll;
    using SphereShape::IntersectNearest;
};

namespace sphere {
/// The module's Surface part, radius 1.
Module* GetNewObject();
const char* GetModuleName();
const char* GetModuleVersion();
uint32_t GetModuleType();
}  // namespace sphere

}  // namespace vsdk
