// diffuse_scattering.h: the scattering part of the diffuse material: a Lambertian reflector.
// Its reflectance comes from one evaluator cell (component 2); survival follows its luminance.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Lambertian reflection, value ρ/π·|cos wi| on the side of wo.
class DiffuseBSDF : public BSDF {
  public:
    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;

  protected:
    Handle<TextureEvaluator> m_reflectance;
};

}  // namespace vsdk
