// kernel_lookup.h: what a kind below the kernel may ask of the kernel it was handed.
// Declared below every kind and answered by the kernel (kernel_lookup.cpp), so no kind includes it.
#pragma once

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "module/module_fwd.h"

namespace vsdk {

class Linker;
class MediumLightEstimator;
class ShadingSettings;

/// The kernel that module is (a module of the kernel kind), else null.
Kernel* AsKernel(Module* module);
/// The kernel among a call's context, the most recently added first (the kernel a path walk
/// started from, or the one an importer works for); null without a context or a kernel in it.
Kernel* FindContextKernel(const ModuleGroup* context);
/// The log of that kernel; the process log when the context holds none.
LogStream& FindContextLog(const ModuleGroup* context);
/// The kernel's Linker; an empty Linker cell is first given a new empty Linker.
Linker& GetKernelLinker(Kernel& kernel);

// The active scene's instance lists, which the instance kinds bind their labels from. Each
// answers a missing active scene as the instance kind always has.
/// The material instances; a missing active scene is reported with a warning and a new
/// default scene becomes the active one.
Array<Handle<Material>>& GetActiveMaterialInstances(Kernel& kernel);
/// The surface instances; a missing active scene is reported with a warning and reads as the
/// default scene. Without a kernel the warning goes to the process log.
const Array<Handle<Surface>>& GetActiveSurfaceInstances(Kernel* kernel);
/// The model instances, read silently: a missing active scene reads as the default scene.
const Array<Handle<Model>>& ReadActiveModelInstances(Kernel& kernel);

// What lights and media read while rendering; every render thread may call these at once, and
// none of them creates anything.
/// The active scene's global settings; a missing kernel, scene or settings object reads as
/// the shared default settings.
const ShadingSettings& ReadActiveShadingSettings(Kernel* kernel);
/// The active direct-light estimator as a medium asks it for light, read silently: null when
/// the cell is empty.
const MediumLightEstimator* ReadActiveMediumLightEstimator(Kernel& kernel);
/// Reports the missing direct-light estimator, once per render.
void ReportMissingDirectLightEstimator(Kernel& kernel);

}  // namespace vsdk
