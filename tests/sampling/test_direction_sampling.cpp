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

}  // namespace
}  // namespace vsdk
