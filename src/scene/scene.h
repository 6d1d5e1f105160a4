// scene.h: a scene, the models, cameras, lights and instances that are rendered together.
// Each of the six lists has an active member; removed members stay until CleanUp.
#pragma once

#include "foundation/array.h"
#include "kernel/bitmap_info_list.h"
#include "kernel/module.h"

namespace vsdk {

/// A scene (kind 11): its global settings, its bitmap cache and six module lists.
class Scene : public Module {
  public:
    Scene();
    ~Scene() override;

    uint32_t GetType() const override;
    String GetName() const override;
    /// Releases the references left in the spare slots of the six lists.
    void CleanUp() override;

    Handle<GlobalSettings> globalSettings;
    Array<BitmapInfoEntry> bitmaps;
    Array<Handle<Surface>> surfaceInstances;
    Array<Handle<Material>> materialInstances;
    Array<Handle<Model>> modelInstances;
    Array<Handle<Model>> models;
    Array<Handle<Camera>> cameras;
    Array<Handle<Light>> lights;
    Handle<Surface> activeSurfaceInstance;
    Handle<Material> activeMaterialInstance;
    Handle<Model> activeModelInstance;
    Handle<Model> activeModel;
    Handle<Camera> activeCamera;
    Handle<Light> activeLight;
};

}  // namespace vsdk
