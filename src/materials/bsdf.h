// bsdf.h: the scattering interface of materials, its sampling record and colour decoding.
// Directions are in the hit's local shading frame (z = shading normal) and need not be unit.
#pragma once

#include <cmath>
#include <cstdint>

#include "foundation/handle.h"
#include "foundation/math_constants.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "interaction/refraction.h"
#include "interaction/texture_evaluator.h"

namespace vsdk {

struct HitRecord;
class RandomGenerator;
struct DispersionIndices;

/// Component bits of scattering, in requests, results and channel lookups.
struct ScatteringComponent {
    enum : int32_t {
        kAmbient = 1,
        kDiffuse = 2,
        kTranslucent = 4,
        kGlossyReflection = 8,
        kGlossyTransmission = 16,
        kSpecularReflection = 32,
        kSpecularRefraction = 64,
        /// Light passing through unbent, along −wo.
        kStraightTransmission = 128,
        /// Scattering inside a participating medium.
        kVolumeScattering = 512,
        /// Not a component: glossy lobes are sampled even where a material's own specular
        /// sampling switch is off.
        kForceGlossySampling = 1024,
        /// What direct-light estimators ask for: diffuse, translucent and both glossy lobes.
        kDirectLightMask = kDiffuse | kTranslucent | kGlossyReflection | kGlossyTransmission,
    };
};

/// The class tags of BSDF::GetKind.
struct ScatteringKind {
    enum : int32_t {
        kBase = 0,
        kAmbient = 1,
        kDiffuse = 2,
        kMirror = 3,
        kThinGlass = 4,
        kSnell = 5,
        kPhong = 6,
        kWard = 7,
        kAshikhmin = 8,
        kLafortune = 9,
        kWhitted = 10,
        kLayered = 11,
        kForwarding = 10000,  // the component material's bridge
    };
};

/// The outgoing direction with which the glossy share is evaluated at a hit.
inline constexpr Point3D kGlossyShareDirection{0, 0, 1};

/// The scalar of a colour behind every scattering decision (survival, component selection,
/// glossy share): its Y luminance.
inline float Luminance(const RGB& color) {
    return color.Luminance();
}

/// The caller's sampling settings and working state for one shading point: settings in, the
/// densities and sampled components of the last call out. Tracers keep one per thread as
/// their sampling criteria; all per-call state of the scattering functions lives here.
struct ScatteringSample {
    /// Requested component bits; components whose bits are clear are ignored.
    int32_t componentMask = ~int32_t{ScatteringComponent::kForceGlossySampling};
    /// Draw diffuse directions cosine-weighted and glossy ones from their lobe; clear,
    /// every direction is uniform over the hemisphere of wo.
    bool importanceSampling = true;
    /// Carried for the ray tracer that owns the record; no scattering function reads them.
    bool tracerOption1 = true;
    bool tracerOption2 = false;
    /// Survival follows the luminance of the material's colours (capped); clear, it is the
    /// cap itself.
    bool russianRoulette = true;
    /// Refracting functions leave out the squared ratio of refractive indices.
    bool lightTransport = false;
    /// BSDF::Sample also fills forwardPdf and reversePdf.
    bool reversePdfs = false;
    /// Samples per component in a BSDF::SampleComponent sequence.
    uint32_t diffuseSamples = 1;
    uint32_t glossySamples = 1;
    uint32_t translucentSamples = 1;
    uint32_t glossyTransmissionSamples = 1;
    /// Wavelengths of dispersive refraction: 3, or 0 when dispersion sampling is off.
    uint32_t dispersionSamples = 3;
    /// Upper bounds of the survival probability: diffuse, translucent and glossy
    /// components, then the specular ones.
    float rouletteCap = 1.0f;
    float specularRouletteCap = 1.0f;
    /// Position in a BSDF::SampleComponent sequence: the caller sets 0 for a new shading
    /// point; −1 means the sequence is finished.
    int32_t sampleIndex = 0;
    /// Wavelength in nanometres chosen for dispersive refraction; negative: none yet.
    float wavelength = -1.0f;
    /// Written by BSDF::Sample: the probability with which the path continued.
    float survivalProbability = 1.0f;
    /// Density per unit solid angle of the returned direction, survival and selection
    /// included; for a specular component the probability of choosing it.
    float pdf = 1.0f;
    /// With reversePdfs: the densities of the returned direction and of wo under the whole
    /// sampling scheme, forward and with the two directions exchanged.
    float forwardPdf = 1.0f;
    float reversePdf = 1.0f;
    /// Component bits of the last sampled direction or evaluated weight.
    int32_t sampledComponents = 0;
    /// Written by BSDF::SampleComponent: the samples of the component just drawn; the
    /// returned weight is already divided by it.
    uint32_t sampleCount = 1;
    /// The caller's source of uniform numbers; not owned.
    RandomGenerator* random = nullptr;
    /// The red, green and blue weights of the caller's path, for per-channel refraction.
    const RGB* channelWeights = nullptr;
    /// Carried for the caller; no scattering function reads it.
    int32_t callerData = 0;
};

/// The scattering part of a material: its second base, reached through Material::GetBSDF.
/// wo points from the surface toward the viewer or previous vertex, wi and every sampled
/// direction away from it; two directions are on the same side when their z have a
/// positive product. hit is passed on unchanged to the texture evaluators. The base has no
/// data and scatters nothing; a plain instance is the process-wide default BSDF. Called
/// from many render threads at once: operations read the scattering part and write only
/// their outputs and the caller's ScatteringSample.
class BSDF {
  public:
    BSDF() = default;
    BSDF(const BSDF&) = default;
    BSDF& operator=(const BSDF&) = default;
    virtual ~BSDF();

    /// The scattering function times |cos wi|, summed over the requested components, into
    /// out; returns the bits of the components that contributed. out is untouched when the
    /// result is 0.
    virtual int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                             int32_t mask) const;
    /// A cheap test whether Evaluate with the same arguments can be non-zero.
    virtual bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                            int32_t mask) const;
    /// The decoded colour of the channel that drives one component; false when the class
    /// has no such channel or its cell is empty.
    virtual bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                   int32_t component) const;
    /// Draws one scattered direction with weight = value × cosine / density, so that it
    /// multiplies the incoming estimate directly, and writes survivalProbability, pdf,
    /// sampledComponents (and with reversePdfs the two densities). False when the path is
    /// absorbed or nothing can be sampled.
    virtual bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                        Point3D& direction, RGB& weight) const;
    /// One step of a sampling sequence over all requested components, each given its
    /// sample count; the weight is divided by that count (sampleCount) and, with roulette,
    /// by the survival of the step. Advances sampleIndex, −1 after the last step; pdf is not
    /// written. The caller stops when sampleIndex is −1, whatever the result.
    virtual bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                 Point3D& direction, RGB& weight) const;
    /// The density with which Sample under the same settings produces wi, survival and
    /// selection included; with onlySampled only the components in sampledComponents count.
    virtual float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                         const Point3D& wi, bool onlySampled) const;
    /// The survival probability that Sample would use at this point.
    virtual float GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                           const ScatteringSample& sample) const;
    /// The weight and density that this material's sampling gives a direction the caller
    /// already holds: false (nothing written) when GetPDF is not positive; otherwise
    /// sampledComponents is what Evaluate reports, pdf the density and weight the evaluated
    /// value over it. The one shared routine; no class overrides it.
    virtual bool EvaluateSampleWeight(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                      const Point3D& wi, RGB& weight, bool onlySampled) const;
    /// A ScatteringKind tag.
    virtual int32_t GetKind() const;
    /// The bits of the components whose channels are bound.
    virtual int32_t GetActiveComponents() const;
    /// A new reference to the evaluator cell of the channel that drives a component; empty
    /// for other bits.
    virtual Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const;
    /// Every colour channel's evaluator (the default one for an empty cell) is uniform.
    virtual bool IsUniform() const;
    /// The share of glossy reflection in the reflected energy, from the channels' average
    /// colours; 0 for a class without a glossy part. The unmasked form is the masked one
    /// over every component.
    virtual float GetGlossyShare() const;
    virtual float GetGlossyShareMasked(int32_t mask) const;
    /// The same from the colours evaluated at hit toward kGlossyShareDirection.
    virtual float GetGlossyShareAt(HitRecord& hit) const;
    virtual float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const;
    /// The material's own index of refraction, 0 when its scattering uses none. A
    /// dispersive material also stores a new reference to its indices through dispersion
    /// (which may be null).
    virtual float GetRefractiveIndex(Handle<DispersionIndices>* dispersion) const;
    /// Stores the index (and dispersion data) of the medium on the outer side; true when
    /// the scattering depends on it. A configuration step: never while rendering.
    virtual bool SetOuterMedium(float index, const Handle<DispersionIndices>* dispersion);
};

/// Declares, inside a scattering class, the overrides of the seven scattering operations:
/// Evaluate, CanScatter, GetComponentColor, Sample, SampleComponent, GetPDF and
/// GetScatteringProbability. Their contracts are the base's.
#define VSDK_BSDF_SCATTERING_OVERRIDES                                                             \
    int32_t Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out, int32_t mask) \
        const override;                                                                            \
    bool CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi, int32_t mask)            \
        const override;                                                                            \
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out, int32_t component)         \
        const override;                                                                            \
    bool Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample, Point3D& direction,   \
                RGB& weight) const override;                                                       \
    bool SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,              \
                         Point3D& direction, RGB& weight) const override;                          \
    float GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,                \
                 const Point3D& wi, bool onlySampled) const override;                              \
    float GetScatteringProbability(const Point3D& wo, HitRecord& hit,                              \
                                   const ScatteringSample& sample) const override

/// Declares, inside a scattering class, the overrides of the four queries about its kind and
/// channels: GetKind, GetActiveComponents, GetComponentEvaluator and IsUniform.
#define VSDK_BSDF_CHANNEL_OVERRIDES                                                   \
    int32_t GetKind() const override;                                                 \
    int32_t GetActiveComponents() const override;                                     \
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override; \
    bool IsUniform() const override

/// The base of the purely specular scatterers (mirror, smooth boundary, thin plate): all they
/// reflect counts as glossy, so every glossy share is 1.
class SpecularBSDF : public BSDF {
  public:
    float GetGlossyShareMasked(int32_t mask) const override;
    float GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const override;
};

/// The process-wide decoding of material texture colours, set through
/// Material::SetColorDecoding between renders.
ColorDecoding& GetMaterialColorDecoding();

/// Applies the material colour decoding to a channel colour right after evaluation.
inline void DecodeMaterialColor(RGB& color) {
    GetMaterialColorDecoding().Decode(color);
}

/// The colour of an evaluator cell for wo at hit, as the evaluator gives it (undecoded);
/// an empty cell reads as the default evaluator: black.
inline RGB EvaluateCell(const Handle<TextureEvaluator>& cell, const Point3D& wo, HitRecord& hit) {
    RGB color;
    cell->Evaluate(wo, hit, color);
    return color;
}

/// color after the material colour decoding.
inline RGB Decoded(RGB color) {
    DecodeMaterialColor(color);
    return color;
}

/// The GetComponentColor answer of one cell: false for an empty cell, else its decoded
/// colour.
inline bool ReadCellColor(const Handle<TextureEvaluator>& cell, const Point3D& wo, HitRecord& hit,
                          RGB& out) {
    if (cell.IsEmpty()) return false;
    out = Decoded(EvaluateCell(cell, wo, hit));
    return true;
}

/// The mirror direction of wo about the shading normal.
inline Point3D MirrorDirection(const Point3D& wo) {
    return {-wo.x, -wo.y, wo.z};
}

/// |cos| of a direction against the shading normal; directions need not be unit.
inline float AbsCosine(const Point3D& w) {
    return std::sqrt(w.z * w.z / LengthSquared(w));
}

/// The generator of a sampling record: its own, or the shared process-wide one when the
/// caller left it null (slower, since its draws are serialised, but never a crash).
RandomGenerator& GetGenerator(const ScatteringSample& sample);

/// A Lambert lobe direction on the upper hemisphere about +z: cosine-weighted (density
/// z/π) with importanceSampling, else uniform (density 1/(2π)); two draws of random.
Point3D SampleLambertDirection(RandomGenerator& random, bool importanceSampling);

/// Moves a direction of the upper hemisphere to the side of wo (reflection keeps the side).
inline void ReflectToSideOf(const Point3D& wo, Point3D& direction) {
    if (wo.z < 0.0f) direction.z = -direction.z;
}

/// What one draw of a diffuse-then-glossy sample sequence gave.
enum class SequenceDraw { kNone, kDiffuse, kGlossy };

/// One draw of the component sequence of sample.diffuseSamples diffuse positions, then
/// sample.glossySamples glossy ones; a run whose undecoded luminance (yd, ys) is 0 is
/// skipped. Moves the sample's position on (−1 at the end) and plays the roulette on yd + ys
/// when asked. A diffuse position is drawn here: direction and weight from the diffuse colour
/// (undecoded), the components and count recorded. For a glossy position the caller draws its
/// lobe and weights it by glossyScale = 1 / (glossy count · survival).
SequenceDraw DrawDiffuseGlossySequence(const Point3D& wo, ScatteringSample& sample,
                                       const RGB& diffuse, float yd, float ys, Point3D& direction,
                                       RGB& weight, float& glossyScale);

/// The survival and the two selection probabilities of a diffuse-plus-glossy material.
struct LobeChoice {
    float survival = 0.0f;
    float pd = 0.0f;
    float ps = 0.0f;
};

/// Survival and selection from the two undecoded luminances (their sum positive): the sum
/// itself under roulette while it is within the cap, else the cap shared in proportion.
inline LobeChoice ChooseLobe(float yd, float ys, const ScatteringSample& sample) {
    const float s = yd + ys;
    if (sample.russianRoulette && s <= sample.rouletteCap) return {s, yd, ys};
    const float scale = sample.rouletteCap / s;
    return {sample.rouletteCap, yd * scale, ys * scale};
}

/// The survival of uniform sampling for a summed luminance s.
inline float UniformSurvival(float s, const ScatteringSample& sample) {
    return sample.russianRoulette ? std::fmin(s, sample.rouletteCap) : sample.rouletteCap;
}

/// Yg / (Yd + Yg) of two colours; 0 when both are black.
inline float GlossyShareOf(const RGB& diffuse, const RGB& glossy) {
    const float yd = Luminance(diffuse);
    const float yg = Luminance(glossy);
    const float total = yd + yg;
    return total > 0.0f ? yg / total : 0.0f;
}

/// The glossy share Yg / (Yd + Yg) of a diffuse and a glossy cell from their decoded
/// average colours; a cell whose component bit (2 or 8) is clear in mask counts as black.
float AverageGlossyShare(const Handle<TextureEvaluator>& diffuse,
                         const Handle<TextureEvaluator>& glossy, int32_t mask);
/// The same from the decoded colours evaluated at hit toward kGlossyShareDirection.
float GlossyShareAtHit(const Handle<TextureEvaluator>& diffuse,
                       const Handle<TextureEvaluator>& glossy, HitRecord& hit, int32_t mask);

/// A power taken in double precision, as every lobe of the scattering functions takes it.
inline float Power(float base, float exponent) {
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

/// A scattering part whose one colour cell, m_reflectance, drives its one component
/// Component: the channel queries and the component colour answer from that cell. Its kind
/// tag is Kind; Base is BSDF or SpecularBSDF.
template <int32_t Kind, int32_t Component, class Base = BSDF>
class SingleCellBSDF : public Base {
  public:
    bool GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                           int32_t component) const override {
        return component == Component && ReadCellColor(m_reflectance, wo, hit, out);
    }
    int32_t GetKind() const override { return Kind; }
    int32_t GetActiveComponents() const override { return m_reflectance.IsEmpty() ? 0 : Component; }
    Handle<TextureEvaluator> GetComponentEvaluator(int32_t component) const override {
        return component == Component ? m_reflectance : Handle<TextureEvaluator>();
    }
    bool IsUniform() const override { return m_reflectance->IsUniform(); }

  protected:
    Handle<TextureEvaluator> m_reflectance;
};

}  // namespace vsdk
