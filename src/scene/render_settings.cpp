// render_settings.cpp: construction and identity of render settings.
#include "scene/render_settings.h"

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"

namespace vsdk {

// Defines how render settings are built, destroyed and identified. Passing a linker starts the
// settings with that handle in place; the kind and the name are fixed answers that depend on no
// member, whichever constructor ran.
RenderSettings::RenderSettings() = default;
RenderSettings::RenderSettings(const Handle<Linker>& linker_) : linker(linker_) {}
RenderSettings::~RenderSettings() = default;

uint32_t RenderSettings::GetType() const {
    return ModuleType::kRenderSettings;
}
String RenderSettings::GetName() const {
    return "Default Render Settings";
}

}  // namespace vsdk
