// test_normal_mapping.cpp: "Normal Mapping" decodes the texture's colour as a tangent-space
// normal; a uniform texture has no effect.
#include "modifiers/normal_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "interaction/hit_record.h"
#include "support/expect.h"
#include "support/fixed_texture.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::AxisHit;
using test_support::ExpectPoint;

TEST(NormalMapping, ColourGivesTheTangentSpaceNormal) {
    // The component of a unit vector tilted by 45 degrees, about 0.7071.
    const float h = std::sqrt(0.5f);
    struct Case {
        RGB color;
        Point3D normal;
        float degrees;
    };
    // Red and green map from 0..1 to -1..1, while blue is taken as it is; the vector is then
    // normalised. So (1, 0.5, 0.5) gives (1, 0, 0.5), which is (0.894427, 0, 0.447214) at unit
    // length, tilted by atan(1 / 0.5). A green of 0 gives y = -1, hence the negative component in
    // the last case.
    const Case cases[] = {
        {{0.5f, 0.5f, 1}, {0, 0, 1}, 0},
        {{1, 0.5f, 0.5f}, {0.894427f, 0, 0.447214f}, 63.434948f},  // atan(2)
        {{0.5f, 0, 1}, {0, -h, h}, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.color.r << " " << c.color.g << " " << c.color.b);
        NormalMapping mapping;
        mapping.SetChildByName("./Texture/",
                               Handle<Module>(new test_support::FixedTexture(c.color, {})), 0);
        EXPECT_FALSE(mapping.IsVoid());
        HitRecord hit = AxisHit();
        ASSERT_TRUE(mapping.Modify(hit));
        // The third column of the shading frame is the normal. It starts as (0, 0, 1), so the arc
        // cosine of its z is the tilt caused by the mapping.
        const Point3D n = hit.shadingFrame.Column(2);
        ExpectPoint(n, c.normal);
        EXPECT_NEAR(std::acos(n.z) * 180 / std::numbers::pi_v<float>, c.degrees, 1e-2f);
    }
}

TEST(NormalMapping, VoidOrDirectionlessLeavesTheHit) {
    NormalMapping empty;
    EXPECT_TRUE(empty.IsVoid());
    EXPECT_TRUE(empty.GetParameterNames(nullptr).IsEmpty());
    // The texture slot is shown in the parameter group although the modifier has no parameters of
    // its own to list.
    EXPECT_EQ(empty.GetParameterGroupSize(0), 1u);
    EXPECT_EQ(empty.GetParameterGroupItem(0, 0), "./Texture/Null Texture");
    EXPECT_EQ(empty.GetParameterGroupItemFlag(0, 0), 5u);
    EXPECT_EQ(empty.GetParameterGroupName(0), "Normal Mapping");

    NormalMapping constant;
    constant.SetChildByName("./Texture/", Handle<Module>(new ConstantTexture()), 0);
    NormalMapping flat;  // (0.5, 0.5, 0) decodes to the zero vector
    flat.SetChildByName("./Texture/",
                        Handle<Module>(new test_support::FixedTexture({0.5f, 0.5f, 0}, {})), 0);
    // Three ways to have no effect: no texture, a uniform texture, and a colour without a
    // direction. The last must be caught before normalising, as a zero vector has no length to
    // divide by.
    for (const NormalMapping* mapping : {&empty, &constant, &flat}) {
        HitRecord hit = AxisHit();
        // A value other than the usual one is set so that a change to the field would show even
        // though Modify answers false.
        hit.frontSide = 0;
        EXPECT_FALSE(mapping->Modify(hit));
        EXPECT_EQ(hit.normalPerturbed, 0);
        EXPECT_EQ(hit.frontSide, 0);
        ExpectPoint(hit.shadingFrame.Column(2), {0, 0, 1});
    }
    // A constant texture fills the slot but still leaves the mapping void, so a set slot does not
    // by itself mean an effect.
    EXPECT_TRUE(constant.IsVoid());

    // A clone keeps the decoding and owns a copy of the texture.
    const Handle<Module> clone = flat.Clone();
    EXPECT_EQ(clone->GetName(), "Normal Mapping");
    EXPECT_NE(clone->GetChildCellConst(0)->Get(), flat.GetChildCellConst(0)->Get());
}

}  // namespace
}  // namespace vsdk
