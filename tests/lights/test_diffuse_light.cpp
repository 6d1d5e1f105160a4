// test_diffuse_light.cpp: the Diffuse Light's units, sides, emission and sampling densities.
#include "lights/diffuse_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "emitter_checks.h"
#include "interaction/hit_record.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::QueueHammersleyPoint;
using test_support::RadicalInverse;

// Checks how a Diffuse Light turns its parameters into emitted light, from the defaults through
// unit conversion and side selection to sampling. Several tests start from a light with a white
// texture, so the numbers that come out are the multiplier, the cosine and the distance factor
// alone. Unit, power and area are set before the light is evaluated, because the multiplier can
// depend on all three. The power test ties evaluation, sampling and density together by reaching
// one total in two ways. The last two tests hand one light's radiance evaluator to another and
// check how long it stays valid.
ParameterValue Read(Module& module, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(module.GetParameter(name, value, nullptr)) << name;
    return value;
}

Handle<DiffuseLight> WhiteDiffuse() {
    Handle<DiffuseLight> light(new DiffuseLight());
    EXPECT_TRUE(light->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    return light;
}

TEST(DiffuseLight, NewLightIsAOneSidedInverseSquareEmitterInRadianceUnits) {
    DiffuseLight light;
    EXPECT_EQ(light.GetName(), "Diffuse Light");
    EXPECT_EQ(Read(light, "Unit").GetString(), "Watts/sr/m2");
    EXPECT_EQ(Read(light, "Attenuation").GetString(), "Inverse Square");
    EXPECT_TRUE(Read(light, "Front Side").GetBoolean());
    EXPECT_TRUE(Read(light, "Emitter").GetBoolean());
    EXPECT_FALSE(Read(light, "Back Side").GetBoolean());
    EXPECT_EQ(Read(light, "Power").GetReal(), 1.0f);
    EXPECT_EQ(Read(light, "Efficiency").GetReal(), 1.0f);
    // 5 is 4 + 1: the emitter bit and the front side. The back side would add 2.
    EXPECT_EQ(light.GetFlags(), 5u);
    EXPECT_EQ(light.GetEmitterKind(), 1);
    // A power of 1 is not enough: without a radiance texture there is nothing to scale, so the new
    // light counts as void.
    EXPECT_TRUE(light.IsVoid());
    EXPECT_EQ(light.GetChildName(0), "./Radiance/Null Texture");
    EXPECT_EQ(light.GetParameterGroupName(3), "Self Luminance");
    EXPECT_EQ(light.GetParameterGroupSize(3), 7u);
    EXPECT_EQ(light.GetParameterGroupItem(0, 0), "./Radiance/Null Texture");
    EXPECT_EQ(light.GetParameterGroupItemFlag(0, 0), 5u);
    // The second argument is the item, and the group numbers 0, 3 and 5 used here all answer for
    // the same seven-item group. Item 6 is therefore the last one and item 7 lies past the end.
    EXPECT_EQ(light.GetParameterGroupItem(5, 6), "Back Side");
    EXPECT_EQ(light.GetParameterGroupItem(0, 7), "");
}

// Total units are divided by pi times the area, units per square meter by pi alone, and the lumen
// and candela units also by 683. So 100 W on area 2 gives 100 / (2 pi) = 15.915, and 1000 lm gives
// 1000 / (683 * 2 pi) = 0.23302. An area of zero or below skips the conversion, which leaves 1000
// lm at 1000 and 5 W at 5.
TEST(DiffuseLight, TheAreaTurnsPowerIntoTheMultiplier) {
    struct Case {
        const char* unit;
        float power, area, multiplier;
    } cases[] = {
        {"Watts", 100, 2, 15.915494f},
        {"Lumens", 1000, 2, 0.23302334f},
        {"Lumens", 1000, 0, 1000},
        {"Watts", 5, -1, 5},
        {"Candelas/m2", 683, 2, 1},
        {"Candelas per Square Meter", 683, 7, 1},
        {"Watts/m2", 3.1415927f, 2, 1},
        {"Lumens/m2", 683 * 3.1415927f, 9, 1},
        {"Watts/sr per Square Meter", 4, 2, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit);
        DiffuseLight light;
        ASSERT_TRUE(light.SetParameter("Unit", ParameterValue(c.unit), nullptr));
        ASSERT_TRUE(light.SetParameter("Power", ParameterValue::Real(c.power), nullptr));
        EXPECT_TRUE(light.SetEmitterArea(c.area));
        // The tolerance is relative, since the expected values run from 0.23 to 1000.
        EXPECT_NEAR(light.GetMultiplier(), c.multiplier, 1e-6f * c.multiplier);
    }
    DiffuseLight light;
    ASSERT_TRUE(light.SetParameter("Unit", ParameterValue("Lumens per Square Meter"), nullptr));
    // The long spelling is accepted on input but reads back in the short form.
    EXPECT_EQ(Read(light, "Unit").GetString(), "Lumens/m2");
    // Unit names are case sensitive and an integer is no substitute for a name. A refused value
    // leaves the previous unit in force.
    for (const ParameterValue& refused :
         {ParameterValue("lumens"), ParameterValue(""), ParameterValue::Integer(0)})
        EXPECT_FALSE(light.SetParameter("Unit", refused, nullptr));
    EXPECT_EQ(Read(light, "Unit").GetString(), "Lumens/m2");
}

TEST(DiffuseLight, NoPowerMakesItVoidEvenWithABrightTexture) {
    Handle<DiffuseLight> light = WhiteDiffuse();
    EXPECT_FALSE(light->IsVoid());
    // Power is still 1 here, so the efficiency alone turns the light off. The integer 0 is
    // accepted although the parameter reads back as a real.
    ASSERT_TRUE(light->SetParameter("Efficiency", ParameterValue::Integer(0), nullptr));
    EXPECT_TRUE(light->IsVoid());
}

TEST(DiffuseLight, EmissionFollowsTheSidesAndTheCosine) {
    Handle<DiffuseLight> light = WhiteDiffuse();
    HitRecord hit;
    RGB out(7, 7, 7);
    // The direction has length 1, so the inverse square factor is 1 and the result is the cosine
    // to +z, 0.8.
    ASSERT_TRUE(light->EvaluateEmission(hit, {0, 0.6f, 0.8f}, out));
    EXPECT_NEAR(out.r, 0.8f, 1e-6f);
    EXPECT_FALSE(light->EvaluateEmission(hit, {0, 0.6f, -0.8f}, out));
    // A grazing direction has cosine 0 and belongs to neither side: emission is refused and the
    // density below is 0.
    EXPECT_FALSE(light->EvaluateEmission(hit, {1, 0, 0}, out));
    EXPECT_EQ(light->GetEmissionPDF(hit, EmissionSample(), {1, 0, 0}), 0.0f);

    // The scaled emission undoes the inverse square, and only that.
    RGB near, far;
    ASSERT_TRUE(light->EvaluateScaledEmission(hit, {0, 0, 1}, near));
    // At distance 10 the attenuation of 1/100 meets a scale of 10 * 10, so the result equals the
    // one at distance 1.
    ASSERT_TRUE(light->EvaluateScaledEmission(hit, {0, 0, 10}, far));
    EXPECT_NEAR(near.g, far.g, 1e-5f);
    ASSERT_TRUE(light->SetParameter("Attenuation", ParameterValue("None"), nullptr));
    // Without attenuation the same scale of 100 has nothing to cancel, hence the factor of 100
    // over the value kept in near.
    ASSERT_TRUE(light->EvaluateScaledEmission(hit, {0, 0, 10}, far));
    EXPECT_NEAR(far.g, 100 * near.g, 1e-3f);

    // Swapping the sides reverses which sign of z is lit. The back side is switched on with an
    // integer, which the boolean parameter also takes.
    ASSERT_TRUE(light->SetParameter("Front Side", ParameterValue::Boolean(false), nullptr));
    ASSERT_TRUE(light->SetParameter("Back Side", ParameterValue::Integer(1), nullptr));
    EXPECT_TRUE(light->Illuminates(hit, {0, 0, -1}));
    EXPECT_FALSE(light->Illuminates(hit, {0, 0, 1}));
    // With both sides off there is no direction to draw, so sampling has to report failure.
    ASSERT_TRUE(light->SetParameter("Back Side", ParameterValue::Boolean(false), nullptr));
    Point3D direction;
    EmissionSample sample;
    EXPECT_FALSE(light->SampleEmission(hit, sample, direction, out));
}

// The emitted power of a white light of area A: A times the mean sample weight, and A times
// the integral of the radiance times the cosine over the sphere at unit distance.
TEST(DiffuseLight, SampledAndIntegratedPowerEqualsThePowerGiven) {
    // The multiplier is 10 / (2 pi) = 1.5915. The cosine integrates to pi over a hemisphere, so
    // one side emits 5 per unit area, and 10 over the area of 2.
    constexpr float kPower = 10;
    constexpr float kArea = 2;
    constexpr uint32_t kSamples = 4096;
    constexpr uint32_t kSpherePoints = 1u << 16;
    struct Case {
        bool front, back;
        // Expected total as a multiple of kPower. The unit conversion does not count sides, so a
        // light that emits from both gives 20 for a power of 10.
        float sides;
    } cases[] = {{true, false, 1}, {false, true, 1}, {true, true, 2}};
    for (const Case& c : cases) {
        Handle<DiffuseLight> light = WhiteDiffuse();
        ASSERT_TRUE(light->SetParameter("Unit", ParameterValue("Watts"), nullptr));
        ASSERT_TRUE(light->SetParameter("Power", ParameterValue::Real(kPower), nullptr));
        ASSERT_TRUE(light->SetParameter("Front Side", ParameterValue::Boolean(c.front), nullptr));
        ASSERT_TRUE(light->SetParameter("Back Side", ParameterValue::Boolean(c.back), nullptr));
        light->SetEmitterArea(kArea);
        HitRecord hit;
        // Both sampling strategies must reach the same mean. They differ in density, and the
        // sample weight has to make up for that.
        for (bool cosine : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.front << c.back << " cosine " << cosine);
            RandomGenerator generator;
            EmissionSample sample;
            sample.random = &generator;
            sample.cosineWeighted = cosine;
            double sum = 0;
            for (uint32_t i = 0; i < kSamples; ++i) {
                // The numbers are queued before the draw that uses them, which makes the run
                // repeatable and spreads the 4096 points evenly enough for a tolerance of half a
                // percent.
                QueueHammersleyPoint(generator, i, kSamples);
                Point3D direction;
                RGB out;
                ASSERT_TRUE(light->SampleEmission(hit, sample, direction, out));
                ASSERT_TRUE(direction.z > 0 ? c.front : c.back);
                // SampleEmission leaves its density in the sample. Asking again for the same
                // direction must give that value, with the sample passed along because the density
                // depends on cosineWeighted.
                ASSERT_NEAR(sample.pdf, light->GetEmissionPDF(hit, sample, direction),
                            1e-5f * sample.pdf);
                sum += out.g;
            }
            EXPECT_NEAR(kArea * sum / kSamples, c.sides * kPower, 0.005 * c.sides * kPower);
        }
        double integral = 0;
        for (uint32_t i = 0; i < kSpherePoints; ++i) {
            // Equal steps in z cut the sphere into bands of equal area, so the points need no
            // weights. The half step keeps z between -0.99998 and 0.99998 and never at 0, where
            // neither side emits.
            const float z = 1.0f - 2.0f * (i + 0.5f) / kSpherePoints;
            const float phi = 2 * std::numbers::pi_v<float> * RadicalInverse(i);
            const float r = std::sqrt(1 - z * z);
            RGB out;
            // A direction on a dark side adds nothing but still counts in the divisor below,
            // because the average is taken over the whole sphere.
            if (light->EvaluateEmission(hit, {r * std::cos(phi), r * std::sin(phi), z}, out))
                integral += out.g;
        }
        // Each point stands for 4 pi / 65536 of solid angle.
        integral *= 4 * std::numbers::pi / kSpherePoints;
        EXPECT_NEAR(kArea * integral, c.sides * kPower, 0.005 * c.sides * kPower);
    }
}

// Radiance@Base yields the evaluator that the Radiance parameter accepts. Until one is bound,
// reading Radiance fails, and a plain number is refused.
TEST(DiffuseLight, RadianceBindsAnotherLightsEvaluator) {
    Handle<DiffuseLight> source = WhiteDiffuse();
    DiffuseLight light;
    ParameterValue cell;
    ASSERT_TRUE(source->GetParameter("Radiance@Base", cell, nullptr));
    EXPECT_FALSE(light.GetParameter("Radiance", cell, nullptr));
    EXPECT_FALSE(light.SetParameter("Radiance", ParameterValue::Integer(1), nullptr));
    ASSERT_TRUE(light.SetParameter("Radiance", cell, nullptr));
    EXPECT_FALSE(light.IsVoid());
    // Binding leaves the child slot alone: the light emits although it still has no texture of its
    // own.
    EXPECT_EQ(light.GetChildName(0), "./Radiance/Null Texture");
    HitRecord hit;
    RGB out;
    ASSERT_TRUE(light.GetIntensity(hit, out));
    EXPECT_EQ(out.b, 1.0f);
}

// The binding is a counted reference of the follower's own, and a clone of the follower (which
// has no texture) shares it: whatever the source does with its texture afterwards, even after
// binding its own radiance elsewhere, both keep emitting the colour they were bound to.
TEST(DiffuseLight, BoundRadianceOutlivesTheSourcesTexture) {
    // Three different values that a float holds exactly, so swapped channels would show and the
    // comparisons can be exact.
    const RGB bound(0.25f, 0.5f, 1.0f);
    enum class Then { kReplaceTexture, kResetTexture, kDestroySource, kRebindThenDestroySource };
    for (const Then then : {Then::kReplaceTexture, Then::kResetTexture, Then::kDestroySource,
                            Then::kRebindThenDestroySource}) {
        SCOPED_TRACE(static_cast<int>(then));
        Handle<DiffuseLight> source(new DiffuseLight());
        ASSERT_TRUE(source->SetChildByName(
            "./Radiance/", Handle<Module>(new ConstantTexture(bound)), ModuleType::kAny));
        Handle<DiffuseLight> follower(new DiffuseLight());
        ParameterValue cell;
        ASSERT_TRUE(source->GetParameter("Radiance@Base", cell, nullptr));
        ASSERT_TRUE(follower->SetParameter("Radiance", cell, nullptr));
        // Cloned before the source changes, so the clone has to carry the binding through those
        // changes by itself.
        const Handle<Module> clone = follower->Clone();
        // White differs from the bound colour in red and green, so a follower that went along with
        // the rebinding would be noticed.
        const Handle<DiffuseLight> elsewhere = WhiteDiffuse();
        switch (then) {
            case Then::kReplaceTexture:
                ASSERT_TRUE(source->SetChildByName(
                    "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 0, 0))),
                    ModuleType::kAny));
                break;
            case Then::kResetTexture:
                ASSERT_TRUE(
                    source->SetChildByName("./Radiance/", Handle<Module>(), ModuleType::kAny));
                break;
            case Then::kDestroySource:
                source.Reset();
                break;
            case Then::kRebindThenDestroySource: {
                ParameterValue elsewhereCell;
                ASSERT_TRUE(elsewhere->GetParameter("Radiance@Base", elsewhereCell, nullptr));
                // This moves the source to another evaluator. The follower must keep the one it
                // was given, not look up whatever the source uses now.
                ASSERT_TRUE(source->SetParameter("Radiance", elsewhereCell, nullptr));
                source.Reset();
                break;
            }
        }
        for (DiffuseLight* light : {follower.Get(), static_cast<DiffuseLight*>(clone.Get())}) {
            HitRecord hit;
            RGB out;
            ASSERT_TRUE(light->GetIntensity(hit, out));
            EXPECT_EQ(out.r, bound.r);
            EXPECT_EQ(out.g, bound.g);
            EXPECT_EQ(out.b, bound.b);
            ParameterValue color;
            // The Color parameter is read through the same binding, without a hit record.
            ASSERT_TRUE(light->GetParameter("Color", color, nullptr));
            EXPECT_EQ(color.GetRGB().g, bound.g);
        }
    }
}

}  // namespace
}  // namespace vsdk
