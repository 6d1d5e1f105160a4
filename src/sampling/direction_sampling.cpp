// direction_sampling.cpp: uniform sphere directions and points on spheres and disks.
// z is uniform on [−1, 1], which makes the direction uniform over the sphere's area.
#include "sampling/direction_sampling.h"

#include <cmath>

#include "sampling/random_generator.h"

namespace vsdk {

namespace {
constexpr float kTwoPi = 6.2831855f;
}  // namespace

Point3D SampleUniformSphere(RandomGenerator& generator) {
    const float phi = generator.NextFloat() * kTwoPi;
    const float z = 2.0f * generator.NextFloat() - 1.0f;
    // A draw of exactly 1 (possible) or rounding must not take a root of a negative.
    const float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return {r * std::cos(phi), r * std::sin(phi), z};
}

Point3D SampleSphere(RandomGenerator& generator, float radius) {
    return SampleUniformSphere(generator) * radius;
}

Point2D SampleDisk(RandomGenerator& generator, float radius) {
    const float u = generator.NextFloat();
    const float rho = std::sqrt(generator.NextFloat()) * radius;
    const float phi = kTwoPi * u;
    return {rho * std::cos(phi), rho * std::sin(phi)};
}

}  // namespace vsdk
