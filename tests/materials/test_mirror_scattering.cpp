// test_mirror_scattering.cpp: the mirror's roulette, weight and discrete densities.
// The weight is the reflectance itself: the survival travels in the record, not the weight.
#include "materials/mirror_scattering.h"

#include <gtest/gtest.h>

#include "materials/scattering_checks.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::Grey;
using test_support::ScriptedGenerator;

// Owns the colour cell that the mirror's reflectance is bound to, so a test can choose the colour
// and later take the cell away.
class TestMirror : public MirrorBSDF {
  public:
    explicit TestMirror(const RGB& color) : m_cell(color) { m_reflectance = m_cell.Bind(); }
    void Unbind() { m_reflectance.Reset(); }

  private:
    test_support::ColorCell m_cell;
};

TEST(MirrorBSDF, RouletteOnTheLuminanceUpToTheSpecularCap) {
    // The luminance of grey 0.5, rounded as the engine computes it.
    const float grey = 0.5000003f;
    // With roulette on, the survival is the luminance limited by the cap: grey 0.5 gives
    // 0.5000003, and 1.2 is cut to 1. With roulette off, the cap itself is the survival, so the
    // same grey gives 0.8.
    struct Case {
        const char* name;
        RGB color;
        bool roulette;
        float cap;
        float survival;
    } cases[] = {
        {"grey, roulette", Grey(0.5f), true, 1.0f, grey},
        {"grey, roulette off, cap 0.8", Grey(0.5f), false, 0.8f, 0.8f},
        {"brighter than the cap", Grey(1.2f), true, 1.0f, 1.0f},
    };
    HitRecord hit;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestMirror bsdf(c.color);
        ScatteringSample sample;
        sample.russianRoulette = c.roulette;
        sample.specularRouletteCap = c.cap;
        // A draw survives only when it is strictly below the survival. For 0.8 the draw 0.7999
        // passes here, while 0.8 itself is absorbed at the end of the loop.
        ScriptedGenerator survive({c.survival - 1e-4f});
        sample.random = &survive;
        const Point3D wo{0.3f, -0.4f, -2.0f};
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.Sample(wo, hit, sample, direction, weight));
        EXPECT_FLOAT_EQ(sample.survivalProbability, c.survival);
        EXPECT_FLOAT_EQ(sample.pdf, c.survival);
        EXPECT_FLOAT_EQ(sample.forwardPdf, c.survival);
        EXPECT_FLOAT_EQ(sample.reversePdf, c.survival);
        EXPECT_EQ(weight, c.color) << "not divided by the survival";
        EXPECT_EQ(sample.sampledComponents, 32);
        // The mirror direction negates x and y and keeps z, even for a negative z. The input has
        // length about 2.06, so the result is normalised to roughly (-0.146, 0.194, -0.970).
        test_support::ExpectPoint(direction, Normalize({-0.3f, 0.4f, -2.0f}));
        EXPECT_FLOAT_EQ(bsdf.GetScatteringProbability(wo, hit, sample), c.survival);
        // With the flag set the density ignores the direction: {1, 0, 0} is not the reflected one
        // and still gets the survival. Without the flag even the exact mirror direction gets 0.
        EXPECT_FLOAT_EQ(bsdf.GetPDF(wo, hit, sample, {1, 0, 0}, true), c.survival);
        EXPECT_EQ(bsdf.GetPDF(wo, hit, sample, direction, false), 0.0f);

        ScriptedGenerator absorb({c.survival});
        sample.random = &absorb;
        EXPECT_FALSE(bsdf.Sample(wo, hit, sample, direction, weight));
    }
}

TEST(MirrorBSDF, HasNoValueAndAnEmptyCellNeverScatters) {
    TestMirror bsdf(Grey(0.5f));
    HitRecord hit;
    const Point3D up{0, 0, 1};
    // The nines are a marker: Evaluate must return 0 and leave the output as it was.
    RGB out{9, 9, 9};
    EXPECT_EQ(bsdf.Evaluate(up, hit, up, out, -1), 0);
    EXPECT_EQ(out, Grey(9));
    EXPECT_FALSE(bsdf.CanScatter(up, hit, up, -1));
    EXPECT_EQ(bsdf.GetActiveComponents(), 32);
    EXPECT_EQ(bsdf.GetGlossyShare(), 1.0f);
    EXPECT_EQ(bsdf.GetGlossyShareAtMasked(hit, 0), 1.0f);

    ScatteringSample notRequested;
    // Asks for every component except 32, the only one the mirror has.
    notRequested.componentMask = ~32;
    Point3D direction;
    EXPECT_FALSE(bsdf.Sample(up, hit, notRequested, direction, out));
    EXPECT_EQ(notRequested.survivalProbability, 1.0f) << "nothing written";

    bsdf.Unbind();
    ScatteringSample sample;
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
    EXPECT_FALSE(bsdf.GetComponentColor(up, hit, out, 32));
    EXPECT_FALSE(bsdf.Sample(up, hit, sample, direction, out));
    // Unlike the refusal by mask, which leaves the record at 1, an empty cell writes a survival of
    // 0.
    EXPECT_EQ(sample.survivalProbability, 0.0f);
    // The base sequence: one sample, then the end.
    EXPECT_FALSE(bsdf.SampleComponent(up, hit, sample, direction, out));
    // An index of -1 marks the end of the sequence, which comes at once when the single sample
    // fails.
    EXPECT_EQ(sample.sampleIndex, -1);
}

}  // namespace
}  // namespace vsdk
