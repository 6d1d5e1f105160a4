// test_constant_texture.cpp: the "Constant Texture": its registration, colour and module frame.
// The colour is answered as stored, for any hit and direction.
#include "textures/constant_texture.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "support/kernel_context.h"

namespace vsdk {
namespace {

using test_support::ExpectColor;

// Checks the texture that gives one stored colour everywhere, from creation by name to copying.
// The colour alone decides whether it is black, white or void, and evaluation ignores position,
// direction and hit. It changes through the parameter or by taking over an evaluator of the same
// class; a refused write leaves it as it was. Evaluators and clones keep the colour they were made
// with.
TEST(ConstantTexture, IsRegisteredAndStartsBlackAndVoid) {
    const test_support::KernelContext context;
    Handle<Module> module = context.Create("Constant Texture");
    ASSERT_EQ(module->GetName(), "Constant Texture");
    EXPECT_EQ(module->GetType(), ModuleType::kTexture);
    EXPECT_EQ(module->GetVersion(), "1.02");
    EXPECT_TRUE(module->IsVoid());
    // The module type checked above is what makes this downcast valid.
    const Texture& texture = static_cast<const Texture&>(*module);
    EXPECT_TRUE(texture.GetEvaluator()->IsBlack());
    EXPECT_EQ(texture.GetEvaluator()->GetKind(), EvaluatorKind::kConstant);
}

TEST(ConstantTexture, BlackAndWhiteAreExact) {
    struct Case {
        RGB color;
        bool black, white;
    };
    // The comparisons have no tolerance: a blue of 1e-9 is already not black, and 0.9999999f,
    // which is stored two float steps below 1, is already not white.
    const Case cases[] = {
        {{0, 0, 0}, true, false},
        {{0, 0, 1e-9f}, false, false},
        {{1, 1, 1}, false, true},
        {{1, 1, 0.9999999f}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color.r << " " << c.color.g << " " << c.color.b);
        ConstantTexture texture(c.color);
        EXPECT_EQ(texture.IsBlack(), c.black);
        // Void follows black, so a module with a black colour counts as empty while a nearly black
        // one does not.
        EXPECT_EQ(texture.IsVoid(), c.black);
        EXPECT_EQ(texture.IsWhite(), c.white);
        // A single colour is uniform whatever its value.
        EXPECT_TRUE(texture.IsUniform());
    }
}

TEST(ConstantTexture, EveryEvaluationGivesTheColour) {
    const RGB color(0.2f, 0.4f, 0.6f);
    ConstantTexture texture(color);
    HitRecord hit;  // texture coordinates never computed
    RGB out;
    // Direction and hit differ from what the other calls use, yet the answer must be the same
    // colour, since nothing in the hit may be read for it.
    texture.Evaluate({1, 0, 0}, hit, out);
    ExpectColor(out, color);
    texture.EvaluateAt(-3, 7, 11, out);
    ExpectColor(out, color);
    texture.GetAverageColor(out);
    ExpectColor(out, color);
    // A constant has no slope, so the normal is the unperturbed z axis.
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 1});
}

TEST(ConstantTexture, ColorTakesOnlyRgbValues) {
    ConstantTexture texture;
    EXPECT_EQ(test_support::ToTexts(texture.GetParameterNames(nullptr)),
              std::vector<std::string>{"Color"});
    EXPECT_EQ(texture.GetParameterType("Color", nullptr), ParameterType::kRGB);
    EXPECT_EQ(texture.GetParameterGroupCount(), 0u);
    ASSERT_TRUE(texture.SetParameter("Color", ParameterValue(RGB(0.5f, 0.25f, 1)), nullptr));
    // Numbers and text are refused for a colour; the text is not parsed even when it holds three
    // numbers, unlike numeric text for a checker offset.
    EXPECT_FALSE(texture.SetParameter("Color", ParameterValue::Real(0.5f), nullptr));
    EXPECT_FALSE(texture.SetParameter("Color", ParameterValue("1 1 1"), nullptr));
    // Parameter names are case-sensitive, for writing as well as for reading.
    EXPECT_FALSE(texture.SetParameter("color", ParameterValue(RGB(1, 1, 1)), nullptr));
    ParameterValue value;
    ASSERT_TRUE(texture.GetParameter("Color", value, nullptr));
    ASSERT_EQ(value.GetType(), ParameterType::kRGB);
    // This is still the first colour, which shows that the three refused writes in between changed
    // nothing.
    ExpectColor(value.GetRGB(), {0.5f, 0.25f, 1});
    EXPECT_FALSE(texture.GetParameter("color", value, nullptr));
}

TEST(ConstantTexture, CopiesFollowTheFrame) {
    ConstantTexture texture(RGB(0.1f, 0.2f, 0.3f));
    // The label is set before cloning so that the clone can be seen to carry it along with the
    // colour.
    texture.SetLabel("Paint");
    Handle<TextureEvaluator> created = texture.CreateEvaluator();
    EXPECT_EQ(created.GetCountWord(), 6u);
    Handle<Module> clone = texture.Clone();
    EXPECT_EQ(clone.GetCountWord(), 6u);
    // The source turns white only after both copies exist; a copy that shared the colour would
    // answer white below.
    ASSERT_TRUE(texture.SetParameter("Color", ParameterValue(RGB(1, 1, 1)), nullptr));

    RGB out;
    created->EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.1f, 0.2f, 0.3f});
    EXPECT_EQ(clone->GetLabel(), "Paint");
    static_cast<Texture&>(*clone).GetEvaluator()->EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.1f, 0.2f, 0.3f});

    // Only an evaluator of the same class is taken over.
    EXPECT_TRUE(texture.AssignEvaluator(*created));
    // The take-over replaces the white with the evaluator's colour.
    ExpectColor(texture.GetColor(), {0.1f, 0.2f, 0.3f});
    EXPECT_FALSE(texture.AssignEvaluator(TextureEvaluator()));
    // A refused take-over must leave the colour untouched rather than reset it.
    ExpectColor(texture.GetColor(), {0.1f, 0.2f, 0.3f});
}

}  // namespace
}  // namespace vsdk
