// estimator_materials.h: the constant-coloured diffuse material and inverse-square omni light
// the irradiance-estimator tests build their scenes from.
#pragma once

#include <gtest/gtest.h>

#include "foundation/handle.h"
#include "lights/emittance.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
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

}  // namespace vsdk::test_support
