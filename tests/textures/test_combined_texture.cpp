// test_combined_texture.cpp: the "Combined Texture", the product of its members, and the
// member list it shares with the other composite textures.
#include "textures/combined_texture.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "support/kernel_context.h"
#include "texture_fixtures.h"
#include "textures/constant_texture.h"
#include "textures/synthesis_texture.h"

namespace vsdk {
namespace {

using test_support::MakeConstant;

using test_support::ExpectColor;

// Checks the product texture and how its member list feeds its evaluation. Members arrive through
// the constructor, by name or by command, and evaluation multiplies their colours. A cell list
// derived from the members does the evaluating; it can be replaced by another texture's cells
// until Prepare rebuilds it. With no members the product is the neutral 1, so the empty texture is
// white and not void.
TEST(CombinedTexture, EmptyIsWhiteAndNotVoid) {
    CombinedTexture texture;
    EXPECT_EQ(texture.GetName(), "Combined Texture");
    RGB out;
    texture.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {1, 1, 1});
    texture.GetAverageColor(out);
    ExpectColor(out, {1, 1, 1});
    HitRecord hit = HitRecord::Default();
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 1});
    EXPECT_TRUE(texture.IsWhite());
    EXPECT_TRUE(texture.IsUniform());
    EXPECT_FALSE(texture.IsVoid());
}

TEST(CombinedTexture, MultipliesMembersAndWeighsTheirNormals) {
    Array<Handle<Texture>> members;
    members.Append(MakeConstant({0.2f, 0.4f, 0.6f}));
    members.Append(MakeConstant({0.5f, 0.5f, 2}));
    CombinedTexture texture(members);
    HitRecord hit = HitRecord::Default();
    RGB out;
    texture.Evaluate({0, 0, 1}, hit, out);
    // The channels multiply separately and without a clamp: 0.2 * 0.5 = 0.1, 0.4 * 0.5 = 0.2 and
    // 0.6 * 2 = 1.2.
    ExpectColor(out, {0.1f, 0.2f, 1.2f});
    // Each normal (0, 0, 1) is weighted by the luminance of the other member.
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 0.957124f});
    EXPECT_FALSE(texture.IsWhite());

    // A member without an evaluator blackens the product.
    ASSERT_TRUE(texture.SetChildByName("", Handle<Module>(new Texture()), 0));
    // One black factor is enough, whatever the other two members hold, and a black product also
    // makes the module void.
    EXPECT_TRUE(texture.IsBlack());
    EXPECT_TRUE(texture.IsVoid());
    texture.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0, 0, 0});
}

TEST(CombinedTexture, NormalOfManyMembersMatchesTheProductRule) {
    // Eight members of luminance l_i: the z of the sum is Σ_i Π_{j≠i} l_j.
    Array<Handle<Texture>> members;
    double expected = 0;
    float l[8];
    for (int i = 0; i < 8; ++i) {
        const float g = 0.1f * static_cast<float>(i + 1);
        members.Append(MakeConstant({g, g, g}));
        // The luminance is taken from RGB itself rather than assumed to equal g, so the expected
        // value carries the same weights and rounding as the members.
        l[i] = RGB(g, g, g).Luminance();
    }
    for (int i = 0; i < 8; ++i) {
        double product = 1;
        // Member i is left out by multiplying with 1. For two members this would give l[1] + l[0],
        // the case of the test above.
        for (int j = 0; j < 8; ++j)
            product *= j == i ? 1.0 : l[j];
        expected += product;
    }
    CombinedTexture texture(members);
    HitRecord hit = HitRecord::Default();
    EXPECT_NEAR(texture.EvaluateNormal(hit).z, expected, 1e-6);
}

TEST(CombinedTexture, MembersByCommandAndLabel) {
    test_support::KernelContext context;
    CombinedTexture texture;
    // The group passed along is where the new member's type is looked up; the remove commands
    // further down work without it.
    ASSERT_TRUE(texture.ExecuteCommand("Add Constant Texture", &context.group));
    ASSERT_TRUE(texture.ExecuteCommand("Add Bitmap Texture", &context.group));
    ASSERT_TRUE(texture.ExecuteCommand("Add Constant Texture", &context.group));
    EXPECT_FALSE(texture.ExecuteCommand("Add Whitted Material", &context.group));
    const std::vector<std::string> commands =
        test_support::ToTexts(texture.GetCommandNames(nullptr));
    // The refused command added nothing, so three members are listed, in the order they were
    // added. Two share a label and therefore give the same command text twice.
    EXPECT_EQ(commands,
              (std::vector<std::string>{"Remove All", "./Constant Texture/Remove",
                                        "./Bitmap Texture/Remove", "./Constant Texture/Remove"}));
    // A member path needs an action after the label, and the action's name is case-sensitive.
    EXPECT_FALSE(texture.ExecuteCommand("./Bitmap Texture", nullptr));
    EXPECT_FALSE(texture.ExecuteCommand("./Bitmap Texture/REMOVE", nullptr));
    // With a duplicate label the first match is removed: Constant, Bitmap, Constant becomes
    // Bitmap, Constant.
    ASSERT_TRUE(texture.ExecuteCommand("./Constant Texture/Remove", nullptr));
    ASSERT_EQ(texture.GetChildCount(), 2u);
    EXPECT_EQ(texture.GetChild(0)->GetName(), "Bitmap Texture");
    // The layers must follow the removal, or layer 0 would still be the constant.
    EXPECT_EQ(texture.GetLayer(0).GetKind(), EvaluatorKind::kImageMap);
    // Replacing a member by a texture without an evaluator is refused, and the old member stays in
    // its place.
    EXPECT_FALSE(texture.SetChild(0, Handle<Module>(new Texture())));
    EXPECT_EQ(texture.GetChild(0)->GetName(), "Bitmap Texture");
}

TEST(CombinedTexture, HandedOverCellsLastUntilPrepare) {
    CombinedTexture own, other;
    ASSERT_TRUE(own.SetChildByName("", MakeConstant({0.5f, 0.5f, 0.5f}), 0));
    ASSERT_TRUE(other.SetChildByName("", MakeConstant({0.25f, 0.25f, 0.25f}), 0));
    // The clone is taken before the hand-over, so it must hold 0.5 and not the 0.25 that follows.
    Handle<Module> clone = own.Clone();
    // Another composite kind is refused even though it is built on the same sort of member list.
    EXPECT_FALSE(own.AssignEvaluator(SynthesisTexture()));
    ASSERT_TRUE(own.AssignEvaluator(other));
    RGB out;
    own.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.25f, 0.25f, 0.25f});
    // The hand-over replaced the cells but not the members, so Prepare returns the colour from
    // 0.25 to the 0.5 of the texture's own member.
    own.Prepare();
    own.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.5f, 0.5f, 0.5f});

    // The clone evaluates like the source after the source lost its members.
    ASSERT_TRUE(own.ExecuteCommand("Remove All", nullptr));
    static_cast<Texture&>(*clone).GetEvaluator()->EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0.5f, 0.5f, 0.5f});
}

}  // namespace
}  // namespace vsdk
