// scene.cpp: identity and clean-up of a scene.
#include "scene/scene.h"

#include "cameras/camera.h"
#include "lights/light.h"
#include "materials/material.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

Scene::Scene() = default;
Scene::~Scene() = default;

uint32_t Scene::GetType() const {
    return ModuleType::kScene;
}
String Scene::GetName() const {
    return "Default Scene";
}

void Scene::CleanUp() {
    surfaceInstances.ReleaseSpareSlots();
    materialInstances.ReleaseSpareSlots();
    modelInstances.ReleaseSpareSlots();
    models.ReleaseSpareSlots();
    cameras.ReleaseSpareSlots();
    lights.ReleaseSpareSlots();
}

}  // namespace vsdk
