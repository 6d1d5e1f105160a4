// diffuse_scattering.cpp: Lambertian evaluation, sampling, sequences and densities.
// Luminances are taken before the colour decoding, weights after it.
#include "materials/diffuse_scattering.h"

#include <cmath>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;

/// The survival probability for a luminance y: y up to the cap with the roulette, else the
/// cap (also for a y that is not a number).
float Survival(float y, const ScatteringSample& sample) {
    return sample.russianRoulette && y <= sample.rouletteCap ? y : sample.rouletteCap;
}

}  // namespace

int32_t DiffuseBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                              int32_t mask) const {
    if ((mask & kDiffuse) == 0) return 0;
    if (!(wi.z * wo.z > 0.0f)) return 0;
    out = Decoded(EvaluateCell(m_reflectance, wo, hit)) * (AbsCosine(wi) * kInversePi);
    return kDiffuse;
}

bool DiffuseBSDF::CanScatter(const Point3D& wo, HitRecord&, const Point3D& wi, int32_t mask) const {
    return (mask & kDiffuse) != 0 && wo.z * wi.z > 0.0f;
}

bool DiffuseBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const {
    if ((sample.componentMask & kDiffuse) == 0) return false;
    RandomGenerator& random = GetGenerator(sample);
    const RGB color = EvaluateCell(m_reflectance, wo, hit);
    const float s = Survival(Luminance(color), sample);
    sample.survivalProbability = s;
    if (!(s > random.NextFloat())) return false;

    direction = SampleLambertDirection(random, sample.importanceSampling);
    float g;
    if (sample.importanceSampling) {
        sample.pdf = s * direction.z * kInversePi;
        g = 1.0f / s;
    } else {
        sample.pdf = s * kInverseTwoPi;
        g = 2.0f * direction.z / s;
    }
    ReflectToSideOf(wo, direction);
    weight = Decoded(color) * g;
    sample.sampledComponents = kDiffuse;
    if (sample.reversePdfs) {
        sample.forwardPdf = sample.pdf;
        sample.reversePdf =
            sample.importanceSampling ? s * AbsCosine(wo) * kInversePi : s * kInverseTwoPi;
    }
    return true;
}

bool DiffuseBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                  Point3D& direction, RGB& weight) const {
    const uint32_t n = sample.diffuseSamples;
    if ((sample.componentMask & kDiffuse) == 0 || n == 0) {
        sample.sampleIndex = -1;
        return false;
    }
    const RGB color = EvaluateCell(m_reflectance, wo, hit);
    const float y = Luminance(color);
    // A luminance that is not a number passes, as it does in Sample.
    if (y <= 0.0f) {
        sample.sampleIndex = -1;
        return false;
    }
    const auto advance = [&sample, n]() {
        const uint32_t next = static_cast<uint32_t>(sample.sampleIndex) + 1;
        sample.sampleIndex = next >= n ? -1 : static_cast<int32_t>(next);
    };
    RandomGenerator& random = GetGenerator(sample);
    float survival = 1.0f;
    if (sample.russianRoulette) {
        if (!(y > random.NextFloat())) {
            advance();
            return false;
        }
        survival = y;
    }
    direction = SampleLambertDirection(random, sample.importanceSampling);
    float g = sample.importanceSampling ? 1.0f / survival : 2.0f * direction.z / survival;
    ReflectToSideOf(wo, direction);
    g /= static_cast<float>(n);
    weight = Decoded(color) * g;
    advance();
    sample.sampledComponents = kDiffuse;
    sample.sampleCount = n;
    return true;
}

float DiffuseBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                          const Point3D& wi, bool onlySampled) const {
    if (wo.z * wi.z <= 0.0f) return 0.0f;
    if (onlySampled && (sample.sampledComponents & kDiffuse) == 0) return 0.0f;
    if ((sample.componentMask & kDiffuse) == 0) return 0.0f;
    const float y = Luminance(EvaluateCell(m_reflectance, wo, hit));
    if (y <= 0.0f) return 0.0f;
    const float s = Survival(y, sample);
    return sample.importanceSampling ? s * AbsCosine(wi) * kInversePi : s * kInverseTwoPi;
}

float DiffuseBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                            const ScatteringSample& sample) const {
    if ((sample.componentMask & kDiffuse) == 0) return 0.0f;
    if (!sample.russianRoulette) return sample.rouletteCap;
    const float y = Luminance(EvaluateCell(m_reflectance, wo, hit));
    if (y <= 0.0f) return 0.0f;
    return Survival(y, sample);
}

}  // namespace vsdk
