// test_simple_estimators.cpp: the "Ambient Evaluation" and "Simple Shadow" estimators.
// Point lights over Lambert floors give the inverse-square cosine value; shadows are hard.
#include <gtest/gtest.h>

#include "direct_light_estimators/ambient_evaluation.h"
#include "direct_light_estimators/refraction_enhanced.h"
#include "direct_light_estimators/simple_shadow.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "support/light_scene.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using namespace test_support;

// Checks two direct light estimators through their public calls: parameters are set by name, a
// floor or medium point is handed to an estimate call, and the returned flag and colour are
// compared with known values. The ambient estimator is tested alone, since it only reads a colour
// from the material under the vertex. The shadow estimator shares a fixture whose scene must be
// filled and built before the estimator is initialised in its world; lights and models are then
// changed in place between estimates. Colours preset to odd values such as 7 show whether a
// refused estimate wrote to its output.
TEST(AmbientEvaluationTest, ParametersAreTheEnabledFlagAndEightComponentSwitches) {
    AmbientEvaluation estimator;
    const Array<String> names = estimator.GetParameterNames(nullptr);
    ASSERT_EQ(names.Size(), 9);
    EXPECT_STREQ(names[0].CStr(), "Enabled");
    EXPECT_STREQ(names[8].CStr(), "./Evaluation/Transparent");
    // A new estimator has only the diffuse bit set, which is 2 in the mask.
    EXPECT_EQ(estimator.GetEvaluationMask(), 2u);

    EXPECT_TRUE(
        estimator.SetParameter("./Evaluation/Ambient", ParameterValue::Boolean(true), nullptr));
    // Numbers count as truths: integer 0 clears bit 2 and leaves the ambient bit, so the mask goes
    // from 3 to 1. The real 0.5 below is non-zero and sets the bit again, giving 3.
    EXPECT_TRUE(
        estimator.SetParameter("./Evaluation/Diffuse", ParameterValue::Integer(0), nullptr));
    EXPECT_EQ(estimator.GetEvaluationMask(), 1u);
    EXPECT_TRUE(
        estimator.SetParameter("./Evaluation/Diffuse", ParameterValue::Real(0.5f), nullptr));
    EXPECT_EQ(estimator.GetEvaluationMask(), 3u);
    ParameterValue value;
    ASSERT_TRUE(estimator.GetParameter("./Evaluation/Ambient", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());

    // Names must match exactly: wrong case in either part, a longer path and a bare component name
    // are all refused, for writing and for reading. The mask check after the loop proves that no
    // refused write got through.
    for (const char* refused : {"./Evaluation/diffuse", "./evaluation/Diffuse",
                                "./Evaluation/Diffuse/More", "Diffuse", "enabled"}) {
        EXPECT_FALSE(estimator.SetParameter(refused, ParameterValue::Boolean(false), nullptr))
            << refused;
        EXPECT_FALSE(estimator.GetParameter(refused, value, nullptr)) << refused;
    }
    EXPECT_EQ(estimator.GetEvaluationMask(), 3u);

    // A text must be the flag's integer; "yes" is refused and the flag stays.
    EXPECT_FALSE(estimator.SetParameter("Enabled", ParameterValue("yes"), nullptr));
    EXPECT_TRUE(estimator.IsEnabled());
    EXPECT_TRUE(estimator.SetParameter("Enabled", ParameterValue("0"), nullptr));
    EXPECT_FALSE(estimator.IsEnabled());
}

TEST(AmbientEvaluationTest, EstimateReturnsTheSelectedComponentsColour) {
    struct Case {
        const char* name;
        int32_t component;
    };
    // The numbers are single bits of the evaluation mask, so one case switches on exactly one
    // component.
    const Case cases[] = {{"Ambient", 1},     {"Diffuse", 2},      {"Translucent", 4},
                          {"Specular", 8},    {"Transmitted", 16}, {"Reflection", 32},
                          {"Refraction", 64}, {"Transparent", 128}};
    for (const Case& c : cases) {
        // The two remainders give the eight cases eight different colours. Component 8, for
        // example, has 8 % 7 = 1 and 8 % 5 = 3, hence (0.1, 0.3, 0.15).
        const RGB color(0.1f * float(c.component % 7), 0.3f, 0.05f * float(c.component % 5));
        Handle<Model> model =
            Rectangle(-1, 1, -1, 1, 0, false,
                      Handle<Material>(new ColoredComponentMaterial(c.component, color)));
        AmbientEvaluation estimator;
        // Diffuse is on by default and has to go first, or it would stay selected beside the
        // component under test. In the diffuse case the next call turns it back on, so the order
        // of the two calls matters.
        estimator.SetParameter("./Evaluation/Diffuse", ParameterValue::Boolean(false), nullptr);
        ASSERT_TRUE(estimator.SetParameter(String("./Evaluation/") + c.name,
                                           ParameterValue::Boolean(true), nullptr));
        PathVertex vertex = FloorVertex(model.Get(), {0, 0, 0});
        RGB out(9, 9, 9);
        ASSERT_TRUE(estimator.Estimate({0, 0, 5}, vertex, out, nullptr, 0)) << c.name;
        EXPECT_EQ(out, color) << c.name;

        // A component the material has no channel for answers false.
        const int32_t other = c.component == 1 ? 2 : 1;
        // The second rectangle carries a component that always differs from the selected one:
        // diffuse for the ambient case, ambient for the others.
        Handle<Model> plain = Rectangle(
            -1, 1, -1, 1, 0, false, Handle<Material>(new ColoredComponentMaterial(other, color)));
        PathVertex miss = FloorVertex(plain.Get(), {0, 0, 0});
        EXPECT_FALSE(estimator.Estimate({0, 0, 5}, miss, out, nullptr, 0)) << c.name;

        // A medium point is refused even though a component is switched on.
        MediumPoint point;
        EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
    }
}

TEST(SimpleShadowParameters, EnabledTakesAnyTypeAsATruth) {
    struct Case {
        ParameterValue value;
        bool enabled;
    };
    // The text "0" must be read as the number zero; treating it as true for being non-empty would
    // fail here.
    const Case cases[] = {{ParameterValue::Integer(0), false},
                          {ParameterValue::Real(0.25f), true},
                          {ParameterValue("0"), false},
                          {ParameterValue::Boolean(true), true}};
    SimpleShadow estimator;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.GetType());
        EXPECT_TRUE(estimator.SetParameter("Enabled", c.value, nullptr));
        ParameterValue value;
        ASSERT_TRUE(estimator.GetParameter("Enabled", value, nullptr));
        // Whatever type was written, the flag reads back as a boolean, so the type of the input is
        // not kept.
        EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
        EXPECT_EQ(value.GetBoolean(), c.enabled);
    }
    ParameterValue value;
    EXPECT_FALSE(estimator.SetParameter("Enabled", ParameterValue("false"), nullptr));
    EXPECT_FALSE(estimator.SetParameter("enabled", ParameterValue::Integer(1), nullptr));
    EXPECT_FALSE(estimator.GetParameter("Visible", value, nullptr));
}

// Fixture that joins the estimator to the scene's kernel before a test body runs. The estimator is
// declared after the scene and is therefore destroyed before it.
class SimpleShadowTest : public testing::Test {
  protected:
    SimpleShadowTest() { scene.GetKernel().Adopt(estimator); }

    Handle<Model> AddFloor() {
        return scene.Add(Rectangle(-10, 10, -10, 10, 0, false,
                                   Handle<Material>(new LambertMaterial(RGB(0.8f, 0.8f, 0.8f)))));
    }
    /// A box [-0.5, 0.5]² × [1, 2] between the floor's centre and a light above it.
    void AddBlocker() {
        // A single square at height 1.5 is enough to block. Seen from a light at height 3 it lies
        // halfway to the floor, so its half-width of 0.5 doubles to a shadow over [-1, 1] in x and
        // y: the origin is dark and (3, 0, 0) is lit.
        scene.Add(Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.5f, false,
                            Handle<Material>(new LambertMaterial(RGB(1, 1, 1)))));
    }
    // Passes the caller's colour straight through, so a test can tell whether a failed estimate
    // changed it.
    bool Estimate(const Handle<Model>& floor, const Point3D& p, RGB& out) {
        PathVertex vertex = FloorVertex(floor.Get(), p);
        return estimator.Estimate({0, 0, 5}, vertex, out, nullptr, 0);
    }

    LightScene scene;
    SimpleShadow estimator;
};

TEST_F(SimpleShadowTest, PointLightGivesTheInverseSquareCosineValue) {
    Handle<Model> floor = AddFloor();
    Handle<Light> light = scene.Add(MakeLight(PointEmittance(RGB(2, 2, 2)), {0, 0, 3}));
    scene.Build();
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    // ρ/π · cos θ · I / r² at (1, 0, 0): r² = 10, cos θ = 3/√10.
    const float r2 = 10.0f;
    // With ρ = 0.8 and I = 2 this comes to about 0.0483.
    const float expected = 0.8f / kPi * (3.0f / std::sqrt(r2)) * 2.0f / r2;
    RGB out;
    ASSERT_TRUE(Estimate(floor, {1, 0, 0}, out));
    EXPECT_NEAR(out.r, expected, 1e-6f);
    // The light is changed without building or initialising again, so the estimator has to read
    // the multiplier at the time of the estimate. The tolerance doubles along with the value.
    light->multiplier = 2.0f;
    ASSERT_TRUE(Estimate(floor, {1, 0, 0}, out));
    EXPECT_NEAR(out.r, 2.0f * expected, 2e-6f);
    // Below the floor the light is behind the surface.
    light->frame.translation = {0, 0, -3};
    RGB untouched(7, 7, 7);
    EXPECT_FALSE(Estimate(floor, {1, 0, 0}, untouched));
    EXPECT_EQ(untouched, RGB(7, 7, 7));
}

TEST_F(SimpleShadowTest, ShadowsAreHardAndNegativeLightsLightOnlyTheShadow) {
    Handle<Model> floor = AddFloor();
    AddBlocker();
    Handle<Light> light = scene.Add(MakeLight(PointEmittance(), {0, 0, 3}));
    scene.Build();
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    RGB out(7, 7, 7);
    EXPECT_FALSE(Estimate(floor, {0, 0, 0}, out));
    EXPECT_EQ(out, RGB(7, 7, 7));
    EXPECT_TRUE(Estimate(floor, {3, 0, 0}, out));

    // A negative light turns the shadow test round: the blocked origin now receives light and the
    // open point does not.
    light->negativeLight = 1;
    EXPECT_TRUE(Estimate(floor, {0, 0, 0}, out));
    EXPECT_GT(out.r, 0.0f);
    EXPECT_FALSE(Estimate(floor, {3, 0, 0}, out));

    // Without a shadow ray a negative light lights everywhere.
    light->shadowless = 1;
    EXPECT_TRUE(Estimate(floor, {3, 0, 0}, out));
    light->negativeLight = 0;
    EXPECT_TRUE(Estimate(floor, {0, 0, 0}, out));
    // Shadow rays are back on for the light, so only the cleared receiver flag of the floor can
    // explain why the blocked origin is lit. The cast is needed because ~ widens its operand to
    // int.
    light->shadowless = 0;
    floor->flags &= static_cast<uint8_t>(~Model::kShadowReceiver);
    EXPECT_TRUE(Estimate(floor, {0, 0, 0}, out));

    // A disabled light is skipped; then nothing lights the point.
    light->enabled = 0;
    EXPECT_FALSE(Estimate(floor, {0, 0, 0}, out));
}

TEST_F(SimpleShadowTest, MatchesRefractionEnhancedForAnOmniLightAndAnOpaqueCube) {
    auto* material = new DiffuseMaterial();
    // Three different channel values make a swapped or repeated channel show up in the comparison.
    ASSERT_TRUE(material->SetChildByName("./Reflectance/",
                                         Handle<Module>(new ConstantTexture(RGB(0.8f, 0.6f, 0.4f))),
                                         ModuleType::kAny));
    material->Prepare();
    Handle<Model> floor =
        scene.Add(Rectangle(-10, 10, -10, 10, 0, false, Handle<Material>(material)));
    // An opaque unit cube resting on the floor.
    scene.Add(MeshModel({{-0.5f, -0.5f, 0},
                         {0.5f, -0.5f, 0},
                         {0.5f, 0.5f, 0},
                         {-0.5f, 0.5f, 0},
                         {-0.5f, -0.5f, 1},
                         {0.5f, -0.5f, 1},
                         {0.5f, 0.5f, 1},
                         {-0.5f, 0.5f, 1}},
                        {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
                         1, 2, 6, 1, 6, 5, 2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7},
                        Handle<Material>(new LambertMaterial(RGB(1, 1, 1)))));
    auto* omni = new OmniLight();
    ASSERT_TRUE(omni->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    scene.Add(MakeLight(Handle<Emittance>(omni), {1, 0.5f, 3}));
    scene.Build();
    RefractionEnhanced reference;
    scene.GetKernel().Adopt(reference);
    ASSERT_TRUE(reference.InitializeInWorld(scene.World()));
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    uint32_t shadowed = 0;
    // The step of 0.25 is exact in binary, so the loops reach both ends without drift and visit 25
    // × 25 = 625 points, including some under the cube and on the outline of its base.
    for (float x = -3; x <= 3; x += 0.25f) {
        for (float y = -3; y <= 3; y += 0.25f) {
            // Each estimator gets a vertex of its own, so nothing one of them stores there can
            // influence the other.
            PathVertex a = FloorVertex(floor.Get(), {x, y, 0});
            PathVertex b = FloorVertex(floor.Get(), {x, y, 0});
            RGB simple, enhanced;
            const bool lit = estimator.Estimate({0, 0, 5}, a, simple, nullptr, 0);
            // Both must agree on lit or dark at a point before colours are compared; dark points
            // are then left out, as they have no colour to compare.
            ASSERT_EQ(lit, reference.Estimate({0, 0, 5}, b, enhanced, nullptr, 0)) << x << "," << y;
            shadowed += !lit;
            if (!lit) continue;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(simple[c], enhanced[c], 1e-6f * enhanced[c]) << x << "," << y;
        }
    }
    // Guards against an empty success: without a dark point, the agreement would say nothing about
    // shadows.
    EXPECT_GT(shadowed, 0u);
    EXPECT_TRUE(reference.Shutdown());
}

TEST_F(SimpleShadowTest, MediumPointsCastShadowRaysWithoutReceiverFlags) {
    AddBlocker();
    scene.Add(MakeLight(PointEmittance(RGB(4, 4, 4)), {0, 0, 3}));
    scene.Build();
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    MediumPoint point;
    point.position = {0, 0, 0};
    RGB out(7, 7, 7);
    EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
    // This point is level with the light and 3 away, so the ray passes above the blocker. The
    // expected value is I / r² = 4 / 9, with neither the cosine nor the ρ/π of a surface.
    point.position = {3, 0, 3};
    ASSERT_TRUE(estimator.EstimateInMedium(point, out, nullptr, 0));
    EXPECT_NEAR(out.r, 4.0f / 9.0f, 1e-6f);
}

TEST_F(SimpleShadowTest, WithoutLightsOrEnvironmentNothingIsWritten) {
    Handle<Model> floor = AddFloor();
    // One colour goes through the refused calls before and after initialisation, and the check
    // further down shows that none of them wrote to it.
    RGB out(7, 7, 7);
    // Not yet initialised.
    EXPECT_FALSE(Estimate(floor, {0, 0, 0}, out));
    // No active environment: a warning, then an empty environment.
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    // The warning lands in the scene's log because the fixture joined the estimator to that
    // scene's kernel.
    EXPECT_NE(scene.Log().find("Warning: Active environment is null\n"), std::string::npos);
    EXPECT_FALSE(Estimate(floor, {0, 0, 0}, out));
    MediumPoint point;
    EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
    EXPECT_EQ(out, RGB(7, 7, 7));
    EXPECT_TRUE(estimator.Shutdown());

    // Without a kernel the estimator holds an empty environment and reports false.
    estimator.JoinKernel(nullptr);
    // Initialising fails here, yet a later estimate must still answer false instead of relying on
    // an environment.
    EXPECT_FALSE(estimator.InitializeInWorld(FillRenderWorld(nullptr, 0)));
    EXPECT_FALSE(Estimate(floor, {0, 0, 0}, out));
}

TEST(SimpleShadowSegmentTest, EndsMoveByAThousandthOrATenthOfAPercent) {
    struct Case {
        float distance, shift;
    };
    // The shift is the smaller of 0.001 and a thousandth of the distance. At 0.5 the relative part
    // wins with 0.0005, at 10 the fixed limit holds it to 0.001 instead of 0.01, and at 1 both
    // rules give the same value.
    for (const Case c : {Case{0.5f, 0.0005f}, Case{10.0f, 0.001f}, Case{1.0f, 0.001f}}) {
        const Ray segment = SimpleShadow::ShadowSegment({1, 2, 3}, {1, 2, 3 + c.distance});
        EXPECT_NEAR(segment.origin.z, 3.0f + c.shift, 1e-6f) << c.distance;
        EXPECT_NEAR(segment.end.z, 3.0f + c.distance - c.shift, 1e-6f) << c.distance;
        // The direction is not normalised: it spans the shortened segment from origin to end, so a
        // distance of 10 gives 9.998.
        EXPECT_NEAR(segment.direction.z, c.distance - 2.0f * c.shift, 1e-6f) << c.distance;
        EXPECT_FLOAT_EQ(segment.origin.x, 1.0f);
    }
}

}  // namespace
}  // namespace vsdk
