// test_sky_portal_light.cpp: the Sky Portal Light reading the sky of the scene it is shown.
#include "lights/sky_portal_light.h"

#include <gtest/gtest.h>

#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "interaction/hit_record.h"
#include "module/module_template.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/plane.h"

namespace vsdk {
namespace {

// Sets the sky of settings: the background type, the colour and the intensity.
void SetSky(GlobalSettings& settings, const char* type, const RGB& color, float intensity) {
    EXPECT_TRUE(settings.SetParameter("Background Type", ParameterValue(String(type)), nullptr));
    EXPECT_TRUE(settings.SetParameter("Background Color", ParameterValue(color), nullptr));
    EXPECT_TRUE(settings.SetParameter("Sky Intensity", ParameterValue::Real(intensity), nullptr));
}

// A scene with a sky of the given colour and intensity, and a portal on a plane of it that
// the scene's preparation has shown the scene's sky.
struct SkyScene {
    SkyScene(const char* type, const RGB& color, float intensity) {
        scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        SetSky(*scene->globalSettings, type, color, intensity);
        const Handle<Model> model(new Model());
        model->surface = Handle<Surface>(new Plane());
        model->emittance = Handle<Emittance>(portal);
        Array<Handle<Model>> gathered;
        gathered.Append(model);
        scene->AddModel(model);
        scene->UpdateModelEmitters(gathered);
    }
    Handle<Scene> scene{new Scene()};
    SkyPortalLight* portal = new SkyPortalLight();
};

TEST(SkyPortalLight, EmitsTheSkyBehindTheOpening) {
    SkyScene sky("Sky Color", RGB(0.5f, 0.5f, 0.5f), 2);
    SkyPortalLight& portal = *sky.portal;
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
        EXPECT_EQ(sky.portal->IsBlack(), c.black);
    }
}

// The portal reads its scene's settings at each query: a sky changed or settings replaced
// after the preparation show at once; a portal never shown a scene, or whose scene is gone,
// shows the default sky (the emission of a portal shown nothing).
TEST(SkyPortalLight, ReadsItsScenesSettingsAtEachQueryAndTheDefaultsWithoutIt) {
    const Point3D v{0, 0, 1};
    HitRecord hit;
    RGB unshown;
    ASSERT_TRUE(SkyPortalLight().EvaluateEmission(hit, v, unshown));

    Handle<Emittance> kept;
    RGB out;
    {
        SkyScene sky("Sky Color", RGB(0.5f, 0.5f, 0.5f), 2);
        ASSERT_TRUE(sky.portal->EvaluateEmission(hit, v, out));
        EXPECT_NEAR(out.r, 1.0f, 1e-6f);
        SetSky(*sky.scene->globalSettings, "Sky Color", RGB(0.25f, 0.25f, 0.25f), 2);
        ASSERT_TRUE(sky.portal->EvaluateEmission(hit, v, out));
        EXPECT_NEAR(out.r, 0.5f, 1e-6f);

        const Handle<GlobalSettings> replaced(new GlobalSettings());
        SetSky(*replaced, "Background Color", RGB(1, 1, 1), 1);
        sky.scene->globalSettings = replaced;
        EXPECT_TRUE(sky.portal->IsBlack());
        SetSky(*replaced, "Sky Color", RGB(0, 0, 1), 1);
        EXPECT_FALSE(sky.portal->IsBlack());

        // A copy of the scene is a scene of its own: its end leaves the portal reading the
        // first.
        sky.scene->Clone();
        SetSky(*replaced, "Sky Color", RGB(0.125f, 0.125f, 0.125f), 2);
        ASSERT_TRUE(sky.portal->EvaluateEmission(hit, v, out));
        EXPECT_NEAR(out.r, 0.25f, 1e-6f);
        kept = sky.scene->models[0]->emittance;
    }
    // The scene is gone; its model's portal lives on in kept.
    ASSERT_TRUE(kept->GetEmitter().EvaluateEmission(hit, v, out));
    EXPECT_EQ(out.r, unshown.r);
    EXPECT_EQ(out.b, unshown.b);
}

// A portal made by name, as a scene file or a command makes it, knows no scene until the
// environment is built from its scene.
TEST(SkyPortalLight, MadeByNameShowsTheSkyOfTheSceneItsEnvironmentIsBuiltFrom) {
    const ModuleTemplate entry = ModuleTemplate::Of<SkyPortalLight>();
    const Handle<Module> made(reinterpret_cast<GetNewObjectFunction>(entry.getNewObject)());
    ASSERT_EQ(made->GetName(), "Sky Portal Light");
    Scene scene;
    scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    SetSky(*scene.globalSettings, "Sky Color", RGB(0.5f, 0.25f, 0.5f), 2);
    const Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new Plane());
    model->emittance = Handle<Emittance>::StaticCast(made);
    scene.AddModel(model);
    const Emitter& emitter = model->emittance->GetEmitter();
    HitRecord hit;
    RGB before;
    ASSERT_TRUE(emitter.EvaluateEmission(hit, {0, 0, 1}, before));

    Handle<Environment> environment;
    ASSERT_TRUE(PrepareEnvironment(scene, environment));
    RGB out;
    ASSERT_TRUE(emitter.EvaluateEmission(hit, {0, 0, 1}, out));
    EXPECT_NEAR(out.r, 1.0f, 1e-6f);
    EXPECT_NEAR(out.g, 0.5f, 1e-6f);
    EXPECT_NE(out.g, before.g) << "the default sky before";
}

}  // namespace
}  // namespace vsdk
