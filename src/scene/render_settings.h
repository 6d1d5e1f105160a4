// render_settings.h: a stored set of render modules and global settings.
// Settings files are read into one and applied to the kernel.
#pragma once

#include "foundation/array.h"
#include "kernel/module.h"

namespace vsdk {

class Linker;

/// Render settings (kind 26): five module lists with active members and global settings.
class RenderSettings : public Module {
  public:
    RenderSettings();
    explicit RenderSettings(const Handle<Linker>& linker);
    ~RenderSettings() override;

    uint32_t GetType() const override;
    String GetName() const override;

    Handle<Linker> linker;
    Array<Handle<RayTracer>> rayTracers;
    Array<Handle<IrradianceEstimator>> irradianceEstimators;
    Array<Handle<DirectLightEstimator>> directLightEstimators;
    Array<Handle<Filter>> filters;
    Array<Handle<Environment>> environments;
    Handle<RayTracer> activeRayTracer;
    Handle<IrradianceEstimator> activeIrradianceEstimator;
    Handle<DirectLightEstimator> activeDirectLightEstimator;
    Handle<Filter> activeFilter;
    Handle<Environment> activeEnvironment;
    Handle<GlobalSettings> globalSettings;
};

}  // namespace vsdk
