// test_direction_sampling.cpp: sphere, hemisphere and cap directions, exactly and statistically.
#include "sampling/direction_sampling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "sampling/random_generator.h"

namespace vsdk {
namespace {

// Hands out a fixed sequence of numbers.
class FixedGenerator : public RandomGenerator {
  public:
    explicit FixedGenerator(std::vector<float> values) : m_values(std::move(values)) {}
    // The values wrap round when they run out, so a sampler that draws more than it was given
    // reads the first value again; the modulo needs a non-empty list.
    float NextFloat() override { return m_values[m_next++ % m_values.size()]; }

  private:
    std::vector<float> m_values;
    size_t m_next = 0;
};

TEST(SampleUniformSphere, KnownDrawsGiveKnownDirections) {
    // The first draw u is the turn about z and the second, w, sets the height z = 2w − 1: (0.25,
    // 0.5) is a quarter turn on the equator, hence (0, 1, 0).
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
        // A height of exactly 1 computes index 20, one past the end, so it is clamped into bin 19.
        ++zBins[std::min(kBins - 1, int((d.z + 1) / 2 * kBins))];
        // One bit per axis picks the octant: the signs (+, −, +) give 1 | 4 = 5.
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
    // A height uniform on [−1, 1] has variance 1/3 and its square has variance 1/5 − 1/9 = 4/45,
    // so the two limits are five standard errors, about 0.0091 and 0.0047.
    EXPECT_NEAR(sumZ / kSamples, 0.0, 5 * std::sqrt(1.0 / 3 / kSamples));
    EXPECT_NEAR(sumZ2 / kSamples, 1.0 / 3, 5 * std::sqrt(4.0 / 45 / kSamples));
}

// Counts its draws; each value comes from the process-wide generator.
class CountingGenerator : public RandomGenerator {
  public:
    float NextFloat() override {
        ++count;
        return RandomGenerator::NextFloat();
    }
    int count = 0;
};

TEST(DirectionSamplers, EachDrawsExactlyTwoNumbersAndGivesUnitVectors) {
    CountingGenerator generator;
    for (int i = 0; i < 1000; ++i) {
        const Point3D d[] = {SampleUniformHemisphere(generator), SampleCosineHemisphere(generator),
                             SampleSphericalCapStratified(generator, 0.3f),
                             SampleSphericalCapStratified(generator, 2.0f)};
        for (const Point3D& p : d)
            ASSERT_NEAR(Length(p), 1.0f, 1e-5f);
        // Strictly above the base plane, since even a draw of 0 must not give a grazing direction
        // with z = 0.
        ASSERT_GT(d[0].z, 0.0f);
        ASSERT_GT(d[1].z, 0.0f);
        // The lowest height of a cap is 1 − a, here 0.7. With a = 2 the cap is the whole sphere,
        // so d[3] gets no height check.
        ASSERT_GE(d[2].z, 0.7f - 1e-6f);
    }
    // Four samplers with two draws each, a thousand times over.
    EXPECT_EQ(generator.count, 8000);
}

TEST(SampleCosineHemisphere, LowestDrawStaysAboveTheBasePlane) {
    FixedGenerator bottom({0.0f, 0.0f});
    // z is the square root of the second draw, which is raised to 1e-7 at 0; √1e-7 is the height
    // expected here.
    EXPECT_FLOAT_EQ(SampleCosineHemisphere(bottom).z, 0.00031622777f);
    // A quarter turn puts the horizontal part on +y: z = √0.999999 leaves y at about 0.001.
    FixedGenerator top({0.25f, 0.999999f});
    const Point3D d = SampleCosineHemisphere(top);
    EXPECT_NEAR(d.z, 1.0f, 1e-6f);
    EXPECT_GE(d.y, 0.0f);
    FixedGenerator flat({0.0f, 0.0f});
    // The uniform hemisphere takes the raised draw as z directly, without the square root.
    EXPECT_FLOAT_EQ(SampleUniformHemisphere(flat).z, 1e-7f);
}

// Chi-square of counts against equal expectations.
double ChiSquareUniform(const std::vector<int>& counts, double expected) {
    // The second argument is the count expected per cell, not the total, and must not be 0.
    double chi = 0;
    for (int c : counts)
        chi += (c - expected) * (c - expected) / expected;
    return chi;
}

TEST(SampleCosineHemisphere, DensityIsCosineOverPi) {
    // Under density z/π, z² and φ are independent and uniform: 10 × 8 equal cells.
    RandomGenerator generator;
    // A fixed seed on the process-wide stream makes the statistic the same in each run, so the
    // limit cannot fail by chance.
    generator.Seed(1234);
    constexpr int kSamples = 100000;
    std::vector<int> cells(80);
    for (int i = 0; i < kSamples; ++i) {
        const Point3D d = SampleCosineHemisphere(generator);
        // atan2 returns [−π, π]; adding π gives [0, 2π], and the upper end would fall into a ninth
        // cell without the clamp below.
        const double phi = std::atan2(d.y, d.x) + M_PI;
        // Binning z² instead of z is what flattens the cosine density: z = 0.5 gives 0.25 · 10 =
        // 2.5, cell 2.
        const int zCell = std::min(9, int(double(d.z) * d.z * 10));
        const int phiCell = std::min(7, int(phi / (2 * M_PI) * 8));
        // Eight turns per height row: height cell 2 and turn cell 3 land in cell 19.
        ++cells[zCell * 8 + phiCell];
    }
    // 99.9% quantile of chi-square with 79 degrees of freedom.
    EXPECT_LT(ChiSquareUniform(cells, kSamples / 80.0), 124.0);
}

TEST(SampleUniformHemisphere, DensityIsUniform) {
    // Uniform over the hemisphere: z and φ independent and uniform.
    RandomGenerator generator;
    generator.Seed(99);
    constexpr int kSamples = 100000;
    std::vector<int> cells(80);
    for (int i = 0; i < kSamples; ++i) {
        const Point3D d = SampleUniformHemisphere(generator);
        const double phi = std::atan2(d.y, d.x) + M_PI;
        // Area on the sphere is proportional to height, so z itself is binned here, not its
        // square.
        ++cells[std::min(9, int(d.z * 10)) * 8 + std::min(7, int(phi / (2 * M_PI) * 8))];
    }
    EXPECT_LT(ChiSquareUniform(cells, kSamples / 80.0), 124.0);
}

TEST(SampleSphericalCap, EdgeDrawsGiveTheAxisAndTheSeam) {
    // The height is 1 − a·w for a second draw w, so w = 0 gives the axis whatever the turn.
    FixedGenerator axis({0.3f, 0.0f});
    const Point3D top = SampleSphericalCap(axis, 0.3f);
    EXPECT_FLOAT_EQ(top.z, 1.0f);
    EXPECT_FLOAT_EQ(top.x, 0.0f);
    // A cap with a = 0 has shrunk to the axis, and arbitrary draws must give it exactly, hence the
    // comparisons without tolerance.
    FixedGenerator any({0.7f, 0.9f});
    const Point3D flat = SampleSphericalCap(any, 0.0f);
    EXPECT_EQ(flat.x, 0.0f);
    EXPECT_EQ(flat.y, 0.0f);
    EXPECT_EQ(flat.z, 1.0f);
    // A turn of 0 lies on the seam, where y must be exactly 0 and x positive; the height is 1 − 1
    // · 0.5.
    FixedGenerator seam({0.0f, 0.5f});
    const Point3D s = SampleSphericalCap(seam, 1.0f);
    EXPECT_EQ(s.y, 0.0f);
    EXPECT_GT(s.x, 0.0f);
    EXPECT_FLOAT_EQ(s.z, 0.5f);
}

// Mean height (within 4σ) and chi-square of height and turn at α = 0.01, 10 × 8 cells.
void ExpectUniformOverCap(Point3D (*draw)(RandomGenerator&, float), float a, uint32_t seed) {
    // The helper returns void because ASSERT_NEAR needs that; a failed assertion leaves only this
    // function, not the calling test.
    RandomGenerator generator;
    generator.Seed(seed);
    constexpr int kSamples = 100000;
    std::vector<int> cells(80);
    double sum = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Point3D d = draw(generator, a);
        ASSERT_NEAR(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z, 1.0, 1e-5);
        sum += d.z;
        const double phi = std::atan2(d.y, d.x) + M_PI;
        // (1 − z)/a maps the cap to 0 at the axis and 1 at the rim: with a = 0.3, z = 0.865 gives
        // 4.5, cell 4. The clamp catches the rim and rounding past either end.
        const int zCell = std::clamp(int((1.0 - d.z) / a * 10), 0, 9);
        ++cells[zCell * 8 + std::min(7, int(phi / (2 * M_PI) * 8))];
    }
    // A uniform height over a width a has standard deviation a/√12; for a = 0.3 the mean is 0.85
    // and four standard errors are about 0.0011.
    const double sigma = a / std::sqrt(12.0 * kSamples);
    EXPECT_NEAR(sum / kSamples, 1.0 - a / 2, 4 * sigma);
    // 99% quantile of chi-square with 79 degrees of freedom.
    EXPECT_LT(ChiSquareUniform(cells, kSamples / 80.0), 111.1);
}

TEST(SampleSphericalCap, UniformOverTheCap) {
    ExpectUniformOverCap(&SampleSphericalCap, 0.3f, 5);
    // The hemisphere is the cap with a = 1. The lambda must stay without captures to convert to
    // the plain function pointer, and it ignores the cap size.
    ExpectUniformOverCap([](RandomGenerator& g, float) { return SampleUniformHemisphere(g); }, 1.0f,
                         6);
}

TEST(SampleSphericalCapStratified, HeightIsUniformOverTheCap) {
    // kA and kLow must add up to 1, as kLow is the rim height 1 − a.
    constexpr float kA = 0.0761205f;
    constexpr float kLow = 0.9238795f;
    RandomGenerator generator;
    generator.Seed(7);
    constexpr int kSamples = 20000;
    std::vector<double> z(kSamples);
    std::vector<int> phiCells(8);
    for (int i = 0; i < kSamples; ++i) {
        const Point3D d = SampleSphericalCapStratified(generator, kA);
        ASSERT_GE(d.z, kLow - 1e-6f);
        ASSERT_LE(d.z, 1.0f);
        z[i] = d.z;
        const double phi = std::atan2(d.y, d.x) + M_PI;
        ++phiCells[std::min(7, int(phi / (2 * M_PI) * 8))];
    }
    // Kolmogorov–Smirnov distance to the uniform law on [1 − a, 1].
    std::sort(z.begin(), z.end());
    double distance = 0;
    for (int i = 0; i < kSamples; ++i) {
        // The observed distribution steps from i/n to (i + 1)/n at the i-th sorted height, so the
        // law is compared with both sides of the step. This holds only on sorted data.
        const double cdf = std::clamp((z[i] - kLow) / kA, 0.0, 1.0);
        distance = std::max({distance, std::fabs(cdf - double(i) / kSamples),
                             std::fabs(cdf - double(i + 1) / kSamples)});
    }
    // 1.95/√n is the large-sample 0.1% limit of this distance, about 0.0138 here.
    EXPECT_LT(distance, 1.95 / std::sqrt(double(kSamples)));
    EXPECT_LT(ChiSquareUniform(phiCells, kSamples / 8.0), 24.3);
}

TEST(SampleSphericalCapStratified, StrataMapOntoTheCap) {
    // The fraction of 6v places the height within a stratum. Stratum 0 climbs from rim to axis and
    // stratum 1 descends again: v = 0.25 gives 1.5, the middle of stratum 1, and z = 1 − 0.5 · 0.5
    // = 0.75. The last case, 5.99994, ends stratum 5 close to the rim.
    struct Case {
        float v;
        float z;  // with a = 0.5
    } cases[] = {{0.0f, 0.5f},   {1.0f / 12, 0.75f},  {0.1666668f, 1.0f},
                 {0.25f, 0.75f}, {0.5833333f, 0.75f}, {0.99999f, 1.0f - 0.5f * 0.99994f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        FixedGenerator generator({0.1f, c.v});
        EXPECT_NEAR(SampleSphericalCapStratified(generator, 0.5f).z, c.z, 1e-4f);
    }
    // Stratum 3 turns the direction of the same height half a turn.
    FixedGenerator first({0.1f, 0.25f});
    // 0.25 · 6 = 1.5 and 0.5833333 · 6 ≈ 3.5 are both mid-stratum, and the first draw is the same,
    // so the two directions differ only by the half turn.
    FixedGenerator fourth({0.1f, 0.5833333f});
    const Point3D a = SampleSphericalCapStratified(first, 0.5f);
    const Point3D b = SampleSphericalCapStratified(fourth, 0.5f);
    EXPECT_NEAR(b.x, -a.x, 1e-4f);
    EXPECT_NEAR(b.y, -a.y, 1e-4f);
    // No cap gives the pole; a = 2 reaches the opposite pole at the rim.
    FixedGenerator pole({0.3f, 0.4f});
    EXPECT_FLOAT_EQ(SampleSphericalCapStratified(pole, 0.0f).z, 1.0f);
    // A second draw of 0 starts stratum 0 at the rim, where z = 1 − 2 = −1.
    FixedGenerator rim({0.3f, 0.0f});
    EXPECT_NEAR(SampleSphericalCapStratified(rim, 2.0f).z, -1.0f, 1e-6f);
}

TEST(SampleSphereAndDisk, KnownDrawsGiveKnownPoints) {
    {
        SCOPED_TRACE("sphere: u2 = 0.5 is on the equator, u2 = 1 at the top");
        // One generator serves both points, so the pairs (0.25, 0.5) and (0, 1) line up only if
        // each point takes exactly two draws.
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
        // A sum of squares of exactly 0 pins both coordinates without caring about the sign of
        // zero.
        EXPECT_EQ(centre.x * centre.x + centre.y * centre.y, 0.0f);
        const Point2D rim = SampleDisk(generator, 3.0f);
        // The pair (0.5, 1) is half a turn at full radius, hence −3 on x.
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
        // The slack covers float rounding of points on the rim.
        ASSERT_LE(q.x * q.x + q.y * q.y, kRadius * kRadius * (1 + 1e-6f));
        diskR2 += double(q.x) * q.x + double(q.y) * q.y;
        diskX += q.x;
    }
    const double r2 = double(kRadius) * kRadius;
    // E[z²] = r²/3 on the sphere (Var z² = 4r⁴/45); E[ρ²] = r²/2 on the disk (Var r⁴/12).
    EXPECT_NEAR(sphereR / kSamples, kRadius, 1e-5);
    EXPECT_NEAR(sphereZ2 / kSamples, r2 / 3, 5 * std::sqrt(4.0 / 45 * r2 * r2 / kSamples));
    EXPECT_NEAR(diskR2 / kSamples, r2 / 2, 5 * std::sqrt(r2 * r2 / 12 / kSamples));
    // By symmetry E[x²] is half of E[ρ²], so x has variance r²/4; a mean away from 0 would show an
    // off-centre or lopsided disk.
    EXPECT_NEAR(diskX / kSamples, 0.0, 5 * std::sqrt(r2 / 4 / kSamples));
}

TEST(SampleCosinePowerLobe, KnownDrawsAndMomentsAboutAnyAxis) {
    // n = 0: cos θ is the second draw itself, raised to 1e-7 at 0.
    FixedGenerator flat({0.0f, 0.36f});
    EXPECT_NEAR(SampleCosinePowerLobe(flat, {0, 0, 1}, 0.0f).z, 0.36f, 1e-6f);
    FixedGenerator lowest({0.7f, 0.0f});
    EXPECT_GT(SampleCosinePowerLobe(lowest, {0, 0, 1}, 0.0f).z, 0.0f);
    // E[cos θ] = (n + 1)/(n + 2) for the density (n + 1)/(2π)·cos^n, about a tilted axis.
    const Point3D axis = Point3D{1, -2, 0.5f} / std::sqrt(5.25f);
    for (const float n : {0.0f, 1.0f, 20.0f, 500.0f}) {
        SCOPED_TRACE(n);
        // Every exponent restarts the engine with the same seed, so all lobes are tested on
        // identical draws.
        std::mt19937 engine(17);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        // Two draws for each of the 100000 directions, so the fixed sequence never wraps.
        std::vector<float> draws(2 * 100000);
        for (float& d : draws)
            d = uniform(engine);
        FixedGenerator generator(draws);
        double sum = 0;
        for (int i = 0; i < 100000; ++i) {
            // The axis is passed three times too long to check that the sampler normalises it; the
            // cosine below is taken against the unit axis.
            const Point3D d = SampleCosinePowerLobe(generator, axis * 3.0f, n);
            ASSERT_NEAR(Length(d), 1.0f, 1e-5f);
            sum += Dot(d, axis);
        }
        // The cosine's standard deviation is below 0.5: four standard errors.
        EXPECT_NEAR(sum / 100000, (n + 1) / (n + 2), 4 * 0.5 / std::sqrt(100000.0));
    }
}

TEST(SampleTruncatedCosinePowerLobe, StaysInsideTheCutOffCone) {
    for (const float n : {1.0f, 128.0f}) {
        SCOPED_TRACE(n);
        // This keeps cos^n at the edge at 0.25 for both exponents: the cut-off is 0.25 for n = 1
        // and about 0.989 for n = 128.
        const float cutoff = static_cast<float>(std::pow(0.25, 1.0 / n));
        std::mt19937 engine(23);
        std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
        double sum = 0;
        for (int i = 0; i < 20000; ++i) {
            FixedGenerator generator({uniform(engine), uniform(engine)});
            // With +y as the axis, d.y is the cosine itself.
            const Point3D d = SampleTruncatedCosinePowerLobe(generator, cutoff, {0, 1, 0}, n);
            ASSERT_GE(d.y, cutoff - 1e-6f);
            sum += d.y;
        }
        // The mean cosine of cos^n restricted to [b, 1]: (n+1)/(n+2)·(1 − b^(n+2))/(1 − b^(n+1)).
        const double b = cutoff;
        // For n = 1 and b = 0.25 this is 2/3 · 0.984375/0.9375 = 0.7.
        const double mean = (n + 1) / (n + 2) * (1 - std::pow(b, n + 2)) / (1 - std::pow(b, n + 1));
        // Cosines confined to [b, 1] have a standard deviation of at most (1 − b)/2, so the limit
        // is at least eight standard errors.
        EXPECT_NEAR(sum / 20000, mean, 4 * (1 - b) / std::sqrt(20000.0));
    }
    // u2 = 1 gives the cut-off cosine itself, u2 = 0 the axis.
    FixedGenerator rim({0.2f, 1.0f});
    // The second draw runs the other way from SampleCosinePowerLobe, where 0 gives the lowest
    // cosine.
    EXPECT_NEAR(SampleTruncatedCosinePowerLobe(rim, 0.25f, {0, 0, 1}, 1.0f).z, 0.25f, 1e-6f);
    FixedGenerator axis({0.2f, 0.0f});
    EXPECT_NEAR(SampleTruncatedCosinePowerLobe(axis, 0.25f, {0, 0, 1}, 1.0f).z, 1.0f, 1e-6f);
}

}  // namespace
}  // namespace vsdk
