// scene_files.cpp: a new scene, scene and settings files, and the active scene's name.
// Files are read by the modellers through the kernel; what they hold is theirs to decide.
#include "kernel/kernel.h"
#include "scene/global_settings.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

extern "C" {

VSDK_API int VSDK_NewScene(const char* name) {
    return Guarded(0, [name] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        kernel.Scenes() = Array<Handle<Scene>>();
        ActiveSceneEntry(kernel).Reset();
        const Handle<Scene> scene(new Scene());
        scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        scene->SetLabel(String(name));
        // The active entry is empty, so the new scene becomes active without a log line.
        kernel.AddScene(scene);
        return 1;
    });
}

VSDK_API int VSDK_OpenScene(const char* file) {
    return Guarded(0, [file] {
        if (ProcessKernel() == nullptr) return 0;
        return ProcessKernel()->Load(String(file), nullptr) ? 1 : 0;
    });
}

// A library file is one more content kind of the same load.
VSDK_API int VSDK_OpenMaterialLibrary(const char* file) {
    return VSDK_OpenScene(file);
}

VSDK_API int VSDK_OpenRenderSettings(const char* file) {
    return Guarded(0, [file] {
        if (ProcessKernel() == nullptr) return 0;
        return ProcessKernel()->LoadRenderSettings(String(file), nullptr) ? 1 : 0;
    });
}

VSDK_API char* VSDK_GetSceneName(void) {
    return Guarded(static_cast<char*>(nullptr), []() -> char* {
        if (ProcessKernel() == nullptr) return nullptr;
        // The scene made here is the active entry only; the Scenes list does not get it.
        Scene* scene = ProcessKernel()->GetActiveScene().GetOrCreate();
        return ToNewCString(scene->GetLabel());
    });
}

VSDK_API int VSDK_SetSceneName(const char* name) {
    return Guarded(0, [name] {
        if (ProcessKernel() == nullptr) return 0;
        Handle<Scene>& active = ProcessKernel()->GetActiveScene();
        if (active.IsEmpty()) return 0;
        active->SetLabel(String(name));
        return 1;
    });
}

}  // extern "C"
