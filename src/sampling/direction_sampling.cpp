// direction_sampling.cpp: uniform sphere, hemisphere and cap directions, cosine-weighted ones.
// Each sampler draws u first, then v; callers that replay queued numbers rely on that order.
#include "sampling/direction_sampling.h"

#include <cmath>
#include <cstdint>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {
constexpr float kTwoPi = 6.2831855f;
// Keeps the sampled height off the base plane, where the densities vanish.
constexpr float kMinHeight = 0.0000001f;
constexpr float kStrata = 6.0f;

Point3D AroundAxis(float phi, float r, float z) {
    return {r * std::cos(phi), r * std::sin(phi), z};
}
}  // namespace

Point3D SampleUniformSphere(RandomGenerator& generator) {
    const float phi = generator.NextFloat() * kTwoPi;
    const float z = 2.0f * generator.NextFloat() - 1.0f;
    // A draw of exactly 1 (possible) or rounding must not take a root of a negative.
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return AroundAxis(phi, r, z);
}

Point3D SampleUniformHemisphere(RandomGenerator& generator) {
    const float u = generator.NextFloat();
    const float v = generator.NextFloat();
    const float z = std::fmax(kMinHeight, v);
    return AroundAxis(kTwoPi * u, std::sqrt(1.0f - z * z), z);
}

Point3D SampleCosineHemisphere(RandomGenerator& generator) {
    const float u = generator.NextFloat();
    const float v = generator.NextFloat();
    const float s = std::fmax(kMinHeight, v);
    return AroundAxis(kTwoPi * u, std::sqrt(1.0f - s), std::sqrt(s));
}

Point3D SampleSphericalCapStratified(RandomGenerator& generator, float a) {
    float u = generator.NextFloat();
    const float v = generator.NextFloat();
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

}  // namespace vsdk
