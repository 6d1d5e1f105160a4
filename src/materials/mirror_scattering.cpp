// mirror_scattering.cpp: mirror sampling and the discrete densities of the reflection.
// The roulette uses the specular cap; the weight is not divided by the survival.
#include "materials/mirror_scattering.h"

#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kSpecular = ScatteringComponent::kSpecularReflection;

/// The survival for a luminance y that is positive.
float SpecularSurvival(float y, const ScatteringSample& sample) {
    return sample.russianRoulette && y <= sample.specularRouletteCap ? y
                                                                     : sample.specularRouletteCap;
}

}  // namespace

bool MirrorBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                        Point3D& direction, RGB& weight) const {
    if ((sample.componentMask & kSpecular) == 0) return false;
    weight = EvaluateCell(m_reflectance, wo, hit);
    const float y = Luminance(weight);
    DecodeMaterialColor(weight);
    if (!(y > 0.0f)) {
        sample.survivalProbability = 0.0f;
        return false;
    }
    const float p = SpecularSurvival(y, sample);
    sample.survivalProbability = p;
    if (!(p > GetGenerator(sample).NextFloat())) return false;
    direction = Normalize(MirrorDirection(wo));
    sample.pdf = sample.forwardPdf = sample.reversePdf = p;
    sample.sampledComponents = kSpecular;
    return true;
}

float MirrorBSDF::Survival(const Point3D& wo, HitRecord& hit,
                           const ScatteringSample& sample) const {
    const float y = Luminance(EvaluateCell(m_reflectance, wo, hit));
    return y > 0.0f ? SpecularSurvival(y, sample) : 0.0f;
}

float MirrorBSDF::GetPDF(const Point3D& wo, HitRecord& hit, const ScatteringSample& sample,
                         const Point3D&, bool onlySampled) const {
    // The one direction has no density; only a caller asking for the sampled component gets
    // the probability of choosing it.
    if (!onlySampled || (sample.componentMask & kSpecular) == 0) return 0.0f;
    return Survival(wo, hit, sample);
}

float MirrorBSDF::GetScatteringProbability(const Point3D& wo, HitRecord& hit,
                                           const ScatteringSample& sample) const {
    if ((sample.componentMask & kSpecular) == 0) return 0.0f;
    return Survival(wo, hit, sample);
}

}  // namespace vsdk
