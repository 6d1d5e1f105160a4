// test_numeric.cpp: linear systems, quadratics, 2 × 2 eigenproblems and polygon sampling.
#include "foundation/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vsdk {
namespace {

Array2D<float> Matrix(uint32_t rows, uint32_t columns, std::initializer_list<float> values) {
    Array2D<float> m;
    m.Resize2D(rows, columns);
    uint32_t i = 0;
    for (float v : values)
        m[i++] = v;
    return m;
}

TEST(SolveLinearSystem, SolvesAKnownSystemWithPivoting) {
    // x + 2y + 3z = 14, 2x + y = 4, first pivot zero so rows must be exchanged.
    Array2D<float> a = Matrix(3, 3, {0, 1, 1, 2, 1, 0, 1, 2, 3});
    Array2D<float> b = Matrix(3, 2, {5, 1, 4, 2, 14, 3});
    ASSERT_TRUE(SolveLinearSystem(a, b));
    // Solutions: (1, 2, 3) for the first column, checked against the original system.
    EXPECT_NEAR(b.At(0, 0), 1.0f, 1e-5f);
    EXPECT_NEAR(b.At(1, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(b.At(2, 0), 3.0f, 1e-5f);
    const float x = b.At(0, 1), y = b.At(1, 1), z = b.At(2, 1);
    EXPECT_NEAR(y + z, 1.0f, 1e-5f);
    EXPECT_NEAR(2 * x + y, 2.0f, 1e-5f);
    EXPECT_NEAR(x + 2 * y + 3 * z, 3.0f, 1e-5f);
}

TEST(SolveLinearSystem, RefusesSingularAndMismatchedSystems) {
    Array2D<float> singular = Matrix(2, 2, {1, 0, 2, 0});
    Array2D<float> b = Matrix(2, 1, {1, 2});
    EXPECT_FALSE(SolveLinearSystem(singular, b));
    Array2D<float> notSquare = Matrix(2, 3, {1, 0, 0, 0, 1, 0});
    EXPECT_FALSE(SolveLinearSystem(notSquare, b));
    Array2D<float> empty, emptyB;
    EXPECT_TRUE(SolveLinearSystem(empty, emptyB));
}

TEST(SolveQuadratic, RootsAndTheirCounts) {
    struct Case {
        float a, b, c;
        int count;
        float r0, r1;
    } cases[] = {
        {0, 0, 3, 0, 0, 0},     {0, 2, -4, 1, 2, 0},      {1, -2, 1, 2, 1, 1},
        {1, -3, 2, 2, 2, 1},    {1, 0, 2.5e-8f, 2, 0, 0},  // D = −1e−7: still touching
        {1, 0, 5e-7f, 0, 0, 0},                            // D = −2e−6: no root
        {2, 0, -8, 2, -2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
        float roots[2] = {99, 99};
        ASSERT_EQ(SolveQuadratic(c.a, c.b, c.c, roots), c.count);
        if (c.count >= 1) {
            EXPECT_NEAR(roots[0], c.r0, 1e-6f);
        }
        if (c.count == 2) {
            EXPECT_NEAR(roots[1], c.r1, 1e-6f);
        }
    }
}

TEST(SolveEigen2x2, SymmetricMatricesGiveOrthonormalEigenpairs) {
    struct Case {
        float a, b, c, d;
    } cases[] = {{2, 1, 1, 2}, {4, -2, -2, 1}, {0, 3, 3, 0}, {5, 0.5f, 0.5f, -1}};
    for (const Case& m : cases) {
        float lo, hi, v0[2], v1[2];
        ASSERT_TRUE(SolveEigen2x2(m.a, m.b, m.c, m.d, lo, hi, v0, v1));
        EXPECT_LE(lo, hi);
        for (auto [lambda, v] : {std::pair{lo, v0}, std::pair{hi, v1}}) {
            // M·v = λ·v with M = [[a, c], [b, d]].
            EXPECT_NEAR(m.a * v[0] + m.c * v[1], lambda * v[0], 1e-4f);
            EXPECT_NEAR(m.b * v[0] + m.d * v[1], lambda * v[1], 1e-4f);
            EXPECT_NEAR(v[0] * v[0] + v[1] * v[1], 1.0f, 1e-5f);
        }
        EXPECT_NEAR(lo + hi, m.a + m.d, 1e-4f);
    }
    float lo, hi, v0[2], v1[2];
    ASSERT_TRUE(SolveEigen2x2(3, 0, 0, 3, lo, hi, v0, v1));
    EXPECT_EQ(v0[0], 1.0f);
    EXPECT_EQ(v0[1], 0.0f);
    EXPECT_EQ(v1[0], 0.0f);
    EXPECT_EQ(v1[1], 1.0f);
    EXPECT_FALSE(SolveEigen2x2(0, 1, -1, 0, lo, hi, v0, v1));  // a rotation: complex
}

TEST(SampleRegularPolygon, CornersAndUniformArea) {
    const Point2D corner = SampleRegularPolygon(0, 1, 6, 2);
    EXPECT_NEAR(corner.x, 2.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 0.0f, 1e-6f);
    const Point2D wrapped = SampleRegularPolygon(0.9999999f, 1, 6, 2);
    EXPECT_NEAR(wrapped.x, 2.0f, 1e-3f);
    EXPECT_NEAR(wrapped.y, 0.0f, 1e-3f);

    // Uniform over the area: the share of samples inside the polygon scaled by s is s².
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    constexpr int kSamples = 200000;
    constexpr float kScale = 0.6f;
    const float apothem = std::cos(3.14159265f / 5);  // pentagon of circumradius 1
    int inside = 0;
    for (int i = 0; i < kSamples; ++i) {
        const Point2D p = SampleRegularPolygon(uniform(rng), uniform(rng), 5, 1);
        // Inside the scaled polygon: within kScale·apothem of the centre along every
        // edge normal.
        bool in = true;
        for (int e = 0; e < 5 && in; ++e) {
            const float angle = (e + 0.5f) * 6.2831853f / 5;
            in = p.x * std::cos(angle) + p.y * std::sin(angle) <= kScale * apothem;
        }
        inside += in ? 1 : 0;
    }
    const double share = double(inside) / kSamples;
    const double expected = kScale * kScale;
    const double sigma = std::sqrt(expected * (1 - expected) / kSamples);
    EXPECT_NEAR(share, expected, 5 * sigma);
}

}  // namespace
}  // namespace vsdk
