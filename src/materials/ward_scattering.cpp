// ward_scattering.cpp: Ward evaluation, half-vector sampling, sequences, densities, glossy shares.
// Lobe choice and roulette use the undecoded luminances; values use the decoded colours.
#include "materials/ward_scattering.h"

#include <algorithm>
#include <cmath>

#include "foundation/math_constants.h"
#include "interaction/hit_record.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {

constexpr int32_t kDiffuse = ScatteringComponent::kDiffuse;
constexpr int32_t kGlossy = ScatteringComponent::kGlossyReflection;
constexpr int32_t kForceGlossy = ScatteringComponent::kForceGlossySampling;
/// The smallest roughness the lobe is formed with: below it the density overflows.
constexpr float kMinAlpha = 0.001f;
/// The largest cos θi / cos θo ratio a stratified glossy weight takes, against grazing fireflies.
constexpr double kMaxCosineRatio = 100.0;

/// exp(−(hx²/αx² + hy²/αy²)/hz²) of a unit half vector.
float HalfVectorExponential(const Point3D& h, float ax, float ay) {
    const double x = h.x / ax;
    const double y = h.y / ay;
    const double z2 = static_cast<double>(h.z) * h.z;
    return static_cast<float>(std::exp(-(x * x + y * y) / z2));
}

}  // namespace

TangentFrames WardBSDF::GetFrames(HitRecord& hit) const {
    return GetTangentFrames(hit, m_rotation);
}

float WardBSDF::AlphaX() const {
    return std::fmax(std::fabs(m_alphaX), kMinAlpha);
}

float WardBSDF::AlphaY() const {
    return std::fmax(std::fabs(m_alphaY), kMinAlpha);
}

float WardBSDF::Lobe(const Point3D& o, const Point3D& i) const {
    const Point3D h = Normalize(o + i);
    const float ax = AlphaX();
    const float ay = AlphaY();
    const double cosI = std::fabs(i.z);
    const double cosO = std::fabs(o.z);
    const double denominator = static_cast<double>(kFourPi) * ax * ay * std::sqrt(cosI * cosO);
    return static_cast<float>(HalfVectorExponential(h, ax, ay) * cosI / denominator);
}

float WardBSDF::LobeDensity(const Point3D& o, const Point3D& i) const {
    const Point3D h = Normalize(o + i);
    const float ax = AlphaX();
    const float ay = AlphaY();
    const double hz = h.z;
    const double denominator = std::fabs(Dot(o, h) * hz * hz * hz) * kFourPi * ax * ay;
    return static_cast<float>(HalfVectorExponential(h, ax, ay) / denominator);
}

bool WardBSDF::DrawLobe(RandomGenerator& random, const Point3D& o, Point3D& d, float& c3,
                        float& u1) const {
    const float ax = AlphaX();
    const float ay = AlphaY();
    u1 = random.NextFloat();
    const float u2 = random.NextFloat();
    const auto c = static_cast<float>(ax * std::cos(kTwoPiDouble * u2));
    const auto s = static_cast<float>(ay * std::sin(kTwoPiDouble * u2));
    const float norm = std::sqrt(c * c + s * s);
    const float cosPhi = c / norm;
    const float sinPhi = s / norm;
    const double kx = cosPhi / ax;
    const double ky = sinPhi / ay;
    const auto thetaH = static_cast<float>(
        std::atan(std::sqrt(-std::log(static_cast<double>(u1)) / (kx * kx + ky * ky))));
    const float sinTheta = std::sin(thetaH);
    const float cosTheta = std::cos(thetaH);
    const Point3D h{sinTheta * cosPhi, sinTheta * sinPhi, cosTheta};
    const float oh = Dot(o, h);
    d = Normalize(h * (2.0f * oh / LengthSquared(h)) - o);
    if (o.z * d.z <= 0.0f) return false;
    c3 = std::fabs(cosTheta * cosTheta * cosTheta * oh / Length(o));
    // A horizontal half vector (u1 = 0) has no density: no sample.
    return c3 > 0.0f;
}

int32_t WardBSDF::Evaluate(const Point3D& wo, HitRecord& hit, const Point3D& wi, RGB& out,
                           int32_t mask) const {
    if ((mask & (kDiffuse | kGlossy)) == 0) return 0;
    if (!(wi.z * wo.z > 0.0f)) return 0;
    int32_t flags = 0;
    if ((mask & kDiffuse) != 0) {
        out = Decoded(EvaluateCell(m_diffuse, wo, hit)) * (AbsCosine(wi) * kInversePi);
        flags = kDiffuse;
    }
    if ((mask & kGlossy) == 0) return flags;
    const TangentFrames frames = GetFrames(hit);
    const float lobe = Lobe(Normalize(frames.ToRotated(wo)), Normalize(frames.ToRotated(wi)));
    return AddGlossy(flags, Decoded(EvaluateCell(m_specular, wo, hit)) * lobe, out);
}

bool WardBSDF::SampleGlossyLobe(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                float ps, RandomGenerator& random, ScatteringSample& sample,
                                Point3D& direction, RGB& weight) const {
    const TangentFrames frames = GetFrames(hit);
    const Point3D o = Normalize(frames.ToRotated(wo));
    Point3D d;
    float c3 = 0.0f;
    float u1 = 0.0f;
    if (!DrawLobe(random, o, d, c3, u1)) return false;
    const auto root = static_cast<float>(std::sqrt(static_cast<double>(d.z) / o.z));
    weight = Decoded(lobes.glossy) * (c3 * root / ps);
    // u1 is the exponential of the drawn half vector's density.
    sample.pdf = ps * u1 / (c3 * kFourPi * AlphaX() * AlphaY());
    sample.sampledComponents = kGlossy;
    direction = frames.ToLocal(d);
    return true;
}

void WardBSDF::AddGlossyDensities(const Point3D& wo, HitRecord& hit, const Point3D& wi, float ps,
                                  float& forward, float& reverse) const {
    const float lobe = GlossyDensity(wo, hit, wi, ps);
    forward += lobe;
    reverse += lobe;
}

bool WardBSDF::SampleGlossyStep(const Point3D& wo, HitRecord& hit, const LobeColors& lobes,
                                float scale, bool importanceSampling, RandomGenerator& random,
                                Point3D& direction, RGB& weight) const {
    const TangentFrames frames = GetFrames(hit);
    const Point3D o = Normalize(frames.ToRotated(wo));
    if (importanceSampling) {
        Point3D d;
        float c3 = 0.0f;
        float u1 = 0.0f;
        if (!DrawLobe(random, o, d, c3, u1)) return false;
        const double r = std::min(static_cast<double>(d.z) / o.z, kMaxCosineRatio);
        weight = Decoded(lobes.glossy) * (c3 * static_cast<float>(std::sqrt(r)) * scale);
        direction = frames.ToLocal(d);
    } else {
        direction = SampleUniformHemisphere(random);
        ReflectToSideOf(wo, direction);
        const float lobe = Lobe(o, Normalize(frames.ToRotated(direction)));
        weight = Decoded(lobes.glossy) * (lobe * kTwoPi * scale);
    }
    return true;
}

float WardBSDF::GlossyDensity(const Point3D& wo, HitRecord& hit, const Point3D& wi,
                              float ps) const {
    const TangentFrames frames = GetFrames(hit);
    return ps * LobeDensity(Normalize(frames.ToRotated(wo)), Normalize(frames.ToRotated(wi)));
}

int32_t WardBSDF::GetKind() const {
    return ScatteringKind::kWard;
}

}  // namespace vsdk
