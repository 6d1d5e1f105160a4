// cameras_lights.cpp: adding cameras and lights to the active scene, choosing the camera.
// Cameras are made by name through the Linker, so "Pinhole Camera" is whatever it registers.
#include "cameras/camera.h"
#include "kernel/kernel.h"
#include "lights/light.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

constexpr const char* kPinholeCameraName = "Pinhole Camera";
constexpr const char* kResolutionParameter = "Resolution";

// The active scene for activating a camera: Kernel::GetActiveScene warns when there is none,
// then one is made on demand, which the Scenes list does not hold.
Scene& ActiveSceneWithWarning(Kernel& kernel) {
    return *kernel.GetActiveScene().GetOrCreate();
}

// Makes camera index active and, given a resolution text, hands it to that camera: the
// result is the camera's verdict. The camera stays active when it refuses the text.
int ActivateCamera(Kernel& kernel, Scene& scene, int32_t index, const char* resolution) {
    if (index < 0 || index >= scene.cameras.Size()) return 0;
    if (RefuseWhileRendering([resolution] {
            return String(resolution ? "The active camera and its \"Resolution\""
                                     : "The active camera");
        })) {
        return 0;
    }
    scene.activeCamera = scene.cameras[static_cast<uint32_t>(index)];
    if (resolution == nullptr) return 1;
    // The camera reports a refused text on the log of the kernel it finds in the trail.
    ModuleGroup trail;
    const ContextEntry entry(&trail, &kernel);
    const ParameterValue text{String(resolution)};
    return scene.activeCamera.GetOrCreate()->SetParameterAtPath(kResolutionParameter, text, &trail)
               ? 1
               : 0;
}

}  // namespace

extern "C" {

VSDK_API int VSDK_AddPinholeCamera(const char* name) {
    return Guarded(-1, [name] {
        if (ProcessKernel() == nullptr) return -1;
        Kernel& kernel = *ProcessKernel();
        // A kernel without a Linker looks the name up in the shared empty one.
        const int32_t index =
            kernel.GetLinkerHandle()->Lookup(kPinholeCameraName, ModuleType::kCamera);
        Handle<Module> created(kernel.GetLinker().CreateObject(index));
        if (created.IsEmpty() || created->GetType() != ModuleType::kCamera) return -1;
        const Handle<Camera> camera = Handle<Camera>::StaticCast(created);
        Scene& scene = EnsureActiveScene(kernel);
        const int added = AppendMember(scene.cameras, scene.activeCamera, camera);
        camera->SetLabel(String(name));
        return added;
    });
}

VSDK_API int VSDK_AddLight(const char* name) {
    return AddLabelledMember<Light>(name, [](Scene& scene, const Handle<Light>& light) {
        return AppendMember(scene.lights, scene.activeLight, light);
    });
}

VSDK_API int VSDK_SetActiveNthCamera(unsigned i, const char* resolution) {
    return Guarded(0, [=] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        Scene& scene = ActiveSceneWithWarning(kernel);
        if (i >= static_cast<uint32_t>(scene.cameras.Size())) return 0;
        return ActivateCamera(kernel, scene, static_cast<int32_t>(i), resolution);
    });
}

VSDK_API int VSDK_SetActiveCamera(const char* name, const char* resolution) {
    return Guarded(0, [=] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        Scene& scene = ActiveSceneWithWarning(kernel);
        return ActivateCamera(kernel, scene, FindMemberByName(scene.cameras, name), resolution);
    });
}

}  // extern "C"
