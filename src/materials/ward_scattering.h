// ward_scattering.h: the scattering part of the Ward material: Lambert plus Ward's anisotropic
// lobe. Roughness runs along the two tangents of a frame turned about the normal by a rotation.
#pragma once

#include "materials/bsdf.h"
#include "materials/diffuse_glossy_bsdf.h"
#include "materials/tangent_frames.h"

namespace vsdk {

/// A Lambertian diffuse lobe (component 2) and Ward's anisotropic glossy reflection lobe
/// (component 8), each coloured by its own evaluator cell. Evaluate, the glossy weights and
/// the densities all use Ward's normalised form, so every glossy weight is Evaluate over
/// GetPDF. The roughness is stored as set; scattering uses max(|α|, 0.001).
class WardBSDF : public DiffuseGlossyBSDF {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    int32_t GetKind() const override;

  protected:
    float GlossyDensity(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                        float ps) const override;
    bool SampleGlossyLobe(const Point3D& wo, HitRecord& hit, const LobeColors& lobes, float ps,
                          RandomGenerator& random, ScatteringSample& sample, Point3D& direction,
                          RGB& weight) const override;
    bool SampleGlossyStep(const Point3D& wo, HitRecord& hit, const LobeColors& lobes, float scale,
                          bool importanceSampling, RandomGenerator& random, Point3D& direction,
                          RGB& weight) const override;
    /// The half-vector density is symmetric in the two unit directions.
    void AddGlossyDensities(const Point3D& wo, HitRecord& hit, const Point3D& wi, float ps,
                            float& forward, float& reverse) const override;

    float m_alphaX = 0.1f;
    float m_alphaY = 0.1f;
    float m_rotation = 0.0f;

  private:
    TangentFrames GetFrames(HitRecord& hit) const;
    float AlphaX() const;
    float AlphaY() const;
    /// Ward's lobe without colour for unit directions o and i in anisotropy coordinates,
    /// cosine of i included: exp(−tan²θh(...))·cos θi/(4π αx αy √(cos θi cos θo)).
    float Lobe(const Point3D& o, const Point3D& i) const;
    /// Ward's half-vector density of i for unit o and i in anisotropy coordinates.
    float LobeDensity(const Point3D& o, const Point3D& i) const;
    /// Draws a half vector from two numbers and reflects o about it; false when the
    /// direction leaves o's side. c3 receives cos³θh·(o·h)/|o|.
    bool DrawLobe(RandomGenerator& random, const Point3D& o, Point3D& d, float& c3,
                  float& u1) const;
};

}  // namespace vsdk
