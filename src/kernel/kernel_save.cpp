// kernel_save.cpp: writing the kernel, its active scene or its render settings to a file.
// The first modeller that can export the file name does the writing; libraries never go out.
#include <utility>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "kernel/render_settings.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/scene.h"

namespace vsdk {

bool Kernel::Save(const String& file, uint32_t mode, int32_t* index) {
    if (mode > kSaveRenderSettings) return false;
    // Without a scene the file would hold a bare module that no load takes back; the file
    // already there is better kept.
    if (mode == kSaveScene && ActiveScene().IsEmpty()) {
        GetLog() << "Error: No active scene to save; \"" << file << "\" is not written.\n";
        return false;
    }
    const Handle<Module> self =
        mode == kSaveKernel ? Handle<Module>(Handle<Kernel>::Borrow(this)) : Handle<Module>();

    // Out of the kernel while it is written, so that no saved kernel holds a library.
    Array<Handle<MaterialLibrarian>> libraries;
    std::swap(libraries, Libraries());
    Handle<MaterialLibrarian> activeLibrary = std::move(ActiveLibrary());
    ActiveLibrary().Reset();

    bool saved = false;
    for (int32_t i = 0; i < Modellers().Size(); ++i) {
        Handle<Modeller>& cell = Modellers()[static_cast<uint32_t>(i)];
        cell.GetOrCreate();
        const Handle<Modeller> modeller = cell;
        modeller->SetKernel(this);
        if (!modeller->CanExport(file)) continue;
        if (mode == kSaveRenderSettings) {
            saved = modeller->Export(file, CreateRenderSettings());
        } else {
            const Handle<Scene> scene = GetActiveScene();
            saved = modeller->Export(file, mode == kSaveKernel ? self : Handle<Module>(scene));
        }
        if (index) *index = i;
        break;
    }

    std::swap(libraries, Libraries());
    ActiveLibrary() = std::move(activeLibrary);
    return saved;
}

Handle<RenderSettings> Kernel::CreateRenderSettings() {
    const Handle<RenderSettings> settings(new RenderSettings(m_linker));
    RenderSettings::ForEachList(*settings,
                                [&]<class T>(Array<Handle<T>>& members, Handle<T>& active) {
                                    members = m_lists.List<T>().members;
                                    active = m_lists.List<T>().active;
                                });
    if (!ActiveScene().IsEmpty() && settings->globalSettings.IsEmpty()) {
        settings->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    }
    return settings;
}

}  // namespace vsdk
