// estimator_scene.h: the pieces the irradiance-estimator tests build their scenes from: a grey
// diffuse material, an inverse-square omni light, a white sky and a diffuse floor.
#pragma once

#include <gtest/gtest.h>

#include "foundation/handle.h"
#include "lights/emittance.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "support/light_scene.h"
#include "textures/constant_texture.h"

namespace vsdk::test_support {

/// A prepared Lambertian material of the given grey albedo.
inline Handle<Material> Diffuse(float albedo) {
    auto* material = new DiffuseMaterial();
    EXPECT_TRUE(material->SetChildByName(
        "./Reflectance/", Handle<Module>(new ConstantTexture(RGB(albedo, albedo, albedo))),
        ModuleType::kAny));
    material->Prepare();
    return Handle<Material>(material);
}

/// A white Omni Light with "Inverse Square" attenuation.
inline Handle<Emittance> InverseSquareOmni() {
    auto* light = new OmniLight();
    EXPECT_TRUE(light->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    EXPECT_TRUE(light->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr));
    return Handle<Emittance>(light);
}

/// A white "Sky Color" background without linear lightflow.
inline void SetWhiteSky(Scene& scene) {
    Handle<GlobalSettings>& settings = scene.globalSettings;
    EnsureGlobalSettings(settings);
    ASSERT_TRUE(settings->SetParameter("Background Type", ParameterValue("Sky Color"), nullptr));
    ASSERT_TRUE(settings->SetParameter("Background Color", ParameterValue(RGB(1, 1, 1)), nullptr));
    ASSERT_TRUE(
        settings->SetParameter("Linear Lightflow", ParameterValue::Boolean(false), nullptr));
}

/// Appends the upward-facing diffuse square [-half, half]² at z = 0 to scene.
inline Handle<Model> AddDiffuseFloor(Scene& scene, float half, float albedo = 0.5f) {
    Handle<Model> floor = Rectangle(-half, half, -half, half, 0, false, Diffuse(albedo));
    scene.models.Append(floor);
    return floor;
}

}  // namespace vsdk::test_support
