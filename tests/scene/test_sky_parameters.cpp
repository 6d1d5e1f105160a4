// test_sky_parameters.cpp: the clear-sky model against values worked out from its formulas.
// Expected numbers come from the published fits evaluated by hand (in double precision).
#include "scene/sky_parameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vsdk {
namespace {

void ExpectColorNear(const RGB& actual, const RGB& expected, float tolerance) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "channel " << i;
}

SkyParameters Sky(float turbidity, float sunZenith, float sunAzimuth = 0.0f) {
    SkyParameters sky;
    sky.SetTurbidity(turbidity);
    sky.SetSunAngles(sunZenith, sunAzimuth);
    return sky;
}

TEST(SkyParameters, StartsAtTheDefaultsAndKeepsTheTurbiditySquare) {
    SkyParameters sky;
    EXPECT_EQ(sky.turbidity, 2.0f);
    EXPECT_EQ(sky.turbiditySquared, 4.0f);
    EXPECT_EQ(sky.sunZenith, 0.0f);
    EXPECT_EQ(sky.sunAzimuth, 0.0f);
    EXPECT_EQ(sky.luminanceGamma, 1.2f);
    EXPECT_EQ(sky.chromaticityGamma, 1.8f);
    sky.SetTurbidity(3.5f);
    EXPECT_EQ(sky.turbiditySquared, 12.25f);
    sky.SetSunAngles(0.25f, -1.0f);
    EXPECT_EQ(sky.sunZenith, 0.25f);
    EXPECT_EQ(sky.sunAzimuth, -1.0f);
}

TEST(SkyParameters, PerezRatioIsExactlyOneAtTheZenith) {
    // Looking up (theta 0) the angle to the sun is the sun's zenith angle: numerator and
    // denominator are the same products, whatever the coefficients.
    struct Case {
        float a, b, c, d, e, sunZenith;
    };
    const Case cases[] = {
        {-1.1056f, -0.2833f, 5.2797f, -2.3359f, 0.2363f, 0.0f},
        {-0.2978f, -0.1322f, 0.2109f, -1.1549f, 0.0386f, 0.7f},
        {0.5f, 0.3f, -0.4f, 1.5f, -0.9f, 1.3f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sunZenith);
        const SkyParameters sky = Sky(2.0f, k.sunZenith);
        EXPECT_EQ(PerezFunction(sky, k.a, k.b, k.c, k.d, k.e, 0.0f, k.sunZenith), 1.0f);
    }
}

TEST(SkyParameters, PerezRatioMatchesItsClosedForm) {
    // Luminance coefficients at T = 2: A = 0.1787 T - 1.4630 = -1.1056, B = -0.2833,
    // C = 5.2797, D = -2.3359, E = 0.2363. With sun zenith 0.5, theta 0.8 and gamma 1.1:
    // (1 + A e^(B / cos 0.8)) (1 + C e^(1.1 D) + E cos^2 1.1)
    //   / ((1 + A e^B) (1 + C e^(0.5 D) + E cos^2 0.5)) = 0.8119028.
    const SkyParameters sky = Sky(2.0f, 0.5f);
    EXPECT_NEAR(PerezFunction(sky, -1.1056f, -0.2833f, 5.2797f, -2.3359f, 0.2363f, 0.8f, 1.1f),
                0.8119028f, 2e-6f);
}

TEST(SkyParameters, DefaultZenithColorLiesInTheUnitCube) {
    const RGB zenith = SkyParameters().GetRadiance(0.0f, 0.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(zenith[i], 0.0f);
        EXPECT_LE(zenith[i], 1.0f);
    }
}

TEST(SkyParameters, ZenithColorFollowsThePublishedZenithValues) {
    struct Case {
        float turbidity, sunZenith, luminanceGamma, chromaticityGamma;
        RGB expected;
    };
    // T = 2, sun at the zenith: chi = (4/9 - 2/120) pi = 1.3439035, Yz = 15.500672,
    // xz = 2 * 0.00394 + 0.25886 = 0.26674, yz = 2 * 0.00516 + 0.26688 = 0.2772;
    // Y' = 1 - exp(-0.1 Yz^(1/1.2)) = 0.6253094, linear RGB (0.4757619, 0.6326124, 0.9936376).
    // T = 4, sun zenith 1: Yz = 7.2420328, xz = 0.25099, yz = 0.26136.
    const Case cases[] = {
        {2.0f, 0.0f, 1.2f, 1.8f, {0.6618690f, 0.7753913f, 0.9964603f}},
        {2.0f, 0.0f, 1.2f, 1.0f, {0.4757619f, 0.6326124f, 0.9936376f}},
        {4.0f, 1.0f, 1.2f, 1.8f, {0.4747661f, 0.6135627f, 0.8456780f}},
        {4.0f, 1.0f, 1.0f, 1.0f, {0.3321458f, 0.5270010f, 0.9389326f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "T " << c.turbidity << " sun " << c.sunZenith << " gammas "
                     << c.luminanceGamma << " " << c.chromaticityGamma);
        SkyParameters sky = Sky(c.turbidity, c.sunZenith, 0.3f);
        sky.luminanceGamma = c.luminanceGamma;
        sky.chromaticityGamma = c.chromaticityGamma;
        ExpectColorNear(sky.GetRadiance(0.0f, 0.0f), c.expected, 2e-5f);
    }
}

TEST(SkyParameters, ChromaticityGammaIsAPowerOfTheLinearColor) {
    SkyParameters linear = Sky(3.0f, 0.6f, 0.2f);
    linear.chromaticityGamma = 1.0f;
    SkyParameters squareRoot = linear;
    squareRoot.chromaticityGamma = 2.0f;
    for (float theta : {0.0f, 0.4f, 0.9f, 1.4f}) {
        SCOPED_TRACE(theta);
        const RGB base = linear.GetRadiance(theta, 1.0f);
        const RGB root = squareRoot.GetRadiance(theta, 1.0f);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(root[i], std::sqrt(base[i]), 1e-6f);
    }
}

TEST(SkyParameters, NegativeLuminanceGivesExactBlack) {
    // Below the model's turbidity range the zenith factor 1 + A e^B goes negative:
    // at T = 1.5, A = -1.19495 and B = -0.1056 give -0.0752, while near the horizon
    // (theta 1.5) 1 + A e^(B / cos theta) = 0.7315 stays positive, so Y < 0.
    const SkyParameters sky = Sky(1.5f, 0.0f);
    EXPECT_EQ(sky.GetRadiance(1.5f, 0.0f), RGB(0.0f, 0.0f, 0.0f));
    // Looking up, the ratio is 1 and the sky has a colour again.
    EXPECT_FALSE(sky.GetRadiance(0.0f, 0.0f).IsBlack());
}

TEST(SkyParameters, EveryDirectionGivesAFiniteNonNegativeColor) {
    // Looking straight at the sun the cosine of the angle to it may round above 1; that and
    // every other direction must still give a finite colour.
    for (float turbidity : {2.0f, 4.0f, 8.0f}) {
        for (float sunZenith = 0.0f; sunZenith < 1.55f; sunZenith += 0.0625f) {
            const SkyParameters sky = Sky(turbidity, sunZenith, 0.7f);
            for (float theta : {sunZenith, 0.0f, 0.5f, 1.0f, 1.569051f}) {
                for (float phi : {0.7f, -2.4f, 3.0f}) {
                    const RGB color = sky.GetRadiance(theta, phi);
                    for (int i = 0; i < 3; ++i) {
                        ASSERT_TRUE(color[i] >= 0.0f && std::isfinite(color[i]))
                            << "T " << turbidity << " sun " << sunZenith << " theta " << theta
                            << " phi " << phi << " channel " << i << " = " << color[i];
                    }
                }
            }
        }
    }
}

TEST(SkyParameters, XyYToRGBMapsTheD65WhitePointToWhite) {
    ExpectColorNear(XyYToRGB(0.3127f, 0.3290f, 1.0f), RGB(1.0f, 1.0f, 1.0f), 5e-4f);
    // Linear in the luminance.
    ExpectColorNear(XyYToRGB(0.3127f, 0.3290f, 0.25f), RGB(0.25f, 0.25f, 0.25f), 2e-4f);
    // Saturated chromaticities leave the gamut: the conversion keeps negative channels.
    EXPECT_LT(XyYToRGB(0.7f, 0.29f, 1.0f).b, 0.0f);
}

}  // namespace
}  // namespace vsdk
