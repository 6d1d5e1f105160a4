// test_normal_ramp_texture.cpp: the cosine ramp between the normal and the direction D.
// Low black and high white make the expected grey (1 + cos) / 2.
#include "textures/normal_ramp_texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "interaction/hit_record.h"

#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// Exercises the ramp along two paths: EvaluateAt, where the three coordinates are the normal
// itself, and Evaluate, which takes the normal from a hit and brings it into the model's space.
// The default colours give equal channels, so Grey needs to return just one of them. The last test
// covers colours, names and refused parameters.
float Grey(const NormalRampTexture& ramp, const Point3D& n) {
    RGB out;
    ramp.EvaluateAt(n.x, n.y, n.z, out);
    return out.g;
}

TEST(NormalRampTexture, CosineBetweenNormalAndDirection) {
    NormalRampTexture ramp;
    struct Case {
        Point3D n;
        float grey;
    };
    // For (0, 1, 1) the cosine is 1 / √2 = 0.7071, so the grey is 1.7071 / 2 = 0.853553. A length
    // of 5 changes nothing because the normal is normalised, and a zero normal gives the high
    // colour.
    const Case cases[] = {{{0, 0, 1}, 1.0f}, {{0, 0, -1}, 0.0f},     {{1, 0, 0}, 0.5f},
                          {{0, 0, 5}, 1.0f}, {{0, 1, 1}, 0.853553f}, {{0, 0, 0}, 1.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(Grey(ramp, c.n), c.grey, 1e-6f) << c.n.x << ", " << c.n.y << ", " << c.n.z;
    ASSERT_TRUE(ramp.SetParameter("Direction Z", ParameterValue::Real(3), nullptr));
    // D is now (0, 0, 3); its length must drop out as the normal's does.
    EXPECT_NEAR(Grey(ramp, {0, 1, 1}), 0.853553f, 1e-6f);
    ramp.SetParameter("Direction Z", ParameterValue::Integer(0), nullptr);
    EXPECT_EQ(Grey(ramp, {0, 0, -1}), 1.0f);  // a zero D: the high colour
}

TEST(NormalRampTexture, HitNormalInTheModelsSpace) {
    NormalRampTexture ramp;
    HitRecord hit = HitRecord::Default();
    hit.modelFrame.SetColumn(0, {2, 0, 0});
    hit.modelFrame.SetColumn(1, {0, 0, 2});
    hit.modelFrame.SetColumn(2, {0, -2, 0});  // model z is world −y, scaled by 2
    hit.shadingFrame.SetColumn(2, {0, -1, 0});
    RGB out;
    // World (0, −1, 0) projects onto the model's columns as (0, 0, 2). Normalised, that is +z, the
    // default D, hence white.
    ramp.Evaluate({0, 0, 1}, hit, out);
    ExpectColor(out, RGB(1, 1, 1), 1e-6f);
}

TEST(NormalRampTexture, Parameters) {
    NormalRampTexture ramp;
    EXPECT_FALSE(ramp.SetParameter("Low Color", ParameterValue::Real(1), nullptr));
    ASSERT_TRUE(ramp.SetParameter("Low Color", ParameterValue(RGB(1, 0, 0)), nullptr));
    ASSERT_TRUE(ramp.SetParameter("High Color", ParameterValue(RGB(0, 0, 1)), nullptr));
    RGB average;
    ramp.GetAverageColor(average);
    ExpectColor(average, RGB(0.5f, 0, 0.5f));
    EXPECT_EQ(test_support::ToTexts(ramp.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Low Color", "High Color", "Direction X", "Direction Y",
                                        "Direction Z"}));
    ASSERT_EQ(ramp.GetParameterGroupCount(), 1u);
    EXPECT_STREQ(ramp.GetParameterGroupName(0).CStr(), "Normal Ramp Options");
    EXPECT_EQ(ramp.GetParameterGroupSize(0), 5u);
    EXPECT_FALSE(ramp.SetParameter("Direction W", ParameterValue::Real(1), nullptr));
    // Offsets belong to placed patterns, and this ramp reads a direction instead of a position.
    EXPECT_FALSE(ramp.SetParameter("Offset X", ParameterValue::Real(1), nullptr));
}

}  // namespace
}  // namespace vsdk
