// test_checker_texture.cpp: the "Checker Texture": cells, placement parameters and the normal.
// Cubes have edge 1/8; a = −1 on an axis falls into the cell of parity 0.
#include "textures/checker_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "interaction/hit_record.h"
#include "support/expect.h"

namespace vsdk {
namespace {

// Checks the checker texture through its public calls. The helper evaluates a point and compares
// the result with the high colour, so a cell's parity becomes a yes or no that the table of points
// can state. The tests then write placement parameters and colours and read them back, difference
// the luminance for the normal, and change the source after copying to show that the copies hold
// their own state. Each test builds its own texture, but within a test the writes accumulate, so
// their order matters.
bool IsHigh(const CheckerEvaluator& checker, const Point3D& p) {
    RGB out;
    checker.EvaluateAt(p.x, p.y, p.z, out);
    return out == checker.GetHighColor();
}

TEST(CheckerTexture, CellsAlternateOnBothSidesOfTheOrigin) {
    CheckerTexture checker;
    struct Case {
        Point3D p;
        bool high;
    };
    // A point is high when its three cell numbers add up to an even number. For x = 0.13, a = 0.13
    // * 8 = 1.04 lies in cell 1, so one such axis gives low, and three give 3, again low. Below
    // zero a cell includes its upper bound: a = -1 is high and a = -2 is low, which a plain floor
    // would swap.
    const Case cases[] = {
        {{0.01f, 0.01f, 0.01f}, true},   {{-0.125f, 0.01f, 0.01f}, true},
        {{-0.13f, -0.13f, 0.01f}, true}, {{0.13f, 0.01f, 0.01f}, false},
        {{-0.01f, 0.01f, 0.01f}, false}, {{-0.25f, 0.01f, 0.01f}, false},
        {{0.13f, 0.13f, 0.13f}, false},  {{1e30f, 0.01f, 0.01f}, false},  // largest cell: odd
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << ", " << c.p.y << ", " << c.p.z);
        EXPECT_EQ(IsHigh(checker, c.p), c.high);
    }
    // NaN has no cell of its own, yet the evaluation must still settle on one colour; with the
    // other axes in cell 0 that is the high one.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(IsHigh(checker, {nan, 0.01f, 0.01f}));

    ASSERT_TRUE(checker.SetParameter("Scale X", ParameterValue::Integer(2), nullptr));
    // The scale multiplies the coordinate: 0.07 * 2 * 8 = 1.12 falls into cell 1, while unscaled
    // 0.56 would stay in cell 0 and be high.
    EXPECT_FALSE(IsHigh(checker, {0.07f, 0.01f, 0.01f}));
    ASSERT_TRUE(checker.SetParameter("Offset Z", ParameterValue::Boolean(true), nullptr));
    EXPECT_EQ(checker.GetOffset().z, 1.0f);
    // Text that is not a number is refused and leaves the offset alone, whereas numeric text is
    // parsed.
    EXPECT_FALSE(checker.SetParameter("Offset Y", ParameterValue("text"), nullptr));
    EXPECT_EQ(checker.GetOffset().y, 0.0f);
    ASSERT_TRUE(checker.SetParameter("Offset Y", ParameterValue("0.5"), nullptr));
    EXPECT_EQ(checker.GetOffset().y, 0.5f);
    // A colour counts as an accepted value here but reads as the number 0, so it overwrites the
    // 0.5 set just before.
    ASSERT_TRUE(checker.SetParameter("Offset Y", ParameterValue(RGB(1, 1, 1)), nullptr));
    EXPECT_EQ(checker.GetOffset().y, 0.0f);
    ASSERT_TRUE(checker.SetParameter("Local", ParameterValue::Real(0), nullptr));
    EXPECT_FALSE(checker.IsLocal());
    EXPECT_FALSE(checker.SetParameter("Scale W", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(checker.SetParameter("Scale", ParameterValue::Real(1), nullptr));
}

TEST(CheckerTexture, ColoursKeepTheirAverage) {
    CheckerTexture checker;
    ASSERT_TRUE(checker.SetParameter("Low Color", ParameterValue(RGB(1, 0, 0)), nullptr));
    ASSERT_TRUE(checker.SetParameter("High Color", ParameterValue(RGB(0, 0, 1)), nullptr));
    // The refused number must not disturb the blue set above; the average of red and blue below
    // would show it.
    EXPECT_FALSE(checker.SetParameter("High Color", ParameterValue::Real(1), nullptr));
    RGB average;
    checker.GetAverageColor(average);
    EXPECT_EQ(average, RGB(0.5f, 0, 0.5f));
    EXPECT_FALSE(checker.IsBlack());
    EXPECT_FALSE(checker.IsUniform());
    EXPECT_FALSE(checker.IsVoid());
}

TEST(CheckerTexture, NormalWithoutFootprintStepsAThousandth) {
    CheckerTexture checker;
    HitRecord hit = HitRecord::Default();
    hit.shadingFrame.translation = {0.01f, 0.01f, 0.01f};
    // Inside one cell the luminance does not change, so x and y stay 0 and z keeps its short
    // length of about 0.00173. The result is not normalised.
    test_support::ExpectPoint(checker.EvaluateNormal(hit), {0, 0, 0.001f * std::sqrt(3.0f)}, 1e-7f);
    // A step of 0.001 / 8 crosses the face at x = 0: the luminance falls from white to black.
    hit.shadingFrame.translation = {-0.0001f, 0.01f, 0.01f};
    const Point3D crossing = checker.EvaluateNormal(hit);
    // The stepped point is -0.0001 + 0.000125 = 0.000025, on the other side of the face. On y the
    // step from 0.01 stays inside the cell, hence the exact 0 there.
    EXPECT_NEAR(crossing.x, 1.0f, 1e-6f);
    EXPECT_EQ(crossing.y, 0.0f);
}

TEST(CheckerTexture, ParametersAndCopies) {
    CheckerTexture checker;
    EXPECT_EQ(test_support::ToTexts(checker.GetParameterNames(nullptr)),
              (std::vector<std::string>{"Low Color", "High Color", "Offset X", "Offset Y",
                                        "Offset Z", "Scale X", "Scale Y", "Scale Z", "Local"}));
    EXPECT_EQ(checker.GetParameterGroupCount(), 2u);
    EXPECT_EQ(checker.GetParameterGroupName(0), "Checker Options");
    EXPECT_EQ(checker.GetParameterGroupName(1), "Coordinates");
    EXPECT_EQ(checker.GetParameterGroupSize(0), 2u);
    EXPECT_EQ(checker.GetParameterGroupSize(1), 7u);
    EXPECT_EQ(checker.GetParameterGroupItem(1, 6), "Local");

    checker.SetOffset({1, 2, 3});
    checker.SetColors({0.2f, 0.2f, 0.2f}, {0.8f, 0.8f, 0.8f});
    Handle<TextureEvaluator> created = checker.CreateEvaluator();
    Handle<Module> clone = checker.Clone();
    // Changing the source after both copies were made shows that neither shares its colours.
    checker.SetColors({}, {});
    for (const TextureEvaluator* copy :
         {created.Get(), static_cast<Texture&>(*clone).GetEvaluator()}) {
        // The downcast holds because both evaluators come from a checker texture.
        const auto& c = static_cast<const CheckerEvaluator&>(*copy);
        EXPECT_EQ(c.GetOffset().z, 3.0f);
        EXPECT_EQ(c.GetHighColor(), RGB(0.8f, 0.8f, 0.8f));
    }
    EXPECT_EQ(clone->GetName(), "Checker Texture");
    // Taking over the earlier evaluator brings back the colours that were just overwritten, while
    // a plain base evaluator is refused.
    EXPECT_TRUE(checker.AssignEvaluator(*created));
    EXPECT_EQ(checker.GetLowColor(), RGB(0.2f, 0.2f, 0.2f));
    EXPECT_FALSE(checker.AssignEvaluator(TextureEvaluator()));
}

}  // namespace
}  // namespace vsdk
