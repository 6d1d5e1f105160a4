// ambient_scattering.h: the scattering part of the ambient material: one colour, no scattering.
// Callers read the colour as the ambient component (1) through the component queries.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Carries the ambient colour of a surface; every scattering query answers that nothing
/// scatters (evaluation, scattering test and density keep the base answers).
class AmbientBSDF : public SingleCellBSDF<ScatteringKind::kAmbient, ScatteringComponent::kAmbient> {
  public:
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
};

}  // namespace vsdk
