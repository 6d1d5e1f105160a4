// direction_sampling.cpp: sphere, hemisphere, cap and lobe directions; sphere and disk points.
// Each sampler draws u first, then v; callers that replay queued numbers rely on that order.
#include "sampling/direction_sampling.h"

#include <cmath>
#include <cstdint>

#include "foundation/math_constants.h"
#include "foundation/transform.h"
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {

namespace {
// Keeps the sampled height off the base plane, where the densities vanish.
constexpr float kMinHeight = 0.0000001f;
constexpr float kStrata = 6.0f;

Point3D AroundAxis(float phi, float r, float z) {
    return {r * std::cos(phi), r * std::sin(phi), z};
}

/// The direction at polar cosine cosTheta and azimuth phi about axis.
Point3D AboutAxis(const Point3D& axis, float cosTheta, float phi) {
    const float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
    const Transform frame = Transform::FromOriginAndDirection({0, 0, 0}, axis);
    return frame.Column(0) * (std::cos(phi) * sinTheta) +
           frame.Column(1) * (std::sin(phi) * sinTheta) + frame.Column(2) * cosTheta;
}
}  // namespace

Point3D SampleUniformSphere(RandomGenerator& generator) {
    const float phi = MersenneTwisterGenerator::Draw(generator) * kTwoPi;
    const float z = 2.0f * MersenneTwisterGenerator::Draw(generator) - 1.0f;
    // A draw of exactly 1 (possible) or rounding must not take a root of a negative.
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return AroundAxis(phi, r, z);
}

Point3D SampleUniformHemisphere(RandomGenerator& generator) {
    const float u = MersenneTwisterGenerator::Draw(generator);
    const float v = MersenneTwisterGenerator::Draw(generator);
    const float z = std::fmax(kMinHeight, v);
    return AroundAxis(kTwoPi * u, std::sqrt(1.0f - z * z), z);
}

Point3D SampleCosineHemisphere(RandomGenerator& generator) {
    const float u = MersenneTwisterGenerator::Draw(generator);
    const float v = MersenneTwisterGenerator::Draw(generator);
    const float s = std::fmax(kMinHeight, v);
    return AroundAxis(kTwoPi * u, std::sqrt(1.0f - s), std::sqrt(s));
}

Point3D SampleSphericalCap(RandomGenerator& generator, float a) {
    const float u = MersenneTwisterGenerator::Draw(generator);
    const float v = MersenneTwisterGenerator::Draw(generator);
    const float z = 1.0f - v * a;
    return AroundAxis(kTwoPi * u, std::sqrt(1.0f - z * z), z);
}

Point3D SampleSphericalCapStratified(RandomGenerator& generator, float a) {
    float u = MersenneTwisterGenerator::Draw(generator);
    const float v = MersenneTwisterGenerator::Draw(generator);
    const float t = kStrata * v;
    const uint32_t k = static_cast<uint32_t>(std::fmax(t, 0.0f));
    float f = t - static_cast<float>(k);
    // Even strata run rim to pole, odd ones pole to rim, so z is continuous in v.
    if ((k & 1u) == 0)
        f = 1.0f - f;
    else if ((k & 2u) != 0)
        u += 0.5f;
    const float z = 1.0f - f * a;
    // Rounding near the rim of a full sphere must not take a root of a negative.
    return AroundAxis(kTwoPi * u, std::sqrt(std::fmax(0.0f, 1.0f - z * z)), z);
}

Point3D SampleSphere(RandomGenerator& generator, float radius) {
    return SampleUniformSphere(generator) * radius;
}

Point2D SampleDisk(RandomGenerator& generator, float radius) {
    const float u = MersenneTwisterGenerator::Draw(generator);
    const float rho = std::sqrt(MersenneTwisterGenerator::Draw(generator)) * radius;
    const float phi = kTwoPi * u;
    return {rho * std::cos(phi), rho * std::sin(phi)};
}

Point3D SampleCosinePowerLobe(RandomGenerator& generator, const Point3D& axis, float n) {
    const float u1 = MersenneTwisterGenerator::Draw(generator);
    const float u2 = MersenneTwisterGenerator::Draw(generator);
    const float e = std::fmax(kMinHeight, u2);
    const auto cosTheta =
        static_cast<float>(std::pow(static_cast<double>(e), 1.0 / (static_cast<double>(n) + 1.0)));
    return AboutAxis(axis, cosTheta, kTwoPi * u1);
}

Point3D SampleTruncatedCosinePowerLobe(RandomGenerator& generator, float cutoff,
                                       const Point3D& axis, float n) {
    const float u1 = MersenneTwisterGenerator::Draw(generator);
    const float u2 = std::fmax(kMinHeight, MersenneTwisterGenerator::Draw(generator));
    const double exponent = static_cast<double>(n) + 1.0;
    // 1 − cutoff^(n+1): the share of the lobe's cos^n mass inside the cone.
    const auto inside = static_cast<float>(1.0 - std::pow(static_cast<double>(cutoff), exponent));
    const auto cosTheta =
        static_cast<float>(std::pow(static_cast<double>(1.0f - inside * u2), 1.0 / exponent));
    return AboutAxis(axis, cosTheta, kTwoPi * u1);
}

}  // namespace vsdk
