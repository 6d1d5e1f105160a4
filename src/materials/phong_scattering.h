// phong_scattering.h: the scattering part of the Phong material: Lambert plus a Phong lobe.
// The glossy lobe (n + 2)/(2π)·cos^n α about the mirror direction is energy-normalised.
#pragma once

#include "materials/bsdf.h"

namespace vsdk {

/// A Lambertian diffuse lobe (component 2) and a normalised Phong glossy lobe (component 8)
/// centred on the mirror direction, each coloured by its own evaluator cell. The exponent
/// is stored as set; scattering uses max(n, 0), since below −1 the lobe's normalisation is
/// negative and its weights infinite.
class PhongBSDF : public BSDF {
  public:
    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;

    /// The number of glossy samples of a sequence for exponent n, diffuse count nd and
    /// glossy count ns: nd at n = 0, ns at n = 128, towards 1 above; at least 1.
    static uint32_t GlossySampleCount(float n, uint32_t nd, uint32_t ns);

  protected:
    Handle<TextureEvaluator> m_diffuse;
    Handle<TextureEvaluator> m_glossy;
    float m_exponent = 0.0f;

  private:
    /// The exponent that scattering uses.
    float Exponent() const;
    /// n/(n + 2) of the luminances of the decoded colours, 0 when both are black.
    float GlossyShare(const RGB& diffuse, const RGB& glossy) const;
};

}  // namespace vsdk
