// render_settings.h: a stored set of render modules and global settings, apart from the kernel.
// Settings files are read into one through its paths and then applied to the kernel's lists.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

class Linker;

/// Render settings (kind 26, "Default Render Settings"): five module lists, each with an
/// active member, and one global settings object. Children, in this order: the ray tracers,
/// irradiance estimators, direct-light estimators, environments and filters, each named
/// "./" + list name + "/" + label, then the global settings as "./Global Settings/" + label.
///
/// Paths it answers itself:
/// - "./<list>/Active" (String): the label of the list's active member. Reading an empty
///   list's fixes its null module as the active member; writing a label that no member
///   carries leaves the list without an active member.
/// - "./<list>/Add <module name>": creates the named module through the Linker and appends
///   it, unless a member already carries that label.
/// - "./<list>/<label>/Make Active", "./<list>/<label>/Remove".
/// - "./Global Settings/Set <module name>": replaces the global settings by a new module of
///   that name.
/// The first member added to a list without an active member becomes active, and so does the
/// new first member when the active one is removed. Render settings are not cloned.
class RenderSettings : public TabledModule<Module> {
  public:
    RenderSettings();
    /// Settings that create their modules through the given Linker.
    explicit RenderSettings(const Handle<Linker>& linker);
    /// Releases the global settings, the active members, the lists, then the Linker.
    ~RenderSettings() override;

    uint32_t GetType() const override;
    String GetName() const override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    /// The global-settings child fills its empty cell first, so that a path can reach it.
    Handle<Module> GetChild(uint32_t index) const override;
    String GetChildName(uint32_t index) const override;
    /// Appends a module of the list's kind under a list prefix, or replaces the global
    /// settings under "./Global Settings/"; whatever follows the prefix, and kind, are not
    /// used.
    bool SetChildByName(const String& name, const Handle<Module>& module, uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    // Declared in the reverse of the order the destructor releases them in.
    Handle<Linker> linker;
    Array<Handle<RayTracer>> rayTracers;
    Array<Handle<IrradianceEstimator>> irradianceEstimators;
    Array<Handle<DirectLightEstimator>> directLightEstimators;
    Array<Handle<Filter>> filters;
    Array<Handle<Environment>> environments;
    Handle<RayTracer> activeRayTracer;
    Handle<IrradianceEstimator> activeIrradianceEstimator;
    Handle<DirectLightEstimator> activeDirectLightEstimator;
    Handle<Filter> activeFilter;
    Handle<Environment> activeEnvironment;
    /// Empty until set: it then reads as the shared default global settings.
    Handle<GlobalSettings> globalSettings;

    /// Calls visit(members, active) with each list of self, in child order.
    template <class Self, class Visit>
    static void ForEachList(Self& self, Visit&& visit) {
        visit(self.rayTracers, self.activeRayTracer);
        visit(self.irradianceEstimators, self.activeIrradianceEstimator);
        visit(self.directLightEstimators, self.activeDirectLightEstimator);
        visit(self.environments, self.activeEnvironment);
        visit(self.filters, self.activeFilter);
    }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Calls visit(list description, members, active) for the lists in child order until
    /// a call answers true; answers whether one did.
    template <class Self, class Visit>
    static bool VisitLists(Self& self, Visit&& visit);
};

}  // namespace vsdk
