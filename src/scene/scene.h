// scene.h: a scene, the models, cameras, lights and instances that are rendered together.
// Each of the six lists has an active member; removed members stay until CleanUp.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "interaction/shading_settings.h"
#include "module/bitmap_info_list.h"
#include "module/kind_module.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

struct SceneSky;

/// The six module lists of a scene, in child order.
enum class SceneList : int {
    kSurfaceInstances,
    kMaterialInstances,
    kModelInstances,
    kModels,
    kCameras,
    kLights,
};
inline constexpr int kSceneListCount = 6;

/// The path of a list in child names, parameters and commands ("./Instances/Surface/",
/// "./Models/", ...) and the kind of its members.
const char* GetSceneListPath(SceneList list);
uint32_t GetSceneListKind(SceneList list);

/// A scene (kind 11, "Default Scene"): its global settings, its bitmap cache and six module
/// lists, each with an active member: surface instances ("./Instances/Surface/", kind 15),
/// material instances ("./Instances/Material/", 16), model instances ("./Instances/Model/",
/// 14), models ("./Models/", 14: the models that are rendered), cameras ("./Cameras/", 12)
/// and lights ("./Lights/", 13).
///
/// Children: the global-settings cell first (it counts even when empty), then the members
/// of the six lists in that order, named by the list path and the member's label. The
/// active entries are not children. An empty cell reads as its kind's shared default
/// object; an operation that must change it first fills the cell with a new one.
///
/// Parameters: "./Instances/Surface/Active", "./Instances/Material/Active",
/// "./Instances/Model/Active", "./Models/Active", "./Lights/Active", "./Cameras/Active"
/// (String: the label of the list's active member).
/// Commands: "GenerateSun " longitude latitude "GT" zone day-month-year hour:minute:second,
/// "UpdateSky", "MoveToOrigin", "MoveToGround", "RevertYZ"; per list "Add " + a module
/// name, label + "/Make Active" and label + "/Remove"; "Sort" for models, lights and
/// cameras; for the models "Set All Shaders To " + a shader name, "Reset All Shaders",
/// "Reset All Emitters" and "Commit Position". Creating by name needs a Linker reachable
/// through the context's "Linker" parameter.
class Scene : public KindModule<ModuleType::kScene, "Default Scene", TabledModule<Module>> {
  public:
    /// The label GenerateSun and UpdateSky give and look for.
    static constexpr const char* kSunLabel = "sun";

    Scene();
    /// Releases the active entries, the lists, the bitmap cache and the global settings,
    /// in that order (the members are declared in the reverse order).
    ~Scene() override;

    /// Clears the content, as Shutdown does.
    bool Initialize() override;
    /// Empties the six lists and their active entries; the global settings and the bitmap
    /// cache stay. Always true.
    bool Shutdown() override;
    /// Releases the references left in the spare slots of the six lists.
    void CleanUp() override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    /// Child 0 fills an empty global-settings cell first, so that a path can reach them.
    Handle<Module> GetChild(uint32_t index) const override;
    String GetChildName(uint32_t index) const override;
    /// Appends the module to the list whose path begins name (the rest of the name is
    /// ignored) when it is of the list's kind; a name of no list takes a GlobalSettings as
    /// the scene's global settings. The kind argument is not used.
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;
    /// Reading a list's "Active" first fills an empty active entry with a new default
    /// module of the kind.
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    /// Makes the first member whose label is the String value active; no such member
    /// empties the active entry (still true).
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    /// The union of the models' boxes; returns how many boxes counted. With none, min is
    /// FLT_MAX and max −FLT_MAX on every axis.
    int32_t GetBounds(Point3D& min, Point3D& max) const;
    /// Half the diagonal of the models' box; 1 when there is no box or it is degenerate.
    float GetBoundingRadius() const;
    /// Appends a model without a kind check; the first model becomes active when none is.
    bool AddModel(const Handle<Model>& model);

    /// Moves every model, light and camera by t (t after each one's own frame); the
    /// instance lists and the active entries are not visited.
    void ApplyTransform(const Transform& t);
    /// Centres the models' box on the origin. False, with nothing moved, without a box.
    bool MoveToOrigin();
    /// Lifts or lowers the scene so that the models' lowest point is at z = 0.
    bool MoveToGround();
    /// Turns a Y-up scene into a Z-up one about the centre of the models' box.
    bool RevertYZ();
    /// Points the sky's sun at the first light labelled label (ASCII case ignored), seen
    /// from the sky frame. False when there is no such light or the light sits at the sky
    /// frame's origin, where the sun has no direction.
    bool UpdateSky(const char* label);

    /// Gives each emitting model's emittance the area of its placed surface, shows each sky
    /// portal among them this scene's sky (SkySource) and sets the global settings'
    /// sky-portal flag; answers the number of areas given. The environment building of
    /// environments/environment_preparation.h calls it with the gathered models.
    int32_t UpdateModelEmitters(const Array<Handle<Model>>& models);
    /// Computes the sun for a place (degrees, east and north positive), a time zone (hours
    /// east of Greenwich), a date and a local standard time; points the sky's sun there and
    /// places the light labelled label 30 bounding radii away in that direction, creating
    /// an "Omni Light" with a white "Constant Texture" radiance through the kernel's Linker
    /// when there is none. The kernel, which may be null, also receives the log lines.
    bool GenerateSun(Kernel* kernel, float longitude, float latitude, int32_t timeZone,
                     int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute,
                     int32_t second, const char* label);

    /// Calls visit(list, active) with the typed list and active entry of one list.
    template <class Visit>
    decltype(auto) VisitList(SceneList list, Visit&& visit);

    Handle<GlobalSettings> globalSettings;
    Array<BitmapInfoEntry> bitmaps;
    Array<Handle<Surface>> surfaceInstances;
    Array<Handle<Material>> materialInstances;
    Array<Handle<Model>> modelInstances;
    Array<Handle<Model>> models;
    Array<Handle<Camera>> cameras;
    Array<Handle<Light>> lights;
    Handle<Surface> activeSurfaceInstance;
    Handle<Material> activeMaterialInstance;
    Handle<Model> activeModelInstance;
    Handle<Model> activeModel;
    Handle<Camera> activeCamera;
    Handle<Light> activeLight;

  protected:
    const ParameterTable& GetParameterTable() const override;

    /// What the scene's sky portals read its settings through: the settings the scene
    /// holds at each query, for as long as the scene lives, nothing after.
    std::shared_ptr<const ShadingSettingsSource> SkySource();

  private:
    /// Fills an empty global-settings cell with new default settings.
    GlobalSettings& EnsureGlobalSettings();

    /// The source SkySource hands out, made on first use and cut off from the scene as the
    /// scene goes. A copy of the scene makes a source of its own.
    class SkyLink {
      public:
        SkyLink() = default;
        SkyLink(const SkyLink&) {}
        SkyLink& operator=(const SkyLink&) { return *this; }
        ~SkyLink();
        std::shared_ptr<const ShadingSettingsSource> For(const Scene& scene);

      private:
        std::shared_ptr<SceneSky> m_source;
    };
    SkyLink m_skyLink;
};

template <class Visit>
decltype(auto) Scene::VisitList(SceneList list, Visit&& visit) {
    switch (list) {
        case SceneList::kSurfaceInstances:
            return visit(surfaceInstances, activeSurfaceInstance);
        case SceneList::kMaterialInstances:
            return visit(materialInstances, activeMaterialInstance);
        case SceneList::kModelInstances:
            return visit(modelInstances, activeModelInstance);
        case SceneList::kModels:
            return visit(models, activeModel);
        case SceneList::kCameras:
            return visit(cameras, activeCamera);
        case SceneList::kLights:
        default:
            return visit(lights, activeLight);
    }
}

}  // namespace vsdk
