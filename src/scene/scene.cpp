// scene.cpp: the scene's lists, children, "Active" parameters, life cycle and bounds.
// Empty cells read as their kind's default object; only writes fill a cell with a new one.
#include "scene/scene.h"

#include <cfloat>
#include <type_traits>

#include "cameras/camera.h"
#include "lights/light.h"
#include "materials/material.h"
#include "module/module_list.h"
#include "module/parameter_table.h"
#include "module/process_state.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// The scene's names and child indices are resolved here through constant tables that lead to a
// SceneList value, and VisitList then hands the typed array and its active entry to a generic
// lambda. Child access walks the lists in table order, while parameters pick a list by the folders
// in their name. Adding and selecting members is left to the shared list helpers, which keep the
// array and the active entry together. The bounds are computed afresh from the models at each
// call, so nothing has to be updated when a model moves.
struct SceneListInfo {
    SceneList list;
    const char* path;
    uint32_t kind;
};

// Child order, which is also the order in which SetChildByName tests the paths.
constexpr SceneListInfo kSceneLists[kSceneListCount] = {
    {SceneList::kSurfaceInstances, "./Instances/Surface/", ModuleType::kSurface},
    {SceneList::kMaterialInstances, "./Instances/Material/", ModuleType::kMaterial},
    {SceneList::kModelInstances, "./Instances/Model/", ModuleType::kModel},
    {SceneList::kModels, "./Models/", ModuleType::kModel},
    {SceneList::kCameras, "./Cameras/", ModuleType::kCamera},
    {SceneList::kLights, "./Lights/", ModuleType::kLight},
};

// The labels of the lists' active members; other paths to them are read too (see
// FindActiveParameterList).
constexpr ParameterSpec kParameters[] = {
    {"./Instances/Surface/Active", ParameterType::kString},
    {"./Instances/Material/Active", ParameterType::kString},
    {"./Instances/Model/Active", ParameterType::kString},
    {"./Models/Active", ParameterType::kString},
    {"./Lights/Active", ParameterType::kString},
    {"./Cameras/Active", ParameterType::kString},
};
constexpr ParameterTable kParameterTable(kParameters);

constexpr const char* kInstancesFolder = "Instances";

struct FolderList {
    const char* folder;
    SceneList list;
};

constexpr FolderList kInstanceFolders[] = {
    {"Surface", SceneList::kSurfaceInstances},
    {"Material", SceneList::kMaterialInstances},
    {"Model", SceneList::kModelInstances},
};

constexpr FolderList kTopFolders[] = {
    {"Models", SceneList::kModels},
    {"Lights", SceneList::kLights},
    {"Cameras", SceneList::kCameras},
};

// The list an "Active" parameter name addresses: "./" + folder (+ "/" + sub-folder for the
// instance lists) ... + "/Active". Only the folders decide; false for any other name.
bool FindActiveParameterList(const String& name, SceneList& list) {
    if (!name.StartsWith("./") || !name.EndsWith(kActiveSuffix)) return false;
    const String folder = GetPathHead(name);
    if (folder.Equals(kInstancesFolder)) {
        // The remainder drops the Instances step, so "./Instances/Surface/Active" is decided by
        // "Surface".
        const String subFolder = GetPathHead(name.GetPathRemainder());
        for (const FolderList& entry : kInstanceFolders) {
            if (subFolder.Equals(entry.folder)) {
                list = entry.list;
                return true;
            }
        }
        return false;
    }
    for (const FolderList& entry : kTopFolders) {
        if (folder.Equals(entry.folder)) {
            list = entry.list;
            return true;
        }
    }
    return false;
}

// An empty handle answers kModule, which is the kind of no list and not that of the settings, so
// SetChildByName refuses an empty replacement.
uint32_t KindOf(const Handle<Module>& handle) {
    return handle.IsEmpty() ? ModuleType::kModule : handle->GetType();
}

}  // namespace

// The enumerator is used as the row number, so the rows of kSceneLists must stay in the order of
// SceneList.
const char* GetSceneListPath(SceneList list) {
    return kSceneLists[static_cast<int>(list)].path;
}

uint32_t GetSceneListKind(SceneList list) {
    return kSceneLists[static_cast<int>(list)].kind;
}

Scene::Scene() = default;
Scene::~Scene() = default;

bool Scene::Initialize() {
    return Shutdown();
}

bool Scene::Shutdown() {
    // Each list is released and replaced by one without storage, then its active entry.
    constexpr SceneList kOrder[] = {SceneList::kModels,
                                    SceneList::kLights,
                                    SceneList::kCameras,
                                    SceneList::kSurfaceInstances,
                                    SceneList::kMaterialInstances,
                                    SceneList::kModelInstances};
    for (const SceneList list : kOrder) {
        VisitList(list, [](auto& members, auto& active) {
            members = std::decay_t<decltype(members)>();
            active.Reset();
        });
    }
    return true;
}

void Scene::CleanUp() {
    surfaceInstances.ReleaseSpareSlots();
    materialInstances.ReleaseSpareSlots();
    modelInstances.ReleaseSpareSlots();
    models.ReleaseSpareSlots();
    cameras.ReleaseSpareSlots();
    lights.ReleaseSpareSlots();
}

uint32_t Scene::GetChildCount() const {
    return 1 + static_cast<uint32_t>(surfaceInstances.Size() + materialInstances.Size() +
                                     modelInstances.Size() + models.Size() + cameras.Size() +
                                     lights.Size());
}

Handle<Module>* Scene::GetChildCell(uint32_t index) {
    if (index == 0) return &globalSettings;
    // What is left of the index after the settings and the lists already passed. With 2 surface
    // instances and 1 material instance, index 3 starts as 2, drops to 0 after the surfaces and
    // finds material 0.
    uint32_t rest = index - 1;
    for (const SceneListInfo& info : kSceneLists) {
        // The return type is written out because the lists yield different pointer types, and
        // nullptr on the other path.
        Handle<Module>* cell = VisitList(info.list, [&](auto& members, auto&) -> Handle<Module>* {
            const auto size = static_cast<uint32_t>(members.Size());
            if (rest < size) return &members[rest];
            rest -= size;
            return nullptr;
        });
        if (cell) return cell;
    }
    return nullptr;
}

// The qualified call picks the free function, since the member of the same name hides it and takes
// no argument. The fill has to come before the base class reads the cell.
Handle<Module> Scene::GetChild(uint32_t index) const {
    // An empty cell would be handed out as the plain default module, which has none of the
    // settings' parameters. Filling it is configuration, as every operation on them is.
    if (index == 0) vsdk::EnsureGlobalSettings(const_cast<Scene*>(this)->globalSettings);
    return Module::GetChild(index);
}

String Scene::GetChildName(uint32_t index) const {
    if (index == 0) return globalSettings->GetLabel();
    // The visit only reads; it is not const because the visitor serves writers too.
    Scene& self = const_cast<Scene&>(*this);
    // The same walk as in GetChildCell, so that the name and the cell of one index belong to the
    // same child; a change to one must be made in both.
    uint32_t rest = index - 1;
    for (const SceneListInfo& info : kSceneLists) {
        String name;
        const bool found = self.VisitList(info.list, [&](auto& members, auto&) {
            const auto size = static_cast<uint32_t>(members.Size());
            if (rest >= size) {
                rest -= size;
                return false;
            }
            // An empty slot reads as its kind's default object, through the typed cell.
            name = String(info.path) + members[rest]->GetLabel();
            return true;
        });
        if (found) return name;
    }
    // An index past the last child has an empty name.
    return String();
}

bool Scene::SetChildByName(const String& name, const Handle<Module>& replacement, uint32_t) {
    const uint32_t kind = KindOf(replacement);
    for (const SceneListInfo& info : kSceneLists) {
        if (!name.StartsWith(info.path)) continue;
        // The first path that matches settles the matter: a camera offered under "./Lights/" is
        // refused, not passed on to the camera list or the settings.
        if (kind != info.kind) return false;
        VisitList(info.list, [&](auto& members, auto& active) {
            using Cell = std::decay_t<decltype(active)>;
            // The kind test above is what makes this cast valid.
            AppendMember(members, active, Cell::StaticCast(replacement));
        });
        return true;
    }
    if (kind != ModuleType::kGlobalSettings) return false;
    globalSettings = Handle<GlobalSettings>::StaticCast(replacement);
    return true;
}

const ParameterTable& Scene::GetParameterTable() const {
    return kParameterTable;
}

bool Scene::GetParameter(const String& name, ParameterValue& value, ModuleGroup*) {
    SceneList list;
    // On a name that addresses no list, value is left as it was.
    if (!FindActiveParameterList(name, list)) return false;
    const String label =
        VisitList(list, [](auto&, auto& active) { return active.GetOrCreate()->GetLabel(); });
    value = ParameterValue(label);
    return true;
}

bool Scene::SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) {
    // The type is tested before the name, so a value that is not a string changes nothing and is
    // not logged.
    if (value.GetType() != ParameterType::kString) return false;
    SceneList list;
    if (!FindActiveParameterList(name, list)) return false;
    const String& text = value.GetString();
    const bool selected = VisitList(list, [&](auto& members, auto& active) {
        return SelectActiveByLabel(members, active, text);
    });
    // There may be no process log, in which case the failed selection shows only in the result.
    if (!selected && GetProcessLog() != nullptr)
        *GetProcessLog() << DescribeUnknownActiveLabel(name, text);
    return selected;
}

int32_t Scene::GetBounds(Point3D& min, Point3D& max) const {
    // The box starts inside out, so the first box that counts replaces both corners. The upper
    // corner needs -FLT_MAX, because FLT_MIN is the smallest normal positive number and would
    // spoil boxes on the negative side.
    min = Point3D(FLT_MAX, FLT_MAX, FLT_MAX);
    max = Point3D(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    int32_t counted = 0;
    for (const Handle<Model>& cell : models) {
        Point3D boxMin, boxMax;
        if (!cell->GetBounds(boxMin, boxMax)) continue;
        // A box inverted on one axis is skipped whole, while a flat one, with equal corners on an
        // axis, still counts.
        if (boxMin.x > boxMax.x || boxMin.y > boxMax.y || boxMin.z > boxMax.z) continue;
        // Each axis widens on its own: boxes spanning 0 to 2 and 5 to 6 in x give 0 to 6, gap
        // included.
        for (int axis = 0; axis < 3; ++axis) {
            if (boxMin[axis] < min[axis]) min[axis] = boxMin[axis];
            if (boxMax[axis] > max[axis]) max[axis] = boxMax[axis];
        }
        ++counted;
    }
    return counted;
}

float Scene::GetBoundingRadius() const {
    Point3D min, max;
    // This must come before the subtraction, since the inside-out box of an empty scene would
    // overflow to infinity there.
    if (GetBounds(min, max) == 0) return 1.0f;
    // Corners (0, 0, 0) and (2, 4, 4) have a diagonal of 6 and so a radius of 3.
    const float radius = 0.5f * Length(max - min);
    // A point-like box gives no usable scale.
    return radius < FLT_MIN ? 1.0f : radius;
}

bool Scene::AddModel(const Handle<Model>& model) {
    AppendMember(models, activeModel, model);
    return true;
}

GlobalSettings& Scene::EnsureGlobalSettings() {
    return *globalSettings.GetOrCreate();
}

}  // namespace vsdk
