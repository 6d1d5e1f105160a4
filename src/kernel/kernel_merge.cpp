// kernel_merge.cpp: combining a loaded file with what the kernel held before, and dropping
// bitmap cache entries that nothing uses. Both run between renders.
#include <algorithm>
#include <type_traits>
#include <utility>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "lights/light.h"
#include "materials/material.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Selector values of the scene groups.
constexpr uint32_t kKeepOld = 0;
constexpr uint32_t kKeepLoaded = 1;
constexpr uint32_t kAppend = 2;
constexpr uint32_t kOldWins = 3;
constexpr uint32_t kLoadedWins = 4;
constexpr uint32_t kOldTakesPlacement = 5;
constexpr uint32_t kLoadedTakesPlacement = 6;

// Appends the members of source to list, growing by the larger of the two sizes.
template <class T>
void AppendAll(Array<Handle<T>>& list, const Array<Handle<T>>& source) {
    const int32_t growBy = std::max(list.Size(), source.Size());
    list.InsertRange(static_cast<uint32_t>(list.Size()), static_cast<uint32_t>(source.Size()),
                     source.Data(), growBy);
}

// What a label match does: whether the old and the loaded cell change places, and whether
// the two items then exchange their placement (geometry and frame for models).
struct MatchAction {
    bool swapCells;
    bool exchangePlacement;
};

MatchAction ActionOnMatch(uint32_t value, SceneList list) {
    switch (list) {
        case SceneList::kSurfaceInstances:
            // The loaded surfaces (geometry) replace the old ones for 4 and 5.
            return {value == kLoadedWins || value == kOldTakesPlacement, false};
        case SceneList::kMaterialInstances:
            return {value == kLoadedWins || value == kLoadedTakesPlacement, false};
        default:
            return {value == kLoadedWins || value == kLoadedTakesPlacement,
                    value == kOldTakesPlacement || value == kLoadedTakesPlacement};
    }
}

void ExchangePlacement(SceneList list, Module& a, Module& b) {
    switch (list) {
        case SceneList::kModels:
        case SceneList::kModelInstances: {
            Model& first = static_cast<Model&>(a);
            Model& second = static_cast<Model&>(b);
            SwapHandles(first.surface, second.surface);
            std::swap(first.frame, second.frame);
            SwapHandles(first.mapChannel, second.mapChannel);
            break;
        }
        case SceneList::kLights:
            std::swap(static_cast<Light&>(a).frame, static_cast<Light&>(b).frame);
            break;
        case SceneList::kCameras:
            std::swap(static_cast<Camera&>(a).GetFrame(), static_cast<Camera&>(b).GetFrame());
            break;
        default:
            break;
    }
}

// Merges one list of the loaded scene (into) with the same list of the old scene (from).
// Answers false, with nothing changed, for a value out of range.
template <class T>
bool MergeList(uint32_t value, SceneList which, Array<Handle<T>>& into, Handle<T>& intoActive,
               Array<Handle<T>>& from, Handle<T>& fromActive) {
    switch (value) {
        case kKeepOld:
            std::swap(into, from);
            SwapHandles(intoActive, fromActive);
            return true;
        case kKeepLoaded:
            return true;
        case kAppend:
            std::swap(into, from);
            AppendAll(into, from);
            return true;
        case kOldWins:
        case kLoadedWins:
        case kOldTakesPlacement:
        case kLoadedTakesPlacement:
            break;
        default:
            return false;
    }
    // After the exchange the loaded scene holds the old items and the old active entry;
    // the loaded items are matched against them by label.
    std::swap(into, from);
    SwapHandles(intoActive, fromActive);
    Array<Handle<T>>& old = into;
    Array<Handle<T>>& loaded = from;
    Array<Handle<T>> pending;
    for (int32_t i = 0; i < loaded.Size(); ++i) {
        Handle<T>& item = loaded[static_cast<uint32_t>(i)];
        const String& label = item.GetOrCreate()->GetLabelRefConst();
        int32_t match = -1;
        if (!label.IsEmpty()) {
            for (int32_t j = 0; j < old.Size() && match < 0; ++j) {
                const Module* candidate = old[static_cast<uint32_t>(j)].GetOrCreate();
                if (candidate->GetLabelRefConst().CompareString(label, true, false, String::kAll,
                                                                0)) {
                    match = j;
                }
            }
        }
        if (match < 0) {
            pending.Append(item);
            continue;
        }
        Handle<T>& target = old[static_cast<uint32_t>(match)];
        const MatchAction action = ActionOnMatch(value, which);
        if (action.swapCells) SwapHandles(target, item);
        if (action.exchangePlacement) ExchangePlacement(which, *target, *item);
        // A displaced active item hands the active role to the item that took its place.
        if (item.Get() == intoActive.Get()) intoActive = target;
    }
    AppendAll(old, pending);
    return true;
}

// Merges one list of the two scenes.
bool MergeSceneList(uint32_t value, SceneList list, Scene& into, Scene& from) {
    return into.VisitList(list, [&](auto& intoList, auto& intoActive) {
        return from.VisitList(list, [&](auto& fromList, auto& fromActive) -> bool {
            if constexpr (std::is_same_v<decltype(intoList), decltype(fromList)>) {
                return MergeList(value, list, intoList, intoActive, fromList, fromActive);
            } else {
                return false;
            }
        });
    });
}

// The active scene of a kernel; an empty entry (reported by the accessor) gets a new scene.
Scene& ActiveSceneOf(Kernel& kernel) {
    Handle<Scene>& active = kernel.GetActiveScene();
    if (active.IsEmpty()) active = Handle<Scene>(new Scene());
    return *active;
}

}  // namespace

bool Kernel::Merge(Kernel& snapshot, uint32_t models, uint32_t lights, uint32_t cameras,
                   uint32_t renderModules, uint32_t globalSettings) {
    Scene& loaded = ActiveSceneOf(*this);
    Scene& old = ActiveSceneOf(snapshot);
    // Without a new scene (a failed load, a file of another kind) both are one object, and
    // merging it with itself would only duplicate its members.
    const bool oneScene = &loaded == &old;
    bool merged = true;

    const uint32_t sceneGroups[] = {models, lights, cameras};
    for (uint32_t value : sceneGroups) {
        if (value > kLoadedTakesPlacement) merged = false;
    }
    if (!oneScene) {
        // An out-of-range value leaves its lists as loaded.
        for (SceneList list : {SceneList::kModels, SceneList::kModelInstances,
                               SceneList::kSurfaceInstances, SceneList::kMaterialInstances}) {
            MergeSceneList(models, list, loaded, old);
        }
        MergeSceneList(lights, SceneList::kLights, loaded, old);
        MergeSceneList(cameras, SceneList::kCameras, loaded, old);
    }

    if (globalSettings == kKeepOld) {
        SwapHandles(loaded.globalSettings, old.globalSettings);
    } else if (globalSettings != kKeepLoaded) {
        merged = false;
    }

    if (renderModules == kKeepOld) {
        std::swap(IrradianceEstimators(), snapshot.IrradianceEstimators());
        std::swap(DirectLightEstimators(), snapshot.DirectLightEstimators());
        std::swap(RayTracers(), snapshot.RayTracers());
        std::swap(Environments(), snapshot.Environments());
        std::swap(Filters(), snapshot.Filters());
        // The accessors report empty entries, the snapshot's first; an empty filter is not
        // reported.
        auto exchange = [&](auto access) {
            auto& before = access(snapshot);
            auto& now = access(*this);
            SwapHandles(before, now);
        };
        exchange([](Kernel & k) -> auto& { return k.GetActiveIrradianceEstimator(); });
        exchange([](Kernel & k) -> auto& { return k.GetActiveDirectLightEstimator(); });
        exchange([](Kernel & k) -> auto& { return k.GetActiveRayTracer(); });
        exchange([](Kernel & k) -> auto& { return k.GetActiveEnvironment(); });
        SwapHandles(snapshot.ActiveFilter(), ActiveFilter());
        for (Scene* scene : {&old, &loaded}) {
            if (scene->globalSettings.IsEmpty()) {
                scene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
            }
        }
    } else if (renderModules != kKeepLoaded) {
        merged = false;
    }

    if (!oneScene) {
        loaded.bitmaps.InsertRange(static_cast<uint32_t>(loaded.bitmaps.Size()),
                                   static_cast<uint32_t>(old.bitmaps.Size()), old.bitmaps.Data());
        loaded.SetLabel(old.GetLabel());
    }
    return merged;
}

void Kernel::DropUnusedBitmaps() {
    for (Handle<Scene>& scene : Scenes())
        RemoveOrphanedBitmapInfoEntries(scene.GetOrCreate()->bitmaps);
    for (Handle<MaterialLibrarian>& library : Libraries())
        RemoveOrphanedBitmapInfoEntries(library.GetOrCreate()->bitmaps);
}

}  // namespace vsdk
