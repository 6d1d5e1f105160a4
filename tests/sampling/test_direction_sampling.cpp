// test_direction_sampling.cpp: uniform sphere directions, exactly and statistically.
#include "sampling/direction_sampling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sampling/random_generator.h"

namespace vsdk {
namespace {

// Hands out a fixed sequence of numbers.
class FixedGenerator : public RandomGenerator {
  public:
    explicit FixedGenerator(std::vector<float> values) : m_values(std::move(values)) {}
    float NextFloat() override { return m_values[m_next++ % m_values.size()]; }

  private:
    std::vector<float> m_values;
    size_t m_next = 0;
};

TEST(SampleUniformSphere, KnownDrawsGiveKnownDirections) {
    struct Case {
        float u, w;
        Point3D expected;
    } cases[] = {
        {0, 0, {0, 0, -1}}, {0, 0.5f, {1, 0, 0}}, {0.25f, 0.5f, {0, 1, 0}}, {0, 1, {0, 0, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u << " " << c.w);
        FixedGenerator generator({c.u, c.w});
        const Point3D d = SampleUniformSphere(generator);
        EXPECT_NEAR(d.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(d.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(d.z, c.expected.z, 1e-6f);
    }
}

TEST(SampleUniformSphere, DirectionsAreUniformOverTheSphere) {
    RandomGenerator generator;  // draws from the process-wide Mersenne Twister
    constexpr int kSamples = 100000;
    constexpr int kBins = 20;
    int zBins[kBins] = {};
    int octants[8] = {};
    double sumZ = 0, sumZ2 = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Point3D d = SampleUniformSphere(generator);
        ASSERT_NEAR(Length(d), 1.0f, 1e-5f);
        sumZ += d.z;
        sumZ2 += double(d.z) * d.z;
        ++zBins[std::min(kBins - 1, int((d.z + 1) / 2 * kBins))];
        ++octants[(d.x > 0) | ((d.y > 0) << 1) | ((d.z > 0) << 2)];
    }
    // Archimedes: z is uniform on [−1, 1]; so are the octants by symmetry.
    auto chiSquare = [](const int* counts, int bins, double expected) {
        double chi = 0;
        for (int b = 0; b < bins; ++b)
            chi += (counts[b] - expected) * (counts[b] - expected) / expected;
        return chi;
    };
    // 99.9% quantiles of chi-square with 19 and 7 degrees of freedom: 43.8 and 24.3.
    EXPECT_LT(chiSquare(zBins, kBins, double(kSamples) / kBins), 43.8);
    EXPECT_LT(chiSquare(octants, 8, double(kSamples) / 8), 24.3);
    EXPECT_NEAR(sumZ / kSamples, 0.0, 5 * std::sqrt(1.0 / 3 / kSamples));
    EXPECT_NEAR(sumZ2 / kSamples, 1.0 / 3, 5 * std::sqrt(4.0 / 45 / kSamples));
}

TEST(SampleSphereAndDisk, KnownDrawsGiveKnownPoints) {
    {
        SCOPED_TRACE("sphere: u2 = 0.5 is on the equator, u2 = 1 at the top");
        FixedGenerator generator({0.25f, 0.5f, 0.0f, 1.0f});
        const Point3D equator = SampleSphere(generator, 2.0f);
        EXPECT_NEAR(equator.x, 0.0f, 1e-6f);
        EXPECT_NEAR(equator.y, 2.0f, 1e-6f);
        EXPECT_NEAR(equator.z, 0.0f, 1e-6f);
        const Point3D top = SampleSphere(generator, 2.0f);
        EXPECT_NEAR(Length(top - Point3D{0, 0, 2}), 0.0f, 1e-6f);
    }
    {
        SCOPED_TRACE("disk: u2 = 0 is the centre, the first draw is the angle");
        FixedGenerator generator({0.7f, 0.0f, 0.5f, 1.0f});
        const Point2D centre = SampleDisk(generator, 3.0f);
        EXPECT_EQ(centre.x * centre.x + centre.y * centre.y, 0.0f);
        const Point2D rim = SampleDisk(generator, 3.0f);
        EXPECT_NEAR(rim.x, -3.0f, 1e-5f);
        EXPECT_NEAR(rim.y, 0.0f, 1e-5f);
    }
}

TEST(SampleSphereAndDisk, PointsAreUniform) {
    RandomGenerator generator;
    constexpr int kSamples = 100000;
    constexpr float kRadius = 0.5f;
    double sphereZ2 = 0, sphereR = 0, diskR2 = 0, diskX = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Point3D p = SampleSphere(generator, kRadius);
        sphereZ2 += double(p.z) * p.z;
        sphereR += Length(p);
        const Point2D q = SampleDisk(generator, kRadius);
        ASSERT_LE(q.x * q.x + q.y * q.y, kRadius * kRadius * (1 + 1e-6f));
        diskR2 += double(q.x) * q.x + double(q.y) * q.y;
        diskX += q.x;
    }
    const double r2 = double(kRadius) * kRadius;
    // E[z²] = r²/3 on the sphere (Var z² = 4r⁴/45); E[ρ²] = r²/2 on the disk (Var r⁴/12).
    EXPECT_NEAR(sphereR / kSamples, kRadius, 1e-5);
    EXPECT_NEAR(sphereZ2 / kSamples, r2 / 3, 5 * std::sqrt(4.0 / 45 * r2 * r2 / kSamples));
    EXPECT_NEAR(diskR2 / kSamples, r2 / 2, 5 * std::sqrt(r2 * r2 / 12 / kSamples));
    EXPECT_NEAR(diskX / kSamples, 0.0, 5 * std::sqrt(r2 / 4 / kSamples));
}

}  // namespace
}  // namespace vsdk
