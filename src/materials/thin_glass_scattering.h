// thin_glass_scattering.h: the scattering part of the thin glass material: a thin plate.
// Mirror reflection and straight transmission with the plate's inter-reflections and absorption.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// Specular reflection (32) and straight transmission (128) of a plate whose colour is its
/// transmittance along the normal; each face reflects by Fresnel for the relative index.
class ThinGlassBSDF : public SpecularBSDF {
  public:
    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;
    /// Stores the outer index; the dispersion is ignored. True.
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

    /// The plate's reflectance and transmittance of each channel of color for direction wo:
    /// color becomes the reflectance. Channels that are not positive keep their value as
    /// reflectance and transmit nothing.
    void ComputeSheetTerms(RGB& color, RGB& transmittance, const Point3D& wo) const;

  protected:
    Handle<TextureEvaluator> m_evaluator;
    float m_innerIndex = 1.52f;
    float m_outerIndex = 1.0f;

  private:
    /// The decoded channel colour's reflectance and transmittance, and their luminances by
    /// the requested mask.
    void Terms(const Point3D& wo, HitRecord& hit, int32_t mask, RGB& r, RGB& t, float& yr,
               float& yt) const;
};

}  // namespace vsdk
