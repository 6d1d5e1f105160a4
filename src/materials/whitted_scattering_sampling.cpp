// whitted_scattering_sampling.cpp: the two Whitted samplers, one sample and a whole sequence.
// A sequence's position lives in the caller's record; its glossy strata in the generator queue.
#include <algorithm>
#include <cmath>

#include "materials/whitted_scattering.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

/// Sequence lobes are cut where cos^n falls below a quarter of its peak; the weights make up
/// for the cut-off part.
constexpr double kLobeCutoff = 0.25;
constexpr float kKeptLobeShare = 1.0f - 0.25f;

/// Places the next two draws of random into cell (j mod k, j div k) of a k × k grid: they are
/// queued so that the lobe sampler takes them in order. The shared generator that stands in
/// for a missing one is left unstratified: its queue belongs to no single thread.
void Stratify(const ScatteringSample& sample, RandomGenerator& random, uint32_t j, uint32_t k) {
    if (sample.random == nullptr) return;
    const float r1 = random.NextFloat();
    const float r2 = random.NextFloat();
    const auto cells = static_cast<float>(k);
    const float u1 = (r1 + static_cast<float>(j % k)) / cells;
    const float u2 = (r2 + static_cast<float>(j / k)) / cells;
    random.GetQueue().PushFront(u2);
    random.GetQueue().PushFront(u1);
}

/// The density of a Lambert direction of unit z under the record's hemisphere sampling.
float LambertDensity(const ScatteringSample& sample, float z) {
    return sample.importanceSampling ? z * kInversePi : kInverseTwoPi;
}

/// The weight factor f·cos/density of a Lambert direction of unit z, before the colour and
/// the component's probability.
float LambertFactor(const ScatteringSample& sample, float z) {
    return sample.importanceSampling ? 1.0f : 2.0f * z;
}

/// The cut-off cosine of a lobe of exponent e.
float Cutoff(float e) {
    return static_cast<float>(std::pow(kLobeCutoff, 1.0 / static_cast<double>(e)));
}

/// The weight factor of a truncated-lobe sample of exponent e and cut-off b.
float TruncatedLobeFactor(float e, float b) {
    return (1.0f - Power(b, e + 1.0f)) * (e + 2.0f) / (kKeptLobeShare * (e + 1.0f));
}

}  // namespace

bool WhittedBSDF::Sample(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                         Point3D& direction, RGB& weight) const {
    const Geometry geometry = MakeGeometry(wo, hit);
    Weights w = MakeWeights(wo, hit, geometry, sample);
    const float survival = ToProbabilities(w, sample);
    sample.survivalProbability = survival;
    if (!(survival > 0.0f)) return false;

    RandomGenerator& random = GetGenerator(sample);
    const float u = random.NextFloat();
    // The components in sampling order, which is not their bit order.
    const float order[7] = {w.pd, w.pr, w.pf, w.pp, w.pg, w.ptl, w.pt};
    constexpr int32_t kBits[7] = {kDiffuse, kReflection,  kRefraction,        kStraight,
                                  kGlossy,  kTranslucent, kGlossyTransmission};
    int32_t component = 0;
    float running = 0.0f;
    for (int i = 0; i < 7; ++i) {
        running += order[i];
        if (running > u) {
            component = kBits[i];
            break;
        }
    }
    if (component == 0) return false;

    const float n = geometry.n;
    const float nt = geometry.nt;
    const Point3D& r = geometry.mirror;
    const Point3D& t = geometry.refracted;
    switch (component) {
        case kDiffuse:
        case kTranslucent: {
            const bool diffuse = component == kDiffuse;
            const float p = diffuse ? w.pd : w.ptl;
            direction = SampleLambertDirection(random, sample.importanceSampling);
            sample.pdf = p * LambertDensity(sample, direction.z);
            weight = Decoded(diffuse ? w.diffuse : w.translucent) *
                     (LambertFactor(sample, direction.z) / p);
            // Diffuse reflection keeps the side of wo, translucency leaves on the far side.
            if (diffuse ? wo.z < 0.0f : wo.z > 0.0f) direction.z = -direction.z;
            break;
        }
        case kReflection:
            direction = r;
            weight = Decoded(w.reflection) * (1.0f / w.pr);
            sample.pdf = w.pr;
            break;
        case kRefraction: {
            direction = t;
            const float scale = sample.lightTransport ? w.pf : geometry.eta * geometry.eta * w.pf;
            weight = Decoded(w.refraction) * (1.0f / scale);
            sample.pdf = w.pf;
            break;
        }
        case kStraight:
            direction = -wo;
            weight = Decoded(w.refraction) * (1.0f / w.pp);
            sample.pdf = w.pp;
            break;
        case kGlossy: {
            direction = SampleCosinePowerLobe(random, r, n);
            if (wo.z * direction.z <= 0.0f) return false;
            weight = Decoded(w.specular) *
                     (ReflectionAttenuation(geometry, direction) / w.pg * (n + 2.0f) / (n + 1.0f));
            sample.pdf =
                (n + 1.0f) * kInverseTwoPi * w.pg * Power(Dot(r, direction) / Length(r), n);
            break;
        }
        default: {  // glossy transmission
            direction = SampleCosinePowerLobe(random, t, nt);
            if (wo.z * direction.z >= 0.0f) return false;
            weight = Decoded(w.transmitted) * (TransmissionAttenuation(geometry, direction) / w.pt *
                                               (nt + 2.0f) / (nt + 1.0f));
            sample.pdf =
                (nt + 1.0f) * kInverseTwoPi * w.pt * Power(Dot(t, direction) / Length(t), nt);
            break;
        }
    }
    sample.sampledComponents = component;

    if (sample.reversePdfs) {
        if ((component & (kReflection | kRefraction | kStraight)) != 0) {
            sample.forwardPdf = sample.reversePdf = sample.pdf;
        } else {
            const bool reflected = (component & (kDiffuse | kGlossy)) != 0;
            const float lambert = reflected ? w.pd : w.ptl;
            const float lobe = reflected ? w.pg : w.pt;
            const float exponent = reflected ? n : nt;
            const Point3D& axis = reflected ? r : t;
            float forward = 0.0f;
            float reverse = 0.0f;
            if (lambert > 0.0f) {
                if (sample.importanceSampling) {
                    forward = lambert * AbsCosine(direction) * kInversePi;
                    reverse = lambert * AbsCosine(wo) * kInversePi;
                } else {
                    forward = reverse = lambert * kInverseTwoPi;
                }
            }
            const float along = Dot(axis, direction);
            if (lobe > 0.0f && along > 0.0f) {
                const float c = along / (Length(reflected ? wo : t) * Length(direction));
                const float grow = (exponent + 1.0f) * kInverseTwoPi * lobe * Power(c, exponent);
                forward += grow;
                reverse += grow;
            }
            sample.forwardPdf = forward;
            sample.reversePdf = reverse;
        }
    }
    return true;
}

bool WhittedBSDF::SampleComponent(const Point3D& wo, HitRecord& hit, ScatteringSample& sample,
                                  Point3D& direction, RGB& weight) const {
    const uint32_t nd = sample.diffuseSamples;
    const uint32_t ng0 = sample.glossySamples;
    const uint32_t ntl = sample.translucentSamples;
    const uint32_t nt0 = sample.glossyTransmissionSamples;

    const Geometry geometry = MakeGeometry(wo, hit);
    Weights w = MakeWeights(wo, hit, geometry, sample);
    if (nd == 0) w.pd = 0.0f;
    if (ng0 == 0) w.pg = 0.0f;
    if (ntl == 0) w.ptl = 0.0f;
    if (nt0 == 0) w.pt = 0.0f;
    const float sum = w.Sum();
    if (!(sum > 0.0f)) {
        sample.sampleIndex = -1;
        return false;
    }

    uint32_t kg = 1;
    uint32_t kt = 1;
    const uint32_t ngLobe = LobeSampleCount(geometry.n, nd, ng0, kg);
    const uint32_t ntLobe = LobeSampleCount(geometry.nt, ntl, nt0, kt);
    // The layout: diffuse [0, nd), reflection nd, refraction nd + 1, straight nd + 2,
    // translucent from nd + 3, glossy reflection from g, glossy transmission from h.
    const uint32_t ng = w.pg > 0.0f ? ngLobe : 0;
    const uint32_t g = nd + ntl + 3;
    const uint32_t h = g + ng;
    // One past the last position that a component with a weight uses: an absorbed call ends
    // the sequence exactly where a surviving one would.
    uint32_t end = 0;
    if (w.pt > 0.0f) {
        end = h + ntLobe;
    } else if (w.pg > 0.0f) {
        end = h;
    } else if (w.ptl > 0.0f) {
        end = nd + 3 + ntl;
    } else if (w.pp > 0.0f) {
        end = nd + 3;
    } else if (w.pf > 0.0f) {
        end = nd + 2;
    } else if (w.pr > 0.0f) {
        end = nd + 1;
    } else {
        end = nd;
    }

    RandomGenerator& random = GetGenerator(sample);
    auto i = static_cast<uint32_t>(sample.sampleIndex);
    float survival = 1.0f;
    if (sample.russianRoulette) {
        if (!(sum > random.NextFloat())) {
            sample.sampleIndex = i + 1 >= end ? -1 : static_cast<int32_t>(i + 1);
            return false;
        }
        survival = sum;
    }

    // Advances to position next, or ends the sequence when nothing follows.
    const auto moveTo = [&sample](uint32_t next, bool last) {
        sample.sampleIndex = last ? -1 : static_cast<int32_t>(next);
    };
    const auto lambert = [&](const RGB& color, uint32_t count, bool farSide) {
        direction = SampleLambertDirection(random, sample.importanceSampling);
        weight = Decoded(color) *
                 (LambertFactor(sample, direction.z) / (static_cast<float>(count) * survival));
        if (farSide ? wo.z > 0.0f : wo.z < 0.0f) direction.z = -direction.z;
    };

    if (i < nd && w.pd > 0.0f) {
        lambert(w.diffuse, nd, false);
        const bool othersEmpty = !(w.pr > 0.0f || w.pf > 0.0f || w.pp > 0.0f || w.pg > 0.0f ||
                                   w.ptl > 0.0f || w.pt > 0.0f);
        moveTo(i + 1, i + 1 >= nd && othersEmpty);
        sample.sampledComponents = kDiffuse;
        sample.sampleCount = nd;
        return true;
    }
    if (i <= nd && w.pr > 0.0f) {
        direction = geometry.mirror;
        weight = Decoded(w.reflection) * (1.0f / survival);
        moveTo(nd + 1, !(w.pf > 0.0f || w.pp > 0.0f || w.pg > 0.0f || w.ptl > 0.0f || w.pt > 0.0f));
        sample.sampledComponents = kReflection;
        sample.sampleCount = 1;
        return true;
    }
    if (i <= nd + 1 && w.pf > 0.0f) {
        direction = geometry.refracted;
        const float scale =
            sample.lightTransport ? survival : survival * geometry.eta * geometry.eta;
        weight = Decoded(w.refraction) * (1.0f / scale);
        moveTo(nd + 2, !(w.pp > 0.0f || w.pg > 0.0f || w.ptl > 0.0f || w.pt > 0.0f));
        sample.sampledComponents = kRefraction;
        sample.sampleCount = 1;
        return true;
    }
    if (i <= nd + 2 && w.pp > 0.0f) {
        direction = -wo;
        weight = Decoded(w.refraction) * (1.0f / survival);
        moveTo(nd + 3, !(w.pg > 0.0f || w.ptl > 0.0f || w.pt > 0.0f));
        sample.sampledComponents = kStraight;
        sample.sampleCount = 1;
        return true;
    }
    if (i <= nd + ntl + 2 && w.ptl > 0.0f) {
        i = std::max(i, nd + 3);
        lambert(w.translucent, ntl, true);
        moveTo(i + 1, i + 1 >= nd + ntl + 3 && !(w.pg > 0.0f || w.pt > 0.0f));
        sample.sampledComponents = kTranslucent;
        sample.sampleCount = ntl;
        return true;
    }
    if (w.pg > 0.0f && std::max(i, g) - g < ng) {
        i = std::max(i, g);
        const uint32_t j = i - g;
        const float n = geometry.n;
        Stratify(sample, random, j, kg);
        const float b = Cutoff(n);
        direction = SampleTruncatedCosinePowerLobe(random, b, geometry.mirror, n);
        moveTo(i + 1, i + 1 >= g + ng && !(w.pt > 0.0f));
        // A direction below the surface still uses up its position.
        if (wo.z * direction.z <= 0.0f) return false;
        weight =
            Decoded(w.specular) * (ReflectionAttenuation(geometry, direction) *
                                   TruncatedLobeFactor(n, b) / (static_cast<float>(ng) * survival));
        sample.sampledComponents = kGlossy;
        sample.sampleCount = ng;
        return true;
    }
    if (w.pt > 0.0f) {
        i = std::max(i, h);
        const uint32_t j = i - h;
        const float nt = geometry.nt;
        if (j < ntLobe) Stratify(sample, random, j, kt);
        const float b = Cutoff(nt);
        direction = SampleTruncatedCosinePowerLobe(random, b, geometry.refracted, nt);
        moveTo(i + 1, i + 1 >= h + ntLobe);
        if (wo.z * direction.z >= 0.0f) return false;
        weight = Decoded(w.transmitted) *
                 (TransmissionAttenuation(geometry, direction) * TruncatedLobeFactor(nt, b) /
                  (static_cast<float>(ntLobe) * survival));
        sample.sampledComponents = kGlossyTransmission;
        sample.sampleCount = ntLobe;
        return true;
    }
    sample.sampleIndex = -1;
    return false;
}

}  // namespace vsdk
