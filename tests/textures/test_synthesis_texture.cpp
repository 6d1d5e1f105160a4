// test_synthesis_texture.cpp: the "Synthesis Texture": members chained through their colours.
// A constant's colour becomes the point at which a checker is evaluated.
#include "textures/synthesis_texture.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "texture_fixtures.h"
#include "textures/checker_texture.h"
#include "textures/combined_texture.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::MakeConstant;

using test_support::ExpectColor;

TEST(SynthesisTexture, EmptyIsBlackAndVoid) {
    SynthesisTexture texture;
    EXPECT_EQ(texture.GetName(), "Synthesis Texture");
    RGB out(1, 1, 1);
    texture.EvaluateAt(0, 0, 0, out);
    ExpectColor(out, {0, 0, 0});
    HitRecord hit = HitRecord::Default();
    test_support::ExpectPoint(texture.EvaluateNormal(hit), {0, 0, 1});
    EXPECT_TRUE(texture.IsVoid());
    EXPECT_FALSE(texture.IsUniform());
    EXPECT_FALSE(texture.IsViewDependent());
}

TEST(SynthesisTexture, ChainsColoursIntoCoordinates) {
    SynthesisTexture texture;
    ASSERT_TRUE(texture.SetChildByName("", MakeConstant({0.13f, 0.01f, 0.01f}), 0));
    auto* checker = new CheckerTexture();
    checker->SetColors({0.1f, 0.2f, 0.3f}, {0.9f, 0.8f, 0.7f});
    ASSERT_TRUE(texture.SetChildByName("", Handle<Module>(checker), 0));
    HitRecord hit = HitRecord::Default();
    RGB out;
    // The constant's colour is a point in the checker's low cell (8 · 0.13 = 1.04 on x).
    texture.Evaluate({0, 0, 1}, hit, out);
    ExpectColor(out, {0.1f, 0.2f, 0.3f});
    texture.EvaluateAt(5, 5, 5, out);
    ExpectColor(out, {0.1f, 0.2f, 0.3f});
    texture.GetAverageColor(out);
    ExpectColor(out, {0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(texture.IsUniform());
    EXPECT_FALSE(texture.IsBlack());
    EXPECT_FALSE(texture.AssignEvaluator(CombinedTexture()));
    Handle<TextureEvaluator> created = texture.CreateEvaluator();
    EXPECT_EQ(created->GetKind(), EvaluatorKind::kSynthesis);
}

}  // namespace
}  // namespace vsdk
