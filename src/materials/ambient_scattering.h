// ambient_scattering.h: the scattering part of the ambient material: one colour, no scattering.
// Callers read the colour as the ambient component (1) through the component queries.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Carries the ambient colour of a surface; every scattering query answers that nothing
/// scatters.
class AmbientBSDF : public BSDF {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                           int32_t component) const override;
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    VSDK_BSDF_CHANNEL_OVERRIDES;

  protected:
    Handle<TextureEvaluator> m_ambient;
};

}  // namespace vsdk
