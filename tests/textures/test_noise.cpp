// test_noise.cpp: gradient noise at known points, the octave sum and the footprint limit.
// Hash values 12 and 13 take (x, y); the published rows would give other values at some points.
#include "textures/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interaction/hit_record.h"

namespace vsdk {
namespace {

TEST(GradientNoise, KnownValues) {
    struct Case {
        Point3D p;
        float expected;
    };
    const Case cases[] = {
        {{2, 3, 4}, 0.0f},
        {{-3, -7, 12}, 0.0f},
        {{0.5f, 0.5f, 0.5f}, -0.125f},  // the published rows give −0.25 here
        {{0.1f, 0.2f, 0.3f}, 0.358721f},
        {{-1, 0.5f, 0.5f}, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        EXPECT_NEAR(GradientNoise(c.p.x, c.p.y, c.p.z), c.expected, 1e-6f);
    }
}

TEST(GradientNoise, NegativeWholeCoordinatesAgreeWithTheCellAbove) {
    // −1 lies at the top of cell −2; by continuity it matches cell −1 with fraction 0.
    for (float y : {0.25f, 0.5f, 0.8f}) {
        EXPECT_NEAR(GradientNoise(-1.0f, y, 0.3f), GradientNoise(-1.0f + 1e-6f, y, 0.3f), 1e-5f);
        EXPECT_NEAR(GradientNoise(-1.0f, y, 0.3f), GradientNoise(-1.0f - 1e-6f, y, 0.3f), 1e-5f);
    }
}

TEST(GradientNoise, NonFiniteAndHugeCoordinatesAreLatticePoints) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(GradientNoise(nan, 0.5f, 0.5f), GradientNoise(0.0f, 0.5f, 0.5f));
    EXPECT_EQ(GradientNoise(inf, -inf, nan), 0.0f);
    EXPECT_EQ(GradientNoise(3e9f, 1e20f, -5e12f), 0.0f);
}

TEST(FractalNoise, FractionalOctavesFadeIn) {
    const Point3D p{0.1f, 0.2f, 0.3f};
    struct Case {
        float octaves, frequency, expected;
    };
    const Case cases[] = {
        {0.0f, 1, 0.0f},       {-2.0f, 1, 0.0f},
        {0.25f, 1, 0.0f},      {0.5f, 1, 0.179361f},
        {1.5f, 1, 0.392811f},  {1.75f, 1, 0.426901f},
        {2.0f, 8, -0.243827f}, {std::numeric_limits<float>::quiet_NaN(), 1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octaves);
        EXPECT_NEAR(FractalNoise(p, 0.5f, c.octaves, c.frequency, false), c.expected, 1e-6f);
    }
    // 1.75 octaves: the first octave and the whole second one at frequency 1.99.
    EXPECT_NEAR(FractalNoise(p, 0.5f, 1.75f, 1.0f, false),
                GradientNoise(0.1f, 0.2f, 0.3f) + 0.5f * GradientNoise(0.199f, 0.398f, 0.597f),
                1e-6f);
}

TEST(FractalNoise, AbsoluteOctavesAreNeverNegative) {
    for (int i = 0; i < 200; ++i) {
        const Point3D p{i * 0.37f - 20.0f, i * 0.11f, -i * 0.23f};
        EXPECT_GE(FractalNoise(p, 0.5f, 4.6f, 1.0f, true), 0.0f) << i;
    }
}

TEST(OctaveLimit, FollowsTheLargerDifferential) {
    HitRecord hit = HitRecord::Default();
    EXPECT_EQ(OctaveLimit(hit, -32.0f, 5.0f), 5.0f);  // no differentials
    hit.differentialsValid = 1;
    hit.differentials[0] = {std::sqrt(2.0f), 0, 0};
    hit.differentials[1] = {0, 0.1f, 0};
    EXPECT_NEAR(OctaveLimit(hit, -32.0f, 5.0f), -31.0f, 1e-4f);
    hit.differentials[0] = {0.5f, 0, 0};
    EXPECT_NEAR(OctaveLimit(hit, -0.5f, 8.0f), 2.0f, 1e-6f);
    EXPECT_EQ(OctaveLimit(hit, -0.5f, 1.0f), 1.0f);
    hit.differentials[0] = hit.differentials[1] = {0, 0, 0};
    EXPECT_EQ(OctaveLimit(hit, -32.0f, 3.0f), 3.0f);  // no footprint: no limit
}

}  // namespace
}  // namespace vsdk
