// snell_scattering.h: the scattering part of the Snell material: a smooth dielectric boundary.
// Specular reflection and refraction with Fresnel weights, total reflection and dispersion.
#pragma once

#include <cstdint>

#include "materials/bsdf.h"

namespace vsdk {

/// The indices of refraction at 656.3 nm (red), 589.3 nm (green, the reference) and
/// 486.1 nm (blue). An empty handle reads as (0, 0, 0).
struct DispersionIndices {
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
};

/// The index of a dispersion record at a wavelength in nanometres: linear on each side of
/// 589.3 nm through the red and blue values, extrapolated beyond them.
float IndexAtWavelength(const Handle<DispersionIndices>& dispersion, float wavelength);

/// The colour factors by which a refracted weight is tinted at one wavelength; black outside
/// [400, 700] nm. Their mean over [400, 700) is close to white.
RGB WavelengthColor(float wavelength);

/// Specular reflection (32) and refraction (64, or 128 straight through when both sides have
/// the same index and neither disperses), each coloured by its cell and optionally weighted
/// by the unpolarised Fresnel equations. Dispersion: Sample draws one wavelength per path
/// into the caller's record; SampleComponent refracts each positive channel of the caller's
/// path on its own with that channel's index.
class SnellBSDF : public SpecularBSDF {
  public:
    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;
    /// The inner index (0 without a refraction cell); dispersion, when given, receives the
    /// inner dispersion.
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override;
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

    /// Sets the inner index; an inner dispersion moves by the same amount.
    SnellBSDF& SetIndexOfRefraction(float index);
    float GetIndexOfRefraction() const { return m_innerIndex; }
    /// Derives the inner dispersion from an Abbe number about the inner index; false, nothing
    /// changed, for an inner index of exactly 1 or an Abbe number of 0.
    bool SetAbbeNumber(float abbe);
    /// (green − 1) / (blue − red); 0 without dispersion or when blue is not above red.
    float GetAbbeNumber() const;
    /// Shares the record as the inner dispersion; a record sets the inner index to its green.
    void SetDispersionIndices(const Handle<DispersionIndices>& dispersion);
    const Handle<DispersionIndices>& GetDispersionIndices() const { return m_innerDispersion; }
    /// Whether light crosses unbent: equal indices and no dispersion on either side.
    bool IsStraight() const;

  protected:
    /// The luminances, Fresnel factors and refracted direction of one shading point.
    struct Terms;
    void ComputeTerms(const Point3D& wo, HitRecord& hit, int32_t mask, float eta,
                      Terms& terms) const;
    float BaseEta(const Point3D& wo) const;
    /// Keeps the channel of the path weights (null reads as white) that sampleIndex selects
    /// and returns its inner index; 0, weight untouched, when none matches.
    float SelectDispersionChannel(ScatteringSample& sample, RGB& weight) const;
    int32_t RefractionBit() const;

    Handle<TextureEvaluator> m_refraction;
    Handle<TextureEvaluator> m_reflection;
    Handle<DispersionIndices> m_innerDispersion;
    Handle<DispersionIndices> m_outerDispersion;
    float m_innerIndex = 1.0f;
    float m_outerIndex = 1.0f;
    bool m_fresnel = true;
};

}  // namespace vsdk
