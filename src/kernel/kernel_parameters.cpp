// kernel_parameters.cpp: the kernel's fifteen parameters.
// Four hand out engine objects, one is the mip-mapping switch, ten select active members.
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "module/linker.h"
#include "module/module_list.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

constexpr const char* kFixedParameters[] = {"Kernel", "Linker", "Log", "Bitmap Info List",
                                            "Mip Mapping"};

// The list named by an active-member path ("./" + list + "/Active", exactly two "/"), or
// false when the name is no such path or names no list.
bool FindActiveList(const String& name, KernelList& list) {
    if (!name.StartsWith("./") || !name.EndsWith(kActiveSuffix)) return false;
    uint32_t slashes = 0;
    for (uint32_t i = 0; i < name.Length(); ++i)
        slashes += name[i] == '/' ? 1 : 0;
    if (slashes != 2) return false;
    const String head = GetPathHead(name);
    for (int i = 0; i < kKernelListCount; ++i) {
        if (head.Equals(GetKernelListName(static_cast<KernelList>(i)))) {
            list = static_cast<KernelList>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

Array<String> Kernel::GetParameterNames(ModuleGroup*) {
    Array<String> names;
    for (const char* name : kFixedParameters)
        names.Append(String(name));
    for (KernelList list :
         {KernelList::kInterfaces, KernelList::kModellers, KernelList::kImageHandlers,
          KernelList::kRayTracers, KernelList::kIrradianceEstimators,
          KernelList::kDirectLightEstimators, KernelList::kEnvironments, KernelList::kFilters,
          KernelList::kScenes, KernelList::kLibraries}) {
        names.Append("./" + String(GetKernelListName(list)) + kActiveSuffix);
    }
    return names;
}

bool Kernel::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    if (name.Equals("Kernel")) {
        value = ParameterValue::List(this);
        return true;
    }
    if (name.Equals("Linker")) {
        value = ParameterValue::List(m_linker.Get());
        return true;
    }
    if (name.Equals("Log")) {
        value = ParameterValue::List(m_log.Get());
        return true;
    }
    if (name.Equals("Bitmap Info List")) {
        if (ActiveScene().IsEmpty()) {
            if (Scenes().Size() > 0) {
                SetActiveScene(Scenes()[0]);
            } else {
                AddScene(Handle<Scene>(new Scene()));
            }
        }
        value = ParameterValue::List(&ActiveScene()->bitmaps);
        return true;
    }
    if (name.Equals("Mip Mapping")) {
        value = ParameterValue::Boolean(GetMipMapping());
        return true;
    }
    KernelList list;
    if (!FindActiveList(name, list)) return false;
    value = VisitList(list, [](auto&, auto& active) { return ParameterValue(active->GetLabel()); });
    return true;
}

bool Kernel::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    KernelList list;
    if (FindActiveList(name, list)) {
        if (value.GetType() != ParameterType::kString) return false;
        const String& label = value.GetString();
        const bool selected = VisitList(list, [&](auto& members, auto& active) {
            return SelectActiveByLabel(members, active, label);
        });
        // Refused now rather than found missing at the render.
        if (!selected) GetLog() << DescribeUnknownActiveLabel(name, label);
        return selected;
    }
    // The C interface sets Booleans as Integers, so an Integer is taken as a Boolean here.
    if (name.Equals("Mip Mapping") && (value.GetType() == ParameterType::kBoolean ||
                                       value.GetType() == ParameterType::kInteger)) {
        SetMipMapping(value.GetBoolean());
        return true;
    }
    return false;
}

Array<ParameterValue> Kernel::GetParameterOptions(const String& name, ModuleGroup*) {
    Array<ParameterValue> options;
    KernelList list;
    if (!FindActiveList(name, list)) return options;
    VisitList(list, [&](auto& members, auto&) {
        for (auto& member : members)
            options.Append(ParameterValue(member->GetLabel()));
        return 0;
    });
    return options;
}

}  // namespace vsdk
