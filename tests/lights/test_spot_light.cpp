// test_spot_light.cpp: the Spot Light's cones, fall-off, emitted power and densities.
#include "lights/spot_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "emitter_checks.h"
#include "interaction/hit_record.h"
#include "support/kernel_context.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::QueueHammersleyPoint;
using test_support::RadicalInverse;

// Checks SpotLight from its parameters down to its emission arithmetic. The cone parameters are
// full opening angles in degrees, while AtAngle takes the angle from the +z axis, so the default
// cone of 45 ends at 22.5 here. ColoredSpot puts a constant texture into the radiance slot, and
// the tests compare the value in a given direction, the weight of a drawn one and the density. The
// power test ties them together by reaching one closed-form number both by sampling and by
// integrating over the sphere.
constexpr float kPi = std::numbers::pi_v<float>;

float ReadReal(Module& module, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(module.GetParameter(name, value, nullptr)) << name;
    return value.GetReal();
}

Handle<SpotLight> ColoredSpot(const RGB& color) {
    Handle<SpotLight> light(new SpotLight());
    EXPECT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(new ConstantTexture(color)),
                                      ModuleType::kAny));
    return light;
}

Point3D AtAngle(float degrees) {
    const float radians = degrees * kPi / 180;
    return {std::sin(radians), 0, std::cos(radians)};
}

TEST(SpotLight, NewLightIsAFortyFiveDegreeConeWithoutAttenuation) {
    SpotLight light;
    EXPECT_EQ(light.GetName(), "Spot Light");
    EXPECT_NEAR(ReadReal(light, "Hot Spot"), 40, 1e-3);
    EXPECT_NEAR(ReadReal(light, "Fall Off"), 45, 1e-3);
    ParameterValue value;
    ASSERT_TRUE(light.GetParameter("Attenuation", value, nullptr));
    EXPECT_EQ(value.GetString(), "None");
    // 5 is 1 | 4. In the power test the value 1 lights the +z side and 2 the -z side, so a new
    // light shines forwards only.
    EXPECT_EQ(light.GetFlags(), 5u);
    EXPECT_EQ(light.GetEmitterKind(), 3);
    EXPECT_TRUE(light.IsVoid());
    EXPECT_FALSE(light.GetParameter("Color", value, nullptr));
    EXPECT_FALSE(light.SetEmitterArea(2));
    // The half angles are 20 and 22.5 degrees, and the constant is the mean of their cosines,
    // 0.93969 and 0.92388, which is 0.93179.
    EXPECT_NEAR(light.GetConeCosineConst(), (0.9396926f + 0.9238795f) / 2, 1e-6f);
    EXPECT_EQ(light.GetParameterGroupItem(0, 0), "Color");
    EXPECT_EQ(light.GetParameterGroupItem(0, 3), "Hot Spot");
    EXPECT_EQ(light.GetParameterGroupItemFlag(0, 2), 1u);
}

TEST(SpotLight, EmissionFallsAlongAQuarterSineBetweenTheCones) {
    Handle<SpotLight> light = ColoredSpot(RGB(1, 0.5f, 2));
    HitRecord hit;
    RGB out;
    // The factor 3 checks that the length of the direction does not matter. With the cosines
    // 0.93358, 0.92388 and 0.93969 the sine's argument is 0.9636, which gives 0.8213.
    ASSERT_TRUE(light->EvaluateEmission(hit, AtAngle(21) * 3.0f, out));
    // sin((cos 21° − cos 22.5°) · (π/2) / (cos 20° − cos 22.5°)).
    EXPECT_NEAR(out.r, 0.8213f, 1e-4f);
    EXPECT_NEAR(out.b, 2 * 0.8213f, 2e-4f);
    ASSERT_TRUE(light->EvaluateEmission(hit, AtAngle(5) * 10.0f, out));
    EXPECT_FLOAT_EQ(out.g, 0.5f);
    // On the fall-off cone and beyond, nothing.
    if (light->EvaluateEmission(hit, AtAngle(22.5f), out)) {
        // Rounding may put 22.5 degrees on either side of the edge, so both answers pass, but an
        // accepted one has to be nearly black.
        EXPECT_LT(out.r, 1e-3f);
    }
    EXPECT_FALSE(light->EvaluateEmission(hit, AtAngle(23), out));
    EXPECT_FALSE(light->Illuminates(hit, AtAngle(23)));
    EXPECT_EQ(light->GetEmissionPDF(hit, EmissionSample(), AtAngle(23)), 0.0f);
    EXPECT_FALSE(light->EvaluateEmission(hit, {0, 0, -1}, out));

    // A hot spot as wide as the fall-off leaves the whole cone at full strength.
    ASSERT_TRUE(light->SetParameter("Hot Spot", ParameterValue::Integer(60), nullptr));
    ASSERT_TRUE(light->EvaluateEmission(hit, AtAngle(22), out));
    EXPECT_FLOAT_EQ(out.r, 1.0f);
    ASSERT_TRUE(light->SetParameter("Hot Spot", ParameterValue::Boolean(true), nullptr));
    EXPECT_NEAR(ReadReal(*light, "Hot Spot"), 1, 1e-2);
}

TEST(SpotLight, SampledAndIntegratedPowerMatchTheClosedForm) {
    const float cosHot = 0.9396926f;
    const float cosFall = 0.9238795f;
    // The inner cap shines at full strength over 2π(1 − cosHot). Across the ring the quarter sine,
    // whose argument is linear in the cosine, averages 2/π, so the bracket is 0.0603074 +
    // 0.0100669.
    const double power =
        2 * std::numbers::pi * ((1 - cosHot) + 2 * (cosHot - cosFall) / std::numbers::pi);
    ASSERT_NEAR(power, 0.4421749, 1e-6);
    constexpr uint32_t kSamples = 4096;
    constexpr uint32_t kSpherePoints = 1u << 16;
    // The density is uniform over the whole fall-off cone: 1 / (2π · (1 − 0.9238795)) = 2.0908.
    // Two lit sides halve it and double the power.
    struct Case {
        bool front, back;
        float sides, density;
    } cases[] = {
        {true, false, 1, 2.0908290f}, {false, true, 1, 2.0908290f}, {true, true, 2, 1.0454145f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.front << c.back);
        Handle<SpotLight> light = ColoredSpot(RGB(1, 1, 1));
        light->SetFlags((c.front ? 1u : 0u) | (c.back ? 2u : 0u) | 4u);
        HitRecord hit;
        RandomGenerator generator;
        EmissionSample sample;
        sample.random = &generator;
        double sum = 0;
        for (uint32_t i = 0; i < kSamples; ++i) {
            QueueHammersleyPoint(generator, i, kSamples);
            Point3D direction;
            RGB out;
            if (!light->SampleEmission(hit, sample, direction, out)) continue;
            ASSERT_TRUE(direction.z > 0 ? c.front : c.back);
            ASSERT_NEAR(sample.pdf, c.density, 1e-5f);
            ASSERT_NEAR(light->GetEmissionPDF(hit, sample, direction), c.density, 1e-5f);
            // The returned colour is already divided by the density, so the plain mean estimates
            // the power; refused draws count as zero.
            sum += out.r;
        }
        EXPECT_NEAR(sum / kSamples, c.sides * power, 0.001 * c.sides * power);
        double integral = 0;
        for (uint32_t i = 0; i < kSpherePoints; ++i) {
            // Equal steps in z cut the sphere into bands of equal area, so every point weighs the
            // same. About 2494 of the 65536 fall into one cone.
            const float z = 1.0f - 2.0f * (i + 0.5f) / kSpherePoints;
            const float phi = 2 * kPi * RadicalInverse(i);
            const float r = std::sqrt(1 - z * z);
            RGB out;
            if (light->EvaluateEmission(hit, {r * std::cos(phi), r * std::sin(phi), z}, out))
                integral += out.r;
        }
        EXPECT_NEAR(integral * 4 * std::numbers::pi / kSpherePoints, c.sides * power,
                    0.001 * c.sides * power);
    }
}

TEST(SpotLight, AClosedConeRefusesEverything) {
    Handle<SpotLight> light = ColoredSpot(RGB(1, 1, 1));
    ASSERT_TRUE(light->SetParameter("Fall Off", ParameterValue::Real(0), nullptr));
    HitRecord hit;
    RandomGenerator generator;
    EmissionSample sample;
    sample.random = &generator;
    for (int i = 0; i < 100; ++i) {
        Point3D direction;
        RGB out;
        EXPECT_FALSE(light->SampleEmission(hit, sample, direction, out));
    }
    RGB out;
    // Even the axis itself is dark once the cone has no width.
    EXPECT_FALSE(light->EvaluateEmission(hit, {0, 0, 1}, out));
    EXPECT_EQ(light->GetEmissionPDF(hit, sample, {0, 0, 1}), 0.0f);
}

TEST(SpotLight, ColorAndRadianceFollowTheConventions) {
    test_support::KernelContext kernel;
    SpotLight light;
    ASSERT_TRUE(light.ExecuteCommand("./Radiance/Set Constant Texture", &kernel.group));
    ASSERT_TRUE(light.SetParameter("Color", ParameterValue(RGB(0, 1, 0)), nullptr));
    ParameterValue value;
    ASSERT_TRUE(light.GetParameterAtPath("./Radiance/Constant Texture/Color", value, nullptr));
    EXPECT_EQ(value.GetRGB().g, 1.0f);

    ParameterValue cell;
    ASSERT_TRUE(light.GetParameter("@Base", cell, nullptr));
    SpotLight follower;
    ASSERT_TRUE(follower.SetParameter("Radiance", cell, nullptr));
    HitRecord hit;
    RGB out;
    // The follower is given no texture; its colour comes from the first light's cell. On the axis
    // the fall-off factor is 1, so the green arrives unscaled.
    ASSERT_TRUE(follower.EvaluateEmission(hit, {0, 0, 1}, out));
    EXPECT_EQ(out.g, 1.0f);
}

}  // namespace
}  // namespace vsdk
