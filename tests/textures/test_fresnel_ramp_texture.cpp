// test_fresnel_ramp_texture.cpp: the dielectric blend against closed-form Fresnel terms.
// Low black and high white make the colour w; inverted w is 1 − R (R + T = 1).
#include "textures/fresnel_ramp_texture.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>
#include "interaction/hit_record.h"

#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// Checks the blend between a low and a high colour whose weight is a Fresnel term or a plain
// cosine. With low black and high white the channels are equal, so the helper returns green as the
// weight. Expected values come partly from constants and partly from a second, independent Fresnel
// formula below. The other tests cover directions under the surface, the cosine mode and the rules
// for writing parameters.
float W(const FresnelRampTexture& ramp, const Point3D& direction) {
    HitRecord hit = HitRecord::Default();
    RGB out;
    ramp.Evaluate(direction, hit, out);
    return out.g;
}

/// The unpolarised reflectance of relative index eta at incidence cosine ci.
float Dielectric(float eta, float ci) {
    // Refraction divides the sine by eta. For eta = 1.5 and ci = 0.5, st = 0.57735 and ct =
    // 0.81650, so rs² = 0.17657 and rp² = 0.00180, with mean 0.08919. The root below needs st ≤ 1,
    // which holds for eta ≥ 1.
    const float st = std::sqrt(1 - ci * ci) / eta;
    const float ct = std::sqrt(1 - st * st);
    const float rs = (ci - eta * ct) / (ci + eta * ct);
    const float rp = (eta * ci - ct) / (eta * ci + ct);
    return (rs * rs + rp * rp) / 2;
}

TEST(FresnelRampTexture, ReflectanceAndTransmittance) {
    FresnelRampTexture ramp;
    FresnelRampTexture inverted;
    ASSERT_TRUE(inverted.SetParameter("Inverted Attenuation", ParameterValue::Integer(1), nullptr));
    struct Case {
        Point3D direction;
        float reflectance;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0.04f}, {{1, 0, 1}, 0.050240f}, {{0.866025f, 0, 0.5f}, 0.089187f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reflectance);
        EXPECT_NEAR(W(ramp, c.direction), c.reflectance, 1e-5f);
        // The direction (1, 0, 1) is not of unit length, so the cosine is z divided by the length,
        // 0.7071.
        EXPECT_NEAR(W(ramp, c.direction), Dielectric(1.5f, c.direction.z / Length(c.direction)),
                    1e-5f);
        EXPECT_NEAR(W(inverted, c.direction), 1 - c.reflectance, 1e-5f);
    }
}

TEST(FresnelRampTexture, BelowTheSurfaceAndCosineMode) {
    FresnelRampTexture ramp;
    ramp.SetParameter("Low Color", ParameterValue(RGB(0.2f, 0.2f, 0.2f)), nullptr);
    // From below, the weight is fixed at one half: (0.2 + 1) / 2 = 0.6.
    EXPECT_NEAR(W(ramp, {1, 0, -1}), 0.6f, 1e-6f);  // the average without exit attenuation
    // Low goes back to black so that the green channel is the weight again.
    ramp.SetParameter("Low Color", ParameterValue(RGB(0, 0, 0)), nullptr);
    ASSERT_TRUE(ramp.SetParameter("Exit Attenuation", ParameterValue::Boolean(true), nullptr));
    // At normal incidence the reflectance is the same from inside as from outside.
    EXPECT_NEAR(W(ramp, {0, 0, -1}), 0.04f, 1e-6f);
    // At 45 degrees from inside the refracted sine would be 0.7071 * 1.5 = 1.06, above 1, so no
    // light leaves.
    EXPECT_EQ(W(ramp, {1, 0, -1}), 1.0f);  // total internal reflection: high
    ramp.SetParameter("Inverted Attenuation", ParameterValue::Boolean(true), nullptr);
    EXPECT_EQ(W(ramp, {1, 0, -1}), 0.0f);  // inverted: low

    FresnelRampTexture cosine;
    // An index of 0 selects the cosine itself as the weight: 0.7071 at 45 degrees, 1 along the
    // normal and 0 at grazing.
    ASSERT_TRUE(cosine.SetParameter("Index of Refraction", ParameterValue::Real(0), nullptr));
    EXPECT_NEAR(W(cosine, {1, 0, 1}), 0.707107f, 1e-6f);
    EXPECT_EQ(W(cosine, {0, 0, 1}), 1.0f);
    EXPECT_EQ(W(cosine, {1, 0, 0}), 0.0f);
    EXPECT_EQ(W(cosine, {0, 0, 0}), 0.0f);  // no direction: the low colour, not NaN
    // The white start shows that black is really written when no direction is given.
    RGB out(1, 1, 1);
    cosine.EvaluateAt(0, 0, 1, out);
    EXPECT_EQ(out, RGB(0, 0, 0));
    EXPECT_TRUE(cosine.IsViewDependent());
}

TEST(FresnelRampTexture, ParametersDispatchOnTheValueType) {
    FresnelRampTexture ramp;
    // Even a whole number must arrive as a real; the integer 2 is refused instead of converted.
    EXPECT_FALSE(ramp.SetParameter("Index of Refraction", ParameterValue::Integer(2), nullptr));
    EXPECT_FALSE(ramp.SetParameter("Index of Refraction", ParameterValue(RGB(1, 1, 1)), nullptr));
    ASSERT_TRUE(ramp.SetParameter("Reflectance 90", ParameterValue(RGB(1, 0, 0)), nullptr));
    ParameterValue value;
    // "Reflectance 90" writes the colour that is read back as "High Color"; both names reach one
    // value.
    ASSERT_TRUE(ramp.GetParameter("High Color", value, nullptr));
    EXPECT_EQ(value.GetRGB(), RGB(1, 0, 0));
    EXPECT_FALSE(ramp.SetParameter("Low Color", ParameterValue::Real(1), nullptr));
    EXPECT_EQ(test_support::ToTexts(ramp.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Low Color", "High Color", "Index of Refraction",
                                        "Inverted Attenuation", "Exit Attenuation"}));
    // The group lists the reflectance names, while the plain list above uses the colour names for
    // the same two entries.
    std::vector<std::string> items;
    for (uint32_t i = 0; i < ramp.GetParameterGroupSize(0); ++i)
        items.push_back(ramp.GetParameterGroupItem(0, i).CStr());
    EXPECT_EQ(items,
              (std::vector<std::string>{"Reflectance 0", "Reflectance 90", "Index of Refraction",
                                        "Inverted Attenuation", "Exit Attenuation"}));
    EXPECT_STREQ(ramp.GetParameterGroupName(0).CStr(), "Fresnel Ramp Options");
}

}  // namespace
}  // namespace vsdk
