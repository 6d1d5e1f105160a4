// models.cpp: adding models to the active scene and naming their surface, material and
// emittance. Reading an empty component never fills it; naming one does.
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "surfaces/surface.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

// The three components with host functions, by their cells in the model.
enum class Component { kSurface, kMaterial, kEmittance };

// The component's module; an empty cell reads as its kind's shared null module.
const Module& ComponentOf(const Model& model, Component component) {
    // Emittance shares its branch with default, so each path returns a module. A component added
    // to the enum needs its own case here and in FilledComponentOf, or it would be taken for the
    // emittance.
    switch (component) {
        case Component::kSurface:
            return *model.surface;
        case Component::kMaterial:
            return *model.material;
        case Component::kEmittance:
        default:
            return *model.emittance;
    }
}

// The component's module, an empty cell first given a new null module of its kind.
Module& FilledComponentOf(Model& model, Component component) {
    switch (component) {
        case Component::kSurface:
            return *model.surface.GetOrCreate();
        case Component::kMaterial:
            return *model.material.GetOrCreate();
        case Component::kEmittance:
        default:
            return *model.emittance.GetOrCreate();
    }
}

// Selects the list that WithSceneMember indexes; returned by reference, so the lookup works on the
// scene's own models.
Array<Handle<Model>>& ModelsOf(Scene& scene) {
    return scene.models;
}

// Result is deduced from failure, so callers cast their nullptr to the exact pointer type: a bare
// one would deduce std::nullptr_t, which the body's pointer could not convert to.
template <class Result, class Body>
Result WithModel(unsigned index, Result failure, Body body) {
    return WithSceneMember(index, failure, &ModelsOf, body);
}

// An empty component still yields text, the label of the shared null module; nullptr is the
// failure value.
char* GetComponentName(unsigned index, Component component) {
    return WithModel(index, static_cast<char*>(nullptr), [component](Scene&, Model& model) {
        return ToNewCString(ComponentOf(model, component).GetLabel());
    });
}

// Goes through FilledComponentOf because the shared null module stands for other empty cells too
// and is only handed out const.
int SetComponentName(unsigned index, Component component, const char* name) {
    return WithModel(index, 0, [component, name](Scene&, Model& model) {
        FilledComponentOf(model, component).SetLabel(String(name));
        return 1;
    });
}

char* GetComponentIdentifier(unsigned index, Component component) {
    return WithModel(index, static_cast<char*>(nullptr), [component](Scene& scene, Model& model) {
        // For a component labelled "Steel" the result is the model's identifier followed by
        // "/Steel". The path is local, so the host gets a new C string that outlives it.
        const String path = MemberIdentifier(scene, "/Models/", model) + "/" +
                            ComponentOf(model, component).GetLabel();
        return ToNewCString(path);
    });
}

}  // namespace

extern "C" {

VSDK_API int VSDK_AddModel(const char* name) {
    return AddLabelledMember<Model>(name, [](Scene& scene, const Handle<Model>& model) {
        scene.AddModel(model);
        // Relies on AddModel appending: with two models already present, Size() becomes 3 and the
        // new index is 2.
        return scene.models.Size() - 1;
    });
}

// The host gets a plain address, not a handle, so holding it does not keep the model alive.
VSDK_API void* VSDK_GetModel(unsigned i) {
    return WithModel(i, static_cast<void*>(nullptr),
                     [](Scene&, Model& model) { return static_cast<void*>(&model); });
}

VSDK_API char* VSDK_GetModelSurfaceName(unsigned i) {
    return GetComponentName(i, Component::kSurface);
}
VSDK_API char* VSDK_GetModelMaterialName(unsigned i) {
    return GetComponentName(i, Component::kMaterial);
}
VSDK_API char* VSDK_GetModelEmittanceName(unsigned i) {
    return GetComponentName(i, Component::kEmittance);
}

// Relabels the module already in the cell; it does not look up another surface by that name.
VSDK_API int VSDK_SetModelSurfaceName(unsigned i, const char* name) {
    return SetComponentName(i, Component::kSurface, name);
}
VSDK_API int VSDK_SetModelMaterialName(unsigned i, const char* name) {
    return SetComponentName(i, Component::kMaterial, name);
}
VSDK_API int VSDK_SetModelEmittanceName(unsigned i, const char* name) {
    return SetComponentName(i, Component::kEmittance, name);
}

// Built from the label at the time of the call, so an identifier fetched before a rename keeps the
// old name.
VSDK_API char* VSDK_GetModelSurfaceIdentifier(unsigned i) {
    return GetComponentIdentifier(i, Component::kSurface);
}
VSDK_API char* VSDK_GetModelMaterialIdentifier(unsigned i) {
    return GetComponentIdentifier(i, Component::kMaterial);
}
VSDK_API char* VSDK_GetModelEmittanceIdentifier(unsigned i) {
    return GetComponentIdentifier(i, Component::kEmittance);
}

}  // extern "C"
