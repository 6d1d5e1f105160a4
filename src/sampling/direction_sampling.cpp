// direction_sampling.cpp: uniform sphere directions.
// z is uniform on [−1, 1], which makes the direction uniform over the sphere's area.
#include "sampling/direction_sampling.h"

#include <cmath>

#include "foundation/transform.h"
#include "sampling/random_generator.h"

namespace vsdk {

namespace {
constexpr float kTwoPi = 6.2831855f;
/// The smallest second draw of the lobe samplers, so that no direction lies exactly in the
/// plane perpendicular to the axis.
constexpr float kMinLobeDraw = 1.0e-7f;

/// The direction at polar cosine cosTheta and azimuth phi about axis.
Point3D AboutAxis(const Point3D& axis, float cosTheta, float phi) {
    const float sinTheta = std::sqrt(std::fmax(0.0f, 1.0f - cosTheta * cosTheta));
    const Transform frame = Transform::FromOriginAndDirection({0, 0, 0}, axis);
    return frame.Column(0) * (std::cos(phi) * sinTheta) +
           frame.Column(1) * (std::sin(phi) * sinTheta) + frame.Column(2) * cosTheta;
}
}  // namespace

Point3D SampleUniformSphere(RandomGenerator& generator) {
    const float phi = generator.NextFloat() * kTwoPi;
    const float z = 2.0f * generator.NextFloat() - 1.0f;
    // A draw of exactly 1 (possible) or rounding must not take a root of a negative.
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return {r * std::cos(phi), r * std::sin(phi), z};
}

Point3D SampleCosinePowerLobe(RandomGenerator& generator, const Point3D& axis, float n) {
    const float u1 = generator.NextFloat();
    const float u2 = generator.NextFloat();
    const float e = std::fmax(kMinLobeDraw, u2);
    const auto cosTheta =
        static_cast<float>(std::pow(static_cast<double>(e), 1.0 / (static_cast<double>(n) + 1.0)));
    return AboutAxis(axis, cosTheta, kTwoPi * u1);
}

Point3D SampleTruncatedCosinePowerLobe(RandomGenerator& generator, float cutoff,
                                       const Point3D& axis, float n) {
    const float u1 = generator.NextFloat();
    const float u2 = std::fmax(kMinLobeDraw, generator.NextFloat());
    const double exponent = static_cast<double>(n) + 1.0;
    // 1 − cutoff^(n+1): the share of the lobe's cos^n mass inside the cone.
    const auto inside =
        static_cast<float>(1.0 - std::pow(static_cast<double>(cutoff), exponent));
    const auto cosTheta = static_cast<float>(
        std::pow(static_cast<double>(1.0f - inside * u2), 1.0 / exponent));
    return AboutAxis(axis, cosTheta, kTwoPi * u1);
}

}  // namespace vsdk
