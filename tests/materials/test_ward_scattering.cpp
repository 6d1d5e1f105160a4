// test_ward_scattering.cpp: Ward values, anisotropy, densities, sequences and statistics.
// Sampling is checked by chi-square against GetPDF and by mean weights against a quadrature.
#include "materials/ward_scattering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "materials/scattering_checks.h"
#include "sampling/direction_sampling.h"

namespace vsdk {
namespace {

using test_support::AtAngle;
using test_support::Grey;

// Checks the Ward BSDF against independent references: a hand-written lobe for single values, a
// numerical integral for albedos, and GetPDF for the spread of samples. TestWard fills the
// inherited channels and roughness directly, so a test can pick colours and alphas without a
// material. Evaluate, GetPDF, Sample and SampleComponent are tested against each other as well: a
// sample's weight must equal the value over the density. In the component masks 2 is the diffuse
// part, 8 the glossy lobe and -1 asks for both.
class TestWard : public WardBSDF {
  public:
    // The colour cells are built in the initialiser list, before the body binds them, and are
    // members so that they last as long as the BSDF. The alphas are stored unchecked, which lets a
    // test pass zero or a negative one.
    TestWard(const RGB& diffuse, const RGB& specular, float ax, float ay, float rotation = 0,
             bool specularSampling = true)
        : m_d(diffuse), m_s(specular) {
        m_diffuse = m_d.Bind();
        m_specular = m_s.Bind();
        m_alphaX = ax;
        m_alphaY = ay;
        m_rotation = rotation;
        m_specularSampling = specularSampling;
    }

  private:
    test_support::ColorCell m_d;
    test_support::ColorCell m_s;
};

constexpr double kPi = 3.14159265358979;

/// Ward's lobe written out for unit directions in the frame of the roughness axes.
double WardLobe(const Point3D& o, const Point3D& i, double ax, double ay) {
    // The halfway vector needs no angles: dividing by h.z² turns the x and y terms into the
    // tangent form of the exponent. For o = i = (0, 0, 1) and both alphas 0.1, e is 0 and the
    // result is 1/(4π·0.01), about 7.96.
    const Point3D h = Normalize(o + i);
    const double e = (h.x * h.x / (ax * ax) + h.y * h.y / (ay * ay)) / (h.z * h.z);
    // Both directions must lie strictly above the surface, or the root becomes zero or NaN.
    // Callers in these tests keep to that.
    return std::exp(-e) / (4 * kPi * ax * ay * std::sqrt(o.z * i.z));
}

TEST(WardBSDF, EvaluatesLambertPlusWardsNormalisedLobe) {
    TestWard bsdf(Grey(0.3f), Grey(0.5f), 0.1f, 0.2f);
    HitRecord hit;
    const Point3D wo = Normalize({0.3f, 0.1f, 0.9f});
    const Point3D wi = Normalize({-0.25f, -0.05f, 0.8f});
    RGB out;
    // The return value names the components that contributed: 10 = 2 + 8, diffuse and glossy.
    ASSERT_EQ(bsdf.Evaluate(wo, hit, wi, out, -1), 10);
    // Evaluate includes the cosine of the incoming direction, hence the factor wi.z. Here the
    // halfway vector is close to the normal, e is about 0.022 and the lobe about 4.1, so
    // `expected` is near 2.05.
    const double expected = (0.3 / kPi + 0.5 * WardLobe(wo, wi, 0.1, 0.2)) * wi.z;
    EXPECT_NEAR(out.g, expected, 1e-5 * expected);
    ASSERT_EQ(bsdf.Evaluate(wo, hit, wi, out, 8), 8);
    EXPECT_NEAR(out.g, 0.5 * WardLobe(wo, wi, 0.1, 0.2) * wi.z, 1e-5 * expected);
    // Opposite sides and a grazing direction give nothing.
    EXPECT_EQ(bsdf.Evaluate(wo, hit, {0.1f, 0, -0.9f}, out, -1), 0);
    EXPECT_EQ(bsdf.Evaluate(wo, hit, {1, 0, 0}, out, -1), 0);
    EXPECT_FALSE(bsdf.CanScatter(wo, hit, {1, 0, 0}, -1));
    EXPECT_EQ(bsdf.GetPDF(wo, hit, ScatteringSample(), {0.1f, 0, -0.9f}, false), 0.0f);
}

// An alpha of 0.2 along x, turned by 90°, lies along y, so both objects describe the same surface
// and must agree in value and in density for arbitrary directions.
TEST(WardBSDF, RotationByNinetyDegreesSwapsTheRoughnessAxes) {
    TestWard turned(Grey(0), Grey(1), 0.2f, 0.05f, 90);
    TestWard swapped(Grey(0), Grey(1), 0.05f, 0.2f, 0);
    HitRecord hit;
    test_support::TwisterGenerator generator(5);
    ScatteringSample settings;
    for (int i = 0; i < 100; ++i) {
        const Point3D wo = SampleUniformHemisphere(generator);
        const Point3D wi = SampleCosineHemisphere(generator);
        RGB a, b;
        ASSERT_EQ(turned.Evaluate(wo, hit, wi, a, 8), swapped.Evaluate(wo, hit, wi, b, 8));
        // The small absolute term is needed far from the highlight, where the lobe is almost zero
        // and a purely relative bound would fail on rounding.
        EXPECT_NEAR(a.g, b.g, 1e-4f * b.g + 1e-7f);
        const float pa = turned.GetPDF(wo, hit, settings, wi, false);
        const float pb = swapped.GetPDF(wo, hit, settings, wi, false);
        EXPECT_NEAR(pa, pb, 1e-4f * pb + 1e-7f);
    }
}

TEST(WardBSDF, IsReciprocalAndEveryGlossyWeightIsEvaluateOverThePdf) {
    TestWard bsdf(Grey(0.2f), Grey(0.7f), 0.15f, 0.06f, 30);
    HitRecord hit;
    test_support::TwisterGenerator generator(21);
    for (int i = 0; i < 200; ++i) {
        // Vector `a` has length 2, so reciprocity is also checked for a direction that is not
        // normalised.
        const Point3D a = SampleUniformHemisphere(generator) * 2.0f;
        const Point3D b = SampleCosineHemisphere(generator);
        RGB ab, ba;
        ASSERT_EQ(bsdf.Evaluate(a, hit, b, ab, -1), bsdf.Evaluate(b, hit, a, ba, -1));
        // Evaluate multiplies by the cosine of its second direction, so the swapped calls differ
        // by design. Only after dividing each by its own cosine are they the same function.
        EXPECT_NEAR(ab.g / AbsCosine(b), ba.g / AbsCosine(a), 1e-5f * (ab.g / AbsCosine(b)));
    }
    for (const float angle : {0.0f, 45.0f, 75.0f}) {
        const Point3D wo = AtAngle(angle);
        int glossy = 0;
        for (int i = 0; i < 2000; ++i) {
            ScatteringSample sample;
            sample.random = &generator;
            sample.reversePdfs = true;
            Point3D direction;
            RGB weight;
            if (!bsdf.Sample(wo, hit, sample, direction, weight)) continue;
            // The comparisons below use the glossy mask 8, so diffuse samples are left out.
            if (sample.sampledComponents != 8) continue;
            ++glossy;
            RGB value;
            // A zero here would make the ratio below meaningless, so the test stops.
            ASSERT_NE(bsdf.Evaluate(wo, hit, direction, value, 8), 0);
            const float pdf = bsdf.GetPDF(wo, hit, sample, direction, true);
            EXPECT_NEAR(weight.g, value.g / pdf, 1e-4f * weight.g);
            // The sample's `pdf` matches GetPDF called with true, and its `forwardPdf` the call
            // with false; mixing them up breaks one of these two checks.
            EXPECT_NEAR(sample.pdf, pdf, 1e-4f * pdf);
            EXPECT_NEAR(sample.forwardPdf, bsdf.GetPDF(wo, hit, sample, direction, false),
                        1e-4f * sample.forwardPdf);
        }
        // Ensures that the skips above have not emptied the test: more than half of the 2000 tries
        // must reach the comparisons.
        EXPECT_GT(glossy, 1000);
    }
}

TEST(WardBSDF, BlackColoursAndDegenerateRoughnessAreSafe) {
    HitRecord hit;
    const Point3D wo = AtAngle(30);
    TestWard black(Grey(0), Grey(0), 0.1f, 0.1f);
    ScatteringSample sample;
    test_support::TwisterGenerator generator(3);
    sample.random = &generator;
    Point3D direction;
    RGB weight;
    EXPECT_FALSE(black.Sample(wo, hit, sample, direction, weight));
    EXPECT_EQ(sample.survivalProbability, 0.0f);
    // Index 0 starts a sequence by hand. With nothing to scatter, the first step must end it with
    // -1, or a caller looping until -1 would never stop.
    sample.sampleIndex = 0;
    EXPECT_FALSE(black.SampleComponent(wo, hit, sample, direction, weight));
    EXPECT_EQ(sample.sampleIndex, -1);
    EXPECT_EQ(black.GetGlossyShare(), 0.0f);

    // Zero and negative roughness scatter as the smallest positive one: finite, non-negative.
    for (const float alpha : {0.0f, -0.2f}) {
        SCOPED_TRACE(alpha);
        TestWard bsdf(Grey(0), Grey(1), alpha, 0.1f);
        for (const bool importance : {true, false}) {
            for (int i = 0; i < 200; ++i) {
                ScatteringSample s;
                s.random = &generator;
                s.importanceSampling = importance;
                if (!bsdf.Sample(wo, hit, s, direction, weight)) continue;
                // isfinite also catches NaN, which Ward's exponent yields as 0/0 when an alpha and
                // the matching part of h are both zero.
                EXPECT_TRUE(std::isfinite(weight.g) && weight.g >= 0) << weight.g;
                const float pdf = bsdf.GetPDF(wo, hit, s, direction, false);
                EXPECT_TRUE(std::isfinite(pdf) && pdf >= 0) << pdf;
            }
        }
    }
}

TEST(WardBSDF, SamplesFollowTheDensity) {
    struct Case {
        float ax, ay, rotation;
    } cases[] = {{0.1f, 0.1f, 0}, {0.2f, 0.05f, 0}, {0.2f, 0.05f, 30}};
    const float angles[] = {0, 45, 75};
    // The overall 1% chance of a false alarm is shared among 3 cases × 3 angles × 2 sampling modes
    // = 18 tests, about 0.00056 each. The skip below leaves 15 of them, so the total stays under
    // 1%.
    const double significance = 0.01 / 18;
    for (const Case& c : cases) {
        for (const float angle : angles) {
            for (const bool importance : {true, false}) {
                if (!importance && c.rotation != 0) continue;
                SCOPED_TRACE(testing::Message() << "alpha " << c.ax << ", " << c.ay << " at "
                                                << c.rotation << "°, wo at " << angle
                                                << (importance ? ", importance" : ", uniform"));
                TestWard bsdf(Grey(0.3f), Grey(0.5f), c.ax, c.ay, c.rotation);
                ScatteringSample settings;
                settings.importanceSampling = importance;
                test_support::ExpectSamplesFollowPdf(bsdf, AtAngle(angle), settings, significance);
            }
        }
    }
}

// The same albedo is reached in two ways, by integrating Evaluate and by averaging sample weights,
// and both are held to the tabulated number. An error in Evaluate shows in the first, one in the
// sampling or its density in the second.
TEST(WardBSDF, MeanWeightsMatchTheQuadratureOfEvaluate) {
    struct Case {
        float ax, ay, angle;
        float albedo;  // of a white lobe
    } cases[] = {{0.1f, 0.1f, 0, 0.97107f},
                 {0.1f, 0.1f, 45, 0.68829f},
                 {0.1f, 0.1f, 75, 0.25949f},
                 {0.2f, 0.05f, 0, 0.94227f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "alpha " << c.ax << ", " << c.ay << ", wo at " << c.angle);
        TestWard bsdf(Grey(0), Grey(1), c.ax, c.ay);
        const Point3D wo = AtAngle(c.angle);
        const float quadrature = Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1));
        EXPECT_NEAR(quadrature, c.albedo, 0.01f);
        ScatteringSample settings;
        const auto mean = test_support::MeanSampleWeight(bsdf, wo, settings, 400000);
        // Four standard errors make a chance failure very rare; the extra 1e-3 allows for error in
        // the tabulated albedo itself.
        EXPECT_NEAR(Luminance(mean.mean), c.albedo, 4 * mean.standardError + 1e-3);
    }
}

// The colours add up to 0.4 + 0.6 = 1, the most a surface may reflect, so the total must not pass
// one even near grazing angles, where the lobe's 1/√(cos·cos) factor grows large. The 2e-3 covers
// the integration error.
TEST(WardBSDF, WhiteFurnaceKeepsTheAlbedoAtMostOne) {
    for (const float alpha : {0.1f, 0.3f, 1.0f}) {
        TestWard bsdf(Grey(0.4f), Grey(0.6f), alpha, alpha);
        for (const float angle : {0.0f, 30.0f, 60.0f, 80.0f, 88.0f}) {
            SCOPED_TRACE(testing::Message() << "alpha " << alpha << ", wo at " << angle);
            EXPECT_LE(Luminance(test_support::QuadratureAlbedo(bsdf, AtAngle(angle), -1)),
                      1.0f + 2e-3f);
        }
    }
}

TEST(WardBSDF, SequenceWeightsAverageTheAlbedo) {
    TestWard bsdf(Grey(0.3f), Grey(0.6f), 0.15f, 0.1f, 20);
    HitRecord hit;
    const Point3D wo = AtAngle(40);
    const float albedo = Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1));
    test_support::TwisterGenerator generator(17);
    for (const bool importance : {true, false}) {
        SCOPED_TRACE(importance ? "importance" : "uniform");
        double sum = 0;
        const int sequences = 40000;
        for (int i = 0; i < sequences; ++i) {
            ScatteringSample sample;
            sample.random = &generator;
            sample.importanceSampling = importance;
            // A sequence spends two diffuse and three glossy directions, and their weights
            // together form one estimate of the albedo. That is why `sum` is divided by the number
            // of sequences and not by five times that.
            sample.diffuseSamples = 2;
            sample.glossySamples = 3;
            sample.sampleIndex = 0;
            // The limit of 16 steps only guards against an endless loop. A false return does not
            // end a sequence; an index of -1 does, and it is checked after the loop.
            for (int step = 0; step < 16 && sample.sampleIndex != -1; ++step) {
                Point3D direction;
                RGB weight;
                if (bsdf.SampleComponent(wo, hit, sample, direction, weight)) {
                    sum += Luminance(weight);
                }
            }
            EXPECT_EQ(sample.sampleIndex, -1);
        }
        EXPECT_NEAR(sum / sequences, albedo, 0.03 * albedo);
    }
}

}  // namespace
}  // namespace vsdk
