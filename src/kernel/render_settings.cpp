// render_settings.cpp: the lists, children, "Active" parameters and commands of render settings.
// Members are found by their display label, compared case-sensitively as every module name is.
#include "kernel/render_settings.h"

#include <cstring>
#include <iterator>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/linker.h"
#include "module/module_list.h"
#include "module/process_state.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"

namespace vsdk {

namespace {

struct ListInfo {
    const char* name;
    const char* prefix;
    uint32_t kind;
};

// In child order, which is also the order prefixes are tried in.
constexpr ListInfo kLists[] = {
    {"Ray Tracers", "./Ray Tracers/", ModuleType::kRayTracer},
    {"Irradiance Estimators", "./Irradiance Estimators/", ModuleType::kIrradianceEstimator},
    {"Direct Light Estimators", "./Direct Light Estimators/", ModuleType::kDirectLightEstimator},
    {"Environments", "./Environments/", ModuleType::kEnvironment},
    {"Filters", "./Filters/", ModuleType::kFilter},
};
constexpr uint32_t kListCount = sizeof kLists / sizeof kLists[0];

// The labels of the lists' active members, in the lists' order.
constexpr ParameterSpec kParameters[] = {
    {"./Ray Tracers/Active", ParameterType::kString},
    {"./Irradiance Estimators/Active", ParameterType::kString},
    {"./Direct Light Estimators/Active", ParameterType::kString},
    {"./Environments/Active", ParameterType::kString},
    {"./Filters/Active", ParameterType::kString},
};
static_assert(std::size(kParameters) == kListCount);
constexpr ParameterTable kParameterTable(kParameters);

constexpr const char* kGlobalSettingsPrefix = "./Global Settings/";
constexpr const char* kSetWord = "Set ";

// The index of the list an "./<list>/Active" path names, or -1.
int32_t ActiveParameterList(const String& name) {
    if (!name.StartsWith("./") || !name.EndsWith(kActiveSuffix)) return -1;
    const String listName = GetPathHead(name);
    for (uint32_t i = 0; i < kListCount; ++i) {
        if (listName.Equals(kLists[i].name)) return static_cast<int32_t>(i);
    }
    return -1;
}

// A new module of that name and kind from the Linker (which is made when there is none);
// empty when it is not registered, cannot be made, or turns out to be of another kind.
Handle<Module> CreateModule(Handle<Linker>& linker, const String& name, uint32_t kind) {
    Linker& registry = *linker.GetOrCreate();
    const int32_t index = registry.Lookup(name, kind);
    if (index == -1) return Handle<Module>();
    Handle<Module> module(registry.CreateObject(index));
    // A module library may hand out another kind than it registered: never file it as this.
    if (!module.IsEmpty() && module->GetType() != kind) return Handle<Module>();
    return module;
}

// rest is the command behind the list's prefix, as String::GetPathRemainder gives it:
// "Add <name>", or "./<label>/Make Active" and "./<label>/Remove".
template <class T>
bool RunListCommand(const String& rest, uint32_t kind, Handle<Linker>& linker,
                    Array<Handle<T>>& members, Handle<T>& active) {
    if (rest.StartsWith(kAddCommand)) {
        const String name = rest.Substring(CommandLength(kAddCommand), String::kAll);
        // A second module under a label already present would be unreachable by label.
        if (FindMemberByLabel(members, name) >= 0) return false;
        const Handle<Module> module = CreateModule(linker, name, kind);
        if (module.IsEmpty()) return false;
        AppendModule(members, active, module);
        return true;
    }
    // A removed member's vacated slot keeps its reference until the kernel's clean-up.
    return RunMemberCommand(rest, members, active);
}

}  // namespace

template <class Self, class Visit>
bool RenderSettings::VisitLists(Self& self, Visit&& visit) {
    bool answered = false;
    uint32_t list = 0;
    ForEachList(self, [&](auto& members, auto& active) {
        if (!answered) answered = visit(kLists[list], members, active);
        ++list;
    });
    return answered;
}

RenderSettings::RenderSettings() = default;
RenderSettings::RenderSettings(const Handle<Linker>& sharedLinker) : linker(sharedLinker) {}
RenderSettings::~RenderSettings() = default;

uint32_t RenderSettings::GetType() const {
    return ModuleType::kRenderSettings;
}
String RenderSettings::GetName() const {
    return "Default Render Settings";
}

uint32_t RenderSettings::GetChildCount() const {
    uint32_t count = 1;  // the global settings
    VisitLists(*this, [&](const ListInfo&, const auto& members, const auto&) {
        count += static_cast<uint32_t>(members.Size());
        return false;
    });
    return count;
}

Handle<Module>* RenderSettings::GetChildCell(uint32_t index) {
    Handle<Module>* cell = nullptr;
    VisitLists(*this, [&](const ListInfo&, auto& members, auto&) {
        const auto size = static_cast<uint32_t>(members.Size());
        if (index < size) {
            cell = &members[index];
            return true;
        }
        index -= size;
        return false;
    });
    if (cell != nullptr) return cell;
    return index == 0 ? &globalSettings : nullptr;
}

Handle<Module> RenderSettings::GetChild(uint32_t index) const {
    // An empty cell would be handed out as the plain default module, which has none of the
    // settings' parameters. Filling it is configuration, as every operation on them is.
    if (index + 1 == GetChildCount())
        EnsureGlobalSettings(const_cast<RenderSettings*>(this)->globalSettings);
    return Module::GetChild(index);
}

String RenderSettings::GetChildName(uint32_t index) const {
    String name;
    const bool inList =
        VisitLists(*this, [&](const ListInfo& list, const auto& members, const auto&) {
            const auto size = static_cast<uint32_t>(members.Size());
            if (index < size) {
                name = list.prefix + members[index]->GetLabel();
                return true;
            }
            index -= size;
            return false;
        });
    if (inList) return name;
    return index == 0 ? kGlobalSettingsPrefix + globalSettings->GetLabel() : String();
}

bool RenderSettings::SetChildByName(const String& name, const Handle<Module>& module, uint32_t) {
    const uint32_t kind = module->GetType();
    bool accepted = false;
    const bool inList = VisitLists(*this, [&](const ListInfo& list, auto& members, auto& active) {
        if (!name.StartsWith(list.prefix)) return false;
        if (kind == list.kind) {
            AppendModule(members, active, module);
            accepted = true;
        }
        return true;
    });
    if (inList) return accepted;
    if (!name.StartsWith(kGlobalSettingsPrefix) || kind != ModuleType::kGlobalSettings) {
        return false;
    }
    globalSettings = Handle<GlobalSettings>::StaticCast(module);
    return true;
}

Array<String> RenderSettings::GetCommandNames(ModuleGroup*) {
    // Without a Linker of their own the settings offer what the shared empty one knows.
    const Linker& registry = *linker;
    Array<String> names;
    VisitLists(*this, [&](const ListInfo& list, const auto& members, const auto&) {
        for (const String& moduleName : registry.GetModuleNames(list.kind)) {
            if (FindMemberByLabel(members, moduleName) >= 0) continue;
            const String bare =
                moduleName.StartsWith("./") ? moduleName.Substring(2, String::kAll) : moduleName;
            names.Append(list.prefix + String(kAddCommand) + bare);
        }
        for (const auto& member : members) {
            const String path = list.prefix + member->GetLabel();
            names.Append(path + kMakeActiveSuffix);
            names.Append(path + kRemoveSuffix);
        }
        return false;
    });
    for (const String& moduleName : registry.GetModuleNames(ModuleType::kGlobalSettings))
        names.Append(kGlobalSettingsPrefix + String(kSetWord) + moduleName);
    return names;
}

bool RenderSettings::ExecuteCommand(const String& command, ModuleGroup*) {
    bool accepted = false;
    const bool inList = VisitLists(*this, [&](const ListInfo& list, auto& members, auto& active) {
        if (!command.StartsWith(list.prefix)) return false;
        accepted = RunListCommand(command.GetPathRemainder(), list.kind, linker, members, active);
        return true;
    });
    if (inList) return accepted;

    // The command list offers these, so they act as SetChildByName on the global settings.
    const String setPrefix = kGlobalSettingsPrefix + String(kSetWord);
    if (!command.StartsWith(setPrefix.CStr())) return false;
    const Handle<Module> module = CreateModule(
        linker, command.Substring(setPrefix.Length(), String::kAll), ModuleType::kGlobalSettings);
    if (module.IsEmpty()) return false;
    globalSettings = Handle<GlobalSettings>::StaticCast(module);
    return true;
}

const ParameterTable& RenderSettings::GetParameterTable() const {
    return kParameterTable;
}

bool RenderSettings::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    const int32_t wanted = ActiveParameterList(name);
    if (wanted < 0) return false;
    VisitLists(*this, [&](const ListInfo& list, auto&, auto& active) {
        if (&list != &kLists[wanted]) return false;
        // Fixes the null module as active, so a later addition no longer becomes active.
        value = ParameterValue(active.GetOrCreate()->GetLabel().CStr());
        return true;
    });
    return true;
}

bool RenderSettings::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    if (value.GetType() != ParameterType::kString) return false;
    const int32_t wanted = ActiveParameterList(name);
    if (wanted < 0) return false;
    bool selected = false;
    VisitLists(*this, [&](const ListInfo& list, auto& members, auto& active) {
        if (&list != &kLists[wanted]) return false;
        selected = SelectActiveByLabel(members, active, value.GetString());
        return true;
    });
    if (!selected && GetProcessLog() != nullptr)
        *GetProcessLog() << DescribeUnknownActiveLabel(name, value.GetString());
    return selected;
}

}  // namespace vsdk
