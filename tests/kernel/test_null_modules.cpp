// test_null_modules.cpp: the null module of every kind and the default scene-level modules.
// Each is read through an empty handle of its kind, as the engine meets it.
#include <gtest/gtest.h>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "image_handlers/image_handler.h"
#include "interiors/interior.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/modeller.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "modifiers/acceptance_modifier.h"
#include "modifiers/intersection_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/model.h"
#include "surfaces/surface.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

struct NullModuleCase {
    const char* name;
    uint32_t type;
    // Whether Module::SetEnabled is accepted: only the kinds with an enabled flag of their own.
    bool setEnabledAccepted;
    // The kind bases keep the empty version; the scene-level defaults are not kind bases.
    bool isKindBase;
    void (*check)(const NullModuleCase&);
};

void CheckIdentity(const Module& module, const NullModuleCase& c) {
    EXPECT_EQ(module.GetType(), c.type);
    EXPECT_STREQ(module.GetName().CStr(), c.name);
    EXPECT_STREQ(module.GetLabel().CStr(), c.name);
    if (c.isKindBase) {
        EXPECT_TRUE(module.GetVersion().IsEmpty());
    }
}

template <class T>
void CheckThroughEmptyHandle(const NullModuleCase& c) {
    Handle<T> cell;
    T* shared = cell.Get();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(cell.IsEmpty()) << "reading an empty cell must not fill it";
    EXPECT_EQ(shared, Handle<T>::Default());
    EXPECT_EQ(cell.Get(), shared) << "one shared null module per kind";
    CheckIdentity(*shared, c);
    EXPECT_TRUE(shared->IsEnabled());
    EXPECT_FALSE(shared->Stop());

    T* created = cell.GetOrCreate();
    EXPECT_FALSE(cell.IsEmpty());
    EXPECT_EQ(cell.GetCountWord(), 6u) << "a new owning cell: one reference, owned";
    EXPECT_NE(created, shared);
    EXPECT_EQ(cell.Get(), created);
    CheckIdentity(*created, c);
    EXPECT_EQ(created->SetEnabled(1), c.setEnabledAccepted);
    EXPECT_TRUE(created->IsEnabled());
}

TEST(NullModules, NamesTypesAndLabelsThroughEmptyHandles) {
    const NullModuleCase cases[] = {
        {"Null Environment", 2, false, true, CheckThroughEmptyHandle<Environment>},
        {"", 3, false, true, CheckThroughEmptyHandle<RayTracer>},
        {"Null Irradiance Estimator", 4, true, true, CheckThroughEmptyHandle<IrradianceEstimator>},
        {"Null Direct Light Estimator", 5, true, true,
         CheckThroughEmptyHandle<DirectLightEstimator>},
        {"Null Filter", 6, false, true, CheckThroughEmptyHandle<Filter>},
        {"Null Image Handler", 7, false, true, CheckThroughEmptyHandle<ImageHandler>},
        {"Null Modeller", 8, false, true, CheckThroughEmptyHandle<Modeller>},
        {"Null Interface", 9, false, true, CheckThroughEmptyHandle<Interface>},
        {"Null Camera", 12, false, true, CheckThroughEmptyHandle<Camera>},
        {"Default Light", 13, true, false, CheckThroughEmptyHandle<Light>},
        {"Default Model", 14, true, false, CheckThroughEmptyHandle<Model>},
        {"Null Surface", 15, false, true, CheckThroughEmptyHandle<Surface>},
        {"Null Material", 16, false, true, CheckThroughEmptyHandle<Material>},
        {"Null Texture", 17, false, true, CheckThroughEmptyHandle<Texture>},
        {"Null Emittance", 18, false, true, CheckThroughEmptyHandle<Emittance>},
        {"Null Interior", 19, false, true, CheckThroughEmptyHandle<Interior>},
        {"Null Intersection Modifier", 20, false, true,
         CheckThroughEmptyHandle<IntersectionModifier>},
        {"Null Acceptance Modifier", 21, false, true, CheckThroughEmptyHandle<AcceptanceModifier>},
        {"Null Radiance Modifier", 22, false, true, CheckThroughEmptyHandle<RadianceModifier>},
    };
    for (const NullModuleCase& c : cases) {
        SCOPED_TRACE(c.type);
        c.check(c);
    }
}

TEST(NullModules, OnlyTheNullRayTracerLacksTheNullPrefix) {
    EXPECT_TRUE(Handle<RayTracer>().Get()->GetName().IsEmpty());
    const Module* others[] = {Handle<Environment>().Get(), Handle<Filter>().Get(),
                              Handle<Modeller>().Get(), Handle<Camera>().Get(),
                              Handle<Texture>().Get()};
    for (const Module* module : others) {
        SCOPED_TRACE(module->GetType());
        EXPECT_TRUE(module->GetName().StartsWith("Null "));
    }
}

TEST(NullModules, NullModellerTakesEveryFileForASceneAndListsNoExtensions) {
    const Modeller& modeller = *Handle<Modeller>().Get();
    for (const char* file : {"", "scene.xml", "model.3ds", "no extension"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(modeller.GetFileType(file), 11u) << "the Scene kind";
        EXPECT_FALSE(modeller.CanImport(file));
        EXPECT_FALSE(modeller.CanExport(file));
    }
    EXPECT_EQ(modeller.GetImportExtensions().Size(), 0);
    EXPECT_EQ(modeller.GetExportExtensions().Size(), 0);
}

TEST(NullModules, NullRayTracerRendersNothing) {
    RayTracer& tracer = *Handle<RayTracer>().Get();
    AccumulationBuffer image;
    image.SizeForRender(2, 1, 1, 1);
    image.Pixel(1, 0) = RGB(1, 2, 3);
    image.weight = 3.0;
    EXPECT_FALSE(tracer.Render(image));
    EXPECT_EQ(image.Pixel(1, 0), RGB(1, 2, 3)) << "the image is left untouched";
    EXPECT_EQ(image.weight, 3.0);
    EXPECT_FALSE(tracer.IsInitialized());
    EXPECT_EQ(tracer.GetPassCount(), 0u);
    EXPECT_TRUE(tracer.Initialize(0, 0));
}

}  // namespace
}  // namespace vsdk
