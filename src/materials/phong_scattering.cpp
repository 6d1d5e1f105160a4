// phong_scattering.cpp: Phong evaluation, lobe sampling, sequences, densities, glossy shares.
// Lobe choice and roulette use the undecoded luminances; values use the decoded colours.
#include "materials/phong_scattering.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_constants.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
/// The glossy share g = n/(n + 2) at exponent 128, where a sequence takes exactly the
/// glossy sample count.
constexpr float kGlossyCountThreshold = 64.0f / 65.0f;

/// The colours of both lobes at (wo, hit), black for a lobe that is not requested, and the
/// luminances that choose between them.
struct Lobes {
    RGB diffuse;
    RGB glossy;
    float yd = 0.0f;
    float ys = 0.0f;
};

/// cos α between the mirror direction of wo and w, both normalised.
float LobeCosine(const Point3D& wo, const Point3D& w) {
    return Dot(MirrorDirection(wo), w) / (Length(wo) * Length(w));
}

/// The cosine-power lobe density (n + 1)/(2π)·cos^n, 0 outside the lobe.
float LobeDensity(float n, float cosAlpha) {
    return cosAlpha > 0.0f ? (n + 1.0f) * kInverseTwoPi * Power(cosAlpha, n) : 0.0f;
}

}  // namespace

float PhongBSDF::Exponent() const {
    return std::fmax(m_exponent, 0.0f);
}

int32_t PhongBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                            int32_t mask) const {
    if ((mask & (kDiffuse | kGlossy)) == 0) return 0;
    if (wo.z * wi.z <= 0.0f) return 0;
    const float c = AbsCosine(wi);
    out = RGB();
    int32_t flags = 0;
    if ((mask & kDiffuse) != 0) {
        out = Decoded(EvaluateCell(m_diffuse, wo, hit)) * (c * kInversePi);
        flags = kDiffuse;
    }
    const Point3D r = MirrorDirection(wo);
    if ((mask & kGlossy) != 0 && Dot(r, wi) > 0.0f) {
        const float n = Exponent();
        const float lobe = (n + 2.0f) * kInverseTwoPi * c * Power(LobeCosine(wo, wi), n);
        out += Decoded(EvaluateCell(m_glossy, wo, hit)) * lobe;
        flags |= kGlossy;
    }
    return flags;
}

bool PhongBSDF::CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi, int32_t mask) const {
    if (!(wo.z * wi.z > 0.0f)) return false;
    return (mask & kDiffuse) != 0 || ((mask & kGlossy) != 0 && Dot(MirrorDirection(wo), wi) > 0.0f);
}

bool PhongBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                  int32_t component) const {
    if (component == kDiffuse) return ReadCellColor(m_diffuse, wo, hit, out);
    if (component == kGlossy) return ReadCellColor(m_glossy, wo, hit, out);
    return false;
}

bool PhongBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                       Point3D& direction, RGB& weight) const {
    Lobes lobes;
    if ((sample.componentMask & kDiffuse) != 0) {
        lobes.diffuse = EvaluateCell(m_diffuse, wo, hit);
        lobes.yd = Luminance(lobes.diffuse);
    }
    if ((sample.componentMask & kGlossy) != 0) {
        lobes.glossy = EvaluateCell(m_glossy, wo, hit);
        lobes.ys = Luminance(lobes.glossy);
    }
    if (!(lobes.yd + lobes.ys > 0.0f)) {
        sample.survivalProbability = 0.0f;
        return false;
    }
    RandomGenerator& random = GetGenerator(sample);
    const float n = Exponent();
    const Point3D r = MirrorDirection(wo);

    if (!sample.importanceSampling) {
        const float d = lobes.yd + lobes.ys;
        const float m = UniformSurvival(d, sample);
        sample.survivalProbability = m;
        if (!(random.NextFloat() < m)) return false;
        direction = SampleUniformHemisphere(random);
        ReflectToSideOf(wo, direction);
        const float t = std::fabs(direction.z) * kTwoPi / m;
        weight = Decoded(lobes.diffuse) * (t * kInversePi);
        const float k = Dot(Normalize(r), Normalize(direction));
        if (k > 0.0f) {
            weight += Decoded(lobes.glossy) * ((n + 2.0f) * kInverseTwoPi * t * Power(k, n));
            sample.sampledComponents = kDiffuse | kGlossy;
        } else {
            sample.sampledComponents = kDiffuse;
        }
        // The uniform density over the hemisphere of wo, survival included.
        sample.pdf = m * kInverseTwoPi;
        if (sample.reversePdfs) sample.forwardPdf = sample.reversePdf = sample.pdf;
        return true;
    }

    const LobeChoice choice = ChooseLobe(lobes.yd, lobes.ys, sample);
    sample.survivalProbability = choice.survival;
    const float u = random.NextFloat();
    if (u < choice.pd) {
        direction = SampleCosineHemisphere(random);
        sample.pdf = choice.pd * direction.z * kInversePi;
        ReflectToSideOf(wo, direction);
        weight = Decoded(lobes.diffuse) * (1.0f / choice.pd);
        sample.sampledComponents = kDiffuse;
    } else if (u < choice.pd + choice.ps) {
        direction = SampleCosinePowerLobe(random, r, n);
        if (wo.z * direction.z <= 0.0f) return false;
        sample.pdf = choice.ps * LobeDensity(n, LobeCosine(wo, direction));
        weight =
            Decoded(lobes.glossy) * (std::fabs(direction.z) / choice.ps * (n + 2.0f) / (n + 1.0f));
        sample.sampledComponents = kGlossy;
    } else {
        return false;
    }
    if (sample.reversePdfs) {
        float forward = 0.0f;
        float reverse = 0.0f;
        if (choice.pd > 0.0f) {
            forward = choice.pd * AbsCosine(direction) * kInversePi;
            reverse = choice.pd * AbsCosine(wo) * kInversePi;
        }
        if (choice.ps > 0.0f && Dot(r, direction) > 0.0f) {
            const float lobe = choice.ps * LobeDensity(n, LobeCosine(wo, direction));
            forward += lobe;
            reverse += lobe;
        }
        sample.forwardPdf = forward;
        sample.reversePdf = reverse;
    }
    return true;
}

uint32_t PhongBSDF::GlossySampleCount(float n, uint32_t nd, uint32_t ns) {
    const float g = n / (n + 2.0f);
    float m;
    if (g < kGlossyCountThreshold) {
        const float t = g / kGlossyCountThreshold;
        m = (1.0f - t) * static_cast<float>(nd) + t * static_cast<float>(ns);
    } else {
        const float t = (g - kGlossyCountThreshold) / (1.0f - kGlossyCountThreshold);
        m = t + (1.0f - t) * static_cast<float>(ns);
    }
    // Every glossy weight divides by the count: never fewer than one sample.
    const float rounded = std::floor(m + 0.5f);
    if (!(rounded >= 1.0f)) return 1;
    if (rounded >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(rounded);
}

bool PhongBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                Point3D& direction, RGB& weight) const {
    const uint32_t nd = sample.diffuseSamples;
    const uint32_t ns = sample.glossySamples;
    RGB diffuse;
    RGB glossy;
    float yd = 0.0f;
    float ys = 0.0f;
    if ((sample.componentMask & kDiffuse) != 0 && nd != 0) {
        diffuse = EvaluateCell(m_diffuse, wo, hit);
        yd = Luminance(diffuse);
    }
    if ((sample.componentMask & kGlossy) != 0 && ns != 0) {
        glossy = EvaluateCell(m_glossy, wo, hit);
        ys = Luminance(glossy);
    }
    auto index = static_cast<uint32_t>(sample.sampleIndex);
    if (yd <= 0.0f) {
        if (ys <= 0.0f) {
            sample.sampleIndex = -1;
            return false;
        }
        index = std::max(index, nd);
    }
    const float n = Exponent();
    const uint32_t m = GlossySampleCount(n, nd, ns);
    // One past the last position the sequence uses: the diffuse run, then the glossy one.
    const uint32_t end = ys > 0.0f ? nd + m : nd;
    const auto advance = [&sample, &index, end]() {
        ++index;
        sample.sampleIndex = index >= end ? -1 : static_cast<int32_t>(index);
    };
    if (index >= end) {
        sample.sampleIndex = -1;
        return false;
    }

    RandomGenerator& random = GetGenerator(sample);
    float scale = 1.0f;
    if (sample.russianRoulette) {
        const float total = yd + ys;
        if (!(total > random.NextFloat())) {
            advance();
            return false;
        }
        scale = total;
    }

    if (index < nd) {
        direction = SampleLambertDirection(random, sample.importanceSampling);
        const float g = sample.importanceSampling ? 1.0f : 2.0f * std::fabs(direction.z);
        ReflectToSideOf(wo, direction);
        weight = Decoded(diffuse) * (g / scale / static_cast<float>(nd));
        advance();
        sample.sampledComponents = kDiffuse;
        sample.sampleCount = nd;
        return true;
    }

    advance();
    const Point3D r = MirrorDirection(wo);
    float g;
    if (sample.importanceSampling) {
        direction = SampleCosinePowerLobe(random, r, n);
        if (wo.z * direction.z <= 0.0f) return false;
        g = std::fabs(direction.z) / scale * (n + 2.0f) / (n + 1.0f);
    } else {
        direction = SampleUniformHemisphere(random);
        ReflectToSideOf(wo, direction);
        const float k = Dot(Normalize(r), Normalize(direction));
        if (k <= 0.0f) return false;
        g = std::fabs(direction.z) / scale * (n + 2.0f) * Power(k, n);
    }
    weight = Decoded(glossy) * (g / static_cast<float>(m));
    sample.sampledComponents = kGlossy;
    sample.sampleCount = m;
    return true;
}

float PhongBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                        const Point3D& wi, bool onlySampled) const {
    if (wo.z * wi.z <= 0.0f) return 0.0f;
    const float yd =
        (sample.componentMask & kDiffuse) != 0 ? Luminance(EvaluateCell(m_diffuse, wo, hit)) : 0.0f;
    const float ys =
        (sample.componentMask & kGlossy) != 0 ? Luminance(EvaluateCell(m_glossy, wo, hit)) : 0.0f;
    if (!(yd + ys > 0.0f)) return 0.0f;
    LobeChoice choice = ChooseLobe(yd, ys, sample);
    if (onlySampled) {
        if ((sample.sampledComponents & kDiffuse) == 0) choice.pd = 0.0f;
        if ((sample.sampledComponents & kGlossy) == 0) choice.ps = 0.0f;
    }
    if (!sample.importanceSampling) return (choice.pd + choice.ps) * kInverseTwoPi;
    return choice.pd * AbsCosine(wi) * kInversePi +
           choice.ps * LobeDensity(Exponent(), LobeCosine(wo, wi));
}

float PhongBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                          const ScatteringSample& sample) const {
    const float yd =
        (sample.componentMask & kDiffuse) != 0 ? Luminance(EvaluateCell(m_diffuse, wo, hit)) : 0.0f;
    const float ys =
        (sample.componentMask & kGlossy) != 0 ? Luminance(EvaluateCell(m_glossy, wo, hit)) : 0.0f;
    const float d = yd + ys;
    if (!(d > 0.0f)) return 0.0f;
    return UniformSurvival(d, sample);
}

int32_t PhongBSDF::GetKind() const {
    return ScatteringKind::kPhong;
}

int32_t PhongBSDF::GetActiveComponents() const {
    return (m_diffuse.IsEmpty() ? 0 : kDiffuse) | (m_glossy.IsEmpty() ? 0 : kGlossy);
}

Handle<TextureEvaluator> PhongBSDF::GetComponentEvaluator(int32_t component) const {
    if (component == kDiffuse) return m_diffuse;
    if (component == kGlossy) return m_glossy;
    return {};
}

bool PhongBSDF::IsUniform() const {
    return m_diffuse->IsUniform() && m_glossy->IsUniform();
}

float PhongBSDF::GlossyShare(const RGB& diffuse, const RGB& glossy) const {
    const float ld = Luminance(diffuse);
    const float ls = Luminance(glossy);
    const float total = ld + ls;
    if (!(total > 0.0f)) return 0.0f;
    const float n = Exponent();
    return ls / total * n / (n + 2.0f);
}

float PhongBSDF::GetGlossyShareMasked(int32_t mask) const {
    RGB diffuse;
    RGB glossy;
    if ((mask & kDiffuse) != 0) m_diffuse->GetAverageColor(diffuse);
    if ((mask & kGlossy) != 0) m_glossy->GetAverageColor(glossy);
    return GlossyShare(Decoded(diffuse), Decoded(glossy));
}

float PhongBSDF::GetGlossyShareAtMasked(HitRecord& hit, int32_t mask) const {
    RGB diffuse;
    RGB glossy;
    if ((mask & kDiffuse) != 0) diffuse = EvaluateCell(m_diffuse, kGlossyShareDirection, hit);
    if ((mask & kGlossy) != 0) glossy = EvaluateCell(m_glossy, kGlossyShareDirection, hit);
    return GlossyShare(Decoded(diffuse), Decoded(glossy));
}

}  // namespace vsdk
