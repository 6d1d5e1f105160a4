// kernel.h: the engine's central module, its ten module lists and their active members.
// One kernel exists per process; copies are temporaries that share modules, never clone them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/accumulation_buffer.h"
#include "foundation/array.h"
#include "foundation/bitmap.h"
#include "foundation/log_stream.h"
#include "image_handlers/image_handler.h"
#include "interaction/texture_evaluator.h"
#include "module/active_list_set.h"
#include "module/bitmap_info_list.h"
#include "module/kernel_member.h"
#include "module/module.h"
#include "scene/render_context.h"

namespace vsdk {

class Linker;

/// The ten module lists of the kernel, in storage order.
enum class KernelList : int {
    kInterfaces,
    kRayTracers,
    kIrradianceEstimators,
    kDirectLightEstimators,
    kFilters,
    kEnvironments,
    kImageHandlers,
    kModellers,
    kScenes,
    kLibraries,
};
inline constexpr int kKernelListCount = 10;

/// The lists in child order: the order of the children, of every listing and of the
/// command prefix tests.
inline constexpr KernelList kKernelListsInChildOrder[kKernelListCount] = {
    KernelList::kInterfaces,
    KernelList::kModellers,
    KernelList::kImageHandlers,
    KernelList::kRayTracers,
    KernelList::kIrradianceEstimators,
    KernelList::kDirectLightEstimators,
    KernelList::kEnvironments,
    KernelList::kFilters,
    KernelList::kScenes,
    KernelList::kLibraries,
};

/// The name of a list in paths ("Ray Tracers") and the kind of its members.
const char* GetKernelListName(KernelList list);
uint32_t GetKernelListKind(KernelList list);

/// The kernel (kind 24, "Default Kernel"): the process's log and Linker, ten module lists
/// with an active member each, the mip-mapping switch, and the render procedure. Its
/// children are the members of all lists in the order Interfaces, Modellers, Image
/// Handlers, Ray Tracers, Irradiance Estimators, Direct Light Estimators, Environments,
/// Filters, Scenes, Libraries, named "./" + list name + "/" + member label.
class Kernel : public Module, public RenderContext {
  public:
    Kernel();
    Kernel(const Handle<Linker>& linker, const Handle<LogStream>& log);
    /// Shares the source's log, Linker, list members and active members.
    Kernel(const Kernel& other);
    Kernel& operator=(const Kernel& other);
    ~Kernel() override;

    uint32_t GetType() const override;
    String GetName() const override;
    /// "2.0.21", the platform name and the pointer width, e.g. "2.0.21 Linux 64bit".
    String GetVersion() const override;
    /// Releases the references left in the spare slots of the lists, lets every scene and
    /// library clean up (an empty cell first gets a new default one) and drops the bitmap
    /// cache entries that nothing else uses.
    void CleanUp() override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    String GetChildName(uint32_t index) const override;
    /// Appends a module to the list whose "./" + name + "/" begins the path, when the
    /// module is of that list's kind; the first member of a list without an active one
    /// becomes active.
    bool SetChildByName(const String& path, const Handle<Module>& module, uint32_t kind) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;
    /// The list commands, in child order: "./<list>/Add " + each module name of the list's
    /// kind that no member carries (every name for the Interfaces), then "./<list>/" + each
    /// member's label + "/Make Active" and + "/Remove". The context is not used.
    Array<String> GetCommandNames(ModuleGroup* context) override;
    /// The kernel's text commands: "RetrieveBitmap " file, "Load " file, "Merge " file and
    /// the five selectors, "Save " file, "SaveSettings " file, "Render", "Render callback "
    /// and two pointers as "%p" prints them, "SaveImage " file, and under each list prefix
    /// "Add " + module name, label + "/Make Active" and label + "/Remove". Arguments are
    /// taken verbatim. False for a text that is none of these, which the path walk then
    /// offers to the children. The context is not used.
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    /// Makes member the active entry of the list of its kind; always true.
    template <class T>
    bool SetActive(const Handle<T>& member) {
        m_lists.List<T>().active = member;
        return true;
    }
    bool SetActiveScene(const Handle<Scene>& scene) { return SetActive(scene); }
    bool SetActiveRayTracer(const Handle<RayTracer>& tracer) { return SetActive(tracer); }
    bool SetActiveModeller(const Handle<Modeller>& modeller) { return SetActive(modeller); }
    bool SetActiveMaterialLibrary(const Handle<MaterialLibrarian>& library) {
        return SetActive(library);
    }
    bool SetActiveImageHandler(const Handle<ImageHandler>& handler) { return SetActive(handler); }
    bool SetActiveIrradianceEstimator(const Handle<IrradianceEstimator>& estimator) {
        return SetActive(estimator);
    }
    bool SetActiveDirectLightEstimator(const Handle<DirectLightEstimator>& estimator) {
        return SetActive(estimator);
    }
    bool SetActiveEnvironment(const Handle<Environment>& environment) {
        return SetActive(environment);
    }
    /// The active entries; an empty one is reported with a warning and returned empty.
    Handle<Scene>& GetActiveScene() override;
    Handle<RayTracer>& GetActiveRayTracer();
    Handle<Environment>& GetActiveEnvironment() override;
    Handle<IrradianceEstimator>& GetActiveIrradianceEstimator() override;
    Handle<DirectLightEstimator>& GetActiveDirectLightEstimator() override;
    /// The active scene's active-camera cell; a new default scene becomes active when none
    /// is. An empty camera cell is reported with a warning and returned empty.
    Handle<Camera>& GetActiveCamera() override;
    Handle<Scene>& GetRenderScene() override;
    void ReportEmptyCell(uint32_t cell) override;

    /// Appends a scene; with no active scene, the list's first member becomes active.
    bool AddScene(const Handle<Scene>& scene);
    /// A new module from template index of the Linker (an empty Linker is made first),
    /// adopted by the kernel.
    Module* CreateFromTemplate(int32_t index);
    /// Makes the kernel the one module belongs to, when it is a module that logs into or
    /// reads from its kernel (module/kernel_member.h): the kernel does so for every module it
    /// makes or takes into a list, and for the fogs of the scene it renders. A module keeps
    /// the kernel it joined last.
    void Adopt(Module& module);
    /// Adopts every member of the render lists (ray tracers, both estimator lists,
    /// environments).
    void AdoptListMembers();
    /// Adopts every module of scene's tree, the models that packages place among them.
    void AdoptSceneModules(Module& scene);
    /// Fills the lists from the Linker's templates and selects the active members.
    void PopulateFromLinker();
    /// Installs the decoding that materials and emittances apply to their texture colours.
    void SetMaterialCallbacks(ColorCorrection correction, float exponent) override;

    /// Runs the filters' preparation, hands the first filter to every ray tracer, renders
    /// with the active ray tracer and runs the filters' processing; true only when every
    /// step succeeded.
    bool Render(AccumulationBuffer& image);
    /// The number of renders begun, which render threads may read: a module that reports a
    /// missing piece once per render compares it with the count it last reported at.
    uint32_t GetRenderCount() const { return m_renderCount.value.load(std::memory_order_relaxed); }
    /// Writes "Warning: Active direct light estimator is null" to the log, unless this render
    /// has written it already (here or in GetActiveDirectLightEstimator): for render-time code
    /// that meets the empty cell on every segment of every thread. Without a log, nothing.
    void ReportMissingDirectLightEstimator();
    /// Runs one stage (1 preparation, 2 processing) of the filters, in list order.
    bool RunFilters(AccumulationBuffer* image, const Array<Handle<Filter>>& filters,
                    uint32_t stage);
    bool ShareFilterWithRayTracers();
    /// Wraps the active ray tracer in a "Threaded Ray Tracer" with threads workers (0: one
    /// per processor; −1: keep the count) and sets its network mode.
    bool SetDistributedRendering(uint32_t threads, bool network, int32_t port, const String& host,
                                 int32_t precomputation);

    /// Offers the image to each image handler in turn; true when one saved it.
    bool SaveImage(const String& file, AccumulationBuffer& image, ColorMap map,
                   int32_t filterMode) override;
    /// Whether an image handler could save an image to file, asked before a render so that a
    /// name no handler can write fails at once; one "Error: " line when none can.
    bool CanSaveImage(const String& file);
    /// The images of a texture file, loaded once per active scene and kept in its bitmap
    /// cache (a file that fails to load is kept with empty images). mipMapping −1 follows
    /// the "Mip Mapping" switch, 0 builds no pyramid, anything else does.
    BitmapInfo RetrieveBitmap(const String& file, int32_t mipMapping);
    bool LoadFloatBitmap(const String& file, Bitmap<RGB>& image);
    bool LoadBitmapWithAlpha(const String& file, Bitmap<RGB8>& color, Bitmap<unsigned char>& alpha,
                             int32_t mipMapping);
    /// The first existing candidate for a referenced file: beside the last loaded file, as
    /// given, bare, and rebuilt relative to where the scene was saved; "" when none exists.
    String ResolveFilePath(const String& file) const;

    /// Modes of Save.
    static constexpr uint32_t kSaveKernel = 0;
    static constexpr uint32_t kSaveScene = 1;
    static constexpr uint32_t kSaveRenderSettings = 2;

    /// Reads a file through the first modeller, in list order, that can import it and whose
    /// import succeeds; each modeller tried becomes the active one. What the file holds
    /// decides how it enters the kernel: a scene replaces the active scene in the Scenes
    /// list, a kernel file brings render modules and scenes (modellers, image handlers,
    /// interfaces and libraries stay), render settings replace the five render lists, a
    /// material library is appended to the Libraries. Sets the loaded-file directory and
    /// empties the scene comment first. index, when given, receives the modeller's position
    /// or −1.
    bool Load(const String& file, int32_t* index);
    /// As Load, for render-settings files only; the active modeller is not changed.
    bool LoadRenderSettings(const String& file, int32_t* index);
    /// The kernel's five render lists and their active members become the settings' (shared
    /// modules); an active scene without global settings gets default ones.
    void ApplyRenderSettings(RenderSettings& settings);
    /// Appends copies of every library's bitmap cache entries to list.
    void AppendLibraryBitmaps(Array<BitmapInfoEntry>& list);
    /// Writes the kernel (kSaveKernel), the active scene (kSaveScene) or the render settings
    /// (kSaveRenderSettings) through the first modeller that can export the file name; its
    /// answer is the result. The material libraries are never saved. index, when given,
    /// receives the modeller's position; it is left alone when no modeller can export.
    bool Save(const String& file, uint32_t mode, int32_t* index);
    /// New render settings holding the kernel's five render lists and active members.
    Handle<RenderSettings> CreateRenderSettings();
    /// Combines what a load brought into this kernel with what snapshot (a copy taken
    /// before the load) held, group by group: scene models and instances (a), lights (b),
    /// cameras (c), render modules (d) and global settings (e). For a, b and c: 0 keeps the
    /// old content, 1 the loaded, 2 appends the loaded to the old, 3 to 6 merge by label
    /// (3 old wins, 4 loaded wins, 5 the old item takes the loaded placement, 6 the loaded
    /// item takes the old placement); for d and e: 0 old, 1 loaded. The new scene takes the
    /// old scene's label and bitmap cache entries. When the two active scenes are one object
    /// (the load brought no scene) the scene groups and that last step are skipped. False
    /// when a selector is out of range; that group stays as loaded.
    bool Merge(Kernel& snapshot, uint32_t models, uint32_t lights, uint32_t cameras,
               uint32_t renderModules, uint32_t globalSettings);
    /// Drops the entries of every scene's and library's bitmap cache whose images nothing
    /// else references (empty cells first get a new default scene or library).
    void DropUnusedBitmaps();

    /// The log; an empty log handle is first given a discarding stream.
    LogStream& GetLog() override;
    Handle<LogStream>& GetLogHandle() { return m_log; }
    Handle<Linker>& GetLinkerHandle() { return m_linker; }
    /// The Linker; an empty handle is first given a new empty Linker.
    Linker& GetLinker();
    bool GetMipMapping() const { return m_mipMapping != 0; }
    void SetMipMapping(bool on) { m_mipMapping = on ? 1 : 0; }

    /// The lists and their active entries, read silently.
    Array<Handle<Interface>>& Interfaces() { return m_lists.List<Interface>().members; }
    Array<Handle<RayTracer>>& RayTracers() override { return m_lists.List<RayTracer>().members; }
    Array<Handle<IrradianceEstimator>>& IrradianceEstimators() override {
        return m_lists.List<IrradianceEstimator>().members;
    }
    Array<Handle<DirectLightEstimator>>& DirectLightEstimators() {
        return m_lists.List<DirectLightEstimator>().members;
    }
    Array<Handle<Filter>>& Filters() { return m_lists.List<Filter>().members; }
    Array<Handle<Environment>>& Environments() { return m_lists.List<Environment>().members; }
    Array<Handle<ImageHandler>>& ImageHandlers() { return m_lists.List<ImageHandler>().members; }
    Array<Handle<Modeller>>& Modellers() { return m_lists.List<Modeller>().members; }
    Array<Handle<Scene>>& Scenes() { return m_lists.List<Scene>().members; }
    Array<Handle<MaterialLibrarian>>& Libraries() {
        return m_lists.List<MaterialLibrarian>().members;
    }
    Handle<Scene>& ActiveScene() override { return m_lists.List<Scene>().active; }
    Handle<Interface>& ActiveInterface() { return m_lists.List<Interface>().active; }
    Handle<RayTracer>& ActiveRayTracer() { return m_lists.List<RayTracer>().active; }
    Handle<Filter>& ActiveFilter() { return m_lists.List<Filter>().active; }
    Handle<IrradianceEstimator>& ActiveIrradianceEstimator() override {
        return m_lists.List<IrradianceEstimator>().active;
    }
    Handle<DirectLightEstimator>& ActiveDirectLightEstimator() override {
        return m_lists.List<DirectLightEstimator>().active;
    }
    Handle<Environment>& ActiveEnvironment() override { return m_lists.List<Environment>().active; }
    Handle<ImageHandler>& ActiveImageHandler() { return m_lists.List<ImageHandler>().active; }
    Handle<Modeller>& ActiveModeller() { return m_lists.List<Modeller>().active; }
    Handle<MaterialLibrarian>& ActiveLibrary() { return m_lists.List<MaterialLibrarian>().active; }

    /// Calls visit(list, active) with the typed list and active entry of one list.
    template <class Visit>
    decltype(auto) VisitList(KernelList list, Visit&& visit);

  private:
    // The content kinds of Load; each undoes its own work when the import fails.
    bool ImportScene(Modeller& modeller, const String& file);
    bool ImportKernel(Modeller& modeller, const String& file);
    bool ImportRenderSettings(Modeller& modeller, const String& file);
    bool ImportMaterialLibrary(Modeller& modeller, const String& file);
    // The commands that take more than one step.
    bool RunMergeCommand(const String& arguments);
    bool RunRenderCallbackCommand(const String& arguments);
    bool RunListCommand(KernelList list, const String& rest);

    // A copy of the kernel counts on from its source's renders.
    struct RenderCount {
        RenderCount() = default;
        RenderCount(const RenderCount& other) : value(other.value.load()) {}
        std::atomic<uint32_t> value{0};
    };

    // The home the kernel hands the modules it adopts, made on first use and emptied when the
    // kernel goes. A copy of the kernel starts without one and an assignment keeps its own,
    // so a temporary copy never takes modules from the kernel it copies.
    struct HomeCell {
        HomeCell() = default;
        HomeCell(const HomeCell&) {}
        HomeCell& operator=(const HomeCell&) { return *this; }
        std::shared_ptr<KernelHome> home;
    };

    Handle<LogStream> m_log;
    Handle<Linker> m_linker;
    HomeCell m_home;
    RenderCount m_renderCount;
    // One more than the render count when the missing direct-light estimator was last
    // reported (0: never).
    RenderCount m_directLightReported;
    uint8_t m_mipMapping = 1;
    // In KernelList order.
    ActiveListSet<Interface, RayTracer, IrradianceEstimator, DirectLightEstimator, Filter,
                  Environment, ImageHandler, Modeller, Scene, MaterialLibrarian>
        m_lists;
};

template <class Visit>
decltype(auto) Kernel::VisitList(KernelList list, Visit&& visit) {
    static_assert(decltype(m_lists)::kCount == kKernelListCount);
    return m_lists.VisitAt(static_cast<std::size_t>(list), visit);
}

}  // namespace vsdk
