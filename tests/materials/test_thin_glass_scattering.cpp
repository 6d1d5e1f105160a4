// test_thin_glass_scattering.cpp: the plate's sheet terms against the closed form, and sampling.
// Per polarisation R = r + (1−r)²rτ²/(1−r²τ²), T = (1−r)²τ/(1−r²τ²), τ = c^(1/cos θt).
#include "materials/thin_glass_scattering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "materials/scattering_checks.h"

namespace vsdk {
namespace {

using test_support::Grey;
using test_support::TwisterGenerator;

// Compares the glass plate's reflected and transmitted shares with tabulated values of the closed
// form, then uses those shares as the reference for sampling. TestThinGlass binds a constant
// colour to the inherited evaluator and sets the outer medium's index; the colour cell is a
// member, so it lives as long as the plate. Sheet turns a grey value and an angle into the pair r,
// t. The sampling test takes its expected means from that same pair, so it relies on the
// closed-form test passing.
class TestThinGlass : public ThinGlassBSDF {
  public:
    explicit TestThinGlass(const RGB& color, float outer = 1.0f) : m_cell(color) {
        m_evaluator = m_cell.Bind();
        SetOuterMedium(outer, nullptr);
    }

  private:
    test_support::ColorCell m_cell;
};

// ComputeSheetTerms takes the glass colour in its first argument and overwrites it with the
// reflectance, so `color` is input and output. The colour is grey, so the green channel stands for
// all three.
void Sheet(const ThinGlassBSDF& glass, float c, float degrees, float& r, float& t) {
    RGB color = Grey(c), transmittance;
    glass.ComputeSheetTerms(color, transmittance, test_support::AtAngle(degrees));
    r = color.g;
    t = transmittance.g;
}

TEST(ThinGlassBSDF, SheetTermsMatchTheClosedForm) {
    TestThinGlass glass(Grey(1.0f));
    // For clear glass the formula shortens to R = 2r/(1+r). At 0° with index 1.52, r =
    // (0.52/2.52)² = 0.04258, so R = 0.08516/1.04258 = 0.081682 and T is the rest, 0.918318.
    struct Case {
        float c, degrees, r, t;
    } cases[] = {{1.0f, 0.0f, 0.081682f, 0.918318f},
                 {1.0f, 45.0f, 0.097472f, 0.902528f},
                 {0.9f, 45.0f, 0.087998f, 0.800514f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        float r, t;
        Sheet(glass, c.c, c.degrees, r, t);
        EXPECT_NEAR(r, c.r, 2e-6f);
        EXPECT_NEAR(t, c.t, 2e-6f);
    }
    // Clear glass absorbs nothing, so the two shares must add up to one at each angle. The last
    // step is 82.5°; 90° is handled below.
    for (float degrees = 0; degrees < 90.0f; degrees += 7.5f) {
        float r, t;
        Sheet(glass, 1.0f, degrees, r, t);
        EXPECT_NEAR(r + t, 1.0f, 1e-5f) << degrees;
    }
    // A denser outer medium past the critical angle, and grazing incidence, reflect all.
    TestThinGlass immersed(Grey(1.0f), 1.6f);
    // From index 1.6 into 1.52 the critical angle is asin(0.95), about 71.8°, so at 80° no light
    // enters the plate and its colour c cannot matter.
    for (float c : {1.0f, 0.5f}) {
        float r, t;
        Sheet(immersed, c, 80.0f, r, t);
        EXPECT_EQ(r, 1.0f);
        EXPECT_EQ(t, 0.0f);
        Sheet(glass, c, 90.0f, r, t);
        EXPECT_FALSE(std::isnan(r) || std::isnan(t));
    }
}

TEST(ThinGlassBSDF, MeanSampleComponentWeightsAreTheSheetTerms) {
    TestThinGlass glass(Grey(1.0f));
    HitRecord hit;
    const Point3D wo = test_support::AtAngle(45.0f);
    float r, t;
    Sheet(glass, 1.0f, 45.0f, r, t);
    TwisterGenerator random(5);
    const int count = 100000;
    double sumR = 0, sumT = 0;
    for (int i = 0; i < count; ++i) {
        ScatteringSample sample;
        sample.random = &random;
        // A false return only means that this step gave no direction. The loop ends when
        // SampleComponent drives sampleIndex below zero, so it must advance the index on failed
        // steps too.
        while (sample.sampleIndex >= 0) {
            Point3D direction;
            RGB weight;
            if (!glass.SampleComponent(wo, hit, sample, direction, weight)) continue;
            (sample.sampledComponents == 32 ? sumR : sumT) += weight.g;
        }
    }
    // Clear glass always survives: the means are exact.
    EXPECT_NEAR(sumR / count, r, 1e-4);
    // Sample below returns a single direction per call, so its means also carry the noise of which
    // component was picked; hence 0.01 there against 1e-4 here.
    EXPECT_NEAR(sumT / count, t, 1e-4);

    // Sample: directions and the mean weight per component.
    double sampleR = 0, sampleT = 0;
    for (int i = 0; i < count; ++i) {
        ScatteringSample sample;
        sample.random = &random;
        Point3D direction;
        RGB weight;
        // A failed sample adds nothing but still counts in the division by `count`, as the mean
        // requires.
        if (!glass.Sample(wo, hit, sample, direction, weight)) continue;
        if (sample.sampledComponents == 32) {
            sampleR += weight.g;
            EXPECT_NEAR(direction.x, -wo.x, 1e-6f);
        } else {
            sampleT += weight.g;
            // Transmitted light leaves on the far side with the cosine unchanged, so the z values
            // match exactly apart from the sign.
            EXPECT_EQ(direction.z, -wo.z);
        }
    }
    EXPECT_NEAR(sampleR / count, r, 0.01);
    EXPECT_NEAR(sampleT / count, t, 0.01);
    // 160 = 32 + 128, the reflected and the transmitted component.
    EXPECT_EQ(glass.GetActiveComponents(), 160);
}

}  // namespace
}  // namespace vsdk
