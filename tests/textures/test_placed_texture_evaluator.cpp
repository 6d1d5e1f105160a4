// test_placed_texture_evaluator.cpp: placement and the finite-difference normal.
// The evaluators under test never read the hit, so a default record serves.
#include "textures/placed_texture_evaluator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interaction/hit_record.h"

namespace vsdk {
namespace {

TEST(PlacedTextureEvaluator, PlacementScalesThenOffsets) {
    PlacedTextureEvaluator placed;
    EXPECT_TRUE(placed.HasPlacement());
    EXPECT_EQ(placed.GetFeatureScale(), 1.0f);
    EXPECT_TRUE(placed.IsLocal());
    EXPECT_EQ(placed.ToTextureSpace({1, 2, 3}), (Point3D{1, 2, 3}));
    placed.SetScale({2, 3, 4});
    placed.SetOffset({1, 1, 1});
    EXPECT_EQ(placed.ToTextureSpace({1, 2, 3}), (Point3D{3, 7, 13}));
}

// A grey ramp along texture-space x, seen through the placement, with a chosen feature
// scale.
class Ramp : public PlacedTextureEvaluator {
  public:
    explicit Ramp(float featureScale) : m_featureScale(featureScale) {}
    void EvaluateAt(float x, float y, float z, RGB& out) const override {
        const float g = ToTextureSpace({x, y, z}).x;
        out = {g, g, g};
    }
    float GetFeatureScale() const override { return m_featureScale; }

  private:
    float m_featureScale;
};

TEST(PlacedTextureEvaluator, FiniteDifferenceNormalStepsByTheFootprint) {
    const float greyLuminance = RGB{1, 1, 1}.Luminance();
    struct Case {
        const char* name;
        float area, ratio, featureScale;
        float step;  // expected
    };
    const Case cases[] = {
        {"no footprint", 0.0f, 1.0f, 1.0f, 0.001f},
        {"footprint at the threshold", 1e-6f, 1.0f, 1.0f, 0.001f},
        {"footprint not a number", std::nanf(""), 1.0f, 1.0f, 0.001f},
        {"footprint", 1.0f, 0.25f, 1.0f, 0.5f},
        {"footprint and feature scale", 1.0f, 0.25f, 2.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ramp ramp(c.featureScale);
        ramp.SetScale({2, 1, 1});
        const Point3D n =
            ramp.FiniteDifferenceNormal({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, c.area, c.ratio);
        // The ramp rises by 2 per unit of x; the differences use step / feature scale, the
        // height keeps the whole step.
        EXPECT_NEAR(n.x, 2.0f * c.step / c.featureScale * greyLuminance, 1e-5f);
        EXPECT_FLOAT_EQ(n.y, 0.0f);
        EXPECT_FLOAT_EQ(n.z, c.step * std::sqrt(6.0f));
    }
}

TEST(PlacedTextureEvaluator, ConstantPatternGivesAStraightNormal) {
    const PlacedTextureEvaluator black;
    const Point3D n = black.FiniteDifferenceNormal({1, 2, 3}, {1, 0, 0}, {0, 1, 0}, 0.0f, 0.0f);
    EXPECT_EQ(n.x, 0.0f);
    EXPECT_EQ(n.y, 0.0f);
    EXPECT_FLOAT_EQ(n.z, 0.001f * std::sqrt(3.0f));
}

}  // namespace
}  // namespace vsdk
