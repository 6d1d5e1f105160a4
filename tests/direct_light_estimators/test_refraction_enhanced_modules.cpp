// test_refraction_enhanced_modules.cpp: "Refraction Enhanced" with the engine's own "Diffuse
// Material", "Omni Light", "Diffuse Light" and "Constant Texture".
#include <gtest/gtest.h>

#include <cmath>

#include "direct_light_estimators/refraction_enhanced.h"
#include "lights/diffuse_light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "support/light_scene.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using namespace test_support;

Handle<Module> White() {
    return Handle<Module>(new ConstantTexture(RGB(1, 1, 1)));
}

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

class RealModulesTest : public testing::Test {
  protected:
    RealModulesTest()
        : floor(Rectangle(-10, 10, -10, 10, 0, false, DiffuseFloorMaterial(), {}, "Floor")) {}
    void Start() {
        scene.Build();
        ASSERT_TRUE(estimator.Initialize());
    }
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
    EXPECT_NEAR(ValueAt({0, 0, 0}), 1.5f * 0.0636620f, 1.5f * 1e-6f);
    EXPECT_NEAR(ValueAt({1.5f, 0, 0}), 1.5f * 0.0325949f, 1.5f * 1e-6f);
    light->shadowColor = {0.2f, 0.3f, 0.4f};
    light->frame.translation = {4, 0, 2};
    PathVertex vertex = FloorVertex(floor.Get(), {4, 0, 0});
    RGB out;
    ASSERT_TRUE(estimator.Estimate({0, 0, 5}, vertex, out, nullptr, 0));
    EXPECT_NEAR(out.r, 1.5f * 0.0636620f * 0.2f, 1e-6f);
    EXPECT_NEAR(out.g, 1.5f * 0.0636620f * 0.3f, 1e-6f);
    EXPECT_NEAR(out.b, 1.5f * 0.0636620f * 0.4f, 1e-6f);
    light->frame.translation = {0, 0, -2};
    EXPECT_EQ(ValueAt({0, 0, 0}), 0.0f);
}

TEST_F(RealModulesTest, SquareDiffuseLightInClosedFormAndSampled) {
    scene.Add(Rectangle(-0.5f, 0.5f, -0.5f, 0.5f, 1.0f, true, {}, WhiteDiffuseLight(), "Square"));
    Start();
    struct Case {
        Point3D p;
        double formFactor;
    } cases[] = {{{0, 0, 0}, 0.2394565}, {{1, 0, 0}, 0.0843537}, {{0.5f, 0.5f, 0}, 0.1385316}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p.x);
        EXPECT_NEAR(ValueAt(c.p), 0.8 * c.formFactor, 0.8 * c.formFactor * 1e-5);
    }

    estimator.Shutdown();
    estimator.SetParameter("Optimized Area Lights", ParameterValue::Boolean(false), nullptr);
    ASSERT_TRUE(estimator.Initialize());
    constexpr int kEstimates = 4000;
    SeededGenerator generator(9);
    double sum = 0, squares = 0;
    for (int i = 0; i < kEstimates; ++i) {
        const double v = ValueAt({0, 0, 0}, &generator);
        sum += v;
        squares += v * v;
    }
    const double mean = sum / kEstimates;
    const double error = std::sqrt((squares / kEstimates - mean * mean) / kEstimates);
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
    EXPECT_NEAR(out.r, 2 / 2.25f, 1e-6f);
    point.position = {3, 0, 0.5f};
    light->frame.translation = {3, 0, 2};
    EXPECT_FALSE(estimator.EstimateInMedium(point, out, nullptr, 0));
}

}  // namespace
}  // namespace vsdk
