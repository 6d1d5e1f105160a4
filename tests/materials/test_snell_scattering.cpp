// test_snell_scattering.cpp: Fresnel factors, total reflection, dispersion data and channel mode.
// Values are the closed-form dielectric Fresnel equations and the Abbe-number definition.
#include "materials/snell_scattering.h"

#include <gtest/gtest.h>

#include <cmath>

#include "materials/scattering_checks.h"

namespace vsdk {
namespace {

using test_support::Grey;
using test_support::ScriptedGenerator;
using test_support::TwisterGenerator;

// Gives reflection and refraction the same colour and sets the inner index without a material. The
// default colour is white, so the values that come back are the bare Fresnel factors.
class TestSnell : public SnellBSDF {
  public:
    explicit TestSnell(float inner, const RGB& color = Grey(1.0f))
        : m_reflectionCell(color), m_refractionCell(color) {
        m_reflection = m_reflectionCell.Bind();
        m_refraction = m_refractionCell.Bind();
        SetIndexOfRefraction(inner);
    }
    // With the flag off, a test can look at the refraction weight without the Fresnel factor in
    // it.
    void SetFresnel(bool on) { m_fresnel = on; }

  private:
    test_support::ColorCell m_reflectionCell;
    test_support::ColorCell m_refractionCell;
};

/// Fr and Ft as Evaluate reports them through the reflection-only and refraction-only masks.
void Factors(const SnellBSDF& bsdf, const Point3D& wo, float& fr, float& ft) {
    HitRecord hit;
    RGB out;
    // wo is passed as the second direction as well, since with a specular mask the call serves
    // only to read the factor. When no bit comes back the factor counts as 0.
    fr = bsdf.Evaluate(wo, hit, wo, out, ScatteringComponent::kSpecularReflection) ? out.g : 0;
    ft = bsdf.Evaluate(wo, hit, wo, out, ScatteringComponent::kSpecularRefraction) ? out.g : 0;
}

TEST(SnellBSDF, FresnelFactorsOfGlassInAir) {
    TestSnell glass(1.5f);
    struct Case {
        float degrees;
        // At normal incidence this is ((1.5 - 1) / (1.5 + 1))² = 0.04.
        float reflectance;
    } cases[] = {{0.0f, 0.04f}, {45.0f, 0.050240f}, {60.0f, 0.089187f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        float fr, ft;
        Factors(glass, test_support::AtAngle(c.degrees), fr, ft);
        EXPECT_NEAR(fr, c.reflectance, 1e-5f);
        // A white dielectric absorbs nothing, so what is not reflected must be refracted.
        EXPECT_NEAR(fr + ft, 1.0f, 1e-5f);
    }
    for (int degrees = 0; degrees <= 89; ++degrees) {
        float fr, ft;
        Factors(glass, test_support::AtAngle(float(degrees)), fr, ft);
        EXPECT_NEAR(fr + ft, 1.0f, 1e-5f) << degrees << " outside";
        // asin(1/1.5) is 41.8103 degrees. From inside, steeper angles are totally reflected, so
        // the loop checks the split only up to 41 degrees.
        if (degrees < 41.8103) {
            Point3D inside = test_support::AtAngle(float(degrees));
            // Turning z over moves the direction to the inner side at the same angle.
            inside.z = -inside.z;
            Factors(glass, inside, fr, ft);
            EXPECT_NEAR(fr + ft, 1.0f, 1e-5f) << degrees << " inside";
        }
    }
}

TEST(SnellBSDF, SampleAtNormalIncidenceAndTotalReflection) {
    TestSnell glass(1.5f);
    HitRecord hit;
    for (bool lightTransport : {false, true}) {
        ScatteringSample sample;
        sample.lightTransport = lightTransport;
        // Reflection takes only 0.04 of the range, so a draw of 0.5 lands in the refraction share
        // of 0.96.
        ScriptedGenerator refract({0.5f});
        sample.random = &refract;
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(glass.Sample({0, 0, 1}, hit, sample, direction, weight));
        EXPECT_EQ(sample.sampledComponents, ScatteringComponent::kSpecularRefraction);
        // Factor over probability is 0.96 / 0.96 = 1. When light is not the thing transported, the
        // weight is also divided by the squared index ratio, 1.5² = 2.25, which leaves 0.444.
        EXPECT_NEAR(weight.g, lightTransport ? 1.0f : 1.0f / 2.25f, 1e-5f);
        EXPECT_NEAR(sample.pdf, 0.96f, 1e-5f);
        // The refracted direction is not of unit length: straight through the surface its z is
        // -1.5, the inner index.
        EXPECT_NEAR(direction.z, -1.5f, 1e-5f);
    }
    // Inside at 45 degrees every survivor is a reflection of full weight.
    Point3D inside = test_support::AtAngle(45.0f);
    inside.z = -inside.z;
    TwisterGenerator random(3);
    for (int i = 0; i < 200; ++i) {
        ScatteringSample sample;
        sample.random = &random;
        Point3D direction;
        RGB weight;
        // Draws that do not survive are skipped; 45 degrees is past the critical angle, so no
        // survivor may be a refraction.
        if (!glass.Sample(inside, hit, sample, direction, weight)) continue;
        EXPECT_EQ(sample.sampledComponents, ScatteringComponent::kSpecularReflection);
        EXPECT_NEAR(weight.g, 1.0f, 1e-5f);
    }
}

TEST(SnellBSDF, EqualIndicesPassStraightThrough) {
    TestSnell air(1.0f);
    // 224 is 32 + 64 + 128: reflection, refraction and passing straight through.
    EXPECT_EQ(air.GetActiveComponents(), 224);
    HitRecord hit;
    RGB out;
    const Point3D wo{0.3f, 0.1f, 0.9f};
    // The mask 192 asks for both 64 and 128. With equal indices nothing bends, so only 128 is
    // reported.
    EXPECT_EQ(air.Evaluate(wo, hit, wo, out, 192), 128);
    EXPECT_NEAR(out.g, 1.0f, 1e-6f);
    ScatteringSample sample;
    ScriptedGenerator refract({0.5f});
    sample.random = &refract;
    Point3D direction;
    RGB weight;
    ASSERT_TRUE(air.Sample(wo, hit, sample, direction, weight));
    EXPECT_EQ(sample.sampledComponents, 128);
    // The comparison is exact on purpose: the direction is the plain negation of wo, which is not
    // of unit length here, with no rounding from a refraction.
    EXPECT_EQ(direction.x, -wo.x);
    EXPECT_EQ(direction.y, -wo.y);
    EXPECT_EQ(direction.z, -wo.z);
}

TEST(SnellBSDF, AbbeNumberAndIndexAtWavelength) {
    TestSnell glass(1.5f);
    ASSERT_TRUE(glass.SetAbbeNumber(50.0f));
    const DispersionIndices& d = *glass.GetDispersionIndices();
    // The spread is (1.5 - 1) / 50 = 0.01 between 656.3 and 486.1 nm, on a straight line that
    // passes through 1.5 at 589.3 nm. Red is 67 nm away: 0.01 · 67 / 170.2 = 0.0039365, so
    // 1.4960635. Blue is 103.2 nm away on the other side and gains 0.0060635.
    EXPECT_NEAR(d.red, 1.4960635f, 1e-6f);
    EXPECT_NEAR(d.green, 1.5f, 1e-6f);
    EXPECT_NEAR(d.blue, 1.5060635f, 1e-6f);
    EXPECT_NEAR(glass.GetAbbeNumber(), 50.0f, 1e-3f);
    EXPECT_NEAR(IndexAtWavelength(glass.GetDispersionIndices(), 656.3f), d.red, 1e-6f);
    EXPECT_NEAR(IndexAtWavelength(glass.GetDispersionIndices(), 486.1f), d.blue, 1e-6f);
    glass.SetIndexOfRefraction(1.6f);
    // d refers to the record inside glass, so it shows the new state. Raising the index by 0.1
    // moves red by the same 0.1.
    EXPECT_NEAR(d.red, 1.5960635f, 1e-6f);

    // BK7: the line through 589.3 nm stays within 0.001 of the published C and F indices.
    TestSnell bk7(1.5168f);
    ASSERT_TRUE(bk7.SetAbbeNumber(64.17f));
    const DispersionIndices& b = *bk7.GetDispersionIndices();
    EXPECT_NEAR(b.red, 1.51432f, 1e-3f);
    EXPECT_NEAR(b.blue, 1.52238f, 1e-3f);
    // (1.5168 - 1) / 64.17 = 0.00805, within the tolerance of the expected difference.
    EXPECT_NEAR(b.blue - b.red, 0.00806f, 1e-5f);
    EXPECT_NEAR(bk7.GetAbbeNumber(), 64.17f, 1e-3f);

    TestSnell air(1.0f);
    // An index of 1 leaves n - 1 = 0 and so no spread to derive, and an Abbe number of 0 would be
    // a divisor of zero. Both are refused.
    EXPECT_FALSE(air.SetAbbeNumber(50.0f));
    EXPECT_FALSE(glass.SetAbbeNumber(0.0f));
}

TEST(SnellBSDF, DispersiveSampleDrawsWavelengthsAndTintsToWhiteOnAverage) {
    TestSnell glass(1.5f);
    glass.SetAbbeNumber(50.0f);
    // Without the Fresnel factor the weight holds only the colour tint of the drawn wavelength.
    glass.SetFresnel(false);
    HitRecord hit;
    TwisterGenerator random(11);
    const int count = 200000;
    double sum[3] = {0, 0, 0}, sumSquares[3] = {0, 0, 0};
    std::vector<float> wavelengths;
    for (int i = 0; i < count; ++i) {
        ScatteringSample sample;
        sample.random = &random;
        // Avoids the division by the squared index ratio, which would scale the tint.
        sample.lightTransport = true;
        // With refraction as the only choice every draw must succeed, so the loop can assert on
        // each one.
        sample.componentMask = ScatteringComponent::kSpecularRefraction;
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(glass.Sample({0, 0, 1}, hit, sample, direction, weight));
        ASSERT_GE(sample.wavelength, 400.0f);
        ASSERT_LT(sample.wavelength, 700.0f);
        wavelengths.push_back(sample.wavelength);
        for (int c = 0; c < 3; ++c) {
            sum[c] += weight[c];
            sumSquares[c] += double(weight[c]) * weight[c];
        }
    }
    // Kolmogorov-Smirnov against the uniform law at the 0.1% level.
    std::sort(wavelengths.begin(), wavelengths.end());
    double ks = 0;
    for (int i = 0; i < count; ++i) {
        const double f = (wavelengths[i] - 400.0) / 300.0;
        // The empirical distribution jumps at each sample from i/count to (i + 1)/count, and the
        // largest gap can lie on either side of the jump.
        ks = std::max({ks, std::fabs(f - double(i) / count), std::fabs(f - double(i + 1) / count)});
    }
    // For 200000 samples the limit is 1.95 / 447.2 = 0.0044.
    EXPECT_LT(ks, 1.95 / std::sqrt(double(count)));
    // The mean tint of the wavelength table over [400, 700).
    const double tint[3] = {1.0002, 0.9998, 0.9961};
    for (int c = 0; c < 3; ++c) {
        const double mean = sum[c] / count;
        const double error = std::sqrt((sumSquares[c] / count - mean * mean) / count);
        // Four standard errors of the mean, plus 1e-4 for the rounding of the expected tints to
        // four decimals.
        EXPECT_NEAR(mean, tint[c], 4 * error + 1e-4) << c;
    }
}

TEST(SnellBSDF, ChannelModeRefractsEachPathChannelOnce) {
    TestSnell glass(1.5f);
    glass.SetAbbeNumber(50.0f);
    const DispersionIndices d = *glass.GetDispersionIndices();
    HitRecord hit;
    const Point3D wo = test_support::AtAngle(30.0f);
    float fr, ft;
    Factors(glass, wo, fr, ft);
    struct Step {
        int32_t component;
        int channel;
        float index;
        // next is the sampleIndex expected after the call: reflection comes first, then one
        // refraction per channel in use, and -1 ends the sequence. Green is left out because its
        // path weight is 0.
        int32_t next;
    } steps[] = {{32, -1, 0, 1}, {64, 0, d.red, 2}, {64, 2, d.blue, -1}};
    const RGB paths(1, 0, 1);
    ScatteringSample sample;
    sample.russianRoulette = false;
    sample.lightTransport = true;
    // The sample keeps only a pointer, so paths has to outlive every call below.
    sample.channelWeights = &paths;
    for (const Step& s : steps) {
        Point3D direction;
        RGB weight;
        ASSERT_TRUE(glass.SampleComponent(wo, hit, sample, direction, weight));
        EXPECT_EQ(sample.sampledComponents, s.component);
        EXPECT_EQ(sample.sampleIndex, s.next);
        if (s.channel < 0) {
            // Without roulette the weight is not divided by a probability and equals the Fresnel
            // factor. The index 0 in this step is never used.
            EXPECT_NEAR(weight.g, fr, 1e-6f);
            continue;
        }
        // Each refraction carries light in its own channel alone: the red step gives (ft, 0, 0),
        // the blue one (0, 0, ft).
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(weight[c], c == s.channel ? ft : 0.0f, 1e-6f);
        // Each channel bends by its own index, which is why they need separate directions.
        const Point3D expected = RefractDirection(wo, s.index);
        EXPECT_NEAR(direction.x, expected.x, 1e-6f);
        EXPECT_NEAR(direction.z, expected.z, 1e-6f);
    }
    // Without path weights every channel takes part, and the refractions add up to T·Ft.
    ScatteringSample plain;
    plain.russianRoulette = false;
    plain.lightTransport = true;
    RGB total;
    int refractions = 0;
    while (plain.sampleIndex >= 0) {
        Point3D direction;
        RGB weight;
        // The loop ends through sampleIndex and not through the return value, so a failed call
        // simply moves on to the next position.
        if (!glass.SampleComponent(wo, hit, plain, direction, weight)) continue;
        if (plain.sampledComponents == 64) {
            total += weight;
            ++refractions;
        }
    }
    // One each for red, green and blue; a channel visited twice would also double its total below.
    EXPECT_EQ(refractions, 3);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(total[c], ft, 1e-6f);
}

}  // namespace
}  // namespace vsdk
