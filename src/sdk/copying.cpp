// copying.cpp: copying a model's shape or appearance onto another model for the host.
// The usual use applies a material-library entry to a scene model, optionally keeping its name.
#include "foundation/log_stream.h"
#include "interiors/interior.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "materials/material_instance.h"
#include "modifiers/hit_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "module/process_state.h"
#include "scene/model.h"
#include "sdk/sdk_state.h"
#include "surfaces/surface.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

// Packages inside packages deeper than this are taken for a loop and not followed.
constexpr int kMaxPackageDepth = 256;

// The copy of a component: empty for an empty or void one, or a copy of another kind.
template <class T>
Handle<T> CopyOf(const Handle<T>& component) {
    if (component.IsEmpty()) return Handle<T>();
    const Handle<Module> copy = component->CloneSimplified();
    if (copy.IsEmpty() || copy->GetType() != component->GetType()) return Handle<T>();
    return Handle<T>::StaticCast(copy);
}

void CopyModelShape(const Model& source, Model& target, bool keepFrame) {
    if (!keepFrame) target.frame = source.frame;
    target.surface = CopyOf(source.surface);
    if (!source.mapChannel.IsEmpty() && source.mapChannel->Size() > 0) {
        auto* points = new Array<Point2D>();
        points->CopyFrom(*source.mapChannel);
        target.mapChannel = Handle<Array<Point2D>>(points);
    } else {
        target.mapChannel.Reset();
    }
}

// The target's Material Instance whose shared handle receives the copy of the source's
// material, or null when the target's material cell itself does.
MaterialInstance* ReceivingInstance(const Model& source, Model& target) {
    if (!GetInstancedMaterial(*source.material).IsEmpty() || target.material.IsEmpty())
        return nullptr;
    return dynamic_cast<MaterialInstance*>(target.material.Get());
}

// Whether the copy, taking the place of the material that instance stands for, would reach
// itself through an instance among its layers that shares the instance's handle: its
// preparation and shading would then never end.
bool WouldHoldItself(const Handle<Material>& copy, const MaterialInstance* instance) {
    if (instance == nullptr || copy.IsEmpty()) return false;
    const Handle<Material>& held = instance->GetInstancedMaterial();
    return !held.IsEmpty() && MaterialLeadsTo(*copy, *held);
}

// Puts the copy of the source's material into the target: for a target that is a Material
// Instance into the handle it shares, so every model on that instance shows it.
void CopyMaterial(Handle<Material> copy, MaterialInstance* instance, Model& target) {
    if (instance == nullptr) {
        target.material = copy;
        return;
    }
    Material* object = copy.IsEmpty() ? new Material() : copy.Get();
    copy.Disown();  // the shared handle owns it now
    copy.Reset();
    instance->GetInstancedMaterialCell().ReplaceObject(object);
}

void CopyModelAppearance(const Model& source, Model& target, bool keepMaterialName) {
    const Model* from = &source;
    Model* to = &target;
    for (int depth = 0; from->IsPackage() || to->IsPackage(); ++depth) {
        if (depth == kMaxPackageDepth) return;
        if (from->IsPackage()) from = from->GetPackagedModelCellConst()->Get();
        if (to->IsPackage()) to = to->GetPackagedModelCell()->GetOrCreate();
    }
    const Handle<Material> material = CopyOf(from->material);
    MaterialInstance* instance = ReceivingInstance(*from, *to);
    if (WouldHoldItself(material, instance)) {
        Kernel* kernel = ProcessKernel();
        LogStream& log = kernel != nullptr ? kernel->GetLog() : *GetProcessLog();
        log << "Error: Model \"" << target.GetLabel()
            << "\": its material would contain itself - appearance not copied.\n";
        return;
    }

    // The target's name is read, not cleared: its old material may be shared by other
    // models, which would lose their material's name.
    String name;
    if (keepMaterialName && !to->material.IsEmpty()) name = to->material->GetLabelRef();

    CopyMaterial(material, instance, *to);
    to->emittance = CopyOf(from->emittance);
    to->interior = CopyOf(from->interior);
    to->intersectionModifier = CopyOf(from->intersectionModifier);
    to->acceptanceModifier = CopyOf(from->acceptanceModifier);
    to->radianceModifier = CopyOf(from->radianceModifier);
    to->flags = from->flags;

    if (keepMaterialName) {
        if (to->material.IsEmpty()) to->material = Handle<Material>(new Material());
        to->material->GetLabelRef() = name;
    }
}

// Runs copy from the source model to the target model, guarded, when both are given.
template <class Copy>
void WithModels(void* source, void* target, Copy copy) {
    Guarded(0, [&] {
        if (source != nullptr && target != nullptr) {
            copy(*static_cast<const Model*>(source), *static_cast<Model*>(target));
        }
        return 0;
    });
}

}  // namespace

extern "C" {

VSDK_API void VSDK_CopyShape(void* source, void* target, bool keepFrame) {
    WithModels(source, target, [=](const Model& from, Model& to) {
        if (RefuseWhileRendering([&] { return "The shape of model \"" + to.GetLabel() + "\""; }))
            return;
        CopyModelShape(from, to, keepFrame);
    });
}

VSDK_API void VSDK_CopyAppearance(void* source, void* target, bool keepMaterialName) {
    WithModels(source, target, [=](const Model& from, Model& to) {
        CopyModelAppearance(from, to, keepMaterialName);
    });
}

}  // extern "C"
