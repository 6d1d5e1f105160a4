// diffuse_scattering.h: the scattering part of the diffuse material: a Lambertian reflector.
// Its reflectance comes from one evaluator cell (component 2); survival follows its luminance.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Lambertian reflection, value ρ/π·|cos wi| on the side of wo.
class DiffuseBSDF : public SingleCellBSDF<ScatteringKind::kDiffuse, ScatteringComponent::kDiffuse> {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
};

}  // namespace vsdk
