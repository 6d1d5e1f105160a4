// path_space_scenes.h: small scenes of real lights and materials for the path-space tests.
// A kernel with a recording log, a scene of rectangles, an octree environment over it.
#pragma once

#include <cmath>
#include <memory>

#include "../support/light_scene.h"
#include "cameras/pinhole_camera.h"
#include "environments/environment_preparation.h"
#include "environments/octree_environment.h"
#include "kernel/kernel.h"
#include "lights/diffuse_light.h"
#include "lights/light.h"
#include "lights/omni_light.h"
#include "materials/diffuse_material.h"
#include "module/linker.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "textures/constant_texture.h"

namespace vsdk::path_space_test {

using test_support::MeshModel;
using test_support::RecordingLog;
using test_support::Rectangle;

inline Handle<Module> Constant(const RGB& color) {
    return Handle<Module>(new ConstantTexture(color));
}

/// A "Diffuse Material" of reflectance rho.
inline Handle<Material> Lambert(float rho) {
    auto* material = new DiffuseMaterial();
    material->SetChildByName("./Reflectance/", Constant(RGB(rho, rho, rho)), ModuleType::kAny);
    material->Prepare();
    return Handle<Material>(material);
}

/// A white "Inverse Square" "Omni Light" emittance of intensity 1.
inline Handle<Emittance> WhiteOmni() {
    auto* light = new OmniLight();
    light->SetChildByName("./Radiance/", Constant(RGB(1, 1, 1)), ModuleType::kAny);
    light->SetParameter("Attenuation", ParameterValue("Inverse Square"), nullptr);
    return Handle<Emittance>(light);
}

/// A "Diffuse Light" of radiance 1.
inline Handle<Emittance> WhiteDiffuseLight() {
    auto* light = new DiffuseLight();
    light->SetChildByName("./Radiance/", Constant(RGB(1, 1, 1)), ModuleType::kAny);
    light->SetParameter("Unit", ParameterValue("Watts/sr/m2"), nullptr);
    light->SetParameter("Power", ParameterValue::Real(1), nullptr);
    return Handle<Emittance>(light);
}

inline Handle<Light> LightAt(const Handle<Emittance>& emittance, const Point3D& position) {
    Handle<Light> light(new Light());
    light->emittance = emittance;
    light->frame.translation = position;
    return light;
}

/// A kernel whose active scene the tests fill; Build makes the octree over it.
struct SceneFixture {
    SceneFixture()
        : log(new RecordingLog()),
          kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)),
          scene(new Scene()) {
        kernel.SetActiveScene(scene);
        EnsureGlobalSettings(scene->globalSettings);
    }
    /// A pinhole camera at the origin looking along +z, density 1 on its axis.
    PinholeCamera& AddCamera(int32_t width, int32_t height) {
        auto* camera = new PinholeCamera();
        camera->SetResolution(width, height);
        scene->activeCamera = Handle<Camera>(camera);
        return *camera;
    }
    void Build() {
        environment = Handle<Environment>(new OctreeEnvironment());
        PrepareEnvironment(*scene, environment);
        kernel.SetActiveEnvironment(environment);
    }
    GlobalSettings& Settings() { return *scene->globalSettings; }

    RecordingLog* log;
    Kernel kernel;
    Handle<Scene> scene;
    Handle<Environment> environment;
};

/// The closed cube [−1, 1]³ of 12 triangles facing inward.
inline Handle<Model> InwardCube(const Handle<Material>& material,
                                const Handle<Emittance>& emittance) {
    return MeshModel({{-1, -1, -1},
                      {1, -1, -1},
                      {1, 1, -1},
                      {-1, 1, -1},
                      {-1, -1, 1},
                      {1, -1, 1},
                      {1, 1, 1},
                      {-1, 1, 1}},
                     {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                      3, 2, 6, 3, 6, 7, 0, 3, 7, 0, 7, 4, 1, 5, 6, 1, 6, 2},
                     material, emittance, "Cube");
}

}  // namespace vsdk::path_space_test
