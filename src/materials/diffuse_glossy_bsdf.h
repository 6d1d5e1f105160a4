// diffuse_glossy_bsdf.h: what the Ward and Ashikhmin scattering parts share: a Lambertian lobe
// and a glossy lobe, each coloured by its own evaluator cell.
#pragma once

#include <cstdint>

#include "materials/bsdf.h"

namespace vsdk {

/// A Lambertian diffuse lobe (component 2) and a glossy reflection lobe (component 8) coloured
/// by the cells m_diffuse and m_specular. Answers the operations that read only the two cells:
/// the active components and their evaluators, uniformity, the glossy shares and the
/// scattering probability of uniform sampling.
class DiffuseGlossyBSDF : public BSDF {
  public:
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
    int32_t GetActiveComponents() const override;
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override;
    bool IsUniform() const override;
    float GetGlossyShare() const override;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAt(HitRecord& hit) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;

  protected:
    /// Whether the glossy lobe is sampled: asked for, and either "Specular Sampling" is on
    /// or the mask forces glossy sampling.
    bool SamplesGlossy(int32_t mask) const;
    /// The undecoded luminances of the two cells at the hit, each 0 where the component mask
    /// leaves its lobe out.
    void ReadLuminances(const Point3D& wo, HitRecord& hit, int32_t mask, float& yd,
                        float& ys) const;

    Handle<TextureEvaluator> m_diffuse;
    Handle<TextureEvaluator> m_specular;
    bool m_specularSampling = false;
};

}  // namespace vsdk
