// test_lafortune_scattering.cpp: Lafortune lobe values, attenuations, uniform sampling, sequences.
// Albedos are checked against the closed form of a cosine lobe about the mirror direction.
#include "materials/lafortune_scattering.h"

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

/// A diffuse colour and lobes of given colours and exponents (default coefficients).
class TestLafortune : public LafortuneBSDF {
  public:
    TestLafortune(const RGB& diffuse, std::vector<std::pair<RGB, float>> lobes,
                  uint32_t attenuation = LafortuneAttenuation::kCosine, float index = 1.0f,
                  bool specularSampling = true)
        : m_d(diffuse) {
        m_diffuse = m_d.Bind();
        m_cells.reserve(lobes.size());
        for (const auto& [color, exponent] : lobes) {
            m_cells.emplace_back(color);
            LafortuneLobe lobe;
            lobe.evaluator = m_cells.back().Bind();
            lobe.exponent = exponent;
            m_lobes.Append(lobe);
        }
        m_flags =
            (specularSampling ? kSpecularSamplingFlag : 0) | (attenuation << kAttenuationShift);
        m_indexOfRefraction = index;
    }
    LafortuneLobe& Lobe(uint32_t k) { return m_lobes[k]; }

  private:
    ColorCell m_d;
    std::vector<ColorCell> m_cells;
};

constexpr double kPi = std::numbers::pi;

TEST(LafortuneBSDF, DefaultLobePeaksAtTheMirrorDirection) {
    TestLafortune bsdf(Grey(0.2f), {{Grey(0.5f), 20.0f}});
    HitRecord hit;
    test_support::TwisterGenerator generator(3);
    for (int i = 0; i < 100; ++i) {
        const Point3D wo = SampleUniformHemisphere(generator);
        const Point3D wi = SampleUniformHemisphere(generator) * 3.0f;  // not unit
        const double cosMirror = Dot(MirrorDirection(wo), Normalize(wi));
        const double cosI = Normalize(wi).z;
        RGB out;
        const int32_t flags = bsdf.Evaluate(wo, hit, wi, out, -1);
        const double lobe = cosMirror > 0 ? 0.5 * std::pow(cosMirror, 20) * cosI : 0.0;
        EXPECT_EQ(flags, cosMirror > 0 ? 10 : 2);
        EXPECT_NEAR(out.g, 0.2 / kPi * cosI + lobe, 1e-5);
        RGB glossy(7, 7, 7);
        EXPECT_EQ(bsdf.Evaluate(wo, hit, wi, glossy, 8), cosMirror > 0 ? 8 : 0);
        // Untouched without a contribution.
        EXPECT_NEAR(glossy.g, cosMirror > 0 ? lobe : 7.0, 1e-5);
    }
    RGB out;
    EXPECT_EQ(bsdf.Evaluate({0, 0, 1}, hit, {0, 0, -1}, out, -1), 0);
    EXPECT_EQ(bsdf.Evaluate({0, 0, 1}, hit, {1, 0, 0}, out, -1), 0);
    EXPECT_FALSE(bsdf.CanScatter({0, 0, 1}, hit, {0, 0, -1}, -1));
    EXPECT_EQ(bsdf.GetPDF({0, 0, 1}, hit, ScatteringSample(), {0, 0, -1}, false), 0.0f);
}

TEST(LafortuneBSDF, ResultFlagsCountTheSummedTerms) {
    HitRecord hit;
    const Point3D n{0, 0, 1};
    struct Case {
        const char* name;
        std::vector<std::pair<RGB, float>> lobes;
        int32_t mask;
        int32_t flags;
    } cases[] = {
        {"two lobes", {{Grey(0.3f), 5}, {Grey(0.2f), 8}}, 8, 10},
        {"one lobe", {{Grey(0.3f), 5}}, 8, 8},
        {"a black lobe is skipped", {{Grey(0.0f), 5}, {Grey(0.2f), 8}}, 8, 8},
        {"diffuse alone", {}, -1, 2},
        {"no lobes, glossy only", {}, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestLafortune bsdf(Grey(0.4f), c.lobes);
        RGB out;
        EXPECT_EQ(bsdf.Evaluate(n, hit, n, out, c.mask), c.flags);
    }
    TestLafortune none(Grey(0.4f), {});
    EXPECT_EQ(none.GetActiveComponents(), 2);
    TestLafortune lobed(Grey(0.4f), {{Grey(0.1f), 3}});
    EXPECT_EQ(lobed.GetActiveComponents(), 10);
    EXPECT_EQ(lobed.GetKind(), 9);
    EXPECT_EQ(lobed.GetGlossyShare(), 0.0f);
    // The lobe's luminance joins the albedo only when glossy sampling is asked for.
    ScatteringSample sample;
    sample.componentMask = 2 | 8;
    EXPECT_NEAR(lobed.GetScatteringProbability(n, hit, sample), 0.5f, 1e-6f);
    sample.componentMask = 2;
    EXPECT_NEAR(lobed.GetScatteringProbability(n, hit, sample), 0.4f, 1e-6f);
}

TEST(LafortuneBSDF, AttenuationModes) {
    HitRecord hit;
    const Point3D n{0, 0, 1};
    const Point3D wo = AtAngle(40);
    const Point3D wi = MirrorDirection(wo);
    struct Case {
        uint32_t mode;
        float index;
        double factor;  // the lobe's value at its peak, times this
    } cases[] = {
        {LafortuneAttenuation::kCosine, 1.0f, std::cos(40 * kPi / 180)},
        {LafortuneAttenuation::kNone, 1.0f, 1.0},
        {3, 1.0f, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TestLafortune bsdf(Grey(0), {{Grey(1), 30}}, c.mode, c.index);
        RGB out;
        ASSERT_EQ(bsdf.Evaluate(wo, hit, wi, out, 8), 8);
        EXPECT_NEAR(out.g, c.factor, 1e-5);
    }
    // Fresnel at normal incidence is ((n − 1)/(n + 1))²; with index 1 the lobes vanish.
    TestLafortune glass(Grey(0), {{Grey(1), 30}}, LafortuneAttenuation::kFresnel, 1.5f);
    RGB out;
    ASSERT_EQ(glass.Evaluate(n, hit, n, out, 8), 8);
    EXPECT_NEAR(out.g, 0.04, 1e-6);
    TestLafortune matched(Grey(0), {{Grey(1), 30}}, LafortuneAttenuation::kFresnel, 1.0f);
    ASSERT_EQ(matched.Evaluate(wo, hit, wi, out, 8), 8);
    EXPECT_NEAR(out.g, 0.0, 1e-6);
    // From below, B ≤ 0 at a wide half angle is total reflection: t = 1.
    TestLafortune inside(Grey(0), {{Grey(1), 0}}, LafortuneAttenuation::kFresnel, 1.5f);
    const Point3D below{0.9f, 0, -0.1f};
    ASSERT_EQ(inside.Evaluate(below, hit, MirrorDirection(below), out, 8), 8);
    EXPECT_NEAR(out.g, 1.0, 1e-6);
}

TEST(LafortuneBSDF, IsReciprocalWithCosineAttenuation) {
    TestLafortune bsdf(Grey(0.3f), {{Grey(0.5f), 12}, {Grey(0.2f), 3}});
    bsdf.Lobe(1).cx = -0.4f;
    bsdf.Lobe(1).cy = -1.3f;
    bsdf.Lobe(1).cz = 0.8f;
    HitRecord hit;
    test_support::TwisterGenerator generator(21);
    for (int i = 0; i < 200; ++i) {
        const Point3D a = SampleUniformHemisphere(generator);
        const Point3D b = SampleCosineHemisphere(generator);
        RGB ab, ba;
        ASSERT_EQ(bsdf.Evaluate(a, hit, b, ab, -1), bsdf.Evaluate(b, hit, a, ba, -1));
        EXPECT_NEAR(ab.g / AbsCosine(b), ba.g / AbsCosine(a), 1e-5f * (ab.g / AbsCosine(b)));
    }
}

TEST(LafortuneBSDF, SamplesFollowTheUniformDensity) {
    const double significance = 0.01 / 6;
    for (const float angle : {0.0f, 45.0f, 75.0f}) {
        for (const bool importance : {true, false}) {
            SCOPED_TRACE(testing::Message() << "wo at " << angle << (importance ? ", imp" : ""));
            TestLafortune bsdf(Grey(0.3f), {{Grey(0.5f), 10}});
            ScatteringSample settings;
            settings.importanceSampling = importance;
            test_support::ExpectSamplesFollowPdf(bsdf, AtAngle(angle), settings, significance);
        }
    }
}

TEST(LafortuneBSDF, MeanWeightsMatchTheLobesClosedForm) {
    struct Case {
        float exponent, angle;
        double albedo;
    } cases[] = {
        {10, 0, 2 * kPi / 12},    // 0.523599
        {128, 0, 2 * kPi / 130},  // 0.048332
        {10, 45, 0.37038},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.exponent << " at " << c.angle);
        TestLafortune bsdf(Grey(0), {{Grey(1), c.exponent}});
        const Point3D wo = AtAngle(c.angle);
        EXPECT_NEAR(Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1)), c.albedo,
                    0.005 * c.albedo);
        const auto mean = test_support::MeanSampleWeight(bsdf, wo, ScatteringSample(), 400000);
        EXPECT_NEAR(Luminance(mean.mean), c.albedo, 4 * mean.standardError);
    }
    // White furnace where the closed form holds: diffuse 0.9 plus a white n 128 lobe.
    TestLafortune furnace(Grey(0.9f), {{Grey(1), 128}});
    const float albedo = Luminance(test_support::QuadratureAlbedo(furnace, {0, 0, 1}, -1));
    EXPECT_NEAR(albedo, 0.9 + 2 * kPi / 130, 2e-3);
    EXPECT_LE(albedo, 1.0f);
}

TEST(LafortuneBSDF, SequenceOfDiffuseSamplesCoversTheLobesToo) {
    TestLafortune bsdf(Grey(0.3f), {{Grey(0.5f), 10}});
    HitRecord hit;
    const Point3D wo = AtAngle(30);
    test_support::TwisterGenerator generator(8);
    ScatteringSample none;
    none.random = &generator;
    none.diffuseSamples = 0;
    Point3D direction;
    RGB weight;
    EXPECT_FALSE(bsdf.SampleComponent(wo, hit, none, direction, weight));
    EXPECT_EQ(none.sampleIndex, -1);

    const double albedo = Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1));
    for (const bool roulette : {true, false}) {
        SCOPED_TRACE(roulette ? "roulette" : "no roulette");
        double sum = 0;
        const int sequences = 60000;
        for (int i = 0; i < sequences; ++i) {
            ScatteringSample sample;
            sample.random = &generator;
            sample.russianRoulette = roulette;
            sample.diffuseSamples = 3;
            int steps = 0;
            while (sample.sampleIndex != -1 && steps < 10) {
                ++steps;
                if (bsdf.SampleComponent(wo, hit, sample, direction, weight)) {
                    EXPECT_EQ(sample.sampleCount, 3u);
                    sum += Luminance(weight);
                }
            }
            EXPECT_EQ(steps, 3);
        }
        EXPECT_NEAR(sum / sequences, albedo, 0.02 * albedo);
    }
}

TEST(LafortuneBSDF, NegativeExponentsScatterAsZero) {
    TestLafortune negative(Grey(0), {{Grey(1), -5}});
    TestLafortune zero(Grey(0), {{Grey(1), 0}});
    HitRecord hit;
    test_support::TwisterGenerator generator(4);
    for (int i = 0; i < 50; ++i) {
        const Point3D wo = SampleUniformHemisphere(generator);
        const Point3D wi = SampleUniformHemisphere(generator);
        RGB a, b;
        ASSERT_EQ(negative.Evaluate(wo, hit, wi, a, 8), zero.Evaluate(wo, hit, wi, b, 8));
        EXPECT_EQ(a.g, b.g);
        EXPECT_TRUE(std::isfinite(a.g));
    }
}

}  // namespace
}  // namespace vsdk
