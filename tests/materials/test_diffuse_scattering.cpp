// test_diffuse_scattering.cpp: Lambert evaluation, roulette, sequences and sampling statistics;
// the ambient part, which scatters nothing. Colours come from constant evaluators.
#include "materials/diffuse_scattering.h"

#include <gtest/gtest.h>

#include "materials/ambient_scattering.h"
#include "materials/scattering_checks.h"

namespace vsdk {
namespace {

using test_support::ColorCell;
using test_support::Grey;
using test_support::ScriptedGenerator;

class TestDiffuse : public DiffuseBSDF {
  public:
    explicit TestDiffuse(const RGB& color) : m_cell(color) { m_reflectance = m_cell.Bind(); }
    void Unbind() { m_reflectance.Reset(); }

  private:
    ColorCell m_cell;
};

constexpr float kPi = 3.14159265f;
const Point3D kUp{0, 0, 1};

TEST(DiffuseBSDF, EvaluatesRhoOverPiTimesTheCosineOnTheSideOfWo) {
    const RGB rho{0.2f, 0.4f, 0.6f};
    TestDiffuse bsdf(rho);
    HitRecord hit;
    struct Case {
        const char* name;
        Point3D wo, wi;
        int32_t mask;
        int32_t result;
        float cosine;
    } cases[] = {
        {"unnormalised wi on the normal", kUp, {0, 0, 2}, -1, 2, 1.0f},
        {"60 degrees", kUp, test_support::AtAngle(60), 2, 2, 0.5f},
        {"both below", {0, 0.3f, -1}, {0.5f, 0, -0.5f}, 2, 2, std::sqrt(0.5f)},
        {"grazing wi", kUp, {1, 0, 0}, -1, 0, 0},
        {"opposite sides", kUp, {0, 0, -1}, -1, 0, 0},
        {"diffuse not requested", kUp, kUp, ~2, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RGB out{9, 9, 9};
        EXPECT_EQ(bsdf.Evaluate(c.wo, hit, c.wi, out, c.mask), c.result);
        EXPECT_EQ(bsdf.CanScatter(c.wo, hit, c.wi, c.mask), c.result != 0);
        if (c.result == 0) {
            EXPECT_EQ(out, Grey(9));
        } else {
            EXPECT_NEAR(out.g, 0.4f / kPi * c.cosine, 1e-6f);
            EXPECT_NEAR(out.b, 0.6f / kPi * c.cosine, 1e-6f);
        }
    }
}

TEST(DiffuseBSDF, EmptyCellReportsTheComponentInBlackAndSamplesNothing) {
    TestDiffuse bsdf(Grey(0.5f));
    bsdf.Unbind();
    HitRecord hit;
    RGB out{9, 9, 9};
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
    EXPECT_FALSE(bsdf.GetComponentColor(kUp, hit, out, 2));
    EXPECT_EQ(bsdf.Evaluate(kUp, hit, kUp, out, -1), 2);
    EXPECT_EQ(out, Grey(0));
    ScatteringSample sample;
    Point3D direction;
    EXPECT_FALSE(bsdf.Sample(kUp, hit, sample, direction, out));
    EXPECT_EQ(sample.survivalProbability, 0.0f);
    EXPECT_TRUE(bsdf.GetComponentEvaluator(2).IsEmpty());
}

TEST(DiffuseBSDF, RouletteSurvivesWithTheLuminanceUpToTheCap) {
    // Luminance 0.3 exactly: every channel 0.3.
    TestDiffuse bsdf(Grey(0.3f));
    HitRecord hit;
    struct Case {
        const char* name;
        bool roulette;
        float cap;
        float survival;
    } cases[] = {
        {"luminance below the cap", true, 1.0f, 0.3f},
        {"cap below the luminance", true, 0.2f, 0.2f},
        {"roulette off: the cap", false, 1.0f, 1.0f},
        {"roulette off, lower cap", false, 0.8f, 0.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScatteringSample sample;
        sample.russianRoulette = c.roulette;
        sample.rouletteCap = c.cap;
        ScriptedGenerator survive({0.0f, 0.25f, 0.75f});
        sample.random = &survive;
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.Sample(kUp, hit, sample, direction, weight));
        EXPECT_NEAR(sample.survivalProbability, c.survival, 1e-6f);
        EXPECT_NEAR(weight.r, 0.3f / c.survival, 1e-5f);
        EXPECT_NEAR(sample.pdf, c.survival * direction.z / kPi, 1e-6f);
        EXPECT_EQ(sample.sampledComponents, 2);
        EXPECT_NEAR(bsdf.GetScatteringProbability(kUp, hit, sample), c.survival, 1e-6f);
        EXPECT_NEAR(bsdf.GetPDF(kUp, hit, sample, direction, true), sample.pdf, 1e-6f);

        ScriptedGenerator absorb({c.survival + 1e-5f});
        sample.random = &absorb;
        EXPECT_FALSE(bsdf.Sample(kUp, hit, sample, direction, weight));
    }
}

TEST(DiffuseBSDF, SampledDirectionsFollowTheSideOfWoAndReverseDensities) {
    TestDiffuse bsdf(Grey(0.5f));
    HitRecord hit;
    test_support::TwisterGenerator generator(3);
    for (const bool importance : {true, false}) {
        SCOPED_TRACE(importance);
        ScatteringSample sample;
        sample.random = &generator;
        sample.importanceSampling = importance;
        sample.russianRoulette = false;
        sample.reversePdfs = true;
        const Point3D wo{0.3f, 0, -0.8f};
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.Sample(wo, hit, sample, direction, weight));
        EXPECT_LT(direction.z, 0.0f);
        EXPECT_FLOAT_EQ(sample.forwardPdf, sample.pdf);
        EXPECT_NEAR(sample.reversePdf, bsdf.GetPDF(direction, hit, sample, wo, false), 1e-6f);
        // f·cos / pdf.
        RGB value;
        bsdf.Evaluate(wo, hit, direction, value, -1);
        EXPECT_NEAR(weight.r, value.r / sample.pdf, 1e-5f);
    }
}

TEST(DiffuseBSDF, LambertWeightIsExactlyRhoWithoutRoulette) {
    const RGB rho{0.25f, 0.5f, 0.75f};
    TestDiffuse bsdf(rho);
    HitRecord hit;
    test_support::TwisterGenerator generator(5);
    ScatteringSample sample;
    sample.random = &generator;
    sample.russianRoulette = false;
    for (int i = 0; i < 1000; ++i) {
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.Sample(kUp, hit, sample, direction, weight));
        ASSERT_EQ(weight, rho);
    }
}

TEST(DiffuseBSDF, SequenceOfFourRunsOneToThreeThenEnds) {
    const float y = 0.5f;
    TestDiffuse bsdf(Grey(y));
    HitRecord hit;
    ScatteringSample sample;
    sample.diffuseSamples = 4;
    ScriptedGenerator generator({0.1f});
    sample.random = &generator;
    const int32_t expectedIndex[] = {1, 2, 3, -1};
    for (int32_t expected : expectedIndex) {
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.SampleComponent(kUp, hit, sample, direction, weight));
        EXPECT_EQ(sample.sampleIndex, expected);
        EXPECT_EQ(sample.sampleCount, 4u);
        EXPECT_NEAR(weight.r, y / (4 * y), 1e-6f);
    }

    // An absorbed step still advances; the last one ends the sequence.
    ScatteringSample absorbed;
    absorbed.diffuseSamples = 2;
    ScriptedGenerator high({0.9f});
    absorbed.random = &high;
    Point3D direction;
    RGB weight;
    EXPECT_FALSE(bsdf.SampleComponent(kUp, hit, absorbed, direction, weight));
    EXPECT_EQ(absorbed.sampleIndex, 1);
    EXPECT_FALSE(bsdf.SampleComponent(kUp, hit, absorbed, direction, weight));
    EXPECT_EQ(absorbed.sampleIndex, -1);

    ScatteringSample none;
    none.diffuseSamples = 0;
    EXPECT_FALSE(bsdf.SampleComponent(kUp, hit, none, direction, weight));
    EXPECT_EQ(none.sampleIndex, -1);
}

TEST(DiffuseBSDF, SamplesFollowTheDensityAndWeightsAverageTheAlbedo) {
    TestDiffuse bsdf(Grey(0.6f));
    const Point3D wo = test_support::AtAngle(40);
    for (const bool importance : {true, false}) {
        SCOPED_TRACE(importance);
        ScatteringSample settings;
        settings.importanceSampling = importance;
        test_support::ExpectSamplesFollowPdf(bsdf, wo, settings, 0.01 / 2);
        const auto mean = test_support::MeanSampleWeight(bsdf, wo, settings, 200000);
        EXPECT_NEAR(Luminance(mean.mean), 0.6f, 4 * mean.standardError + 1e-4);
    }
}

TEST(AmbientBSDF, ScattersNothingAndAnswersItsColour) {
    class TestAmbient : public AmbientBSDF {
      public:
        TestAmbient() : m_cell({0.1f, 0.2f, 0.3f}) {}
        void Bind() { m_reflectance = m_cell.Bind(); }

      private:
        ColorCell m_cell;
    } bsdf;
    HitRecord hit;
    RGB out{9, 9, 9};
    EXPECT_EQ(bsdf.GetActiveComponents(), 0);
    EXPECT_FALSE(bsdf.GetComponentColor(kUp, hit, out, 1));
    bsdf.Bind();
    EXPECT_EQ(bsdf.GetKind(), ScatteringKind::kAmbient);
    EXPECT_EQ(bsdf.GetActiveComponents(), 1);
    EXPECT_TRUE(bsdf.GetComponentColor(kUp, hit, out, 1));
    EXPECT_EQ(out, (RGB{0.1f, 0.2f, 0.3f}));
    EXPECT_FALSE(bsdf.GetComponentColor(kUp, hit, out, 2));
    EXPECT_FALSE(bsdf.GetComponentEvaluator(1).IsEmpty());
    EXPECT_EQ(bsdf.Evaluate(kUp, hit, kUp, out, -1), 0);
    EXPECT_FALSE(bsdf.CanScatter(kUp, hit, kUp, -1));
    ScatteringSample sample;
    Point3D direction;
    EXPECT_FALSE(bsdf.Sample(kUp, hit, sample, direction, out));
    EXPECT_FALSE(bsdf.SampleComponent(kUp, hit, sample, direction, out));
    EXPECT_EQ(sample.sampleIndex, -1);
    EXPECT_EQ(bsdf.GetPDF(kUp, hit, sample, kUp, true), 0.0f);
}

}  // namespace
}  // namespace vsdk
