// test_pixel_filter.cpp: the production antialiasing filters against independent quadratures
// of their kernels, and the selection texts. Every test leaves the start-up filter selected.
#include "sampling/pixel_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vsdk {
namespace {

// Restores the start-up filter whatever a test selected.
class PixelFilterTest : public ::testing::Test {
  protected:
    // The selection is static state shared by all tests. This resets the filter and its B and C,
    // but not the Gauss exponent.
    void TearDown() override { PixelFilter::Parse("Mitchell-Netravali"); }
};

// The table stores one quadrant of the symmetric 5 × 5 block, indexed by absolute offsets, so the
// centre counts once, other entries on an axis twice and the rest four times.
double BlockSum(const PixelFilter::PixelTable& table) {
    double sum = 0.0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            sum += table[std::abs(dy)][std::abs(dx)];
    return sum;
}

TEST_F(PixelFilterTest, GaussTablesEqualTheSeparableErfIntegral) {
    ASSERT_TRUE(PixelFilter::Parse("Gauss"));
    const double alpha = std::log(5.0);
    // The filter spread over a pixel square lands on a pixel i away with erf differences.
    auto g = [&](int i) {
        // This is the integral of exp(−αx²) over pixel i without its constant factor, which
        // cancels when dividing by s.
        return std::erf(std::sqrt(alpha) * (i + 0.5)) - std::erf(std::sqrt(alpha) * (i - 0.5));
    };
    // The sum telescopes to 2·erf(2.5√α), almost 2, and g(0) is about 1.2606, so the centre weight
    // is (1.2606/2)² ≈ 0.3973.
    double s = 0.0;
    for (int i = -2; i <= 2; ++i)
        s += g(i);
    const PixelFilter::PixelTable& table = PixelFilter::PixelWeights();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(table[i][j], g(i) * g(j) / (s * s), 1e-4);
    EXPECT_NEAR(table[0][0], 0.39731, 1e-4);
    EXPECT_NEAR(table[0][1], 0.11427, 1e-4);
    EXPECT_NEAR(table[0][2], 0.00224, 1e-4);
    EXPECT_NEAR(BlockSum(table), 1.0, 1e-5);
    EXPECT_NEAR(PixelFilter::SubpixelWeights()[0][0], 0.0553, 1e-4);
}

// The Mitchell-Netravali (1988) cubic at radius r pixels, support 7/3.
double Cubic(double b, double c, double r) {
    // The scale maps the support of 7/3 pixels to x = 2, where the outer piece ends.
    const double x = r * 6.0 / 7.0;
    if (x < 1)
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + 6 - 2 * b) / 6;
    // Both pieces equal b/6 at x = 1, and this one falls to 0 at x = 2, so the kernel has no
    // jumps.
    if (x < 2) {
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x +
                8 * b + 24 * c) /
               6;
    }
    return 0.0;
}

TEST_F(PixelFilterTest, CubicTablesEqualAFineQuadratureOfTheKernel) {
    struct Case {
        const char* text;
        double b, c;
        float row0[3];
    };
    const Case cases[] = {
        {"Mitchell-Netravali", 1.0 / 3, 1.0 / 3, {0.52739f, 0.13238f, -0.01286f}},
        {"Catmull-Rom", 0.0, 0.5, {0.7697f, 0.1434f, -0.0314f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        ASSERT_TRUE(PixelFilter::Parse(k.text));
        double raw[3][3];
        double total = 0.0;
        constexpr int n = 400;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                double sum = 0.0;
                for (int h = 0; h < n; ++h) {
                    for (int w = 0; w < n; ++w) {
                        // Midpoints of a 400 × 400 grid over the pixel centred at (j, i): for i =
                        // 1 the first y is 0.5 + 0.00125.
                        const double y = i - 0.5 + (h + 0.5) / n;
                        const double x = j - 0.5 + (w + 0.5) / n;
                        sum += Cubic(k.b, k.c, std::sqrt(x * x + y * y));
                    }
                }
                raw[i][j] = sum / (n * n);
                // The factors 1, 2 and 4 unfold the quadrant to all 25 pixels. The support of 7/3
                // lies within the block's half-width of 2.5, so the total covers the whole kernel.
                total += raw[i][j] * (i == 0 && j == 0 ? 1 : (i == 0 || j == 0) ? 2 : 4);
            }
        }
        const PixelFilter::PixelTable& table = PixelFilter::PixelWeights();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(table[i][j], raw[i][j] / total, 1e-4);
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(table[0][j], k.row0[j], 1e-4);
        EXPECT_NEAR(BlockSum(table), 1.0, 1e-5);
    }
}

TEST_F(PixelFilterTest, ParseAndFormatRoundTheSelectionTexts) {
    struct Case {
        const char* text;
        bool accepted;
        // The text describes the state after the call, so a rejected selection must show the
        // previous one.
        const char* formatted;
    };
    // In order: each case starts from the state the previous one left.
    const Case cases[] = {
        {"Catmull-Rom", true, "Catmull-Rom"},
        {"Mitchell-Netravali", true, "Mitchell-Netravali"},
        {"Mitchell-Netravali 0 0.5", true, "Catmull-Rom"},
        {"Mitchell-Netravali 0.5 0.25", true, "Mitchell-Netravali 0.5 0.25"},
        {"Mitchell-Netravali 0.75", true, "Mitchell-Netravali 0.75 0.25"},  // C kept
        {"Gauss", true, "Gauss 1.60944"},
        {"Gauss 2", true, "Gauss 2"},
        {"gauss 3", false, "Gauss 2"},
        {"Catmull-Rom 1", false, "Gauss 2"},
        {"Box", false, "Gauss 2"},
        {"Gauss x", true, "Gauss 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parse must run before Format. "Gauss x" is accepted although its number is unreadable,
        // and the exponent stays 2.
        EXPECT_EQ(PixelFilter::Parse(c.text), c.accepted);
        EXPECT_STREQ(PixelFilter::Format().CStr(), c.formatted);
    }
    // Gauss 2 keeps its own tables while the cubic is current again.
    const float gaussCentre = PixelFilter::PixelWeights()[0][0];
    ASSERT_TRUE(PixelFilter::Parse("Mitchell-Netravali"));
    EXPECT_NEAR(PixelFilter::PixelWeights()[0][0], 0.52739, 1e-4);
    ASSERT_TRUE(PixelFilter::Parse("Gauss"));
    EXPECT_EQ(PixelFilter::PixelWeights()[0][0], gaussCentre);
    // The Gauss exponent outlives a change of filter, and TearDown leaves it alone. Without
    // putting back ln 5, the Gauss table test would fail if it ran afterwards in the same process.
    PixelFilter::Parse("Gauss 1.6094379124341003");
}

}  // namespace
}  // namespace vsdk
