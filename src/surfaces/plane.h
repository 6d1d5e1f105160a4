// plane.h: the surface module "Plane", the infinite plane z = 0 of its model's space.
// One object with two bases: its PlaneShape is its own shape, the Surface part is its handle.
#pragma once

#include <cstdint>

#include "geometry/plane_shape.h"
#include "module/named_module.h"
#include "surfaces/shape_surface.h"

namespace vsdk {

/// The plane z = 0 with normal (0, 0, 1) and parameters (x, y), one element (0). No
/// parameters, no commands; the editing operations refuse.
class Plane final : public NamedModule<Plane, ShapeSurface<PlaneShape>> {
  public:
    static constexpr const char* kName = "Plane";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kSurface;

    Plane() = default;

    float GetIntersectionCost() const override;
};

}  // namespace vsdk
