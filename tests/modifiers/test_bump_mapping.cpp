// test_bump_mapping.cpp: "Bump Mapping" tilts the shading normal by the texture's
// perturbation, and the shared installation of a perturbed normal in a hit.
#include "modifiers/bump_mapping.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interaction/hit_record.h"
#include "modifiers/perturbed_normal.h"
#include "support/expect.h"
#include "support/fixed_texture.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::AxisHit;
using test_support::ExpectPoint;
using test_support::FixedTexture;

// Builds a modifier over a texture that answers the same perturbation at every hit. Its x and y
// lean along the hit's two tangents and its z along the normal. The colour stays empty, as these
// tests look only at the direction.
BumpMapping MakeBump(const Point3D& perturbation, float strength) {
    BumpMapping bump;
    bump.SetChildByName("./Texture/", Handle<Module>(new FixedTexture({}, perturbation)), 0);
    bump.SetParameter("Strength", ParameterValue::Real(strength), nullptr);
    return bump;
}

TEST(BumpMapping, TiltsTheShadingNormalByTheScaledPerturbation) {
    const float h = std::sqrt(0.5f);
    struct Case {
        Point3D perturbation;
        Point3D normal;
    };
    // Strength scales the tangent parts but not the normal part: (0.5, 0, 1) at strength 2 becomes
    // (1, 0, 1), which normalises to (h, 0, h). Scaling z as well would give (1, 0, 2), a weaker
    // tilt.
    const Case cases[] = {
        {{0.5f, 0, 1}, {h, 0, h}},  // strength 2: t1 + N
        {{0, 0, -1}, {0, 0, 1}},    // flipped back to the normal's side
        {{0, 0, 1}, {0, 0, 1}},     // no perturbation
        {{0, 0.5f, 1}, {0, h, h}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.perturbation.x << " " << c.perturbation.y << " " << c.perturbation.z);
        const BumpMapping bump = MakeBump(c.perturbation, 2.0f);
        EXPECT_FALSE(bump.IsVoid());
        HitRecord hit = AxisHit();
        // Starting from 0 makes the 1 expected below proof that the call worked out the side again
        // and did not just leave it.
        hit.frontSide = 0;
        ASSERT_TRUE(bump.Modify(hit));
        ExpectPoint(hit.shadingFrame.Column(2), c.normal);
        // The frame stays orthonormal and the geometric normal is the tangents' cross product.
        EXPECT_NEAR(Dot(hit.shadingFrame.Column(0), hit.shadingFrame.Column(2)), 0, 1e-6f);
        ExpectPoint(hit.geometricFrame.Column(2), {0, 0, 1});
        EXPECT_EQ(hit.frontSide, 1);
        EXPECT_EQ(hit.normalPerturbed, 1);
        // The saved normal keeps the direction from before the tilt, while the shading frame
        // carries the new one.
        ExpectPoint(hit.shadingNormal, {0, 0, 1});
    }
}

TEST(BumpMapping, DoesNothingWithoutUsableStrengthTextureOrDirection) {
    struct Case {
        const char* what;
        float strength;
        Point3D perturbation;
        bool isVoid;
    };
    // Being void and changing nothing are different things. A negative strength or a zero
    // perturbation is not reported as void, yet Modify still refuses it, so callers must look at
    // its result even when IsVoid is false.
    const Case cases[] = {
        {"strength 0", 0.0f, {0.5f, 0, 1}, true},
        {"strength -1", -1.0f, {0.5f, 0, 1}, false},
        {"zero perturbation", 1.0f, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BumpMapping bump = MakeBump(c.perturbation, c.strength);
        EXPECT_EQ(bump.IsVoid(), c.isVoid);
        HitRecord hit = AxisHit();
        hit.frontSide = 0;
        EXPECT_FALSE(bump.Modify(hit));
        EXPECT_EQ(hit.normalPerturbed, 0);
        // A refusal must come before anything is written, so the side flag keeps the 0 set above.
        EXPECT_EQ(hit.frontSide, 0);
        ExpectPoint(hit.shadingFrame.Column(2), {0, 0, 1});
    }
    // A strength that is no number is refused and the one set stays.
    BumpMapping still = MakeBump({0.5f, 0, 1}, 0.0f);
    EXPECT_FALSE(still.SetParameter("Strength", ParameterValue::Real(std::nanf("")), nullptr));
    // Still being void shows that the strength remained 0.
    EXPECT_TRUE(still.IsVoid());

    BumpMapping empty;
    EXPECT_TRUE(empty.IsVoid());
    HitRecord hit = AxisHit();
    EXPECT_FALSE(empty.Modify(hit));

    // A uniform texture makes the modifier void, yet a call still applies it.
    BumpMapping constant;
    constant.SetChildByName("./Texture/", Handle<Module>(new ConstantTexture()), 0);
    EXPECT_TRUE(constant.IsVoid());
    // No strength is set on this modifier, so the call can succeed only because the default
    // strength is usable.
    EXPECT_TRUE(constant.Modify(hit));
}

// Chains two modifiers on one hit. The first saves the unbent normal and the second must not
// overwrite it with the already tilted one, whether or not the hit has a recorded ray origin.
TEST(BumpMapping, SavedNormalIsTheOneBeforeTheFirstModifier) {
    const BumpMapping first = MakeBump({1, 0, 1}, 1.0f);
    const BumpMapping second = MakeBump({0, 1, 1}, 1.0f);
    for (bool rayOrigin : {false, true}) {
        SCOPED_TRACE(rayOrigin ? "ray origin recorded" : "no ray origin");
        HitRecord hit = HitRecord::Default();
        if (rayOrigin) hit.SetFrame(Transform(), {0, 0, 5});
        ASSERT_TRUE(first.Modify(hit));
        // This has to be a copy taken now, since the second call rewrites the frame.
        const Point3D afterFirst = hit.shadingFrame.Column(2);
        ASSERT_TRUE(second.Modify(hit));
        ExpectPoint(hit.shadingNormal, {0, 0, 1});
        // The limit is on the squared length, so the second tilt must move the normal by more than
        // about 0.03. That rules out a second call that reports success without any effect.
        EXPECT_GT(LengthSquared(hit.shadingFrame.Column(2) - afterFirst), 1e-3f);
        EXPECT_NEAR(Length(hit.shadingFrame.Column(2)), 1.0f, 1e-5f);
    }
}

TEST(PerturbedNormal, RecordedRayOriginRunsTheHitsFrameUpdate) {
    HitRecord hit = HitRecord::Default();
    hit.element = 0;
    // The identity frame puts the hit at the origin facing +z, with the ray starting at z = 5 on
    // the front side.
    hit.SetFrame(Transform(), {0, 0, 5});
    // The direction need not have unit length: (1, 0, 1) is normalised to (h, 0, h).
    ASSERT_TRUE(ApplyPerturbedNormal(hit, {1, 0, 1}));
    const float h = std::sqrt(0.5f);
    ExpectPoint(hit.shadingFrame.Column(2), {h, 0, h});
    ExpectPoint(hit.geometricFrame.Column(2), {0, 0, 1});
    EXPECT_EQ(hit.frontSide, 1);
    // The two origins must lie on opposite sides of the surface at z = 0, the front one towards
    // the ray.
    EXPECT_GT(hit.frontOrigin.z, 0.0f);
    EXPECT_LT(hit.backOrigin.z, 0.0f);

    const HitRecord before = hit;
    // The square of 1e-39 underflows to zero in a float, so no length is left to divide by, and a
    // NaN component spoils the length as well. Both must be refused before the frame is touched,
    // or the hit would end up with an unusable normal.
    EXPECT_FALSE(ApplyPerturbedNormal(hit, {1e-39f, 0, 0}));
    EXPECT_FALSE(ApplyPerturbedNormal(hit, {std::nanf(""), 0, 1}));
    ExpectPoint(hit.shadingFrame.Column(2), before.shadingFrame.Column(2));
}

}  // namespace
}  // namespace vsdk
