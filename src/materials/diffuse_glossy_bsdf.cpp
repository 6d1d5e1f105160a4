// diffuse_glossy_bsdf.cpp: the two-cell operations of the Ward and Ashikhmin scattering parts.
// Both read the same cells the same way; only their lobes differ.
#include "materials/diffuse_glossy_bsdf.h"

#include <cmath>

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
// This bit only widens a request that already carries the glossy bit. On its own it selects no
// lobe, and it is never written to sampledComponents here.
constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;

}  // namespace

bool DiffuseGlossyBSDF::SamplesGlossy(int32_t mask) const {
    // With specular sampling off and no force bit, the glossy luminance stays 0, so Sample and
    // GetPDF both leave the lobe out. CanScatter does not ask this question and still accepts a
    // glossy-only mask.
    return (mask & kGlossy) != 0 && (m_specularSampling || (mask & kForceGlossy) != 0);
}

// The gates must match those of ReadLobeColors: GetPDF chooses lobes from these luminances and
// Sample from those, and the density describes the draw only while both see the same pair.
void DiffuseGlossyBSDF::ReadLuminances(const Point3D& wo, HitRecord& hit, int32_t mask, float& yd,
                                       float& ys) const {
    yd = (mask & kDiffuse) != 0 ? Luminance(EvaluateCell(m_diffuse, wo, hit)) : 0.0f;
    ys = SamplesGlossy(mask) ? Luminance(EvaluateCell(m_specular, wo, hit)) : 0.0f;
}

DiffuseGlossyBSDF::LobeColors DiffuseGlossyBSDF::ReadLobeColors(const Point3D& wo, HitRecord& hit,
                                                                int32_t mask, bool diffuseWanted,
                                                                bool glossyWanted) const {
    LobeColors lobes;
    if ((mask & kDiffuse) != 0 && diffuseWanted) {
        lobes.diffuse = EvaluateCell(m_diffuse, wo, hit);
        lobes.yd = Luminance(lobes.diffuse);
    }
    if (SamplesGlossy(mask) && glossyWanted) {
        lobes.glossy = EvaluateCell(m_specular, wo, hit);
        lobes.ys = Luminance(lobes.glossy);
    }
    return lobes;
}

bool DiffuseGlossyBSDF::SampleUniformly(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                        float y, RandomGenerator& random, Point3D& direction,
                                        RGB& weight) const {
    const float p = UniformSurvival(y, sample);
    sample.survivalProbability = p;
    // Written so that a p of 0 or NaN also ends the path, which keeps the divisor below positive.
    if (!(random.NextFloat() < p)) return false;
    direction = SampleUniformHemisphere(random);
    ReflectToSideOf(wo, direction);
    RGB value;
    if (Evaluate(wo, hit, direction, value, sample.componentMask) != 0) {
        // Dividing by the density p / 2π gives this factor: with p = 0.5 the value is multiplied
        // by 4π and the stored pdf is 0.5 / 2π, about 0.08. When Evaluate reports no component,
        // the draw still counts as a success, with a black weight.
        weight = value * (kTwoPi / p);
    } else {
        weight = RGB();
    }
    sample.pdf = p * kInverseTwoPi;
    // Marked as diffuse even though Evaluate may have added the glossy lobe. GetPDF accepts either
    // bit for uniform samples, so the mark does not zero their density.
    sample.sampledComponents = kDiffuse;
    if (sample.reversePdfs) sample.forwardPdf = sample.reversePdf = sample.pdf;
    return true;
}

void DiffuseGlossyBSDF::SampleDiffuseLobe(const Point3D& wo, const RGB& diffuse, float pd,
                                          RandomGenerator& random, ScatteringSample& sample,
                                          Point3D& direction, RGB& weight) {
    direction = SampleCosineHemisphere(random);
    ReflectToSideOf(wo, direction);
    sample.pdf = pd * std::fabs(direction.z) * kInversePi;
    sample.sampledComponents = kDiffuse;
    // The cosine and 1/π of the Lambertian lobe cancel against the density, leaving colour / pd:
    // with pd = 0.25 the decoded colour is multiplied by 4. The lobe was chosen on undecoded
    // luminance, so decoding happens only here.
    weight = Decoded(diffuse) * (1.0f / pd);
}

void DiffuseGlossyBSDF::AddDiffuseDensities(const Point3D& wo, const Point3D& wi, float pd,
                                            float& forward, float& reverse) {
    if (!(pd > 0.0f)) return;
    // The reverse density swaps the two directions, so it takes wo's cosine, while pd is the same
    // for both.
    forward += AbsCosine(wi) * pd * kInversePi;
    reverse += AbsCosine(wo) * pd * kInversePi;
}

bool DiffuseGlossyBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                               Point3D& direction, RGB& weight) const {
    const LobeColors lobes = ReadLobeColors(wo, hit, sample.componentMask);
    const float y = lobes.yd + lobes.ys;
    // True for a NaN sum too. No random number has been drawn yet, and the sample's pdf is left as
    // it was.
    if (!(y > 0.0f)) {
        sample.survivalProbability = 0.0f;
        return false;
    }
    RandomGenerator& random = GetGenerator(sample);
    if (!sample.importanceSampling)
        return SampleUniformly(wo, hit, sample, y, random, direction, weight);

    const LobeChoice choice = ChooseLobe(lobes.yd, lobes.ys, sample);
    sample.survivalProbability = choice.survival;
    // One number settles both roulette and lobe: with pd = 0.5 and ps = 0.3, u below 0.5 draws
    // diffuse, u from 0.5 up to 0.8 draws glossy, and anything higher ends the path.
    const float u = random.NextFloat();
    if (u < choice.pd) {
        SampleDiffuseLobe(wo, lobes.diffuse, choice.pd, random, sample, direction, weight);
    } else if (u < choice.pd + choice.ps) {
        if (!SampleGlossyLobe(wo, hit, lobes, choice.ps, random, sample, direction, weight))
            return false;
    } else {
        return false;
    }
    // These are mixture densities: both lobes contribute whichever one was drawn, whereas the
    // diffuse draw leaves only its own share in sample.pdf.
    if (sample.reversePdfs) {
        float forward = 0.0f;
        float reverse = 0.0f;
        AddDiffuseDensities(wo, direction, choice.pd, forward, reverse);
        if (choice.ps > 0.0f) AddGlossyDensities(wo, hit, direction, choice.ps, forward, reverse);
        sample.forwardPdf = forward;
        sample.reversePdf = reverse;
    }
    return true;
}

int32_t DiffuseGlossyBSDF::AddGlossy(int32_t flags, const RGB& glossy, RGB& out) {
    // With no flags set, out holds nothing of this evaluation, so it is overwritten, not added to.
    // Diffuse flags of 2 come back as 10.
    if (flags != 0) {
        out += glossy;
    } else {
        out = glossy;
    }
    return flags | kGlossy;
}

bool DiffuseGlossyBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                        Point3D& direction, RGB& weight) const {
    const uint32_t nd = sample.diffuseSamples;
    const uint32_t ng = sample.glossySamples;
    const LobeColors lobes = ReadLobeColors(wo, hit, sample.componentMask, nd != 0, ng != 0);
    float scale = 0.0f;
    const SequenceDraw draw = DrawDiffuseGlossySequence(wo, sample, lobes.diffuse, lobes.yd,
                                                        lobes.ys, direction, weight, scale);
    // A diffuse draw is already complete, with direction and weight filled in by the sequence
    // call. Any other non-glossy outcome returns false, and only a glossy one goes on to the
    // virtual step.
    if (draw != SequenceDraw::kGlossy) return draw == SequenceDraw::kDiffuse;
    RandomGenerator& random = GetGenerator(sample);
    if (!SampleGlossyStep(wo, hit, lobes, scale, sample.importanceSampling, random, direction,
                          weight)) {
        return false;
    }
    sample.sampledComponents = kGlossy;
    sample.sampleCount = ng;
    return true;
}

float DiffuseGlossyBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                                const Point3D& wi, bool onlySampled) const {
    // Both lobes only reflect, so directions on opposite sides, or one lying in the surface plane,
    // have density 0.
    if (!(wo.z * wi.z > 0.0f)) return 0.0f;
    float yd = 0.0f;
    float ys = 0.0f;
    ReadLuminances(wo, hit, sample.componentMask, yd, ys);
    const float s = yd + ys;
    if (!(s > 0.0f)) return 0.0f;
    if (!sample.importanceSampling) {
        if (onlySampled && (sample.sampledComponents & (kDiffuse | kGlossy)) == 0) return 0.0f;
        return UniformSurvival(s, sample) * kInverseTwoPi;
    }
    LobeChoice choice = ChooseLobe(yd, ys, sample);
    // Lobes are dropped after the choice, so the remaining one keeps its probability and is not
    // rescaled: from pd = 0.5 and ps = 0.3, a glossy-only sample still uses 0.3.
    if (onlySampled) {
        if ((sample.sampledComponents & kDiffuse) == 0) choice.pd = 0.0f;
        if ((sample.sampledComponents & kGlossy) == 0) choice.ps = 0.0f;
    }
    const float diffuse = AbsCosine(wi) * choice.pd * kInversePi;
    if (!(choice.ps > 0.0f)) return diffuse;
    return diffuse + GlossyDensity(wo, hit, wi, choice.ps);
}

bool DiffuseGlossyBSDF::CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi,
                                   int32_t mask) const {
    return (mask & (kDiffuse | kGlossy)) != 0 && wo.z * wi.z > 0.0f;
}

bool DiffuseGlossyBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                          int32_t component) const {
    // Compared for equality, not tested as bits: a combined value such as 10 names no single cell
    // and returns false.
    if (component == kDiffuse) return ReadCellColor(m_diffuse, wo, hit, out);
    if (component == kGlossy) return ReadCellColor(m_specular, wo, hit, out);
    return false;
}

float DiffuseGlossyBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                                  const ScatteringSample& sample) const {
    float yd = 0.0f;
    float ys = 0.0f;
    ReadLuminances(wo, hit, sample.componentMask, yd, ys);
    const float s = yd + ys;
    // The uniform survival is used even when the sample asks for importance sampling. The
    // luminances still follow the mask, so a glossy lobe that is not sampled adds nothing.
    return s > 0.0f ? UniformSurvival(s, sample) : 0.0f;
}

int32_t DiffuseGlossyBSDF::GetActiveComponents() const {
    // Depends only on which cells are filled, so the glossy bit is reported even when specular
    // sampling is off.
    return (m_diffuse.IsEmpty() ? 0 : kDiffuse) | (m_specular.IsEmpty() ? 0 : kGlossy);
}

Handle<TextureEvaluator> DiffuseGlossyBSDF::GetComponentEvaluator(int32_t component) const {
    if (component == kDiffuse) return m_diffuse;
    if (component == kGlossy) return m_specular;
    return {};
}

bool DiffuseGlossyBSDF::IsUniform() const {
    return m_diffuse->IsUniform() && m_specular->IsUniform();
}

float DiffuseGlossyBSDF::GetGlossyShareMasked(int32_t mask) const {
    return AverageGlossyShare(m_diffuse, m_specular, mask);
}

float DiffuseGlossyBSDF::GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const {
    return GlossyShareAtHit(m_diffuse, m_specular, hit, mask);
}

}  // namespace vsdk
