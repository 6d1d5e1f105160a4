// test_wood_texture.cpp: ring borders, the wave around the axis and saturation.
// v = (2 sin(20θ + y/150) + r) · 200 + 0.5; ring = v mod 60, high below 40.
#include "textures/wood_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "interaction/hit_record.h"

namespace vsdk {
namespace {

// An exact comparison works because ring borders are hard: a colour between high and low would
// count as not high.
bool IsHigh(const WoodTexture& wood, const Point3D& p) {
    RGB out;
    wood.EvaluateAt(p.x, p.y, p.z, out);
    ParameterValue value;
    const_cast<WoodTexture&>(wood).GetParameter("High Color", value, nullptr);
    return out == value.GetRGB();
}

TEST(WoodTexture, RingsAlternate) {
    WoodTexture wood;
    const float a = std::numbers::pi_v<float> / 40;  // 20θ = π/2: the sine is 1
    struct Case {
        Point3D p;
        bool high;
    };
    // On the z axis θ is 0, so r = 0.195 gives v = 39.5 (high), 0.2 gives 40.5 (low) and 0.3 gives
    // 60.5, which wraps to 0.5 (high). With the sine at 1, r = 0.25 gives 450.5, ring 30.5, and r
    // = 0.35 gives 470.5, ring 50.5. The last two rows must land on high without a usable ring
    // value.
    const Case cases[] = {
        {{0, 0, 0}, true},
        {{0, 0, 0.195f}, true},
        {{0, 0, 0.2f}, false},
        {{0, 0, 0.3f}, true},
        {{0, 75, 0.1f}, true},
        {{0, 75, 0.15f}, false},
        {{0, -150, 0.05f}, true},
        {{0.25f * std::sin(a), 0, 0.25f * std::cos(a)}, true},
        {{0.35f * std::sin(a), 0, 0.35f * std::cos(a)}, false},
        {{0, 0, std::numeric_limits<float>::quiet_NaN()}, true},
        {{0, 0, 1e30f}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        EXPECT_EQ(IsHigh(wood, c.p), c.high);
    }
}

TEST(WoodTexture, ScaleAppliesAtPointsAndHitsAlike) {
    WoodTexture wood;
    EXPECT_TRUE(IsHigh(wood, {0.1f, 0, 0}));
    ASSERT_TRUE(wood.SetParameter("Scale X", ParameterValue::Real(2.0f), nullptr));
    // The scale multiplies the coordinate: x = 0.1 counts as 0.2, which moves v from about 20.5 to
    // about 40.5 and across the border.
    EXPECT_FALSE(IsHigh(wood, {0.1f, 0, 0}));
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.1f, 0, 0};
    RGB atHit, atPoint;
    wood.Evaluate({0, 0, 1}, hit, atHit);
    wood.EvaluateAt(0.1f, 0, 0, atPoint);
    EXPECT_EQ(atHit, atPoint);
    EXPECT_FALSE(wood.SetParameter("Color", ParameterValue(RGB(1, 0, 0)), nullptr));
}

}  // namespace
}  // namespace vsdk
