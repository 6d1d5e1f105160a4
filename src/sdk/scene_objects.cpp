// scene_objects.cpp: the active scene's cameras, lights and models by index: count, find,
// name, identifier, frame and removal. Nothing here creates a scene; only refused frames are
// logged.
#include "sdk/scene_objects.h"

#include <span>
#include <type_traits>

#include "cameras/camera.h"
#include "foundation/numeric.h"
#include "kernel/kernel.h"
#include "lights/light.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

namespace vsdk {

Handle<Scene>& ActiveSceneEntry(Kernel& kernel) {
    Handle<Scene>* entry = nullptr;
    kernel.VisitList(KernelList::kScenes, [&entry](auto&, auto& active) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(active)>, Handle<Scene>>) {
            entry = &active;
        }
    });
    return *entry;
}

Scene* FindActiveScene() {
    if (ProcessKernel() == nullptr) return nullptr;
    Handle<Scene>& entry = ActiveSceneEntry(*ProcessKernel());
    return entry.IsEmpty() ? nullptr : entry.Get();
}

Scene& EnsureActiveScene(Kernel& kernel) {
    return *ActiveSceneEntry(kernel).GetOrCreate();
}

String MemberIdentifier(const Scene& scene, const char* listWord, const Module& member) {
    return "./Scenes/" + scene.GetLabel() + listWord + member.GetLabel();
}

}  // namespace vsdk

using namespace vsdk;

namespace {

// The three lists of this family: where each lives in the scene and its path word.
struct Cameras {
    static constexpr const char* kWord = "/Cameras/";
    static Array<Handle<Camera>>& List(Scene& scene) { return scene.cameras; }
    static Handle<Camera>& Active(Scene& scene) { return scene.activeCamera; }
};
struct Lights {
    static constexpr const char* kWord = "/Lights/";
    static Array<Handle<Light>>& List(Scene& scene) { return scene.lights; }
    static Handle<Light>& Active(Scene& scene) { return scene.activeLight; }
};
struct Models {
    static constexpr const char* kWord = "/Models/";
    static Array<Handle<Model>>& List(Scene& scene) { return scene.models; }
    static Handle<Model>& Active(Scene& scene) { return scene.activeModel; }
};

// Cameras keep their frames orthonormal themselves; lights and models take any matrix.
const Transform& FrameOf(const Camera& camera) {
    return camera.GetFrame();
}
const Transform& FrameOf(const Light& light) {
    return light.frame;
}
const Transform& FrameOf(const Model& model) {
    return model.frame;
}
void SetFrameOf(Camera& camera, const Transform& frame) {
    camera.SetFrame(frame);
}
void SetFrameOf(Light& light, const Transform& frame) {
    light.frame = frame;
}
void SetFrameOf(Model& model, const Transform& frame) {
    model.frame = frame;
}

template <class Kind, class Result, class Body>
Result WithMember(unsigned index, Result failure, Body body) {
    return WithSceneMember(index, failure, &Kind::List, body);
}

template <class Kind>
int CountMembers() {
    return Guarded(0, [] {
        Scene* scene = FindActiveScene();
        return scene ? Kind::List(*scene).Size() : 0;
    });
}

template <class Kind>
int FindMember(const char* name) {
    return Guarded(-1, [name] {
        Scene* scene = FindActiveScene();
        return scene ? FindMemberByName(Kind::List(*scene), name) : -1;
    });
}

template <class Kind>
char* GetMemberName(unsigned index) {
    return WithMember<Kind>(index, static_cast<char*>(nullptr),
                            [](Scene&, Module& member) { return ToNewCString(member.GetLabel()); });
}

template <class Kind>
int SetMemberName(unsigned index, const char* name) {
    return WithMember<Kind>(index, 0, [name](Scene&, Module& member) {
        member.SetLabel(String(name));
        return 1;
    });
}

template <class Kind>
char* GetMemberIdentifier(unsigned index) {
    return WithMember<Kind>(index, static_cast<char*>(nullptr), [](Scene& scene, Module& member) {
        return ToNewCString(MemberIdentifier(scene, Kind::kWord, member));
    });
}

template <class Kind>
int GetMemberFrame(unsigned index, float* frame) {
    if (frame == nullptr) return 0;
    return WithMember<Kind>(index, 0, [frame](Scene&, auto& member) {
        FrameOf(member).ToRows(frame);
        return 1;
    });
}

constexpr size_t kFrameNumbers = 12;

template <class Kind>
int SetMemberFrame(unsigned index, const float* frame) {
    if (frame == nullptr) return 0;
    return WithMember<Kind>(index, 0, [frame](Scene& scene, auto& member) {
        if (RefuseWhileRendering([&] {
                return "The frame of \"" + MemberIdentifier(scene, Kind::kWord, member) + "\"";
            })) {
            return 0;
        }
        // A NaN or infinity would be saved as a text no scene file can be read back from.
        if (!AreFinite(std::span<const float>(frame, kFrameNumbers))) {
            ProcessKernel()->GetLog() << "Error: The frame of \"" << member.GetLabel()
                                      << "\" must be finite numbers; it is left as it was.\n";
            return 0;
        }
        SetFrameOf(member, Transform::FromRows(frame));
        return 1;
    });
}

template <class Kind>
int RemoveMemberAt(unsigned index) {
    return Guarded(0, [index] {
        Scene* scene = FindActiveScene();
        if (scene == nullptr) return 0;
        return RemoveMember(Kind::List(*scene), Kind::Active(*scene), index) ? 1 : 0;
    });
}

}  // namespace

extern "C" {

VSDK_API int VSDK_GetCameras(void) {
    return CountMembers<Cameras>();
}
VSDK_API int VSDK_GetLights(void) {
    return CountMembers<Lights>();
}
VSDK_API int VSDK_GetModels(void) {
    return CountMembers<Models>();
}

VSDK_API int VSDK_FindCamera(const char* name) {
    return FindMember<Cameras>(name);
}
VSDK_API int VSDK_FindLight(const char* name) {
    return FindMember<Lights>(name);
}
VSDK_API int VSDK_FindModel(const char* name) {
    return FindMember<Models>(name);
}

VSDK_API char* VSDK_GetCameraName(unsigned i) {
    return GetMemberName<Cameras>(i);
}
VSDK_API char* VSDK_GetLightName(unsigned i) {
    return GetMemberName<Lights>(i);
}
VSDK_API char* VSDK_GetModelName(unsigned i) {
    return GetMemberName<Models>(i);
}

VSDK_API int VSDK_SetCameraName(unsigned i, const char* name) {
    return SetMemberName<Cameras>(i, name);
}
VSDK_API int VSDK_SetLightName(unsigned i, const char* name) {
    return SetMemberName<Lights>(i, name);
}
VSDK_API int VSDK_SetModelName(unsigned i, const char* name) {
    return SetMemberName<Models>(i, name);
}

VSDK_API char* VSDK_GetCameraIdentifier(unsigned i) {
    return GetMemberIdentifier<Cameras>(i);
}
VSDK_API char* VSDK_GetLightIdentifier(unsigned i) {
    return GetMemberIdentifier<Lights>(i);
}
VSDK_API char* VSDK_GetModelIdentifier(unsigned i) {
    return GetMemberIdentifier<Models>(i);
}

VSDK_API int VSDK_GetCameraFrame(unsigned i, float* frame) {
    return GetMemberFrame<Cameras>(i, frame);
}
VSDK_API int VSDK_GetLightFrame(unsigned i, float* frame) {
    return GetMemberFrame<Lights>(i, frame);
}
VSDK_API int VSDK_GetModelFrame(unsigned i, float* frame) {
    return GetMemberFrame<Models>(i, frame);
}

VSDK_API int VSDK_SetCameraFrame(unsigned i, const float* frame) {
    return SetMemberFrame<Cameras>(i, frame);
}
VSDK_API int VSDK_SetLightFrame(unsigned i, const float* frame) {
    return SetMemberFrame<Lights>(i, frame);
}
VSDK_API int VSDK_SetModelFrame(unsigned i, const float* frame) {
    return SetMemberFrame<Models>(i, frame);
}

VSDK_API int VSDK_RemoveCamera(unsigned i) {
    return RemoveMemberAt<Cameras>(i);
}
VSDK_API int VSDK_RemoveLight(unsigned i) {
    return RemoveMemberAt<Lights>(i);
}
VSDK_API int VSDK_RemoveModel(unsigned i) {
    return RemoveMemberAt<Models>(i);
}

}  // extern "C"
