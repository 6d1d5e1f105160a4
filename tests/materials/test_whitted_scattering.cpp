// test_whitted_scattering.cpp: Whitted attenuation, component split, roulette, sequences and
// sampling statistics. Channels are constant colours bound straight into the cells.
#include "materials/whitted_scattering.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "materials/scattering_checks.h"

namespace vsdk {
namespace {

using test_support::AtAngle;
using test_support::ColorCell;
using test_support::Grey;
using test_support::ScriptedGenerator;

constexpr float kPi = 3.14159265f;

/// A Whitted part whose channels a test sets one by one.
class TestWhitted : public WhittedBSDF {
  public:
    enum Channel {
        kDiffuseCell,
        kSpecularCell,
        kTranslucentCell,
        kTransmittedCell,
        kReflectionCell,
        kRefractionCell,
        kShininessMapCell
    };

    TestWhitted& Set(Channel channel, const RGB& color) {
        m_cells.emplace_back(color);
        Handle<TextureEvaluator>* cells[] = {&m_diffuse,     &m_specular,   &m_translucent,
                                             &m_transmitted, &m_reflection, &m_refraction,
                                             &m_shininessMap};
        *cells[channel] = m_cells.back().Bind();
        return *this;
    }
    TestWhitted& Shininess(float n, float nt) {
        m_shininess = n;
        m_transmittedShininess = nt;
        return *this;
    }
    TestWhitted& Index(float index) {
        m_indexOfRefraction = index;
        return *this;
    }
    /// Sampling switches on and the two attenuation codes.
    TestWhitted& Flags(uint16_t specular, uint16_t transmitted) {
        m_flags = kSpecularSampling | kTransmittedSampling |
                  static_cast<uint16_t>(specular << kSpecularAttenuationShift) |
                  static_cast<uint16_t>(transmitted << kTransmittedAttenuationShift);
        return *this;
    }

  private:
    std::deque<ColorCell> m_cells;
};

TEST(WhittedBSDF, FresnelAttenuationAtTheMirrorAndRefractedDirections) {
    const float n = 10;
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kSpecularCell, Grey(1))
        .Set(TestWhitted::kTransmittedCell, Grey(1))
        .Shininess(n, n)
        .Index(1.5f)
        .Flags(WhittedBSDF::kFresnel, WhittedBSDF::kFresnel);
    HitRecord hit;
    struct Case {
        float angle;
        float k;
    } cases[] = {{0, 0.04f}, {45, 0.050240f}, {60, 0.089187f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const Point3D wo = AtAngle(c.angle);
        RGB out;
        ASSERT_EQ(bsdf.Evaluate(wo, hit, MirrorDirection(wo), out, 8), 8);
        EXPECT_NEAR(out.r * 2 * kPi / (n + 2), c.k, 2e-6f);
    }
    // Straight down through glass at normal incidence: Kt = 1 − 0.04.
    RGB out;
    ASSERT_EQ(bsdf.Evaluate({0, 0, 1}, hit, {0, 0, -1}, out, 16), 16);
    EXPECT_NEAR(out.r * 2 * kPi / (n + 2), 0.96f, 2e-6f);

    // Code 3 attenuates like None; Cosine is the cosine of wi.
    TestWhitted plain;
    plain.Set(TestWhitted::kSpecularCell, Grey(1)).Shininess(n, n).Flags(3, 0);
    const Point3D wo = AtAngle(60);
    plain.Evaluate(wo, hit, MirrorDirection(wo), out, 8);
    EXPECT_NEAR(out.r * 2 * kPi / (n + 2), 1.0f, 1e-6f);
    plain.Flags(WhittedBSDF::kCosine, 0);
    plain.Evaluate(wo, hit, MirrorDirection(wo), out, 8);
    EXPECT_NEAR(out.r * 2 * kPi / (n + 2), 0.5f, 1e-6f);
}

TEST(WhittedBSDF, RefractionChannelIsStraightTransmissionWhileTheIndicesAreEqual) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kRefractionCell, Grey(0.5f))
        .Set(TestWhitted::kReflectionCell, Grey(0.2f));
    HitRecord hit;
    const Point3D up{0, 0, 1};
    RGB out;
    EXPECT_EQ(bsdf.GetActiveComponents(), 32 | 128);
    EXPECT_EQ(bsdf.Evaluate(up, hit, up, out, 128), 128);
    EXPECT_EQ(bsdf.Evaluate(up, hit, up, out, 64), 0);
    EXPECT_TRUE(bsdf.GetComponentColor(up, hit, out, 128));
    EXPECT_FALSE(bsdf.GetComponentColor(up, hit, out, 64));
    EXPECT_TRUE(bsdf.SetOuterMedium(1.0f, nullptr)) << "straight transmission transmits";
    EXPECT_EQ(bsdf.GetRefractiveIndex(nullptr), 1.0f);

    bsdf.Index(1.5f);
    EXPECT_TRUE(bsdf.SetOuterMedium(1.0f, nullptr));
    EXPECT_EQ(bsdf.GetActiveComponents(), 32 | 64);
    EXPECT_TRUE(bsdf.GetComponentColor(up, hit, out, 64));
    EXPECT_FALSE(bsdf.GetComponentColor(up, hit, out, 64 | 32)) << "one component at a time";
    // Mask 30 finds nothing in a purely specular material; 32 answers for any wi.
    EXPECT_EQ(bsdf.Evaluate(up, hit, up, out, 30), 0);
    EXPECT_EQ(bsdf.Evaluate(up, hit, {0.3f, 0, -1}, out, 32), 32);
    EXPECT_EQ(out, Grey(0.2f));
    EXPECT_EQ(bsdf.Evaluate(up, hit, up, out, 96), 96);
    EXPECT_NEAR(out.r, 0.7f, 1e-6f);

    // From inside beyond the critical angle nothing refracts.
    const Point3D inside{std::sin(0.8f), 0, -std::cos(0.8f)};  // 45.8 degrees
    EXPECT_EQ(bsdf.Evaluate(inside, hit, up, out, 64), 0);
    EXPECT_FALSE(bsdf.CanScatter(inside, hit, up, 64));
    ScatteringSample sample;
    sample.componentMask = 64;
    EXPECT_EQ(bsdf.GetScatteringProbability(inside, hit, sample), 0.0f);
    const Point3D below{std::sin(0.7f), 0, -std::cos(0.7f)};  // 40.1 degrees
    EXPECT_EQ(bsdf.Evaluate(below, hit, up, out, 64), 64);
}

TEST(WhittedBSDF, RouletteSelectsByLuminanceInSamplingOrder) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kDiffuseCell, Grey(0.3f)).Set(TestWhitted::kReflectionCell, Grey(0.2f));
    HitRecord hit;
    const Point3D wo = AtAngle(30);
    test_support::TwisterGenerator generator(4);
    int counts[3] = {0, 0, 0};  // diffuse, reflection, absorbed
    const int draws = 100000;
    for (int i = 0; i < draws; ++i) {
        ScatteringSample sample;
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        const bool scattered = bsdf.Sample(wo, hit, sample, direction, weight);
        ASSERT_NEAR(sample.survivalProbability, 0.5f, 1e-6f);
        if (!scattered) {
            ++counts[2];
        } else if (sample.sampledComponents == 32) {
            ++counts[1];
            ASSERT_NEAR(weight.r, 0.2f / Luminance(Grey(0.2f)), 1e-5f);
            ASSERT_NEAR(sample.pdf, Luminance(Grey(0.2f)), 1e-6f);
            ASSERT_EQ(direction, MirrorDirection(wo));
        } else {
            ASSERT_EQ(sample.sampledComponents, 2);
            ++counts[0];
        }
    }
    const double shares[3] = {0.3, 0.2, 0.5};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // Binomial counts within four standard deviations.
        const double sd = std::sqrt(draws * shares[k] * (1 - shares[k]));
        EXPECT_NEAR(counts[k], draws * shares[k], 4 * sd);
    }

    // Weights summing to 2: the diffuse ones scale by the cap, the specular by its own.
    TestWhitted bright;
    bright.Set(TestWhitted::kDiffuseCell, Grey(1.2f)).Set(TestWhitted::kReflectionCell, Grey(0.8f));
    ScatteringSample sample;
    sample.specularRouletteCap = 0.5f;
    const float y = Luminance(Grey(1.2f)) + Luminance(Grey(0.8f));
    EXPECT_NEAR(bright.GetScatteringProbability(wo, hit, sample),
                Luminance(Grey(1.2f)) / y + 0.5f * Luminance(Grey(0.8f)) / y, 1e-6f);
    sample.sampledComponents = 32;
    EXPECT_NEAR(bright.GetPDF(wo, hit, sample, {0, 0, 1}, true), 0.5f * 0.4f, 1e-6f);
}

TEST(WhittedBSDF, RefractionWeightCarriesTheSquaredIndexRatioUnlessTransportingLight) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kRefractionCell, Grey(0.5f)).Index(1.5f);
    HitRecord hit;
    const float pf = Luminance(Grey(0.5f));
    for (const bool transport : {false, true}) {
        SCOPED_TRACE(transport);
        ScatteringSample sample;
        sample.lightTransport = transport;
        ScriptedGenerator generator({0.1f});
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(bsdf.Sample({0, 0, 1}, hit, sample, direction, weight));
        EXPECT_EQ(sample.sampledComponents, 64);
        EXPECT_NEAR(direction.z, -1.5f, 1e-6f);
        EXPECT_NEAR(weight.r, 0.5f / ((transport ? 1.0f : 2.25f) * pf), 1e-5f);
        EXPECT_NEAR(sample.pdf, pf, 1e-6f);
        // After a refraction sample the density of the sampled component is Pf, for any wi.
        EXPECT_NEAR(bsdf.GetPDF({0, 0, 1}, hit, sample, {1, 0, 0}, true), pf, 1e-6f);
    }
}

TEST(WhittedBSDF, LobeSampleCountFollowsTheLobeWidth) {
    struct Case {
        float e;
        uint32_t count;
    } cases[] = {{1, 4}, {10, 9}, {128, 16}, {1000, 4}, {10000, 1}, {0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.e);
        uint32_t k = 0;
        EXPECT_EQ(WhittedBSDF::LobeSampleCount(c.e, 4, 16, k), c.count);
        EXPECT_EQ(k * k, c.count);
    }
}

// The positions of the calls of one sequence and whether each produced a sample.
struct Step {
    int32_t position;
    int32_t component;
};

std::vector<Step> RunSequence(const BSDF& bsdf, ScatteringSample sample, const Point3D& wo) {
    HitRecord hit;
    std::vector<Step> steps;
    for (int calls = 0; calls < 1000 && sample.sampleIndex != -1; ++calls) {
        const int32_t position = sample.sampleIndex;
        Point3D direction;
        RGB weight;
        const bool produced = bsdf.SampleComponent(wo, hit, sample, direction, weight);
        steps.push_back({position, produced ? sample.sampledComponents : 0});
    }
    EXPECT_EQ(sample.sampleIndex, -1);
    return steps;
}

TEST(WhittedBSDF, SequenceLaysOutDiffuseThenGlossyPositions) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kDiffuseCell, Grey(0.3f))
        .Set(TestWhitted::kSpecularCell, Grey(0.4f))
        .Shininess(128, 128)
        .Flags(0, 0);
    test_support::TwisterGenerator generator(8);
    ScatteringSample sample;
    sample.russianRoulette = false;
    sample.diffuseSamples = 4;
    sample.translucentSamples = 0;
    sample.glossySamples = 16;
    sample.random = &generator;
    const std::vector<Step> steps = RunSequence(bsdf, sample, {0, 0, 1});
    ASSERT_EQ(steps.size(), 20u);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(steps[i].position, i);
        EXPECT_EQ(steps[i].component, 2);
    }
    for (int32_t i = 0; i < 16; ++i) {
        // The first glossy call starts from position 4 and is raised to 7.
        EXPECT_EQ(steps[4 + i].position, i == 0 ? 4 : 7 + i);
        EXPECT_EQ(steps[4 + i].component, 8);
    }

    // Without a generator of its own the record draws from the shared one, unstratified.
    ScatteringSample shared = sample;
    shared.random = nullptr;
    EXPECT_EQ(RunSequence(bsdf, shared, {0, 0, 1}).size(), 20u);

    // A mirror alone is one call.
    TestWhitted mirror;
    mirror.Set(TestWhitted::kReflectionCell, Grey(0.5f));
    const std::vector<Step> one = RunSequence(mirror, sample, {0, 0, 1});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].component, 32);
}

TEST(WhittedBSDF, AbsorbedCallsEndTheSequenceWhereASurvivingOneWould) {
    // Only glossy transmission has a weight: its positions follow no glossy reflection ones.
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kTransmittedCell, Grey(0.4f)).Shininess(128, 128).Index(1.5f).Flags(0, 0);
    ScatteringSample sample;
    sample.diffuseSamples = 1;
    sample.translucentSamples = 1;
    sample.glossySamples = 16;
    sample.glossyTransmissionSamples = 16;
    ScriptedGenerator absorb({0.99f});
    sample.random = &absorb;
    const std::vector<Step> steps = RunSequence(bsdf, sample, {0, 0, 1});
    // Glossy transmission starts at 1 + 1 + 3 = 5 and has 16 positions: 21 calls, not the
    // 37 that counting 16 unused glossy reflection positions would give.
    EXPECT_EQ(steps.size(), 21u);

    // With all counts 0 the sequence ends at once.
    ScatteringSample none;
    none.diffuseSamples = none.glossySamples = none.translucentSamples =
        none.glossyTransmissionSamples = 0;
    EXPECT_EQ(RunSequence(bsdf, none, {0, 0, 1}).size(), 1u);
}

TEST(WhittedBSDF, FiniteLobesFollowTheDensityAndWeightsAverageTheAlbedo) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kDiffuseCell, Grey(0.2f))
        .Set(TestWhitted::kSpecularCell, Grey(0.3f))
        .Set(TestWhitted::kTranslucentCell, Grey(0.1f))
        .Set(TestWhitted::kTransmittedCell, Grey(0.25f))
        .Shininess(30, 12)
        .Index(1.5f)
        .Flags(WhittedBSDF::kCosine, WhittedBSDF::kFresnel);
    const Point3D wos[] = {AtAngle(35), {0.4f, 0.2f, -0.6f}};
    for (const Point3D& wo : wos) {
        for (const bool importance : {true, false}) {
            SCOPED_TRACE(testing::Message() << wo.z << (importance ? " importance" : " uniform"));
            ScatteringSample settings;
            settings.importanceSampling = importance;
            test_support::ExpectSamplesFollowPdf(bsdf, wo, settings, 0.01 / 4);
            const RGB albedo = test_support::QuadratureAlbedo(bsdf, wo, -1);
            EXPECT_LE(Luminance(albedo), 1.0f);
            const auto mean = test_support::MeanSampleWeight(bsdf, wo, settings, 300000);
            EXPECT_NEAR(Luminance(mean.mean), Luminance(albedo), 4 * mean.standardError + 2e-3);
        }
    }
}

TEST(WhittedBSDF, ReverseDensitiesAreTheDensitiesOfBothDirections) {
    TestWhitted bsdf;
    bsdf.Set(TestWhitted::kDiffuseCell, Grey(0.3f))
        .Set(TestWhitted::kSpecularCell, Grey(0.4f))
        .Shininess(25, 25)
        .Flags(WhittedBSDF::kCosine, 0);
    HitRecord hit;
    test_support::TwisterGenerator generator(31);
    const Point3D wo = AtAngle(25);
    int glossy = 0;
    for (int i = 0; i < 200; ++i) {
        ScatteringSample sample;
        sample.reversePdfs = true;
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        if (!bsdf.Sample(wo, hit, sample, direction, weight)) continue;
        glossy += sample.sampledComponents == 8;
        const ScatteringSample query = sample;
        EXPECT_NEAR(sample.forwardPdf, bsdf.GetPDF(wo, hit, query, direction, false),
                    1e-4f * sample.forwardPdf);
        EXPECT_NEAR(sample.reversePdf, bsdf.GetPDF(direction, hit, query, wo, false),
                    1e-4f * sample.reversePdf);
        EXPECT_NEAR(sample.pdf, bsdf.GetPDF(wo, hit, query, direction, true), 1e-4f * sample.pdf)
            << "pdf is the drawn component's";
    }
    EXPECT_GT(glossy, 0);
}

TEST(WhittedBSDF, ShininessMapRaisesTheExponentAndNegativeExponentsStayFinite) {
    HitRecord hit;
    const Point3D wo = AtAngle(20);
    const Point3D wi = AtAngle(-24);
    TestWhitted mapped;
    mapped.Set(TestWhitted::kSpecularCell, Grey(1)).Set(TestWhitted::kShininessMapCell, Grey(100));
    mapped.Shininess(128, 128).Flags(WhittedBSDF::kNone, 0);
    TestWhitted raised;
    raised.Set(TestWhitted::kSpecularCell, Grey(1)).Shininess(128 + Luminance(Grey(100)), 128);
    raised.Flags(WhittedBSDF::kNone, 0);
    RGB a, b;
    mapped.Evaluate(wo, hit, wi, a, 8);
    raised.Evaluate(wo, hit, wi, b, 8);
    EXPECT_NEAR(a.r, b.r, 1e-6f * b.r + 1e-12f);
    // The glossy share reads the stored shininess only.
    EXPECT_NEAR(mapped.GetGlossyShare(), 128.0f / 130, 1e-6f);

    TestWhitted negative;
    negative.Set(TestWhitted::kSpecularCell, Grey(1))
        .Shininess(-5, -5)
        .Flags(WhittedBSDF::kNone, 0);
    ScatteringSample sample;
    test_support::TwisterGenerator generator(2);
    sample.random = &generator;
    for (int i = 0; i < 100; ++i) {
        Point3D direction;
        RGB weight;
        if (negative.Sample(wo, hit, sample, direction, weight)) {
            ASSERT_TRUE(std::isfinite(weight.r));
        }
    }
    TestWhitted black;
    EXPECT_EQ(black.GetGlossyShare(), 0.0f) << "not 0/0";
    EXPECT_EQ(black.GetKind(), ScatteringKind::kWhitted);
}

}  // namespace
}  // namespace vsdk
