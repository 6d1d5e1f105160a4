// diffuse_glossy_bsdf.h: what the Ward and Ashikhmin scattering parts share: a Lambertian lobe
// and a glossy lobe, each coloured by its own evaluator cell.
#pragma once

#include <cstdint>

#include "materials/bsdf.h"

namespace vsdk {

/// A Lambertian diffuse lobe (component 2) and a glossy reflection lobe (component 8) coloured
/// by the cells m_diffuse and m_specular. Answers the operations that read only the two cells:
/// the active components and their evaluators, uniformity, the glossy shares and the
/// scattering probability of uniform sampling; and the sampling around the glossy draws,
/// which the lobe gives.
class DiffuseGlossyBSDF : public BSDF {
  public:
    /// Roulette and lobe choice on the undecoded luminances, then a cosine-weighted diffuse
    /// draw or SampleGlossyLobe; uniform sampling without importance sampling.
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,
                RGB& weight) const override;
    /// The diffuse-then-glossy sequence; the glossy draws are SampleGlossyStep's.
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const override;
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                    int32_t mask) const override;
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                           int32_t component) const override;
    /// The lobe-choice mixture of the diffuse density and the glossy one GlossyDensity gives;
    /// uniform sampling's roulette over 2π without importance sampling.
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                 const Point3D& wi, bool onlySampled) const override;
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                   const ScatteringSample& sample) const override;
    int32_t GetActiveComponents() const override;
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override;
    bool IsUniform() const override;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;

  protected:
    /// The glossy lobe's density of wi given wo (same side), times its choice probability ps.
    virtual float GlossyDensity(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                                float ps) const = 0;

    struct LobeColors;
    /// The glossy draw of Sample, the lobe chosen with probability ps: direction, weight,
    /// pdf and sampledComponents. False when the drawn direction leaves wo's side.
    virtual bool SampleGlossyLobe(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                  float ps, RandomGenerator& random, ScatteringSample& sample,
                                  Point3D& direction, RGB& weight) const = 0;
    /// A glossy draw of SampleComponent, its weight times scale: from the lobe with
    /// importance sampling, else uniform over wo's hemisphere. False as SampleGlossyLobe.
    virtual bool SampleGlossyStep(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                  float scale, bool importanceSampling, RandomGenerator& random,
                                  Point3D& direction, RGB& weight) const = 0;
    /// The glossy lobe's share (chosen with probability ps) of the forward (wo to wi) and
    /// reverse densities.
    virtual void AddGlossyDensities(const Point3D& wo, HitRecord& hit, const Point3D& wi, float ps,
                                    float& forward, float& reverse) const = 0;

    /// The glossy step of Evaluate: glossy into out, added to the diffuse part when flags
    /// hold it already; flags with the glossy component.
    static int32_t AddGlossy(int32_t flags, const RGB& glossy, RGB& out);

    /// The two cells' colours at a hit and their undecoded luminances.
    struct LobeColors {
        RGB diffuse;
        RGB glossy;
        float yd = 0.0f;
        float ys = 0.0f;
    };

    /// Whether the glossy lobe is sampled: asked for, and either "Specular Sampling" is on
    /// or the mask forces glossy sampling.
    bool SamplesGlossy(int32_t mask) const;
    /// The undecoded luminances of the two cells at the hit, each 0 where the component mask
    /// leaves its lobe out.
    void ReadLuminances(const Point3D& wo, HitRecord& hit, int32_t mask, float& yd,
                        float& ys) const;
    /// The lobe colours at the hit: a lobe the mask leaves out, or one not wanted (a sample
    /// sequence with no draws of it), stays black with luminance 0.
    LobeColors ReadLobeColors(const Point3D& wo, HitRecord& hit, int32_t mask,
                              bool diffuseWanted = true, bool glossyWanted = true) const;
    /// Sampling without importance: roulette on the summed luminance y, then a uniform
    /// direction on wo's side weighted by Evaluate over its density.
    bool SampleUniformly(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, float y,
                         RandomGenerator& random, Point3D& direction, RGB& weight) const;
    /// The cosine-weighted diffuse draw of importance sampling, chosen with probability pd.
    static void SampleDiffuseLobe(const Point3D& wo, const RGB& diffuse, float pd,
                                  RandomGenerator& random, ScatteringSample& sample,
                                  Point3D& direction, RGB& weight);
    /// The diffuse lobe's share of the forward (wo to wi) and reverse densities.
    static void AddDiffuseDensities(const Point3D& wo, const Point3D& wi, float pd, float& forward,
                                    float& reverse);

    Handle<TextureEvaluator> m_diffuse;
    Handle<TextureEvaluator> m_specular;
    bool m_specularSampling = false;
};

}  // namespace vsdk
