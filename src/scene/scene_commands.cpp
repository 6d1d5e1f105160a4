// scene_commands.cpp: the scene's text commands, list editing and whole-scene moves.
// Every refusal answers false before anything changes; empty slots are filled only to edit.
#include "scene/scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <type_traits>

#include "cameras/camera.h"
#include "foundation/math_constants.h"
#include "lights/light.h"
#include "materials/material.h"
#include "module/kernel_lookup.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "module/module_list.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// Scene-wide commands: "GenerateSun" with its arguments, then those that take none, in the
// order they are listed.
constexpr const char* kGenerateSun = "GenerateSun";
// The trailing space makes the arguments part of the match. The bare name is listed by
// GetCommandNames but refused when run, as it is not in kSceneCommands either.
constexpr const char* kGenerateSunPrefix = "GenerateSun ";
// The %d fields read decimal numbers with an optional sign, so GT-5 gives -5 and a month written
// 08 gives 8. The dashes and colons must stand in the command as they do here.
constexpr const char* kGenerateSunFormat = "GenerateSun %f %f GT%d %d-%d-%d %d:%d:%d";
// The number of conversions in the format above; the two must change together.
constexpr int kGenerateSunFieldCount = 9;

// The lambdas in the table capture nothing, which is what lets them be stored as plain function
// pointers.
struct SceneCommand {
    const char* name;
    bool (*run)(Scene& scene);
};
constexpr SceneCommand kSceneCommands[] = {
    {"UpdateSky", [](Scene& scene) { return scene.UpdateSky(Scene::kSunLabel); }},
    {"MoveToOrigin", [](Scene& scene) { return scene.MoveToOrigin(); }},
    {"MoveToGround", [](Scene& scene) { return scene.MoveToGround(); }},
    {"RevertYZ", [](Scene& scene) { return scene.RevertYZ(); }},
};

// List commands; the member commands follow "./" + label.
constexpr const char* kSetAllShadersTo = "Set All Shaders To ";
// The length of the prefix with its trailing space, where the shader's name begins. It must follow
// any change to the text above.
constexpr uint32_t kSetAllShadersToLength = 19;
constexpr const char* kResetAllShaders = "Reset All Shaders";
constexpr const char* kResetAllEmitters = "Reset All Emitters";
constexpr const char* kCommitPosition = "Commit Position";
constexpr const char* kSort = "Sort";
constexpr const char* kDefaultKernelLabel = "Default Kernel";

// The float nearest a quarter turn.
constexpr float kQuarterTurn = kHalfPi;

// Which commands besides "Add ", "Make Active" and "Remove" a list answers.
struct ListCommands {
    SceneList list;
    bool sortable;
    // Set this only for a list of Model cells. The listing goes by this flag alone, but
    // ExecuteCommand also tests the cell type, so another list would offer commands it cannot run.
    bool modelCommands;
    // Path steps to strip from a command before its rest: two for the instance lists.
    int pathSteps;
};

// The order in which the command listing visits the lists.
constexpr ListCommands kListCommands[] = {
    {SceneList::kSurfaceInstances, false, false, 2},
    {SceneList::kMaterialInstances, false, false, 2},
    {SceneList::kModelInstances, false, false, 2},
    {SceneList::kModels, true, true, 1},
    {SceneList::kLights, true, false, 1},
    {SceneList::kCameras, true, false, 1},
};

// The answer points into the constant table, so it stays valid and is not owned by the caller;
// null means that no list path begins the command.
const ListCommands* FindListCommands(const String& command) {
    // The instance paths come first: each list path begins no other.
    for (const ListCommands& entry : kListCommands) {
        if (command.StartsWith(GetSceneListPath(entry.list))) return &entry;
    }
    return nullptr;
}

// Null when there is no context, which GenerateSun accepts as its kernel.
Kernel* FindKernel(ModuleGroup* context) {
    if (context == nullptr) return nullptr;
    return AsKernel(context->FindByLabel(kDefaultKernelLabel));
}

// A module name as a command argument: a leading "./" is dropped.
String WithoutLeadingPath(const String& name) {
    return name.StartsWith("./") ? name.Substring(2, String::kAll) : name;
}

// Orders list members by label (unlabelled members by module name), byte by byte.
struct HandleLabelLess {
    template <class T>
    bool operator()(const Handle<T>& a, const Handle<T>& b) const {
        return a->GetLabel() < b->GetLabel();
    }
};

// An offset leaves the axes alone, so the orthonormal kind given to the identity still holds.
Transform Translation(const Point3D& offset) {
    Transform t = Transform::Identity(Transform::kOrthonormal);
    t.translation = offset;
    return t;
}

template <class T>
void AppendCreatableNames(Array<String>& names, const String& path, const Array<Handle<T>>& members,
                          const Linker* linker, uint32_t kind) {
    // Without a linker nothing can be created by name, so no such line is offered; ExecuteCommand
    // refuses the command in that case too.
    if (linker == nullptr) return;
    for (const String& name : linker->GetModuleNames(kind)) {
        if (FindMemberByLabel(members, name) < 0)
            names.Append(path + kAddCommand + WithoutLeadingPath(name));
    }
}

template <class T>
void AppendMemberCommands(Array<String>& names, const String& path,
                          const Array<Handle<T>>& members) {
    for (const Handle<T>& cell : members) {
        // A light labelled sun gives "./Lights/sun/Make Active" and "./Lights/sun/Remove". Members
        // that share a label give the same pair of lines again.
        const String prefix = path + cell->GetLabel() + "/";
        names.Append(prefix + kMakeActiveCommand);
        names.Append(prefix + kRemoveCommand);
    }
}

}  // namespace

Array<String> Scene::GetCommandNames(ModuleGroup* context) {
    const Linker* linker = FindContextLinker(context);
    Array<String> names;
    names.Append(String(kGenerateSun));
    for (const SceneCommand& entry : kSceneCommands)
        names.Append(String(entry.name));
    for (const ListCommands& entry : kListCommands) {
        const String path = GetSceneListPath(entry.list);
        const uint32_t kind = GetSceneListKind(entry.list);
        VisitList(entry.list, [&](auto& members, auto&) {
            AppendCreatableNames(names, path, members, linker, kind);
            if (entry.modelCommands) {
                // Only the shader lines depend on the linker. The three commands after them create
                // nothing by name and are listed without one.
                if (linker) {
                    for (const String& name : linker->GetModuleNames(ModuleType::kShader))
                        names.Append(path + kSetAllShadersTo + WithoutLeadingPath(name));
                }
                for (const char* command : {kResetAllShaders, kResetAllEmitters, kCommitPosition})
                    names.Append(path + command);
            }
            if (entry.sortable) names.Append(path + kSort);
            AppendMemberCommands(names, path, members);
        });
    }
    return names;
}

bool Scene::ExecuteCommand(const String& command, ModuleGroup* context) {
    // The leading "./" separates the list commands from the scene-wide ones, so a scene-wide name
    // written with it is not found.
    if (!command.StartsWith("./")) {
        if (command.StartsWith(kGenerateSunPrefix)) {
            float longitude = 0.0f, latitude = 0.0f;
            int timeZone = 0, day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
            const int read = std::sscanf(command.CStr(), kGenerateSunFormat, &longitude, &latitude,
                                         &timeZone, &day, &month, &year, &hour, &minute, &second);
            // A command that ends after the date has 6 fields read and is refused. A negative
            // result for input that ran out early is caught by the same test, while text after the
            // seconds is ignored.
            if (read < kGenerateSunFieldCount) return false;
            // The text gives day, month, year, but GenerateSun takes year, month, day.
            return GenerateSun(FindKernel(context), longitude, latitude, timeZone, year, month, day,
                               hour, minute, second, kSunLabel);
        }
        for (const SceneCommand& entry : kSceneCommands) {
            if (command.Equals(entry.name)) return entry.run(*this);
        }
        return false;
    }

    // This may be null; the commands that create modules by name test it themselves, and the
    // others run without it.
    Linker* linker = FindContextLinker(context);
    const ListCommands* entry = FindListCommands(command);
    if (entry == nullptr) return false;
    String rest = command;
    // One step turns "./Models/Sort" into Sort. The instance lists need two, one for Instances and
    // one for the folder below it.
    for (int step = 0; step < entry->pathSteps; ++step)
        rest = rest.GetPathRemainder();
    const uint32_t kind = GetSceneListKind(entry->list);

    return VisitList(entry->list, [&](auto& members, auto& active) -> bool {
        using Cell = std::decay_t<decltype(active)>;
        if (rest.StartsWith(kAddCommand)) {
            const String name = rest.Substring(CommandLength(kAddCommand), String::kAll);
            // Members are addressed by label, so a name that is already a label in this list is
            // refused before anything is created.
            if (FindMemberByLabel(members, name) >= 0) return false;
            if (linker == nullptr) return false;
            const int32_t index = linker->Lookup(name, kind);
            if (index == -1) return false;
            // The object goes into a handle before it is checked, so that one of the wrong kind is
            // let go on return.
            Handle<Module> created(linker->CreateObject(index));
            // The list's cells are typed: a module of another kind must not get in.
            if (created.IsEmpty() || created->GetType() != kind) return false;
            AppendMember(members, active, Cell::StaticCast(created));
            return true;
        }
        // Both tests are needed. The model instances have Model cells too, and this flag keeps
        // them out.
        if (entry->modelCommands) {
            // The lambda is compiled for each list's cell type, and emittance and CommitPosition
            // would not compile for cells of the other kinds, hence a compile-time test.
            if constexpr (std::is_same_v<Cell, Handle<Model>>) {
                if (rest.StartsWith(kSetAllShadersTo)) {
                    const String name = rest.Substring(kSetAllShadersToLength, String::kAll);
                    // The linker and the name are checked before the loop, so a refusal leaves
                    // every model as it was.
                    if (linker == nullptr) return false;
                    const int32_t index = linker->Lookup(name, ModuleType::kShader);
                    if (index == -1) return false;
                    for (Handle<Model>& cell : members) {
                        Handle<Module> shader(linker->CreateObject(index));
                        cell.GetOrCreate();
                        Model::SharedShader() = shader;
                    }
                    return true;
                }
                if (rest.Equals(kResetAllShaders)) {
                    for (Handle<Model>& cell : members) {
                        cell.GetOrCreate();
                        Model::SharedShader().Reset();
                    }
                    return true;
                }
                if (rest.Equals(kResetAllEmitters)) {
                    for (Handle<Model>& cell : members)
                        cell.GetOrCreate()->emittance.Reset();
                    return true;
                }
                if (rest.Equals(kCommitPosition)) {
                    for (Handle<Model>& cell : members)
                        cell.GetOrCreate()->CommitPosition();
                    return true;
                }
            }
        }
        if (entry->sortable && rest.Equals(kSort)) {
            // std::sort does not keep the order of members with equal labels. The active entry is
            // a handle of its own rather than an index, so the same member stays active.
            std::sort(members.begin(), members.end(), HandleLabelLess());
            return true;
        }
        // Whatever no branch above took is tried as a member command, including Sort on an
        // instance list, which is not sortable.
        return RunMemberCommand(rest, members, active);
    });
}

void Scene::ApplyTransform(const Transform& t) {
    // Writing through an empty cell would reach the default object shared by its kind, so each
    // cell is filled before it is moved. The same holds for the lights and cameras below.
    for (Handle<Model>& cell : models)
        cell.GetOrCreate()->ApplyTransform(t);
    for (Handle<Light>& cell : lights) {
        Light& light = *cell.GetOrCreate();
        // Composed once from the old frame, so the sub-lights are given the same transform the
        // light then stores. A light at x = 2 moved by 1 along x ends at 3.
        const Transform moved = t.Compose(light.frame);
        if (light.subLights.Size() > 0) light.TransformSubLights(moved);
        light.frame = moved;
    }
    for (Handle<Camera>& cell : cameras)
        cell.GetOrCreate()->TransformBy(t);
}

bool Scene::MoveToOrigin() {
    Point3D min, max;
    // Without a counted box the corners hold only their starting values, and a centre taken from
    // them would mean nothing.
    if (GetBounds(min, max) == 0) return false;
    // A box from 2 to 6 in x has its centre at 4, so the whole scene shifts by -4. Lights and
    // cameras shift with the models and keep their places relative to them.
    const Point3D centre = (min + max) * 0.5f;
    ApplyTransform(Translation(-centre));
    return true;
}

bool Scene::MoveToGround() {
    Point3D min, max;
    if (GetBounds(min, max) == 0) return false;
    // A lowest point at z = -3 lifts the scene by 3, and one at 1.5 lowers it by 1.5.
    ApplyTransform(Translation(Point3D(0.0f, 0.0f, -min.z)));
    return true;
}

bool Scene::RevertYZ() {
    Point3D min, max;
    if (GetBounds(min, max) == 0) return false;
    const Point3D centre = (min + max) * 0.5f;
    const Transform toCentre = Translation(-centre);
    // A quarter turn about x evaluated in single precision: +y becomes +z.
    const float cosine = std::cos(kQuarterTurn);
    // The angle is rounded, so the cosine comes out tiny but not exactly zero, and the turned axes
    // keep a tilt of that size.
    const float sine = std::sin(kQuarterTurn);
    Transform turn = Transform::Identity(Transform::kOrthonormal);
    turn.SetColumn(0, Point3D(1.0f, 0.0f, 0.0f));
    turn.SetColumn(1, Point3D(0.0f, cosine, sine));
    // The minus sign makes this a rotation and not a mirroring: +z goes to -y as +y goes to +z.
    turn.SetColumn(2, Point3D(0.0f, -sine, cosine));
    // Compose applies its argument first, so this reads from right to left: to the centre, turn,
    // back. About a centre of (0, 1, 0), the point (0, 3, 0) becomes (0, 2, 0), then about (0, 0,
    // 2), and ends near (0, 1, 2).
    ApplyTransform(toCentre.Inverse().Compose(turn.Compose(toCentre)));
    return true;
}

bool Scene::UpdateSky(const char* label) {
    const String wanted(label);
    const Light* found = nullptr;
    // Empty slots compare as the default light; nothing is filled in just to be read.
    for (const Handle<Light>& cell : lights) {
        if (cell->GetLabel().CompareString(wanted, false, false, String::kAll, 0)) {
            found = cell.Get();
            // The first match wins, so with several lights of this label their order in the list
            // decides, and sorting can change which one is used.
            break;
        }
    }
    if (found == nullptr) return false;
    // New settings are kept only when the sun could be placed in them.
    Handle<GlobalSettings> settings = globalSettings;
    if (settings.IsEmpty()) settings = Handle<GlobalSettings>(new GlobalSettings());
    ParameterValue skyFrame;
    settings->GetParameter("Sky Frame", skyFrame, nullptr);
    // The light's position as seen from the sky frame serves as the direction, so its distance
    // from that frame's origin is still in it when it is passed on.
    const Point3D direction =
        skyFrame.GetTransform().InverseTransformPoint(found->frame.translation);
    if (!settings->SetSunDirection(direction)) return false;
    // When the scene had settings, the handle already refers to them and this changes nothing.
    // Only newly made settings enter the scene here, and a failure above drops them.
    globalSettings = settings;
    return true;
}

}  // namespace vsdk
