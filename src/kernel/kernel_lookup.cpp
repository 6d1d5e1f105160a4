// kernel_lookup.cpp: the kernel's answers to what the kinds below it may ask of it.
// Each reads the kernel's lists as the kind's own code once did, warnings and all.
#include "module/kernel_lookup.h"

#include "direct_light_estimators/direct_light_estimator.h"
#include "kernel/kernel.h"
#include "module/kernel_log.h"
#include "module/module_group.h"
#include "module/process_state.h"
#include "scene/global_settings.h"
#include "scene/scene.h"

namespace vsdk {

LogStream& GetKernelLog(Kernel& kernel) {
    return kernel.GetLog();
}

Kernel* AsKernel(Module* module) {
    if (module == nullptr || module->GetType() != ModuleType::kKernel) return nullptr;
    return static_cast<Kernel*>(module);
}

Kernel* FindContextKernel(const ModuleGroup* context) {
    if (context == nullptr) return nullptr;
    const Array<Module*>& members = context->Members();
    for (int32_t i = members.Size() - 1; i >= 0; --i) {
        if (Kernel* kernel = AsKernel(members[static_cast<uint32_t>(i)])) return kernel;
    }
    return nullptr;
}

LogStream& FindContextLog(const ModuleGroup* context) {
    Kernel* kernel = FindContextKernel(context);
    return kernel != nullptr ? kernel->GetLog() : *GetProcessLog();
}

Linker& GetKernelLinker(Kernel& kernel) {
    return kernel.GetLinker();
}

Array<Handle<Material>>& GetActiveMaterialInstances(Kernel& kernel) {
    Handle<Scene>& active = kernel.GetActiveScene();  // warns itself when there is none
    if (active.IsEmpty()) active = Handle<Scene>(new Scene());
    return active->materialInstances;
}

const Array<Handle<Surface>>& GetActiveSurfaceInstances(Kernel* kernel) {
    if (kernel == nullptr) {
        *GetProcessLog() << "Warning: Active scene is null\n";
        return Handle<Scene>::Default()->surfaceInstances;
    }
    // An empty cell reads as the shared default scene.
    return kernel->GetActiveScene()->surfaceInstances;  // warns itself when there is none
}

const Array<Handle<Model>>& ReadActiveModelInstances(Kernel& kernel) {
    return kernel.ActiveScene()->modelInstances;
}

const ShadingSettings& ReadActiveShadingSettings(Kernel* kernel) {
    // Empty cells read as the shared default scene and settings.
    if (kernel == nullptr) return *Handle<GlobalSettings>::Default();
    return *kernel->ActiveScene()->globalSettings;
}

const MediumLightEstimator* ReadActiveMediumLightEstimator(Kernel& kernel) {
    const Handle<DirectLightEstimator>& estimator = kernel.ActiveDirectLightEstimator();
    return estimator.IsEmpty() ? nullptr : estimator.Get();
}

void ReportMissingDirectLightEstimator(Kernel& kernel) {
    kernel.ReportMissingDirectLightEstimator();
}

}  // namespace vsdk
