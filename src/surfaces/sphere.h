// sphere.h: the surface module "Sphere", a sphere about the origin of its model's space.
// One object with two bases: its SphereShape is its own shape, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "geometry/sphere_shape.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "surfaces/shape_surface.h"

namespace vsdk {

/// A sphere of radius "Radius" about the model's origin, one element (0). Parameters:
///   "Radius"  Real  1.0  stored as given (Integer and Boolean values converted, any other
///                        type reads as 0, which makes the shape empty)
/// The editing operations refuse. IntersectAll reports the hits in the quadratic solver's
/// order, not sorted by distance.
class Sphere final : public NamedModule<Sphere, ShapeSurface<SphereShape, TabledModule<Surface>>> {
  public:
    static constexpr const char* kName = "Sphere";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kSurface;

    Sphere() = default;

    float GetIntersectionCost() const override;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
