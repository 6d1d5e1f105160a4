// whitted_scattering.h: the scattering part of the Whitted material: seven coloured components.
// Ambient, Lambert, Phong-shaped glossy reflection and transmission, mirror, refraction.
#pragma once

#include <cstdint>

#include "materials/bsdf.h"

namespace vsdk {

/// The classic ray-tracing material: an ambient colour (never scattered), Lambert diffuse
/// reflection (2) and transmission (4), Phong-shaped glossy reflection about the mirror
/// direction (8) and transmission about the refracted one (16), mirror reflection (32),
/// and refraction through the boundary between the material's index and the outer one:
/// component 64 while the two indices differ, straight transmission 128 while they are
/// equal. Two maps raise the glossy exponents by their luminance.
class WhittedBSDF : public BSDF {
  public:
    /// Bits of the flags word.
    static constexpr uint16_t kSpecularSampling = 1u << 0;
    static constexpr int kSpecularAttenuationShift = 1;
    static constexpr uint16_t kTransmittedSampling = 1u << 3;
    static constexpr int kTransmittedAttenuationShift = 4;
    /// Attenuation codes (two bits each); code 3 attenuates like None.
    static constexpr uint16_t kCosine = 0;
    static constexpr uint16_t kFresnel = 1;
    static constexpr uint16_t kNone = 2;
    static constexpr uint16_t kAttenuationMask = 3;

    static constexpr float kDefaultShininess = 128.0f;

    VSDK_BSDF_SCATTERING_OVERRIDES;
    VSDK_BSDF_CHANNEL_OVERRIDES;
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;
    /// The index of refraction while the material refracts or transmits glossily, else 0.
    float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const override;
    /// Stores the outer index; true when the material transmits (16, 64 or 128).
    bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion) override;

    /// The number of samples a sequence gives a lobe of exponent e: wideCount for a lobe as
    /// wide as exponent 1, count128 at exponent 128, fewer for sharper lobes; always a
    /// square, at least 1. k is its root.
    static uint32_t LobeSampleCount(float e, uint32_t wideCount, uint32_t count128, uint32_t& k);

  protected:
    /// The component bits, by their short names.
    static constexpr int32_t kAmbient = ScatteringComponent::kAmbient;
    static constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
    static constexpr int32_t kTranslucent = ScatteringComponent::kTranslucent;
    static constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
    static constexpr int32_t kGlossyTransmission = ScatteringComponent::kGlossyTransmission;
    static constexpr int32_t kReflection = ScatteringComponent::kSpecularReflection;
    static constexpr int32_t kRefraction = ScatteringComponent::kSpecularRefraction;
    static constexpr int32_t kStraight = ScatteringComponent::kStraightTransmission;
    static constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;

    Handle<TextureEvaluator> m_ambient;
    Handle<TextureEvaluator> m_diffuse;
    Handle<TextureEvaluator> m_specular;
    Handle<TextureEvaluator> m_translucent;
    Handle<TextureEvaluator> m_transmitted;
    Handle<TextureEvaluator> m_reflection;
    Handle<TextureEvaluator> m_refraction;
    Handle<TextureEvaluator> m_shininessMap;
    Handle<TextureEvaluator> m_transmittedShininessMap;
    float m_shininess = kDefaultShininess;
    float m_transmittedShininess = kDefaultShininess;
    float m_indexOfRefraction = 1.0f;
    float m_outerIndexOfRefraction = 1.0f;
    uint16_t m_flags = 0;

  private:
    /// What every operation derives from wo at a hit.
    struct Geometry {
        /// The index on the far side over the index on wo's side.
        float eta;
        bool totallyReflected;
        Point3D mirror;
        /// The refracted direction, not normalised.
        Point3D refracted;
        /// The glossy reflection and transmission exponents.
        float n;
        float nt;
        Point3D wo;
    };
    /// The component weights: luminances of the undecoded colours of the components that
    /// are requested and may be sampled (0 otherwise), and those colours.
    struct Weights {
        float pd = 0, pr = 0, pf = 0, pp = 0, pg = 0, ptl = 0, pt = 0;
        RGB diffuse, specular, translucent, transmitted, reflection, refraction;

        float Sum() const { return pd + pr + pf + pp + pg + ptl + pt; }
    };

    /// Whether the refraction channel is straight transmission (128) rather than 64.
    bool IndicesEqual() const;
    uint16_t SpecularAttenuation() const;
    uint16_t TransmittedAttenuation() const;
    /// The refraction geometry of wo: index ratio, total internal reflection, the mirror
    /// and refracted directions and the two exponents at hit.
    Geometry MakeGeometry(const Point3D& wo, HitRecord& hit) const;
    float ReflectionAttenuation(const Geometry& geometry, const Point3D& d) const;
    float TransmissionAttenuation(const Geometry& geometry, const Point3D& d) const;
    /// The component weights (luminances of the requested, sampled components) and the raw
    /// colours behind them.
    Weights MakeWeights(const Point3D& wo, HitRecord& hit, const Geometry& geometry,
                        const ScatteringSample& sample) const;
    /// Turns the weights into selection probabilities under the caps; the survival, 0 when
    /// nothing can scatter.
    static float ToProbabilities(Weights& weights, const ScatteringSample& sample);
    /// The cell behind a single component bit, or null.
    const Handle<TextureEvaluator>* ComponentCell(int32_t component) const;
    float GlossyShare(const RGB colors[6], int32_t mask) const;
};

}  // namespace vsdk
