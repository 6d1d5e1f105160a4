// mirror_scattering.h: the scattering part of the mirror material: a perfect specular reflector.
// It has no finite value anywhere; sampling returns the mirror direction under roulette.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Specular reflection (component 32) coloured by one evaluator cell. The sampled weight
/// is the decoded reflectance itself: the survival probability travels in the record's
/// survivalProbability and pdf, not in the weight. Its value is nowhere finite: evaluation
/// and the scattering test keep the base answers.
class MirrorBSDF : public SingleCellBSDF<ScatteringKind::kMirror,
                                         ScatteringComponent::kSpecularReflection, SpecularBSDF> {
  public:
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;

  private:
    /// The survival probability of the reflection at (wo, hit), 0 when its luminance is not
    /// positive.
    float Survival(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample) const;
};

}  // namespace vsdk
