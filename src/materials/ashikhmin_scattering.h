// ashikhmin_scattering.h: the scattering part of the Ashikhmin material: Lambert plus the
// Ashikhmin-Shirley anisotropic lobe, with exponent and rotation maps and three attenuations.
#pragma once

#include <cstdint>

#include "materials/bsdf.h"
#include "materials/diffuse_glossy_bsdf.h"
#include "materials/tangent_frames.h"

namespace vsdk {

/// How the glossy lobe is attenuated ("Attenuation"); any other code attenuates nothing.
struct AshikhminAttenuation {
    enum : uint8_t { kSchlick = 0, kFresnel = 1, kNone = 2 };
};

/// A Lambertian diffuse lobe (component 2) and the Ashikhmin-Shirley glossy reflection lobe
/// (component 8), with exponents along the two tangents of a frame turned about the normal.
/// The exponents are stored as set; scattering uses max(n, 0) after adding the maps.
class AshikhminBSDF : public DiffuseGlossyBSDF {
  public:
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                     int32_t mask) const override;
    int32_t GetKind() const override;
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override;
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

    /// The conductor's Fresnel reflectance per channel for wo, from n and k relative to the
    /// outer medium, raised to 0.55 (times the decoding exponent when one is set).
    RGB ConductorFresnel(const Point3D& wo) const;

  protected:
    float GlossyDensity(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                        float ps) const override;
    bool SampleGlossyLobe(const Point3D& wo, HitRecord& hit, const LobeColors& lobes, float ps,
                          RandomGenerator& random, ScatteringSample& sample, Point3D& direction,
                          RGB& weight) const override;
    bool SampleGlossyStep(const Point3D& wo, HitRecord& hit, const LobeColors& lobes, float scale,
                          bool importanceSampling, RandomGenerator& random, Point3D& direction,
                          RGB& weight) const override;
    void AddGlossyDensities(const Point3D& wo, HitRecord& hit, const Point3D& wi, float ps,
                            float& forward, float& reverse) const override;

    Handle<TextureEvaluator> m_shininessXMap;
    Handle<TextureEvaluator> m_shininessYMap;
    Handle<TextureEvaluator> m_rotationMap;
    float m_shininessX = 128.0f;
    float m_shininessY = 128.0f;
    float m_rotation = 0.0f;
    float m_indexOfRefraction = 1.0f;
    float m_outerIndex = 1.0f;
    RGB m_n{1.0f, 1.0f, 1.0f};
    RGB m_k{0.0f, 0.0f, 0.0f};
    uint8_t m_attenuation = AshikhminAttenuation::kSchlick;

  private:
    /// The exponents and the tangent frames at a shading point, maps included.
    struct LobeFrame {
        float nu;
        float nv;
        TangentFrames frames;
    };
    LobeFrame GetLobeFrame(const Point3D& wo, HitRecord& hit) const;
    /// The lobe's half-vector density term √((nu+1)(nv+1))·|hn|^e/(8π) for the unit half
    /// vector h of the local frame.
    static double HalfVectorTerm(const LobeFrame& lobe, const Point3D& h);
    /// Draws a half vector and reflects v (unit, rotated frame) about it; false when the
    /// direction leaves v's side. pdfTerm receives the drawn half vector's density term.
    static bool DrawLobe(RandomGenerator& random, const LobeFrame& lobe, const Point3D& v,
                         Point3D& k, float& kh, double& pdfTerm);
};

}  // namespace vsdk
