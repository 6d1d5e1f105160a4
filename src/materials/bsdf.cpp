// bsdf.cpp: the base answers of the scattering interface and the material colour decoding.
// The base scatters nothing; EvaluateSampleWeight is the one routine every class shares.
#include "materials/bsdf.h"

#include <cmath>

#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

// Constant-initialised, so it is valid before any static constructor runs.
ColorDecoding materialColorDecoding;

/// A component mask with every bit set.
constexpr int32_t kAllComponents = -1;

}  // namespace

ColorDecoding& GetMaterialColorDecoding() {
    return materialColorDecoding;
}

RandomGenerator& GetGenerator(const ScatteringSample& sample) {
    return sample.random ? *sample.random : DefaultObject<RandomGenerator>();
}

SequenceDraw DrawDiffuseGlossySequence(const Point3D& wo, ScatteringSample& sample,
                                       const RGB& diffuse, float yd, float ys, Point3D& direction,
                                       RGB& weight, float& glossyScale) {
    const uint32_t nd = sample.diffuseSamples;
    const uint32_t ng = sample.glossySamples;
    auto index = static_cast<uint32_t>(sample.sampleIndex);
    if (!(yd > 0.0f)) {
        if (!(ys > 0.0f)) {
            sample.sampleIndex = -1;
            return SequenceDraw::kNone;
        }
        index = std::max(index, nd);
    }
    // One past the last position: the diffuse run, then the glossy one.
    const uint32_t end = ys > 0.0f ? nd + ng : nd;
    if (index >= end) {
        sample.sampleIndex = -1;
        return SequenceDraw::kNone;
    }
    const uint32_t next = index + 1;
    sample.sampleIndex = next >= end ? -1 : static_cast<int32_t>(next);
    RandomGenerator& random = GetGenerator(sample);
    float survival = 1.0f;
    if (sample.russianRoulette) {
        survival = yd + ys;
        if (!(survival > random.NextFloat())) return SequenceDraw::kNone;
    }
    if (index < nd) {
        direction = SampleLambertDirection(random, sample.importanceSampling);
        const float g = sample.importanceSampling ? 1.0f : 2.0f * std::fabs(direction.z);
        ReflectToSideOf(wo, direction);
        weight = Decoded(diffuse) * (g / (static_cast<float>(nd) * survival));
        sample.sampledComponents = ScatteringComponent::kDiffuse;
        sample.sampleCount = nd;
        return SequenceDraw::kDiffuse;
    }
    glossyScale = 1.0f / (static_cast<float>(ng) * survival);
    return SequenceDraw::kGlossy;
}

Point3D SampleLambertDirection(RandomGenerator& random, bool importanceSampling) {
    return importanceSampling ? SampleCosineHemisphere(random) : SampleUniformHemisphere(random);
}

BSDF::~BSDF() = default;

int32_t BSDF::Evaluate(const Point3D&, HitRecord&, const Point3D&, RGB&, int32_t) const {
    return 0;
}

bool BSDF::CanScatter(const Point3D&, HitRecord&, const Point3D&, int32_t) const {
    return false;
}

bool BSDF::GetComponentColor(const Point3D&, HitRecord&, RGB&, int32_t) const {
    return false;
}

bool BSDF::Sample(const Point3D&, HitRecord&, ScatteringSample& sample, Point3D&, RGB&) const {
    sample.survivalProbability = 0.0f;
    return false;
}

bool BSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                           Point3D& direction, RGB& weight) const {
    // A class without a sequence of its own offers one sample and ends the sequence.
    sample.sampleIndex = -1;
    sample.sampleCount = 1;
    return Sample(wo, hit, sample, direction, weight);
}

float BSDF::GetPDF(const Point3D&, HitRecord&, const ScatteringSample&, const Point3D&,
                   bool) const {
    return 0.0f;
}

float BSDF::GetScatteringProbability(const Point3D&, HitRecord&, const ScatteringSample&) const {
    return 0.0f;
}

bool BSDF::EvaluateSampleWeight(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                const Point3D& wi, RGB& weight, bool onlySampled) const {
    const float pdf = GetPDF(wo, hit, sample, wi, onlySampled);
    if (!(pdf > 0.0f)) return false;
    // Evaluate leaves its output alone when nothing contributes: start from black so that
    // such a direction gets a zero weight, not the caller's stale one.
    weight = RGB();
    sample.sampledComponents = Evaluate(wo, hit, wi, weight, sample.componentMask);
    sample.pdf = pdf;
    weight *= 1.0f / pdf;
    return true;
}

int32_t BSDF::GetKind() const {
    return ScatteringKind::kBase;
}

int32_t BSDF::GetActiveComponents() const {
    return 0;
}

Handle<TextureEvaluator> BSDF::GetComponentEvaluator(int32_t) const {
    return {};
}

bool BSDF::IsUniform() const {
    return true;
}

float BSDF::GetGlossyShare() const {
    return GetGlossyShareMasked(kAllComponents);
}

float BSDF::GetGlossyShareMasked(int32_t) const {
    return 0.0f;
}

float BSDF::GetGlossyShareAt(HitRecord& hit) const {
    return GetGlossyShareAtMasked(hit, kAllComponents);
}

float BSDF::GetGlossyShareAtMasked(HitRecord&, int32_t) const {
    return 0.0f;
}

float BSDF::GetRefractiveIndex(Handle<DispersionIndices>*) const {
    return 0.0f;
}

bool BSDF::SetOuterMedium(float, const Handle<DispersionIndices>*) {
    return false;
}

float SpecularBSDF::GetGlossyShareMasked(int32_t) const {
    return 1.0f;
}

float SpecularBSDF::GetGlossyShareAtMasked(HitRecord&, int32_t) const {
    return 1.0f;
}

float AverageGlossyShare(const Handle<TextureEvaluator>& diffuse,
                         const Handle<TextureEvaluator>& glossy, int32_t mask) {
    RGB d;
    RGB g;
    if ((mask & ScatteringComponent::kDiffuse) != 0) diffuse->GetAverageColor(d);
    if ((mask & ScatteringComponent::kGlossyReflection) != 0) glossy->GetAverageColor(g);
    return GlossyShareOf(Decoded(d), Decoded(g));
}

float GlossyShareAtHit(const Handle<TextureEvaluator>& diffuse,
                       const Handle<TextureEvaluator>& glossy, HitRecord& hit, int32_t mask) {
    RGB d;
    RGB g;
    if ((mask & ScatteringComponent::kDiffuse) != 0) {
        d = EvaluateCell(diffuse, kGlossyShareDirection, hit);
    }
    if ((mask & ScatteringComponent::kGlossyReflection) != 0) {
        g = EvaluateCell(glossy, kGlossyShareDirection, hit);
    }
    return GlossyShareOf(Decoded(d), Decoded(g));
}

}  // namespace vsdk
