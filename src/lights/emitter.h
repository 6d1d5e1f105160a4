// emitter.h: the emission interface of light sources, its records and the attenuation law.
// Every vector handed to an emitter is in the emitter's local frame; it never sees world space.
#pragma once

#include <cstdint>
#include <limits>

#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "interaction/texture_evaluator.h"

namespace vsdk {

struct HitRecord;
class RandomGenerator;

/// Bits of the emitter flags word.
struct EmitterFlags {
    enum : uint32_t {
        kFrontSide = 1,  // light leaves the +z side
        kBackSide = 2,   // light leaves the −z side
        kEmitter = 4,    // the estimators treat the emittance as a light source
    };
};

/// The codes of Emitter::GetEmitterKind; 4 is used by no emitter.
struct EmitterKind {
    enum : int32_t {
        kPlain = 0,
        kDiffuse = 1,
        kOmni = 2,
        kSpot = 3,
        kProjector = 5,
        kIES = 6,
        kSkyPortal = 7,
        kComponent = 10000,
    };
};

/// The distance attenuation of the emitters with an "Attenuation" parameter: the factor
/// 1 / (c + l·d + q·d²) limited to [minimum, maximum], the minimum tested first. A zero
/// denominator gives an infinite factor, which the maximum limits. A new record is "None".
struct EmitterAttenuation {
    float constant = 1.0f;
    float linear = 0.0f;
    float quadratic = 0.0f;
    float minimum = 0.0f;
    float maximum = std::numeric_limits<float>::max();

    /// The named settings; each also resets the limits.
    static constexpr EmitterAttenuation None() { return {}; }
    static constexpr EmitterAttenuation Inverse() {
        return {0.0f, 1.0f, 0.0f, 0.0f, std::numeric_limits<float>::max()};
    }
    static constexpr EmitterAttenuation InverseSquare() {
        return {0.0f, 0.0f, 1.0f, 0.0f, std::numeric_limits<float>::max()};
    }

    float Factor(float distance) const;
    /// Exactly "Inverse Square" with its default limits.
    bool IsInverseSquare() const;
};

/// The caller's request for a sampled emission direction.
struct EmissionSample {
    /// Ask for directions distributed by the cosine to the normal (honoured by area lights).
    bool cosineWeighted = false;
    /// The source of the random numbers; not owned.
    RandomGenerator* random = nullptr;
    /// Carried for the caller; emitters neither read nor write it.
    float callerValue = -1.0f;
    /// Written by Emitter::SampleEmission: the density of the drawn direction per steradian.
    float pdf = 0.0f;
};

/// Declares, inside an emitter class, the overrides of the five emission operations:
/// EvaluateEmission, Illuminates, SampleEmission, GetEmissionPDF and GetEmitterKind. Their
/// contracts are the base's.
#define VSDK_EMITTER_OVERRIDES                                                                \
    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;         \
    bool Illuminates(HitRecord& hit, const Point3D& v) const override;                        \
    bool SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction, RGB& out) \
        const override;                                                                       \
    float GetEmissionPDF(HitRecord& hit, const EmissionSample& sample, const Point3D& v)      \
        const override;                                                                       \
    int GetEmitterKind() const override

/// The emission side of an emittance module: its second base, handed out by
/// Emittance::GetEmitter. hit is the HitRecord of the emitting point, passed on unchanged
/// to the radiance evaluator; v runs from the emitting point (a point light's origin) to
/// the receiving point, its length the distance. A false result means nothing is emitted
/// and out stays as it was. A plain Emitter (multiplier 1, flags 5) is the process-wide
/// default emitter and emits nothing. Render threads call it concurrently: operations only
/// read the fields and write their outputs (and SampleEmission the sample and generator).
class Emitter {
  public:
    static constexpr uint32_t kDefaultFlags = EmitterFlags::kFrontSide | EmitterFlags::kEmitter;

    Emitter() = default;
    Emitter(const Emitter&) = default;
    Emitter& operator=(const Emitter&) = default;
    virtual ~Emitter();

    /// The radiance arriving at the receiving point, multiplier and attenuation included.
    virtual bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const;
    /// The emission toward v times |v|², without the cosine of an emitting surface, so that
    /// an inverse-square emitter gives the same value at every distance.
    virtual bool EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const;
    /// Whether any light leaves toward v.
    virtual bool Illuminates(HitRecord& hit, const Point3D& v) const;
    /// The colour emitted along the local +z axis, multiplier included, no attenuation.
    virtual bool GetIntensity(HitRecord& hit, RGB& out) const;
    /// Draws a unit emitted direction, writes its density into sample.pdf and into out the
    /// light leaving along it (as EvaluateEmission, without attenuation) over that density.
    virtual bool SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                                RGB& out) const;
    /// The density with which SampleEmission would draw the direction of v.
    virtual float GetEmissionPDF(HitRecord& hit, const EmissionSample& sample,
                                 const Point3D& v) const;
    /// An EmitterKind code.
    virtual int GetEmitterKind() const;
    /// The attenuation for the vector v; default: Attenuation(|v|).
    virtual float AttenuationOfVector(const Point3D& v) const;
    /// The attenuation factor at distance d; 1 without an attenuation law.
    virtual float Attenuation(float distance) const;
    /// The attenuation is exactly inverse-square; path tracers otherwise correct the first
    /// light segment by Attenuation(d)·d².
    virtual bool IsInverseSquare() const;
    /// The mean cosine of a spot cone; 0 for every other emitter.
    virtual float GetConeCosine() const;
    virtual float GetConeCosineConst() const;
    /// The emitted colour depends neither on direction nor on position.
    virtual bool IsUniform() const;
    /// Nothing is emitted.
    virtual bool IsBlack() const;

    float GetMultiplier() const { return m_multiplier; }
    void SetMultiplier(float multiplier) { m_multiplier = multiplier; }
    uint32_t GetFlags() const { return m_flags; }
    void SetFlags(uint32_t flags) { m_flags = flags; }

    /// Whether the light gatherers count the emitter: not black, the emitter bit set and
    /// light leaving at least one side.
    bool IsLightSource() const {
        return !IsBlack() && (m_flags & EmitterFlags::kEmitter) != 0 &&
               (m_flags & (EmitterFlags::kFrontSide | EmitterFlags::kBackSide)) != 0;
    }

  protected:
    /// The scale of all emitted radiance; exactly 0 makes the emitter black.
    float m_multiplier = 1.0f;
    uint32_t m_flags = kDefaultFlags;
};

/// The emitter part of the lights with a radiance texture and a distance attenuation (Omni,
/// Diffuse, Spot and the lights that follow their conventions). The radiance cell never owns
/// its evaluator: the texture holding it does. An empty cell reads as the shared black
/// default evaluator, so nothing is allocated while rendering.
class RadianceEmitter : public Emitter {
  public:
    /// The radiance along +z times the multiplier.
    bool GetIntensity(HitRecord& hit, RGB& out) const override;
    float Attenuation(float distance) const override;
    /// Exactly "Inverse Square" with its default limits.
    bool IsInverseSquare() const override;
    /// The radiance evaluator's answer.
    bool IsUniform() const override;
    /// A zero multiplier, else the radiance evaluator's answer.
    bool IsBlack() const override;

    Handle<TextureEvaluator>& GetRadianceCell() { return m_radiance; }
    const Handle<TextureEvaluator>& GetRadianceCell() const { return m_radiance; }
    EmitterAttenuation& GetAttenuationLaw() { return m_attenuation; }
    const EmitterAttenuation& GetAttenuationLaw() const { return m_attenuation; }

  protected:
    RadianceEmitter() = default;
    explicit RadianceEmitter(const EmitterAttenuation& attenuation, uint32_t flags)
        : m_attenuation(attenuation) {
        m_flags = flags;
    }

    /// The sample's generator, or fallback (a base generator, which draws from the
    /// process-wide one) when the sample names none.
    static RandomGenerator& GeneratorOf(EmissionSample& sample, RandomGenerator& fallback) {
        return sample.random != nullptr ? *sample.random : fallback;
    }

    /// Le(direction): the radiance evaluator's colour, decoded. direction is passed on as
    /// given, not normalised.
    RGB EvaluateRadiance(const Point3D& direction, HitRecord& hit) const;

    Handle<TextureEvaluator> m_radiance;
    EmitterAttenuation m_attenuation;
};

/// The process-wide decoding of emittance texture colours, separate from the materials'
/// one; set through Emittance::SetColorDecoding between renders.
ColorDecoding& GetEmittanceColorDecoding();

/// Applies the emittance colour decoding to a colour read from a radiance texture.
inline void DecodeEmittanceColor(RGB& color) {
    GetEmittanceColorDecoding().Decode(color);
}

}  // namespace vsdk
