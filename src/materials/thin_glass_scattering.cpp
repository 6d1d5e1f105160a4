// thin_glass_scattering.cpp: the sheet terms of a thin plate and their discrete sampling.
// Total reflection and grazing directions reflect everything: the closed form's limit.
#include "materials/thin_glass_scattering.h"

#include <algorithm>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kReflection = ScatteringComponent::kSpecularReflection;
constexpr int32_t kStraight = ScatteringComponent::kStraightTransmission;
constexpr float kSmallestLength = 1.17549435e-38f;

Point3D NormalizeIfLong(const Point3D& v) {
    const float length = Length(v);
    return length >= kSmallestLength ? v / length : v;
}

}  // namespace

void ThinGlassBSDF::ComputeSheetTerms(RGB& color, RGB& transmittance, const Point3D& wo) const {
    const Point3D w = NormalizeIfLong(wo);
    const float eta = m_innerIndex / m_outerIndex;
    const Point3D t = RefractDirection(w, eta);
    const float cosT = std::fabs(t.z) / Length(t);
    const float cosI = std::fabs(w.z);
    transmittance = RGB();
    // Past the critical angle or at grazing incidence the closed form tends to R = 1, T = 0
    // but evaluates to 0·∞ or 0/0.
    const bool reflectsAll = !(cosT > 0.0f) || !(cosI > 0.0f);
    const float e = reflectsAll ? 0.0f : cosT / cosI;
    const float rs = ((1.0f - eta * e) / (1.0f + eta * e)) * ((1.0f - eta * e) / (1.0f + eta * e));
    const float rp = ((eta - e) / (eta + e)) * ((eta - e) / (eta + e));
    for (int c = 0; c < 3; ++c) {
        if (!(color[c] > 0.0f)) continue;
        if (reflectsAll) {
            color[c] = 1.0f;
            continue;
        }
        const float tau = Power(color[c], 1.0f / cosT);
        const float u = tau * tau;
        const float s = 1.0f - rs * rs * u;
        const float p = 1.0f - rp * rp * u;
        if (!(s > 0.0f) || !(p > 0.0f)) {
            // Nearly grazing: the face reflectances round to 1.
            color[c] = 1.0f;
            continue;
        }
        color[c] = ((0.5f - rs) * rs * u + 0.5f * rs) / s + ((0.5f - rp) * rp * u + 0.5f * rp) / p;
        transmittance[c] =
            tau * (0.5f * (1.0f - rs) * (1.0f - rs) / s + 0.5f * (1.0f - rp) * (1.0f - rp) / p);
    }
}

void ThinGlassBSDF::Terms(const Point3D& wo, HitRecord& hit, int32_t mask, RGB& r, RGB& t,
                          float& yr, float& yt) const {
    r = Decoded(EvaluateCell(m_evaluator, wo, hit));
    ComputeSheetTerms(r, t, wo);
    yr = (mask & kReflection) != 0 ? Luminance(r) : 0.0f;
    yt = (mask & kStraight) != 0 ? Luminance(t) : 0.0f;
}

namespace {

struct Selection {
    float survival;
    float reflection;
    float transmission;
};

Selection Select(float yr, float yt, const ScatteringSample& sample) {
    const float total = yr + yt;
    const float cap = sample.specularRouletteCap;
    if (sample.russianRoulette && total <= cap) return {total, yr, yt};
    return {cap, yr * (cap / total), yt * (cap / total)};
}

}  // namespace

int32_t ThinGlassBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D&, RGB& out,
                                int32_t mask) const {
    if ((mask & (kReflection | kStraight)) == 0 || m_evaluator.IsEmpty()) return 0;
    RGB r = Decoded(EvaluateCell(m_evaluator, wo, hit));
    RGB t;
    ComputeSheetTerms(r, t, wo);
    if ((mask & kReflection) != 0) {
        out = r;
        return kReflection;
    }
    out = t;
    return kStraight;
}

bool ThinGlassBSDF::CanScatter(const Point3D&, HitRecord&, const Point3D&, int32_t mask) const {
    return (mask & (kReflection | kStraight)) != 0 && !m_evaluator.IsEmpty();
}

bool ThinGlassBSDF::GetComponentColor(const Point3D& wo, HitRecord& hit, RGB& out,
                                      int32_t component) const {
    return (component == kReflection || component == kStraight) &&
           ReadCellColor(m_evaluator, wo, hit, out);
}

bool ThinGlassBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                           Point3D& direction, RGB& weight) const {
    if ((sample.componentMask & (kReflection | kStraight)) == 0) return false;
    RGB r, t;
    float yr, yt;
    Terms(wo, hit, sample.componentMask, r, t, yr, yt);
    if (!(yr + yt > 0.0f)) {
        sample.survivalProbability = 0.0f;
        return false;
    }
    const Selection selection = Select(yr, yt, sample);
    sample.survivalProbability = selection.survival;
    const float v = GetGenerator(sample).NextFloat();
    if (v < selection.reflection) {
        direction = MirrorDirection(NormalizeIfLong(wo));
        weight = r / selection.reflection;
        sample.pdf = selection.reflection;
        sample.sampledComponents = kReflection;
    } else if (selection.reflection + selection.transmission > v) {
        direction = -wo;
        weight = t / selection.transmission;
        sample.pdf = selection.transmission;
        sample.sampledComponents = kStraight;
    } else {
        return false;
    }
    sample.forwardPdf = sample.reversePdf = sample.pdf;
    return true;
}

bool ThinGlassBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                    Point3D& direction, RGB& weight) const {
    int32_t& index = sample.sampleIndex;
    if ((sample.componentMask & (kReflection | kStraight)) == 0) {
        index = -1;
        return false;
    }
    // The roulette follows the luminances of the two terms, as Sample's does: the plate's
    // colour alone would count a clear glass twice.
    RGB r, t;
    float lr, lt;
    Terms(wo, hit, sample.componentMask, r, t, lr, lt);
    if (!(lr > 0.0f) && !(lt > 0.0f)) {
        index = -1;
        return false;
    }
    float scale = 1.0f;
    if (sample.russianRoulette) {
        const float total = lr + lt;
        if (!(GetGenerator(sample).NextFloat() < total)) {
            index = index == 0 && lt > 0.0f ? 1 : -1;
            return false;
        }
        scale = 1.0f / std::min(total, 1.0f);
    }
    if (index == 0 && lr > 0.0f) {
        direction = Normalize(MirrorDirection(wo));
        weight = r * scale;
        index = lt > 0.0f ? 1 : -1;
        sample.sampledComponents = kReflection;
    } else {
        direction = Normalize(-wo);
        weight = t * scale;
        index = -1;
        sample.sampledComponents = kStraight;
    }
    sample.sampleCount = 1;
    return true;
}

float ThinGlassBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                            const Point3D&, bool onlySampled) const {
    if (!onlySampled) return 0.0f;
    RGB r, t;
    float yr, yt;
    Terms(wo, hit, sample.componentMask, r, t, yr, yt);
    if (!(yr + yt > 0.0f)) return 0.0f;
    const Selection selection = Select(yr, yt, sample);
    if (sample.sampledComponents == kReflection) return selection.reflection;
    if (sample.sampledComponents == kStraight) return selection.transmission;
    return 0.0f;
}

float ThinGlassBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                              const ScatteringSample& sample) const {
    RGB r, t;
    float yr, yt;
    Terms(wo, hit, sample.componentMask, r, t, yr, yt);
    if (!(yr + yt > 0.0f)) return 0.0f;
    return Select(yr, yt, sample).survival;
}

int32_t ThinGlassBSDF::GetKind() const {
    return ScatteringKind::kThinGlass;
}

int32_t ThinGlassBSDF::GetActiveComponents() const {
    return m_evaluator.IsEmpty() ? 0 : kReflection | kStraight;
}

Handle<TextureEvaluator> ThinGlassBSDF::GetComponentEvaluator(int32_t component) const {
    return component == kReflection || component == kStraight ? m_evaluator
                                                              : Handle<TextureEvaluator>();
}

bool ThinGlassBSDF::IsUniform() const {
    return m_evaluator->IsUniform();
}

bool ThinGlassBSDF::SetOuterMedium(float index, const Handle<DispersionIndices>*) {
    m_outerIndex = index;
    return true;
}

}  // namespace vsdk
