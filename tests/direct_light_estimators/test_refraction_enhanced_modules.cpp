// test_refraction_enhanced_modules.cpp: "Refraction Enhanced" with the engine's own "Diffuse
// Material", "Omni Light", "Diffuse Light" and "Constant Texture".
#include <gtest/gtest.h>

#include <cmath>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "lights/diffuse_light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "scene/scene.h"
#include "support/light_scene.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using namespace test_support;

Handle<Module> White() {
    return Handle<Module>(new ConstantTexture(RGB(1, 1, 1)));
}

// Albedo 0.8 is what every expected value below rests on: the floor reflects 0.8/pi of the light
// arriving at it. The reflectance texture is attached before Prepare() runs. EXPECT_TRUE is used
// because the ASSERT macros cannot return from a function with a result.
Handle<Material> DiffuseFloorMaterial() {
    auto* material = new DiffuseMaterial();
    EXPECT_TRUE(material->SetChildByName("./Reflectance/",
                                         Handle<Module>(new ConstantTexture(RGB(0.8f, 0.8f, 0.8f))),
                                         ModuleType::kAny));
    material->Prepare();
    return Handle<Material>(material);
}

Handle<Emittance> InverseSquareOmni() {
    auto* light = new OmniLight();
    EXPECT_TRUE(light->SetChildByName("./Radiance/", White(), ModuleType::kAny));
    EXPECT_TRUE(light->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr));
    return Handle<Emittance>(light);
}

Handle<Emittance> WhiteDiffuseLight() {
    auto* light = new DiffuseLight();
    EXPECT_TRUE(light->SetChildByName("./Radiance/", White(), ModuleType::kAny));
    EXPECT_TRUE(light->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr));
    EXPECT_TRUE(light->SetParameter("Power", ParameterValue::Real(1), nullptr));
    return Handle<Emittance>(light);
}

// Tests the estimator in the small support scene. The floor only supplies vertices to shade and is
// never added to the scene. The estimator is declared last and so is destroyed before the scene
// whose kernel adopted it.
class RealModulesTest : public testing::Test {
  protected:
    RealModulesTest()
        : floor(Rectangle(-10, 10, -10, 10, 0, false, DiffuseFloorMaterial(), {}, "Floor")) {
        scene.GetKernel().Adopt(estimator);
    }
    // Call this after the geometry and lights are added, since the estimator is initialized from
    // the world built here. Later changes to a light's position or shadow colour are still
    // expected to show in the estimates.
    void Start() {
        scene.Build();
        ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    }
    // Returns only the red channel, and turns a false result into 0, so a zero here does not tell
    // a refused estimate from a black one.
    float ValueAt(const Point3D& p, RandomGenerator* generator = nullptr) {
        PathVertex vertex = FloorVertex(floor.Get(), p);
        RGB out;
        return estimator.Estimate({0, 0, 5}, vertex, out, generator, 0) ? out.r : 0.0f;
    }

    LightScene scene;
    Handle<Model> floor;
    RefractionEnhanced estimator;
};

TEST_F(RealModulesTest, OmniLightOverADiffuseFloor) {
    Handle<Light> light = scene.Add(MakeLight(InverseSquareOmni(), {0, 0, 2}));
    light->multiplier = 1.5f;
    Handle<Model> occluder = scene.Add(Rectangle(3, 5, -1, 1, 1, false));
    Start();
    // Straight below the light: 0.8 / pi / 2^2 = 0.0636620, scaled by the multiplier.
    EXPECT_NEAR(ValueAt({0, 0, 0}), 1.5f * 0.0636620f, 1.5f * 1e-6f);
    // Here r^2 = 1.5^2 + 2^2 = 6.25 and the cosine is 2 / 2.5 = 0.8, giving 0.8 / pi * 0.8 / 6.25
    // = 0.0325949.
    EXPECT_NEAR(ValueAt({1.5f, 0, 0}), 1.5f * 0.0325949f, 1.5f * 1e-6f);
    light->shadowColor = {0.2f, 0.3f, 0.4f};
    // The occluder spans x from 3 to 5 at height 1, so it now lies halfway between light and
    // point. The full value is then scaled by the shadow colour, channel by channel.
    light->frame.translation = {4, 0, 2};
    PathVertex vertex = FloorVertex(floor.Get(), {4, 0, 0});
    RGB out;
    ASSERT_TRUE(estimator.Estimate({0, 0, 5}, vertex, out, nullptr, 0));
    EXPECT_NEAR(out.r, 1.5f * 0.0636620f * 0.2f, 1e-6f);
    EXPECT_NEAR(out.g, 1.5f * 0.0636620f * 0.3f, 1e-6f);
    EXPECT_NEAR(out.b, 1.5f * 0.0636620f * 0.4f, 1e-6f);
    // Below the floor, the light reaches only its back side and must add nothing.
    light->frame.translation = {0, 0, -2};
    EXPECT_EQ(ValueAt({0, 0, 0}), 0.0f);
}

TEST_F(RealModulesTest, SquareDiffuseLightInClosedFormAndSampled) {
    scene.Add(Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, WhiteDiffuseLight(), "Square"));
    Start();
    // Form factors of a unit square at height 1, seen from below its centre, from outside its edge
    // and from below a corner.
    struct Case {
        Point3D p;
        double formFactor;
    } cases[] = {{{0, 0, 0}, 0.2394565}, {{1, 0, 0}, 0.0843537}, {{0.5f, 0.5f, 0}, 0.1385316}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x);
        // No generator is passed, so the optimized path has to give these values without random
        // numbers.
        EXPECT_NEAR(ValueAt(c.p), 0.8 * c.formFactor, 0.8 * c.formFactor * 1e-5);
    }

    // The option is changed between Shutdown() and a new initialization, so the same scene is now
    // estimated by sampling.
    estimator.Shutdown();
    estimator.SetParameter("Optimized Area Lights", ParameterValue::Boolean(false), nullptr);
    ASSERT_TRUE(estimator.InitializeInWorld(scene.World()));
    constexpr int kEstimates = 4000;
    SeededGenerator generator(9);
    double sum = 0, squares = 0;
    for (int i = 0; i < kEstimates; ++i) {
        const double v = ValueAt({0, 0, 0}, &generator);
        sum += v;
        squares += v * v;
    }
    const double mean = sum / kEstimates;
    // Standard error of the mean, from the sample variance. The tolerance of four such errors
    // follows the noise, and the fixed seed makes the run repeatable.
    const double error = std::sqrt((squares / kEstimates - mean * mean) / kEstimates);
    // 0.8 * 0.2394565 = 0.1915652, the closed-form value at the origin.
    EXPECT_NEAR(mean, 0.1915652, 4 * error);
}

TEST_F(RealModulesTest, MediumPointsUnderTheOmniLight) {
    Handle<Light> light = scene.Add(MakeLight(InverseSquareOmni(), {0, 0, 2}));
    light->multiplier = 2;
    scene.Add(Rectangle(2, 4, -1, 1, 1, false));
    Start();
    MediumPoint point;
    point.position = {0, 0, 0.5f};
    RGB out;
    ASSERT_TRUE(estimator.EstimateInMedium(point, out, nullptr, 0));
    // A medium point has neither cosine nor albedo: multiplier 2 over the squared distance 1.5^2 =
    // 2.25.
    EXPECT_NEAR(out.r, 2 / 2.25f, 1e-6f);
    point.position = {3, 0, 0.5f};
    light->frame.translation = {3, 0, 2};
    // With the occluder between them and no shadow colour set, the estimate reports no light at
    // all.
    EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
}

/// The whole chain a render uses: the scene prepares an "Octree Environment" over its models
/// and lights, and the estimator takes it from the kernel.
class OctreeSceneTest : public testing::Test {
  protected:
    // The log pointer is assigned inside the kernel's initializer, so it has to stay declared
    // before the kernel.
    OctreeSceneTest()
        : kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log = new RecordingLog())),
          sceneHandle(new Scene()),
          floor(Rectangle(-10, 10, -10, 10, 0, false, DiffuseFloorMaterial(), {}, "Floor")) {
        kernel.Adopt(estimator);
        kernel.SetActiveScene(sceneHandle);
        sceneHandle->models.Append(floor);
    }
    // Models and lights must be appended before this call, because the octree is prepared from
    // them. The environment is made active before the estimator is initialized, as the estimator
    // gets it through the kernel.
    void Start() {
        Handle<Environment> environment(new OctreeEnvironment());
        ASSERT_TRUE(PrepareEnvironment(*sceneHandle, environment));
        kernel.SetActiveEnvironment(environment);
        ASSERT_TRUE(estimator.InitializeInWorld(FillRenderWorld(&kernel, 0)));
    }
    float ValueAt(const Point3D& p, RandomGenerator* generator = nullptr) {
        PathVertex vertex = FloorVertex(floor.Get(), p);
        RGB out;
        return estimator.Estimate({0, 0, 5}, vertex, out, generator, 0) ? out.r : 0.0f;
    }

    RecordingLog* log;  // owned by the kernel
    Kernel kernel;
    Handle<Scene> sceneHandle;
    Handle<Model> floor;
    RefractionEnhanced estimator;
};

TEST_F(OctreeSceneTest, PointLightShadowsAndTheSquareLight) {
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 2});
    light->shadowColor = {0.2f, 0.3f, 0.4f};
    sceneHandle->lights.Append(light);
    sceneHandle->models.Append(Rectangle(3, 5, -1, 1, 1, false, {}, {}, "Occluder"));
    sceneHandle->models.Append(
        Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, WhiteDiffuseLight(), "Square"));
    Start();
    EXPECT_NE(log->written.find("Refraction Enhanced DL Estimator: Optimizing area light "
                                "computation. (cached 2 area lights)\n"),
              std::string::npos);
    // The square light at the origin; it also hides the omni light above it, whose red
    // shadow colour share shows.
    EXPECT_NEAR(ValueAt({0, 0, 0}), 0.8 * 0.2394565 + 0.2 * 0.0636620, 1e-5);
    // Under the occluder, with the square light far off: the shadow colour's share.
    light->frame.translation = {4, 0, 2};
    PathVertex vertex = FloorVertex(floor.Get(), {4, 0, 0});
    RGB out;
    ASSERT_TRUE(estimator.Estimate({0, 0, 5}, vertex, out, nullptr, 0));
    // Measures the square light alone by switching the omni light off for one estimate and then on
    // again. Subtracting it leaves the omni share, 0.0636620 * 0.2 = 0.0127324 in red, without
    // needing a form factor for this distant point.
    const RGB squareAlone = [&] {
        light->enabled = 0;
        RGB square;
        PathVertex again = FloorVertex(floor.Get(), {4, 0, 0});
        EXPECT_TRUE(estimator.Estimate({0, 0, 5}, again, square, nullptr, 0));
        light->enabled = 1;
        return square;
    }();
    EXPECT_NEAR(out.r - squareAlone.r, 0.0636620f * 0.2f, 1e-6f);
    EXPECT_NEAR(out.b - squareAlone.b, 0.0636620f * 0.4f, 1e-6f);
}

TEST_F(OctreeSceneTest, PenumbraOfASoftLight) {
    Handle<Light> light = MakeLight(InverseSquareOmni(), {0, 0, 2});
    light->softShadow = 1;
    light->radius = 0.2f;
    sceneHandle->lights.Append(light);
    sceneHandle->models.Append(Rectangle(-10, 0, -10, 10, 1, false, {}, {}, "Half-plane"));
    estimator.SetParameter("Antialiasing", ParameterValue("Fine"), nullptr);
    Start();
    SeededGenerator generator(21);
    // Visible shares of the light. From x = -0.1, the line past the edge at x = 0, height 1, meets
    // the light's height at x = 0.1, half its radius; about 0.196 of a disc lies beyond that. By
    // symmetry x = 0.1 sees the complement, and x = 0 sees half.
    const float shares[] = {0.196531f, 0.5f, 0.803469f};
    const float xs[] = {-0.1f, 0.0f, 0.1f};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(xs[i]);
        const float r2 = 4 + xs[i] * xs[i];
        // The unshadowed value, 0.8 / pi * cosine / r^2 with cosine 2 / sqrt(r^2). Dividing an
        // estimate by it leaves the visible share.
        const float open = 0.8f * 2 / std::sqrt(r2) / (kPi * r2);
        double sum = 0;
        constexpr int kEstimates = 20;
        for (int k = 0; k < kEstimates; ++k)
            sum += ValueAt({xs[i], 0, 0}, &generator) / open;
        // 14 x 14 strata per estimate: the mean of twenty is well within 0.01.
        EXPECT_NEAR(sum / kEstimates, shares[i], 0.01);
    }
}

}  // namespace
}  // namespace vsdk
