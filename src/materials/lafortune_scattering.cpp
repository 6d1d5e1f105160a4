// lafortune_scattering.cpp: Lafortune evaluation, uniform sampling, sequences and densities.
// The lobes are read in the shading frame's tangent axes; survival uses undecoded luminances.
#include "materials/lafortune_scattering.h"

#include <cmath>

#include "foundation/math_constants.h"
#include "materials/tangent_frames.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;

/// The lobe's bracket for a and b in the tangent axes; positive where the lobe scatters.
float LobeBracket(const LafortuneLobe& lobe, const Point3D& a, const Point3D& b) {
    return lobe.cx * a.x * b.x + lobe.cy * a.y * b.y + lobe.cz * a.z * b.z;
}

/// Unpolarised Fresnel reflectance for c, the squared cosine of the half angle, and the
/// relative index n.
float FresnelReflectance(float c, float n) {
    const float b = 1.0f + (c - 1.0f) / (n * n);
    const float g = b > 0.0f ? std::sqrt(b / c) : 0.0f;
    const float s = (n - g) / (n + g);
    const float p = (1.0f - n * g) / (1.0f + n * g);
    return 0.5f * (s * s + p * p);
}

}  // namespace

int32_t LafortuneBSDF::SampledBits(int32_t mask) const {
    int32_t bits = mask & kDiffuse;
    const bool forced = (m_flags & kSpecularSamplingFlag) != 0 || (mask & kForceGlossy) != 0;
    if ((mask & kGlossy) != 0 && forced) bits |= kGlossy;
    return bits;
}

float LafortuneBSDF::Albedo(const Point3D& wo, HitRecord& hit, int32_t bits) const {
    float albedo = 0.0f;
    if ((bits & kDiffuse) != 0) albedo += Luminance(EvaluateCell(m_diffuse, wo, hit));
    if ((bits & kGlossy) != 0) {
        for (const LafortuneLobe& lobe : m_lobes)
            albedo += Luminance(EvaluateCell(lobe.evaluator, wo, hit));
    }
    return albedo;
}

float LafortuneBSDF::Attenuate(const Point3D& wo, const Point3D& wi) const {
    switch (Attenuation()) {
        case LafortuneAttenuation::kCosine:
            return AbsCosine(wi);
        case LafortuneAttenuation::kFresnel: {
            const float n = wo.z > 0.0f ? m_indexOfRefraction : 1.0f / m_indexOfRefraction;
            const float c = 0.5f * (1.0f + Dot(Normalize(wo), Normalize(wi)));
            const float t = FresnelReflectance(c, n);
            // An index of 0 or a non-finite one has no reflectance: the lobes keep their value.
            return std::isfinite(t) ? t : 1.0f;
        }
        default:
            return 1.0f;
    }
}

int32_t LafortuneBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                                int32_t mask) const {
    if (!(wo.z * wi.z > 0.0f) || (mask & (kDiffuse | kGlossy)) == 0) return 0;
    int32_t flags = 0;
    if ((mask & kDiffuse) != 0) {
        out = Decoded(EvaluateCell(m_diffuse, wo, hit)) * (AbsCosine(wi) * kInversePi);
        flags = kDiffuse;
    }
    if ((mask & kGlossy) == 0 || m_lobes.IsEmpty()) return flags;
    const float t = Attenuate(wo, wi);
    const TangentFrames frames = GetTangentFrames(hit, 0.0f);
    const Point3D a = frames.ToRotated(wo);
    const Point3D b = frames.ToRotated(wi);
    const float lengths = Length(wo) * Length(wi);
    for (const LafortuneLobe& lobe : m_lobes) {
        if (lobe.evaluator->IsBlack()) continue;
        const float q = LobeBracket(lobe, a, b);
        if (!(q > 0.0f)) continue;
        const float value = Power(q / lengths, std::fmax(lobe.exponent, 0.0f));
        const RGB term = Decoded(EvaluateCell(lobe.evaluator, wo, hit)) * (t * value);
        if (flags == 0) {
            out = term;
            flags = kGlossy;
        } else {
            out += term;
            flags = kDiffuse | kGlossy;
        }
    }
    return flags;
}

bool LafortuneBSDF::CanScatter(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                               int32_t mask) const {
    if (!(wo.z * wi.z > 0.0f)) return false;
    if ((mask & kDiffuse) != 0 && !m_diffuse->IsBlack()) return true;
    if ((mask & kGlossy) == 0 || m_lobes.IsEmpty()) return false;
    const TangentFrames frames = GetTangentFrames(hit, 0.0f);
    const Point3D a = frames.ToRotated(wo);
    const Point3D b = frames.ToRotated(wi);
    for (const LafortuneLobe& lobe : m_lobes) {
        if (!lobe.evaluator->IsBlack() && LobeBracket(lobe, a, b) > 0.0f) return true;
    }
    return false;
}

bool LafortuneBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                      int32_t component) const {
    return component == kDiffuse && ReadCellColor(m_diffuse, wo, hit, out);
}

bool LafortuneBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                           Point3D& direction, RGB& weight) const {
    const int32_t bits = SampledBits(sample.componentMask);
    const float p = UniformSurvival(Albedo(wo, hit, bits), sample);
    sample.survivalProbability = p;
    RandomGenerator& random = GetGenerator(sample);
    if (!(p > random.NextFloat())) return false;
    direction = SampleUniformHemisphere(random);
    ReflectToSideOf(wo, direction);
    RGB value;
    if (Evaluate(wo, hit, direction, value, bits) == 0) return false;
    weight = value * (kTwoPi / p);
    sample.pdf = sample.forwardPdf = sample.reversePdf = p * kInverseTwoPi;
    sample.sampledComponents = kDiffuse;
    return true;
}

bool LafortuneBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                    Point3D& direction, RGB& weight) const {
    // One run of diffuseSamples uniform samples covers the diffuse term and every lobe.
    const uint32_t n = sample.diffuseSamples;
    if (n == 0) {
        sample.sampleIndex = -1;
        return false;
    }
    const int32_t bits = SampledBits(sample.componentMask);
    RandomGenerator& random = GetGenerator(sample);
    float p = 1.0f;
    bool survives = true;
    if (sample.russianRoulette) {
        p = Albedo(wo, hit, bits);
        survives = p > random.NextFloat();
    }
    const uint32_t next = static_cast<uint32_t>(sample.sampleIndex) + 1;
    sample.sampleIndex = next >= n ? -1 : static_cast<int32_t>(next);
    if (!survives) return false;
    direction = SampleUniformHemisphere(random);
    ReflectToSideOf(wo, direction);
    RGB value;
    if (Evaluate(wo, hit, direction, value, bits) == 0) return false;
    weight = value * (kTwoPi / (static_cast<float>(n) * p));
    sample.sampledComponents = kDiffuse;
    sample.sampleCount = n;
    return true;
}

float LafortuneBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                            const Point3D& wi, bool onlySampled) const {
    if (!(wo.z * wi.z > 0.0f)) return 0.0f;
    if (onlySampled && (sample.sampledComponents & (kDiffuse | kGlossy)) == 0) return 0.0f;
    const float albedo = Albedo(wo, hit, SampledBits(sample.componentMask));
    return albedo > 0.0f ? UniformSurvival(albedo, sample) * kInverseTwoPi : 0.0f;
}

float LafortuneBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                              const ScatteringSample& sample) const {
    const float albedo = Albedo(wo, hit, SampledBits(sample.componentMask));
    return albedo > 0.0f ? UniformSurvival(albedo, sample) : 0.0f;
}

int32_t LafortuneBSDF::GetKind() const {
    return ScatteringKind::kLafortune;
}

int32_t LafortuneBSDF::GetActiveComponents() const {
    return (m_diffuse.IsEmpty() ? 0 : kDiffuse) | (m_lobes.IsEmpty() ? 0 : kGlossy);
}

Handle<TextureEvaluator> LafortuneBSDF::GetComponentEvaluator(int32_t component) const {
    return component == kDiffuse ? m_diffuse : Handle<TextureEvaluator>();
}

bool LafortuneBSDF::IsUniform() const {
    if (!m_diffuse->IsUniform()) return false;
    for (const LafortuneLobe& lobe : m_lobes) {
        if (!lobe.evaluator->IsUniform()) return false;
    }
    return true;
}

}  // namespace vsdk
