// test_ashikhmin_scattering.cpp: Ashikhmin-Shirley values, attenuations, maps, densities and
// statistics. Sampling is checked by chi-square against GetPDF and mean weights by quadrature.
#include "materials/ashikhmin_scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "materials/scattering_checks.h"
#include "sampling/direction_sampling.h"

namespace vsdk {
namespace {

using test_support::AtAngle;
using test_support::ColorCell;
using test_support::Grey;

// Checks AshikhminBSDF by playing its methods against each other and against independent formulas.
// TestAshikhmin fills the inherited fields directly and holds the colour cells they borrow.
// Directions live in a local frame with the normal along +z, and component masks are 2 for the
// diffuse and 8 for the glossy part. Evaluate is first compared with a formula written out here;
// its integral over the sphere then judges the mean weight of Sample, while GetPDF judges where
// the samples fall. The last tests cover black colours, odd exponents and sample sequences that
// end with sampleIndex -1.
class TestAshikhmin : public AshikhminBSDF {
  public:
    TestAshikhmin(const RGB& diffuse, const RGB& specular, float nu, float nv,
                  uint8_t attenuation = AshikhminAttenuation::kNone, float rotation = 0)
        : m_d(diffuse), m_s(specular) {
        m_diffuse = m_d.Bind();
        m_specular = m_s.Bind();
        m_shininessX = nu;
        m_shininessY = nv;
        m_attenuation = attenuation;
        m_rotation = rotation;
        m_specularSampling = true;
    }
    void SetConductor(const RGB& n, const RGB& k) {
        m_n = n;
        m_k = k;
    }
    // The map is borrowed, so the caller's cell must live as long as this object is used.
    void BindRotationMap(ColorCell& cell) { m_rotationMap = cell.Bind(); }

  private:
    ColorCell m_d;
    ColorCell m_s;
};

constexpr double kPi = std::numbers::pi;

/// The Ashikhmin-Shirley lobe without the exponent guard, cosine of i included.
double AshikhminLobe(const Point3D& o, const Point3D& i, double nu, double nv) {
    const Point3D h = Normalize(o + i);
    // The exponent mixes nu and nv by the azimuth of h: an h in the x-z plane gives nu, one in the
    // y-z plane gives nv, and with 40 and 10 a diagonal one gives 25. For h on the normal this is
    // 0/0, so the helper is meant for pairs away from the mirror direction.
    const double e = (nu * h.x * h.x + nv * h.y * h.y) / (1 - h.z * h.z);
    const double kh = Dot(h, i);
    return std::sqrt((nu + 1) * (nv + 1)) / (8 * kPi) * std::pow(h.z, e) /
           (kh * std::max(o.z, i.z)) * i.z;
}

TEST(AshikhminBSDF, EvaluatesLambertPlusTheAnisotropicLobe) {
    TestAshikhmin bsdf(Grey(0.3f), Grey(1), 40, 10);
    HitRecord hit;
    test_support::TwisterGenerator generator(2);
    for (int i = 0; i < 100; ++i) {
        const Point3D wo = SampleUniformHemisphere(generator);
        const Point3D wi = SampleCosineHemisphere(generator);
        RGB out;
        // 10 is 2 + 8: with every component allowed and both directions above the surface, both
        // lobes answer.
        ASSERT_EQ(bsdf.Evaluate(wo, hit, wi, out, -1), 10);
        const double expected = 0.3 / kPi * wi.z + AshikhminLobe(wo, wi, 40, 10);
        EXPECT_NEAR(out.g, expected, 1e-3 * expected);
        ASSERT_EQ(bsdf.Evaluate(wo, hit, wi * 2.0f, out, 8), 8) << "unnormalised directions";
        EXPECT_NEAR(out.g, AshikhminLobe(wo, wi, 40, 10), 1e-3 * expected);
    }
    RGB out;
    EXPECT_EQ(bsdf.Evaluate({0, 0, 1}, hit, {0, 0, -1}, out, -1), 0);
    EXPECT_FALSE(bsdf.CanScatter({0, 0, 1}, hit, {0, 0, -1}, -1));
    // At the mirror direction the guard keeps the exponent finite.
    ASSERT_EQ(bsdf.Evaluate({0, 0, 1}, hit, {0, 0, 1}, out, 8), 8);
    EXPECT_TRUE(std::isfinite(out.g));
}

TEST(AshikhminBSDF, AttenuationFactors) {
    HitRecord hit;
    const Point3D n{0, 0, 1};
    TestAshikhmin none(Grey(0), Grey(0.5f), 100, 100, AshikhminAttenuation::kNone);
    TestAshikhmin schlick(Grey(0), Grey(0.5f), 100, 100, AshikhminAttenuation::kSchlick);
    RGB bare, attenuated;
    // kh = 1 at normal incidence: Schlick's factor is the specular luminance.
    ASSERT_EQ(none.Evaluate(n, hit, n, bare, 8), 8);
    ASSERT_EQ(schlick.Evaluate(n, hit, n, attenuated, 8), 8);
    EXPECT_NEAR(attenuated.g / bare.g, 0.5, 1e-5);
    // Towards grazing kh falls and the factor rises towards 1.
    const Point3D wo = AtAngle(80);
    ASSERT_EQ(none.Evaluate(wo, hit, MirrorDirection(wo), bare, 8), 8);
    ASSERT_EQ(schlick.Evaluate(wo, hit, MirrorDirection(wo), attenuated, 8), 8);
    // At the mirror direction h is the normal, so kh is cos 80° = 0.1736. The factor is 0.5 +
    // 0.8264^5 · 0.5 = 0.693.
    const double kh = std::cos(80 * kPi / 180);
    EXPECT_NEAR(attenuated.g / bare.g, 0.5 + std::pow(1 - kh, 5) * 0.5, 1e-4);

    // The conductor factor at normal incidence: (((n−1)² + k²)/((n+1)² + k²))^0.55.
    struct Case {
        float n, k;
        float factor;
    } conductors[] = {{1.5f, 0, 0.170268f}, {0.2f, 3, 0.957100f}};
    for (const Case& c : conductors) {
        TestAshikhmin metal(Grey(0), Grey(1), 100, 100, AshikhminAttenuation::kFresnel);
        metal.SetConductor(Grey(c.n), Grey(c.k));
        // For n = 1.5 and k = 0 the ratio is 0.25 / 6.25 = 0.04, and 0.04^0.55 is 0.1703.
        EXPECT_NEAR(metal.ConductorFresnel(n).g, c.factor, 1e-6f);
        RGB out;
        ASSERT_EQ(metal.Evaluate(n, hit, n, out, 8), 8);
        ASSERT_EQ(none.Evaluate(n, hit, n, bare, 8), 8);
        // The bare lobe was taken with a specular colour of 0.5 and the metal with 1, so doubling
        // puts both on the same scale.
        EXPECT_NEAR(out.g / (bare.g * 2), c.factor, 1e-5f);
        EXPECT_TRUE(metal.SetOuterMedium(1.0f, nullptr));
    }
    EXPECT_FALSE(schlick.SetOuterMedium(1.0f, nullptr));
    EXPECT_EQ(schlick.GetRefractiveIndex(nullptr), 0.0f);
}

TEST(AshikhminBSDF, RotationTurnsTheAnisotropyAndMapsAddToIt) {
    // A quarter turn swaps the local axes, so 200 by 20 turned by 90 degrees must equal 20 by 200
    // unturned.
    TestAshikhmin turned(Grey(0), Grey(1), 200, 20, AshikhminAttenuation::kNone, 90);
    TestAshikhmin swapped(Grey(0), Grey(1), 20, 200);
    // A rotation map of luminance 0.25 adds 90 degrees.
    TestAshikhmin mapped(Grey(0), Grey(1), 200, 20);
    ColorCell quarter(Grey(0.25f));
    mapped.BindRotationMap(quarter);
    TestAshikhmin isotropic(Grey(0), Grey(1), 50, 50, AshikhminAttenuation::kNone, 37);
    TestAshikhmin straight(Grey(0), Grey(1), 50, 50);
    HitRecord hit;
    test_support::TwisterGenerator generator(5);
    for (int i = 0; i < 100; ++i) {
        const Point3D wo = SampleUniformHemisphere(generator);
        const Point3D wi = SampleCosineHemisphere(generator);
        RGB a, b, c, d, e;
        turned.Evaluate(wo, hit, wi, a, 8);
        swapped.Evaluate(wo, hit, wi, b, 8);
        mapped.Evaluate(wo, hit, wi, c, 8);
        isotropic.Evaluate(wo, hit, wi, d, 8);
        straight.Evaluate(wo, hit, wi, e, 8);
        // The small absolute term matters in the far tail of the lobe, where the value is so close
        // to 0 that a relative bound alone would be too tight.
        EXPECT_NEAR(a.g, b.g, 1e-3f * b.g + 1e-7f);
        EXPECT_NEAR(c.g, b.g, 1e-3f * b.g + 1e-7f);
        EXPECT_NEAR(d.g, e.g, 1e-3f * e.g + 1e-7f);
    }
}

TEST(AshikhminBSDF, IsReciprocalAndEveryGlossyWeightIsEvaluateOverThePdf) {
    HitRecord hit;
    test_support::TwisterGenerator generator(21);
    for (const uint8_t mode : {AshikhminAttenuation::kSchlick, AshikhminAttenuation::kNone}) {
        SCOPED_TRACE(int(mode));
        TestAshikhmin bsdf(Grey(0.2f), Grey(0.7f), 60, 15, mode, 30);
        for (int i = 0; i < 200; ++i) {
            const Point3D a = SampleUniformHemisphere(generator);
            const Point3D b = SampleCosineHemisphere(generator);
            RGB ab, ba;
            ASSERT_EQ(bsdf.Evaluate(a, hit, b, ab, -1), bsdf.Evaluate(b, hit, a, ba, -1));
            // Evaluate includes the cosine of its second direction. Dividing it out leaves the
            // symmetric part, which must not change when the directions are swapped.
            EXPECT_NEAR(ab.g / AbsCosine(b), ba.g / AbsCosine(a), 1e-5f * (ab.g / AbsCosine(b)));
        }
    }
    TestAshikhmin bsdf(Grey(0.2f), Grey(0.7f), 60, 15, AshikhminAttenuation::kNone, 30);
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
            // Only draws that came from the glossy lobe alone are compared, because value is
            // evaluated with mask 8.
            if (sample.sampledComponents != 8) continue;
            ++glossy;
            RGB value;
            ASSERT_NE(bsdf.Evaluate(wo, hit, direction, value, 8), 0);
            // The weight belongs to the density asked for with true; forwardPdf below belongs to
            // the one asked for with false, the form that the chi-square check integrates.
            const float pdf = bsdf.GetPDF(wo, hit, sample, direction, true);
            EXPECT_NEAR(weight.g, value.g / pdf, 1e-4f * weight.g);
            EXPECT_NEAR(sample.forwardPdf, bsdf.GetPDF(wo, hit, sample, direction, false),
                        1e-4f * sample.forwardPdf);
        }
        // Without a minimum count the test could pass with no glossy draw checked.
        EXPECT_GT(glossy, 1000);
    }
}

TEST(AshikhminBSDF, SamplesFollowTheDensity) {
    struct Case {
        float nu, nv;
    } cases[] = {{10, 10}, {100, 100}, {1000, 100}};
    const float angles[] = {0, 45, 75};
    // Three exponent pairs, three angles and two modes make 18 runs. Sharing 0.01 among them,
    // about 0.00056 each, keeps the chance of a false alarm in the whole test near 1%.
    const double significance = 0.01 / 18;
    for (const Case& c : cases) {
        for (const float angle : angles) {
            for (const bool importance : {true, false}) {
                SCOPED_TRACE(testing::Message() << "n " << c.nu << ", " << c.nv << ", wo at "
                                                << angle << (importance ? ", importance" : ""));
                TestAshikhmin bsdf(Grey(0.3f), Grey(0.5f), c.nu, c.nv,
                                   AshikhminAttenuation::kSchlick);
                ScatteringSample settings;
                settings.importanceSampling = importance;
                test_support::ExpectSamplesFollowPdf(bsdf, AtAngle(angle), settings, significance);
            }
        }
    }
}

TEST(AshikhminBSDF, MeanWeightsMatchTheQuadratureOfEvaluate) {
    struct Case {
        float angle;
        float albedo;
    } cases[] = {{0, 0.96166f}, {45, 0.90221f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        TestAshikhmin bsdf(Grey(0), Grey(1), 100, 100);
        const Point3D wo = AtAngle(c.angle);
        const float quadrature = Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1));
        EXPECT_NEAR(quadrature, c.albedo, 1e-3f);
        // Refused draws count as zero in this mean. They are part of the estimate, and leaving
        // them out would make the lobe look brighter than it is.
        const auto mean = test_support::MeanSampleWeight(bsdf, wo, ScatteringSample(), 400000);
        // The drawn lobe has no exponent guard while Evaluate has: they may part by 0.2%.
        EXPECT_NEAR(Luminance(mean.mean), quadrature, 4 * mean.standardError + 0.002 * quadrature);
    }
}

TEST(AshikhminBSDF, WhiteFurnaceKeepsTheAlbedoAtMostOne) {
    for (const float n : {10.0f, 100.0f, 1000.0f}) {
        for (const uint8_t mode : {AshikhminAttenuation::kSchlick, AshikhminAttenuation::kNone}) {
            // The two colours add up to 1, the most that a surface may reflect, so a lobe with too
            // much energy shows up as an albedo above 1.
            TestAshikhmin bsdf(Grey(0.4f), Grey(0.6f), n, n / 4, mode);
            for (const float angle : {0.0f, 30.0f, 60.0f, 80.0f, 88.0f}) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", wo at " << angle);
                EXPECT_LE(Luminance(test_support::QuadratureAlbedo(bsdf, AtAngle(angle), -1)),
                          1.0f + 2e-3f);
            }
        }
    }
}

TEST(AshikhminBSDF, DegenerateColoursAndExponentsAreSafe) {
    HitRecord hit;
    test_support::TwisterGenerator generator(3);
    TestAshikhmin black(Grey(0), Grey(0), 10, 10);
    ScatteringSample sample;
    sample.random = &generator;
    Point3D direction;
    RGB weight;
    EXPECT_FALSE(black.Sample(AtAngle(30), hit, sample, direction, weight));
    EXPECT_EQ(sample.survivalProbability, 0.0f);
    EXPECT_FALSE(black.SampleComponent(AtAngle(30), hit, sample, direction, weight));
    // -1 marks the end of a sequence. The loop in the last test relies on it to stop.
    EXPECT_EQ(sample.sampleIndex, -1);
    EXPECT_EQ(black.GetGlossyShare(), 0.0f);
    EXPECT_EQ(black.GetGlossyShareAt(hit), 0.0f);

    // A grazing wo in uniform mode: the sample stands, but its weight is black.
    TestAshikhmin grey(Grey(0.5f), Grey(0.5f), 10, 10);
    ScatteringSample uniform;
    uniform.random = &generator;
    uniform.importanceSampling = false;
    // The old weight is set to a visible colour, so black afterwards proves that Sample wrote it.
    weight = RGB(5, 5, 5);
    ASSERT_TRUE(grey.Sample({1, 0, 0}, hit, uniform, direction, weight));
    EXPECT_EQ(weight, RGB(0, 0, 0));

    // Negative exponents scatter as 0: finite, non-negative.
    TestAshikhmin negative(Grey(0), Grey(1), -5, -300);
    // A negative power of h.z would grow without bound as h nears the horizon, so finite results
    // here depend on the exponents counting as 0. Sample may refuse a draw, but what it accepts
    // must be usable.
    for (const bool importance : {true, false}) {
        for (int i = 0; i < 200; ++i) {
            ScatteringSample s;
            s.random = &generator;
            s.importanceSampling = importance;
            if (!negative.Sample(AtAngle(40), hit, s, direction, weight)) continue;
            EXPECT_TRUE(std::isfinite(weight.g) && weight.g >= 0) << weight.g;
            const float pdf = negative.GetPDF(AtAngle(40), hit, s, direction, false);
            EXPECT_TRUE(std::isfinite(pdf) && pdf >= 0) << pdf;
        }
    }
}

TEST(AshikhminBSDF, SequenceWeightsAverageTheAlbedo) {
    TestAshikhmin bsdf(Grey(0.3f), Grey(0.6f), 80, 20, AshikhminAttenuation::kSchlick, 20);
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
            sample.diffuseSamples = 2;
            sample.glossySamples = 3;
            // A sequence asks for 2 + 3 = 5 draws, and repeated calls of SampleComponent take
            // sampleIndex to -1. The limit of 16 steps only stops a loop that would not end by
            // itself, and the check after it would then fail.
            for (int step = 0; step < 16 && sample.sampleIndex != -1; ++step) {
                Point3D direction;
                RGB weight;
                if (bsdf.SampleComponent(wo, hit, sample, direction, weight)) {
                    // The weights are added without dividing by 2 or 3: they already carry the
                    // share of their draw, so one whole sequence estimates the albedo once.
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
