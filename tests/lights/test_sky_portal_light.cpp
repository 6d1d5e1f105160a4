// test_sky_portal_light.cpp: the Sky Portal Light reading the active scene's sky.
#include "lights/sky_portal_light.h"

#include <gtest/gtest.h>

#include "interaction/hit_record.h"
#include "kernel/kernel.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/kernel_context.h"

namespace vsdk {
namespace {

using test_support::KernelContext;

// A kernel whose active scene has a "Sky Color" sky of the given colour and intensity.
struct SkyScene {
    SkyScene(const char* type, const RGB& color, float intensity) {
        Handle<Scene> scene(new Scene());
        scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        GlobalSettings& settings = *scene->globalSettings;
        EXPECT_TRUE(
            settings.SetParameter("Background Type", ParameterValue(String(type)), nullptr));
        EXPECT_TRUE(settings.SetParameter("Background Color", ParameterValue(color), nullptr));
        EXPECT_TRUE(
            settings.SetParameter("Sky Intensity", ParameterValue::Real(intensity), nullptr));
        context.kernel->ActiveScene() = scene;
    }
    KernelContext context;
};

TEST(SkyPortalLight, EmitsTheSkyBehindTheOpening) {
    SkyScene sky("Sky Color", RGB(0.5f, 0.5f, 0.5f), 2);
    SkyPortalLight portal(sky.context.kernel.get());
    HitRecord hit;
    RGB out(9, 9, 9);
    ASSERT_TRUE(portal.EvaluateEmission(hit, {0, 0, 2}, out));
    EXPECT_NEAR(out.r, 0.25f, 1e-6f);
    EXPECT_NEAR(out.b, 0.25f, 1e-6f);
    ASSERT_TRUE(portal.EvaluateScaledEmission(hit, {0, 0, 2}, out));
    EXPECT_NEAR(out.g, 1.0f, 1e-6f);
    out = RGB(9, 9, 9);
    EXPECT_FALSE(portal.EvaluateEmission(hit, {0, 0, 0}, out));
    EXPECT_FALSE(portal.EvaluateEmission(hit, {0, 1, -1}, out));
    EXPECT_EQ(out.r, 9.0f);
    EXPECT_FALSE(portal.IsBlack());
    EXPECT_EQ(portal.GetEmitterKind(), 7);
    EXPECT_EQ(portal.Attenuation(3), 9.0f);
    EXPECT_EQ(portal.AttenuationOfVector({1, 2, 2}), 9.0f);
    EXPECT_TRUE(portal.IsInverseSquare());
    EXPECT_EQ(portal.GetFlags(), 5u);

    RandomGenerator generator;
    EmissionSample sample;
    sample.random = &generator;
    for (int i = 0; i < 8; ++i) {
        Point3D direction;
        ASSERT_TRUE(portal.SampleEmission(hit, sample, direction, out));
        EXPECT_GT(direction.z, 0.0f);
        EXPECT_NEAR(sample.pdf, 0.15915494f, 1e-7f);
        EXPECT_NEAR(out.r, 6.2831855f, 1e-4f);
    }
    EXPECT_NEAR(portal.GetEmissionPDF(hit, sample, {1, 0, 0.1f}), 0.15915494f, 1e-7f);
    EXPECT_EQ(portal.GetEmissionPDF(hit, sample, {1, 0, 0}), 0.0f);

    Handle<Module> clone = portal.Clone();
    EXPECT_EQ(clone->GetName(), "Sky Portal Light");
    EXPECT_EQ(clone->GetChildCount(), 0u);
    ASSERT_TRUE(static_cast<SkyPortalLight&>(*clone).EvaluateEmission(hit, {0, 0, 2}, out));
    EXPECT_NEAR(out.r, 0.25f, 1e-6f);
}

TEST(SkyPortalLight, BlackForColourBackgroundsAndDarkSkies) {
    struct Case {
        const char* type;
        RGB color;
        float intensity;
        bool black;
    };
    const Case cases[] = {
        {"Background Color", RGB(1, 1, 1), 1, true},
        {"Background Tiled Image", RGB(1, 1, 1), 1, true},
        {"Sky Color", RGB(0, 0, 0), 1, true},
        {"Sky Color", RGB(1, 0, 0), 0, true},
        {"Sky Color", RGB(0, 0, 1), 1, false},
        {"Physical Sky", RGB(0, 0, 0), 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SkyScene sky(c.type, c.color, c.intensity);
        SkyPortalLight portal(sky.context.kernel.get());
        EXPECT_EQ(portal.IsBlack(), c.black);
    }
    // Without a scene the defaults answer and nothing is created.
    KernelContext empty;
    SkyPortalLight portal(empty.kernel.get());
    HitRecord hit;
    RGB out;
    EXPECT_TRUE(portal.EvaluateEmission(hit, {0, 0, 1}, out));
    EXPECT_TRUE(empty.kernel->ActiveScene().IsEmpty());
}

}  // namespace
}  // namespace vsdk
