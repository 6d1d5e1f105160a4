// test_phong_scattering.cpp: Phong values, lobe choice, densities, sequences and statistics.
// Sampling is checked by chi-square against GetPDF and by mean weights against a quadrature.
#include "materials/phong_scattering.h"

#include <gtest/gtest.h>

#include "materials/scattering_checks.h"
#include "sampling/direction_sampling.h"

namespace vsdk {
namespace {

using test_support::AtAngle;
using test_support::Grey;
using test_support::ScriptedGenerator;

// Writes the colours and the exponent straight into the fields of PhongBSDF, so a test needs no
// material around it. The cells are members because Bind() is called on them and the base class
// uses the result for as long as the object lives.
class TestPhong : public PhongBSDF {
  public:
    TestPhong(const RGB& diffuse, const RGB& glossy, float n) : m_d(diffuse), m_s(glossy) {
        m_diffuse = m_d.Bind();
        m_glossy = m_s.Bind();
        m_exponent = n;
    }
    // Takes away the glossy colour and leaves the exponent and the diffuse colour as they were.
    void UnbindGlossy() { m_glossy.Reset(); }

  private:
    test_support::ColorCell m_d;
    test_support::ColorCell m_s;
};

constexpr float kPi = 3.14159265f;

TEST(PhongBSDF, EvaluatesLambertPlusTheNormalisedLobe) {
    const float n = 20;
    TestPhong bsdf(Grey(0.3f), Grey(0.5f), n);
    HitRecord hit;
    const Point3D wo = AtAngle(30);
    struct Case {
        const char* name;
        Point3D wi;
        // mask holds the requested lobe bits, with -1 for all of them, and result the bits
        // Evaluate should return: 2 for diffuse, 8 for glossy, 10 for both, 0 when nothing
        // scatters.
        int32_t mask, result;
    } cases[] = {
        {"mirror direction", {-wo.x, 0, wo.z}, -1, 10},
        {"off the mirror direction", AtAngle(-50), -1, 10},
        {"behind the lobe", AtAngle(80), 2 | 8, 2},
        {"glossy only", AtAngle(-40), 8, 8},
        {"other side", {0, 0, -1}, -1, 0},
        {"neither lobe", AtAngle(-30), 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from a value no case expects, so a channel that Evaluate leaves unwritten cannot
        // pass.
        RGB out{9, 9, 9};
        ASSERT_EQ(bsdf.Evaluate(wo, hit, c.wi, out, c.mask), c.result);
        // CanScatter has to agree with Evaluate: it is true exactly when some bit comes back.
        EXPECT_EQ(bsdf.CanScatter(wo, hit, c.wi, c.mask), c.result != 0);
        if (c.result == 0) continue;
        const float cosine = c.wi.z;
        // Cosine between wi and the mirror image of wo, (-x, -y, z); the y term drops out because
        // the directions here have y = 0. For wi at 80 degrees the mirror axis is 110 degrees
        // away, the cosine is negative and only the diffuse bit remains.
        const float cosAlpha = -wo.x * c.wi.x + wo.z * c.wi.z;
        float expected = 0;
        if (c.result & 2) expected += 0.3f / kPi * cosine;
        // Evaluate includes the cosine of wi, so both terms carry it. At -50 degrees the direction
        // is 20 degrees off the axis: diffuse gives 0.3/π · 0.643 = 0.061, glossy gives 0.5 ·
        // 22/(2π) · 0.643 · 0.288 = 0.324, together about 0.386.
        if (c.result & 8) expected += 0.5f * (n + 2) / (2 * kPi) * cosine * std::pow(cosAlpha, n);
        EXPECT_NEAR(out.g, expected, 1e-5f);
    }
    // n = 0: the lobe is flat, (glossy colour)/π wherever it is in front of the mirror.
    TestPhong flat(Grey(0), Grey(0.5f), 0);
    RGB out;
    flat.Evaluate(wo, hit, AtAngle(-70), out, 8);
    // With n = 0 the factor (n + 2)/(2π) becomes 1/π and the power becomes 1, so being 40 degrees
    // off the axis changes nothing.
    EXPECT_NEAR(out.r, 0.5f / kPi * AtAngle(-70).z, 1e-6f);
    // A requested but empty lobe still reports its bit, in black.
    flat.UnbindGlossy();
    EXPECT_EQ(flat.Evaluate(wo, hit, AtAngle(-30), out, 8), 8);
    EXPECT_EQ(out, Grey(0));
    // Active components follow what is bound, not what is bright: the black but bound diffuse lobe
    // still counts, the unbound glossy one does not.
    EXPECT_EQ(flat.GetActiveComponents(), 2);
}

TEST(PhongBSDF, RouletteChoosesTheLobesByLuminanceAndWritesTheDrawnLobesDensity) {
    TestPhong bsdf(Grey(0.3f), Grey(0.2f), 20);
    HitRecord hit;
    const Point3D wo = AtAngle(20);
    struct Case {
        // The first random number picks the lobe. With luminances 0.3 and 0.2, values below 0.3
        // choose diffuse, those from 0.3 to 0.5 choose glossy, and the rest absorb the path. The
        // cases sit 0.01 from each limit to pin it down.
        float u;
        bool result;
        int32_t component;
    } cases[] = {
        {0.1f, true, 2}, {0.29f, true, 2}, {0.31f, true, 8}, {0.49f, true, 8}, {0.51f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.u);
        ScatteringSample sample;
        // Needed because forwardPdf and reversePdf are read further down.
        sample.reversePdfs = true;
        // The lobe draw points close to the lobe's axis, so it stays above the surface.
        ScriptedGenerator generator({c.u, 0.3f, 0.9f});
        sample.random = &generator;
        Point3D direction;
        RGB weight;
        ASSERT_EQ(bsdf.Sample(wo, hit, sample, direction, weight), c.result);
        EXPECT_NEAR(sample.survivalProbability, 0.5f, 1e-6f);
        // The survival probability must also be available without drawing, and must be the number
        // Sample wrote.
        EXPECT_NEAR(bsdf.GetScatteringProbability(wo, hit, sample), 0.5f, 1e-6f);
        // After absorption only the survival probability is checked; direction and weight carry no
        // result.
        if (!c.result) continue;
        EXPECT_EQ(sample.sampledComponents, c.component);
        RGB value;
        // The weight accounts for the drawn lobe alone, so the value it is compared with must be
        // masked to that lobe as well.
        bsdf.Evaluate(wo, hit, direction, value, c.component);
        // pdf is the density of the drawn lobe, its probability included.
        const ScatteringSample only = sample;
        EXPECT_NEAR(sample.pdf, bsdf.GetPDF(wo, hit, only, direction, true), 1e-4f);
        EXPECT_NEAR(weight.r, value.r / sample.pdf, 2e-4f * weight.r);
        // Passing false instead of true asks for the density over the lobes together rather than
        // for the drawn one, and this is what forwardPdf holds.
        EXPECT_NEAR(sample.forwardPdf, bsdf.GetPDF(wo, hit, sample, direction, false), 1e-4f);
        // The reverse density is the same query with the two directions exchanged: arriving along
        // direction and leaving along wo.
        EXPECT_NEAR(sample.reversePdf, bsdf.GetPDF(direction, hit, sample, wo, false), 1e-4f);
    }

    // Luminances summing to 2: survival 1, each lobe's probability halved.
    TestPhong bright(Grey(1.2f), Grey(0.8f), 20);
    ScatteringSample sample;
    // 0.59 is just below the diffuse share of 1.2 / (1.2 + 0.8) = 0.6, so the diffuse lobe is
    // drawn.
    ScriptedGenerator generator({0.59f, 0.3f, 0.9f});
    sample.random = &generator;
    Point3D direction;
    RGB weight;
    ASSERT_TRUE(bright.Sample(wo, hit, sample, direction, weight));
    EXPECT_NEAR(sample.survivalProbability, 1.0f, 1e-6f);
    EXPECT_EQ(sample.sampledComponents, 2);
    // The cosine and 1/π of the diffuse value cancel against its cosine density, which leaves
    // colour over lobe probability: 1.2 / 0.6 = 2. Without the halving the result would be 1.
    EXPECT_NEAR(weight.r, 1.2f / 0.6f, 1e-4f);
}

TEST(PhongBSDF, UniformModeWritesTheHemisphereDensity) {
    TestPhong bsdf(Grey(0.3f), Grey(0.2f), 20);
    HitRecord hit;
    ScatteringSample sample;
    sample.importanceSampling = false;
    sample.reversePdfs = true;
    // An unlikely value in all three densities shows whether Sample really writes each of them.
    sample.pdf = sample.forwardPdf = sample.reversePdf = 123.0f;
    ScriptedGenerator generator({0.2f, 0.1f, 0.5f});
    sample.random = &generator;
    // wo lies below the surface and is not of unit length. The sampled direction must end up on
    // the same side, hence the negative z expected below.
    const Point3D wo{0.1f, 0.2f, -1.0f};
    Point3D direction;
    RGB weight;
    ASSERT_TRUE(bsdf.Sample(wo, hit, sample, direction, weight));
    EXPECT_LT(direction.z, 0.0f);
    // Survival probability 0.3 + 0.2. It scales the uniform density 1/(2π), giving 0.5 · 0.159 =
    // 0.0796 for the sampled, forward and reverse densities alike.
    const float m = 0.5f;
    EXPECT_NEAR(sample.pdf, m / (2 * kPi), 1e-6f);
    EXPECT_NEAR(sample.forwardPdf, m / (2 * kPi), 1e-6f);
    EXPECT_NEAR(sample.reversePdf, m / (2 * kPi), 1e-6f);
    EXPECT_NEAR(bsdf.GetPDF(wo, hit, sample, direction, false), m / (2 * kPi), 1e-6f);
    RGB value;
    // A uniform draw belongs to no single lobe, so here the weight covers both and the value is
    // evaluated with every bit set.
    bsdf.Evaluate(wo, hit, direction, value, -1);
    EXPECT_NEAR(weight.g, value.g / sample.pdf, 1e-4f);
}

TEST(PhongBSDF, GlossyCountFollowsTheExponentAndIsNeverZero) {
    struct Case {
        float n;
        // nd and ns are the diffuse and glossy counts asked for. With 4 and 16, a flat lobe (n =
        // 0) gets the diffuse count 4, the count climbs to 16 at n = 128, then drops to 3 at 1000
        // and 1 at 1e6 as the lobe narrows. With nd = 0 the result is still 1.
        uint32_t nd, ns, count;
    } cases[] = {{0, 4, 16, 4},    {20, 4, 16, 15}, {128, 4, 16, 16}, {1000, 4, 16, 3},
                 {1e6f, 4, 16, 1}, {0, 0, 16, 1},   {0.01f, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(PhongBSDF::GlossySampleCount(c.n, c.nd, c.ns), c.count);
    }
}

// Runs a whole sequence and returns the sampled component of each successful call.
std::vector<int32_t> RunSequence(const BSDF& bsdf, ScatteringSample sample, const Point3D& wo,
                                 std::vector<float>* weights = nullptr) {
    HitRecord hit;
    std::vector<int32_t> components;
    // sampleIndex is advanced by SampleComponent and becomes -1 after the last position. The limit
    // of 1000 calls keeps a sequence that never gets there from hanging the test; the check after
    // the loop then reports it. The sample is passed by value, so the caller's settings can serve
    // for another run.
    for (int calls = 0; calls < 1000 && sample.sampleIndex != -1; ++calls) {
        Point3D direction;
        RGB weight;
        if (bsdf.SampleComponent(wo, hit, sample, direction, weight)) {
            components.push_back(sample.sampledComponents);
            if (weights) weights->push_back(weight.g);
        } else {
            // A failed call is stored as 0, so the size of the result counts every position used.
            // Its weight is not stored, which amounts to a zero in a sum.
            components.push_back(0);
        }
    }
    EXPECT_EQ(sample.sampleIndex, -1) << "the sequence ends";
    return components;
}

TEST(PhongBSDF, SequenceTakesTheDiffuseThenTheGlossyCount) {
    test_support::TwisterGenerator generator(9);
    ScatteringSample sample;
    // Without roulette no call is absorbed, so the diffuse positions cannot fail and the order of
    // lobes is predictable.
    sample.russianRoulette = false;
    sample.diffuseSamples = 4;
    sample.glossySamples = 16;
    sample.random = &generator;
    const Point3D up{0, 0, 1};
    struct Case {
        const char* name;
        RGB diffuse;
        float n;
        // The glossy counts are those of GlossySampleCount: 16 for n = 128 and 4 for n = 0, with 4
        // diffuse and 16 glossy samples asked.
        size_t diffuseCalls, glossyCalls;
    } cases[] = {
        {"n = 128", Grey(0.3f), 128, 4, 16},
        {"n = 0", Grey(0.3f), 0, 4, 4},
        {"black diffuse starts at the glossy samples", Grey(0), 128, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhong bsdf(c.diffuse, Grey(0.5f), c.n);
        const std::vector<int32_t> calls = RunSequence(bsdf, sample, up);
        ASSERT_EQ(calls.size(), c.diffuseCalls + c.glossyCalls);
        for (size_t i = 0; i < calls.size(); ++i) {
            // A glossy draw below the surface returns false and uses up its position.
            if (i >= c.diffuseCalls && calls[i] == 0) continue;
            // A zero among the diffuse calls fails here, since only glossy positions are let off
            // above.
            EXPECT_EQ(calls[i], i < c.diffuseCalls ? 2 : 8) << i;
        }
    }
}

TEST(PhongBSDF, AbsorbedCallsEndTheSequenceAtItsOwnLength) {
    // n = 0 gives 4 glossy positions after 4 diffuse ones, not the 16 glossy samples asked.
    TestPhong bsdf(Grey(0.3f), Grey(0.2f), 0);
    ScatteringSample sample;
    sample.diffuseSamples = 4;
    sample.glossySamples = 16;
    // 0.99 is beyond the survival probability of 0.3 + 0.2 = 0.5, so every call is absorbed.
    ScriptedGenerator absorb({0.99f});
    sample.random = &absorb;
    const std::vector<int32_t> calls = RunSequence(bsdf, sample, {0, 0, 1});
    // An absorbed call must still use up its position: 4 diffuse plus 4 glossy gives 8. If
    // absorption did not advance the index, the run would go on to the limit in RunSequence.
    EXPECT_EQ(calls.size(), 8u);
}

TEST(PhongBSDF, SequenceWeightsAverageTheAlbedo) {
    TestPhong bsdf(Grey(0.3f), Grey(0.4f), 20);
    const Point3D wo = AtAngle(30);
    // Reference value by numerical integration over both lobes, independent of the sampling code.
    const RGB albedo = test_support::QuadratureAlbedo(bsdf, wo, -1);
    test_support::TwisterGenerator generator(13);
    double sum = 0;
    const int points = 20000;
    for (int i = 0; i < points; ++i) {
        ScatteringSample sample;
        sample.diffuseSamples = 2;
        sample.glossySamples = 4;
        sample.random = &generator;
        std::vector<float> weights;
        RunSequence(bsdf, sample, wo, &weights);
        for (float w : weights)
            sum += w;
    }
    // The division is by the number of sequences, not of calls: the weights within a sequence are
    // already scaled by their sample counts, so their sum is one complete estimate of the albedo.
    EXPECT_NEAR(sum / points, albedo.g, 0.01);
}

TEST(PhongBSDF, SamplesFollowTheDensity) {
    const float exponents[] = {1, 20, 200};
    const float angles[] = {0, 45, 80};
    // The allowed 1% of false alarms is shared among 3 exponents · 3 angles · 2 modes = 18 runs.
    // Adding an exponent or an angle means changing the divisor too.
    const double significance = 0.01 / 18;
    for (const float n : exponents) {
        for (const float angle : angles) {
            for (const bool importance : {true, false}) {
                SCOPED_TRACE(testing::Message() << "n " << n << ", wo at " << angle
                                                << (importance ? ", importance" : ", uniform"));
                TestPhong bsdf(Grey(0.3f), Grey(0.5f), n);
                ScatteringSample settings;
                settings.importanceSampling = importance;
                test_support::ExpectSamplesFollowPdf(bsdf, AtAngle(angle), settings, significance);
            }
        }
    }
}

TEST(PhongBSDF, MeanWeightsMatchTheQuadratureAndNoAlbedoExceedsOne) {
    struct Case {
        float n, angle;
        float albedo;  // of a white lobe, analytic where known; 0: only the quadrature
    } cases[] = {{20, 0, 1.0f}, {200, 0, 1.0f}, {20, 45, 0.70711f}, {1, 45, 0}, {20, 80, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << ", wo at " << c.angle);
        TestPhong bsdf(Grey(0), Grey(1), c.n);
        const Point3D wo = AtAngle(c.angle);
        const float quadrature = Luminance(test_support::QuadratureAlbedo(bsdf, wo, -1));
        // At 45 degrees the lobe reflects about cos 45°; its clipped tail takes a little.
        if (c.albedo > 0) {
            EXPECT_NEAR(quadrature, c.albedo, c.angle == 0 ? 2e-3f : 0.02f);
        }
        // A white lobe may not return more energy than it receives; the 2e-3 leaves room for the
        // error of the quadrature.
        EXPECT_LE(quadrature, 1.0f + 2e-3f);
        for (const bool importance : {true, false}) {
            ScatteringSample settings;
            settings.importanceSampling = importance;
            const auto mean = test_support::MeanSampleWeight(bsdf, wo, settings, 300000);
            // Four standard errors cover the noise of the random mean, and the constant covers the
            // quadrature. Both sampling modes must reach the same albedo, since they differ only
            // in how they spread their samples.
            EXPECT_NEAR(Luminance(mean.mean), quadrature, 4 * mean.standardError + 2e-3);
        }
    }
}

TEST(PhongBSDF, IsReciprocal) {
    TestPhong bsdf(Grey(0.2f), Grey(0.7f), 35);
    HitRecord hit;
    test_support::TwisterGenerator generator(21);
    for (int i = 0; i < 200; ++i) {
        // Doubling the length of a also checks that the result does not hinge on unit vectors.
        const Point3D a = SampleUniformHemisphere(generator) * 2.0f;
        const Point3D b = SampleCosineHemisphere(generator);
        RGB ab, ba;
        ASSERT_EQ(bsdf.Evaluate(a, hit, b, ab, -1), bsdf.Evaluate(b, hit, a, ba, -1));
        // Each value contains the cosine of its second direction. Dividing it out leaves the part
        // that must be equal when the directions are exchanged, compared with a relative
        // tolerance.
        EXPECT_NEAR(ab.g / AbsCosine(b), ba.g / AbsCosine(a), 1e-4f * (ab.g / AbsCosine(b)));
    }
}

TEST(PhongBSDF, GlossyShareWeighsTheLobeByItsSharpness) {
    HitRecord hit;
    TestPhong bsdf(Grey(0.3f), Grey(0.1f), 18);
    // The glossy part of the luminance is 0.1 / (0.3 + 0.1) = 0.25, and the sharpness factor n /
    // (n + 2) is 18/20 = 0.9, so the share is 0.225.
    EXPECT_NEAR(bsdf.GetGlossyShare(), 0.25f * 18 / 20, 1e-6f);
    EXPECT_NEAR(bsdf.GetGlossyShareAt(hit), 0.25f * 18 / 20, 1e-6f);
    EXPECT_EQ(bsdf.GetGlossyShareMasked(2), 0.0f);
    // With the diffuse lobe masked out the luminance part is 1 and only the sharpness factor 0.9
    // is left.
    EXPECT_NEAR(bsdf.GetGlossyShareAtMasked(hit, 8), 18.0f / 20, 1e-6f);
    TestPhong black(Grey(0), Grey(0), 18);
    EXPECT_EQ(black.GetGlossyShare(), 0.0f) << "not 0/0";
}

}  // namespace
}  // namespace vsdk
