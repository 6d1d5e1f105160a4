// test_projector_light.cpp: the Projector Light's window, texture coordinates and density.
#include "lights/projector_light.h"

#include <gtest/gtest.h>

#include <cmath>

#include "interaction/hit_record.h"
#include "interaction/texture_evaluator.h"
#include "sampling/random_generator.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

// A texture whose colour at (x, y, z) is (x, y, z).
class CoordinateTexture final : public Texture, public TextureEvaluator {
  public:
    String GetName() const override { return "Coordinate Texture"; }
    Handle<Module> Clone() const override { return Handle<Module>(new CoordinateTexture(*this)); }
    // The texture is its own evaluator, so the pointer handed out is valid only as long as the
    // texture lives. In these tests the light's handle keeps it alive.
    TextureEvaluator* GetEvaluator() override { return this; }
    const TextureEvaluator* GetEvaluator() const override { return this; }
    // Passing the coordinates through as the colour lets a test read the horizontal texture
    // coordinate from r and the vertical one from g.
    void EvaluateAt(float x, float y, float z, RGB& out) const override { out = RGB(x, y, z); }
    bool IsUniform() const override { return false; }
};

Handle<ProjectorLight> Projector(float width, float height, float focal) {
    Handle<ProjectorLight> light(new ProjectorLight());
    EXPECT_TRUE(light->SetChildByName("./Radiance/", Handle<Module>(new CoordinateTexture()),
                                      ModuleType::kAny));
    EXPECT_TRUE(light->SetParameter("Width", ParameterValue::Real(width), nullptr));
    EXPECT_TRUE(light->SetParameter("Height", ParameterValue::Real(height), nullptr));
    EXPECT_TRUE(light->SetParameter("Focal Length", ParameterValue::Real(focal), nullptr));
    return light;
}

TEST(ProjectorLight, WindowSelectsTheTexturePoint) {
    Handle<ProjectorLight> light = Projector(0.4f, 0.3f, 1);
    HitRecord hit;
    RGB out(9, 9, 9);
    // The direction is projected onto the window at the focal length, and its centre maps to 0.5:
    // 0.19/0.4 + 0.5 = 0.975 and 0.14/0.3 + 0.5 = 0.96667. At depth 2 below, x is halved first:
    // 0.05/0.4 + 0.5 = 0.625.
    ASSERT_TRUE(light->EvaluateEmission(hit, {0.19f, 0.14f, 1}, out));
    EXPECT_NEAR(out.r, 0.975f, 1e-5f);
    EXPECT_NEAR(out.g, 0.96667f, 1e-5f);
    ASSERT_TRUE(light->EvaluateEmission(hit, {0.1f, 0.05f, 2}, out));
    EXPECT_NEAR(out.r, 0.625f, 1e-5f);
    EXPECT_NEAR(out.g, 0.58333f, 1e-5f);
    // The first point lies exactly on the edge, as half of 0.4 is 0.2, and counts as outside. The
    // second is behind the light, and the third is above the half height of 0.15.
    for (const Point3D& outside : {Point3D{0.2f, 0, 1}, Point3D{0, 0, -1}, Point3D{0, 0.2f, 1}}) {
        EXPECT_FALSE(light->EvaluateEmission(hit, outside, out));
        EXPECT_FALSE(light->Illuminates(hit, outside));
        EXPECT_EQ(light->GetEmissionPDF(hit, EmissionSample(), outside), 0.0f);
    }
    EXPECT_EQ(light->GetEmitterKind(), 5);
    EXPECT_EQ(light->GetFlags(), 5u);
    EXPECT_FALSE(light->SetEmitterArea(2));
    EXPECT_EQ(light->GetParameterGroupItem(0, 2), "Width");
    EXPECT_EQ(light->GetParameterGroupItemFlag(0, 0), 5u);
}

TEST(ProjectorLight, DensityIntegratesToOneOverTheWindow) {
    Handle<ProjectorLight> light = Projector(0.4f, 0.3f, 1);
    HitRecord hit;
    EmissionSample sample;
    // On the axis the density over solid angle is the squared focal length divided by the window
    // area, here 1/(1·1) = 1.
    EXPECT_NEAR(Projector(1, 1, 1)->GetEmissionPDF(hit, sample, {0, 0, 1}), 1.0f, 1e-6f);
    // Midpoint rule over the sphere in (cos θ, φ).
    constexpr int kSteps = 1000;
    double integral = 0;
    for (int a = 0; a < kSteps; ++a) {
        // Equal steps in z and φ cut the sphere into cells of equal solid angle, so the sum needs
        // no weight for each cell, only the factor 4π/kSteps² at the end. The density drops to 0
        // at the window's edge, which cuts through cells and calls for the wide tolerance of 0.01.
        const double z = 1.0 - 2.0 * (a + 0.5) / kSteps;
        const double r = std::sqrt(1 - z * z);
        for (int b = 0; b < kSteps; ++b) {
            const double phi = 2 * M_PI * (b + 0.5) / kSteps;
            const Point3D v{static_cast<float>(r * std::cos(phi)),
                            static_cast<float>(r * std::sin(phi)), static_cast<float>(z)};
            integral += light->GetEmissionPDF(hit, sample, v);
        }
    }
    integral *= 4 * M_PI / (kSteps * kSteps);
    EXPECT_NEAR(integral, 1.0, 0.01);

    RandomGenerator generator;
    sample.random = &generator;
    for (int i = 0; i < 16; ++i) {
        // The 16 rounds form a 4 by 4 grid with the values 0.125, 0.375, 0.625 and 0.875, which
        // covers the window evenly and stays off its edges.
        const float u1 = (i % 4 + 0.5f) / 4;
        const float u2 = (i / 4 + 0.5f) / 4;
        generator.StartSample();
        // Queued numbers take the place of random ones, so the result is known in advance. The
        // first is used for the horizontal position, which is why seen.r must equal u1; swapping
        // the two pushes would break that check.
        generator.GetQueue().PushBack(u1);
        generator.GetQueue().PushBack(u2);
        Point3D direction;
        RGB out;
        ASSERT_TRUE(light->SampleEmission(hit, sample, direction, out));
        EXPECT_NEAR(sample.pdf, light->GetEmissionPDF(hit, sample, direction), 1e-4f * sample.pdf);
        RGB seen;
        ASSERT_TRUE(light->EvaluateEmission(hit, direction, seen));
        EXPECT_NEAR(seen.r, u1, 1e-5f);
        // The sampled colour is divided by the density, so multiplying by it gives back the
        // texture value u1.
        EXPECT_NEAR(out.r * sample.pdf, u1, 1e-5f);
    }
}

TEST(ProjectorLight, EmptyWindowNeitherSamplesNorHasDensity) {
    HitRecord hit;
    EmissionSample sample;
    Point3D direction;
    RGB out;
    // Each triple holds width, height and focal length, with one of them 0 in turn. Sampling must
    // report failure and the density must be 0, even straight ahead, instead of dividing by zero.
    const Point3D sizes[] = {{0, 0.3f, 1}, {0.4f, 0, 1}, {0.4f, 0.3f, 0}};
    for (const Point3D& size : sizes) {
        Handle<ProjectorLight> light = Projector(size.x, size.y, size.z);
        EXPECT_FALSE(light->SampleEmission(hit, sample, direction, out));
        EXPECT_EQ(light->GetEmissionPDF(hit, sample, {0, 0, 1}), 0.0f);
    }
    Handle<ProjectorLight> light = Projector(1, 1, 1);
    // A colour written to a number is accepted and stores 0, so this write turns the 1 by 1 window
    // into an empty one.
    EXPECT_TRUE(light->SetParameter("Width", ParameterValue(RGB(1, 1, 1)), nullptr));
    ParameterValue value;
    ASSERT_TRUE(light->GetParameter("Width", value, nullptr));
    EXPECT_EQ(value.GetReal(), 0.0f);
    // A text must be wholly a number.
    EXPECT_FALSE(light->SetParameter("Width", ParameterValue(String("x")), nullptr));
}

}  // namespace
}  // namespace vsdk
