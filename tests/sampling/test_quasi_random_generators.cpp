// test_quasi_random_generators.cpp: the private Mersenne Twister stream and the Halton,
// Hammersley, Sobol and Latin Hypercube points. Only one test sets up each prime table.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "sampling/halton_generator.h"
#include "sampling/hammersley_generator.h"
#include "sampling/latin_hypercube_generator.h"
#include "sampling/mersenne_twister_generator.h"
#include "sampling/sobol_generator.h"

namespace vsdk {
namespace {

std::vector<float> Point(RandomGenerator& generator, uint32_t dimensions) {
    std::vector<float> point;
    // Asking for more coordinates than the generator has queued would continue with its fallback
    // stream.
    for (uint32_t i = 0; i < dimensions; ++i)
        point.push_back(generator.NextFloat());
    return point;
}

TEST(MersenneTwisterGenerator, EqualsTheReferenceStreamAndKeepsItsStateToItself) {
    MersenneTwisterGenerator generator;
    RandomGenerator shared;
    shared.Seed(1);  // the process-wide stream moves; this one does not
    std::mt19937 reference(5489u);
    // 2000 draws pass the 624-word state several times, so regeneration is covered too.
    for (int i = 0; i < 2000; ++i) {
        // Scaling in double and rounding once to float is what allows an exact comparison.
        const float expected =
            static_cast<float>(static_cast<double>(reference()) * 2.3283064365386963e-10);
        ASSERT_EQ(generator.NextFloat(), expected) << i;
    }
    generator.Seed(5489u);
    EXPECT_FLOAT_EQ(generator.NextFloat(), 0.81472367f);
    // A queued value is handed out first without using up the stream: the draw after it is still
    // the second number of seed 5489.
    generator.GetQueue().PushFront(0.25f);
    EXPECT_EQ(generator.NextFloat(), 0.25f);
    EXPECT_FLOAT_EQ(generator.NextFloat(), 0.13547701f);
    EXPECT_EQ(generator.GetKind(), 0);
    // Leaves the process-wide stream at a known seed for whatever runs next.
    shared.Seed(5489u);
}

TEST(HaltonGenerator, StartsAfterTheLargestPrimeBuiltSoFar) {
    HaltonGenerator fresh;
    // The primes 2 and 3 make the first index 4: binary 100 mirrors to 0.125, and 11 in base 3
    // mirrors to 1/3 + 1/9 = 4/9.
    ASSERT_TRUE(fresh.Setup(2));
    ASSERT_TRUE(fresh.StartSample());
    EXPECT_EQ(Point(fresh, 2), (std::vector<float>{0.125f, 0.44444448f}));
    ASSERT_TRUE(fresh.StartSample());
    EXPECT_EQ(Point(fresh, 2), (std::vector<float>{0.625f, 0.7777778f}));
    HaltonGenerator larger;
    // The prime table is shared and does not shrink, so this call moves the start of generators
    // set up later.
    ASSERT_TRUE(larger.Setup(5));
    HaltonGenerator third;
    ASSERT_TRUE(third.Setup(2));  // primes up to 11 exist now: index 12
    ASSERT_TRUE(third.StartSample());
    // Index 12 is 1100 in binary, giving 3/16, and 110 in base 3, giving 1/9 + 1/27 = 4/27.
    EXPECT_EQ(Point(third, 2), (std::vector<float>{0.1875f, 0.14814816f}));
    EXPECT_EQ(third.GetKind(), 1);
    // Setup(0) over any table queues nothing and falls back to the shared stream.
    HaltonGenerator empty;
    ASSERT_TRUE(empty.Setup(0));
    ASSERT_TRUE(empty.StartSample());
    EXPECT_TRUE(empty.GetQueue().IsEmpty());
}

TEST(HammersleyGenerator, GivesNPointsThenOnlyTheOverflowingFirstCoordinate) {
    // Setup(1) needs no prime while the table is still empty: the index starts at 1.
    HammersleyGenerator one;
    ASSERT_TRUE(one.Setup(1));
    ASSERT_TRUE(one.SetSampleCount(2));
    ASSERT_TRUE(one.StartSample());
    EXPECT_EQ(one.GetQueue().Count(), 1u);
    HammersleyGenerator generator;
    ASSERT_TRUE(generator.Setup(3));
    ASSERT_TRUE(generator.SetSampleCount(4));
    ASSERT_TRUE(generator.StartSample());
    // The first coordinate is (i + 0.5)/4; the other two are the Halton values of index 4 in bases
    // 2 and 3.
    EXPECT_EQ(Point(generator, 3), (std::vector<float>{0.125f, 0.125f, 0.44444448f}));
    const float firsts[] = {0.375f, 0.625f, 0.875f};
    for (const float first : firsts) {
        ASSERT_TRUE(generator.StartSample());
        // Two coordinates stay unread each time, so the next StartSample has to discard them
        // before queuing its own.
        EXPECT_EQ(generator.NextFloat(), first);
    }
    // The fifth point is refused yet still queues its first coordinate, 4.5/4 = 1.125.
    EXPECT_FALSE(generator.StartSample());
    ASSERT_EQ(generator.GetQueue().Count(), 1u);
    EXPECT_EQ(generator.NextFloat(), 1.125f);
}

TEST(SobolGenerator, GivesTheReferencePointsAndNets) {
    SobolGenerator generator;
    EXPECT_FALSE(generator.Setup(0));
    ASSERT_TRUE(generator.Setup(3));
    // The origin is skipped, and each point flips one direction number into the last: in the first
    // dimension 0.5 xor 0.25 is 0.75, and xor 0.5 again is 0.25.
    const std::vector<float> expected[] = {{0.5f, 0.5f, 0.5f},
                                           {0.75f, 0.25f, 0.75f},
                                           {0.25f, 0.75f, 0.25f},
                                           {0.375f, 0.375f, 0.625f},
                                           {0.875f, 0.875f, 0.125f}};
    for (const auto& point : expected) {
        ASSERT_TRUE(generator.StartSample());
        EXPECT_EQ(Point(generator, 3), point);
    }
    // Direction numbers of dimensions 1 and 2 before scaling.
    const uint32_t dim1[] = {1, 3, 5, 15, 17, 51, 85, 255};
    const uint32_t dim2[] = {1, 1, 7, 11, 13, 61, 67, 79};
    for (uint32_t k = 0; k < 8; ++k) {
        // The scale is 2^31: number 0 becomes 1 << 30, one half, and number 1 of dimension 1
        // becomes 3 << 29, three quarters.
        EXPECT_EQ(generator.GetDirection(k, 1), dim1[k] << (30 - k));
        EXPECT_EQ(generator.GetDirection(k, 2), dim2[k] << (30 - k));
    }
    // Dimensions 0 and 1 of points 1 … 2^k − 1 plus the origin: one point per elementary
    // box of area 2^−k, a (0, k, 2)-net.
    constexpr uint32_t k = 8;
    constexpr uint32_t count = 1u << k;
    for (uint32_t split = 0; split <= k; ++split) {
        // Setup restarts the sequence, so every split sees the same 255 points.
        ASSERT_TRUE(generator.Setup(2));
        // The set drops duplicates, so reaching 256 entries proves that no two points share a box;
        // split 3, for example, cuts 8 columns by 32 rows.
        std::set<std::pair<uint32_t, uint32_t>> boxes{{0, 0}};
        for (uint32_t i = 1; i < count; ++i) {
            ASSERT_TRUE(generator.StartSample());
            const float x = generator.NextFloat();
            const float y = generator.NextFloat();
            boxes.insert({static_cast<uint32_t>(x * (1u << split)),
                          static_cast<uint32_t>(y * (1u << (k - split)))});
        }
        EXPECT_EQ(boxes.size(), count) << split;
    }
    // More than 40 dimensions are accepted, but only 40 coordinates are queued.
    ASSERT_TRUE(generator.Setup(41));
    ASSERT_TRUE(generator.StartSample());
    EXPECT_EQ(generator.GetQueue().Count(), 40u);
}

TEST(LatinHypercubeGenerator, TakesEveryStratumOncePerBatch) {
    LatinHypercubeGenerator generator;
    ASSERT_TRUE(generator.Setup(3));
    ASSERT_TRUE(generator.SetSampleCount(4));
    std::vector<float> columns[3];
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(generator.StartSample());
        for (auto& column : columns)
            column.push_back(generator.NextFloat());
    }
    const std::vector<float> midpoints = {0.125f, 0.375f, 0.625f, 0.875f};
    // The first dimension walks through the strata in order; the others may be permuted, so they
    // are sorted before comparing.
    EXPECT_EQ(columns[0], midpoints);
    for (int d = 1; d < 3; ++d) {
        std::sort(columns[d].begin(), columns[d].end());
        EXPECT_EQ(columns[d], midpoints);
    }
    // Four samples use up the batch, so a fifth is refused.
    EXPECT_FALSE(generator.StartSample());
    EXPECT_EQ(generator.GetKind(), 4);
}

}  // namespace
}  // namespace vsdk
