// test_kernel.cpp: the kernel's lists, children, parameters, copies, population, render and
// distributed set-up, with test modules that record what the kernel asks of them.
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/material_librarian.h"
#include "kernel/modeller.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/scene.h"
#include "support/expect.h"
#include "textures/texture.h"
#include "threaded/network_mode.h"

namespace vsdk {
namespace {

// What the test filters and tracers were asked, in call order.
std::vector<std::string> g_events;
// The number of RecordingTracer objects alive.
int g_liveTracers = 0;

class RecordingFilter final : public Filter {
  public:
    RecordingFilter(const char* label, uint32_t stageMask, bool prepares = true,
                    bool processes = true)
        : m_stageMask(stageMask), m_prepares(prepares), m_processes(processes) {
        SetLabel(label);
    }
    uint32_t GetStageMask() const override { return m_stageMask; }
    bool Prepare() override {
        g_events.push_back("Prepare " + std::string(GetLabel().CStr()));
        return m_prepares;
    }
    bool Process(AccumulationBuffer&) override {
        g_events.push_back("Process " + std::string(GetLabel().CStr()));
        return m_processes;
    }

  private:
    uint32_t m_stageMask;
    bool m_prepares;
    bool m_processes;
};

// A tracer that records its render and the filter it is handed, can be copied, and answers
// "Irradiance Precomputation" as an Integer.
class RecordingTracer final : public RayTracer {
  public:
    explicit RecordingTracer(const char* name, bool renders = true, uint32_t passCount = 1,
                             int32_t precomputation = -1)
        : m_name(name),
          m_renders(renders),
          m_passCount(passCount),
          m_precomputation(precomputation) {
        ++g_liveTracers;
    }
    RecordingTracer(const RecordingTracer& other)
        : RayTracer(other),
          m_name(other.m_name),
          m_renders(other.m_renders),
          m_passCount(other.m_passCount),
          m_precomputation(other.m_precomputation) {
        ++g_liveTracers;
    }
    ~RecordingTracer() override { --g_liveTracers; }

    String GetName() const override { return m_name; }
    Handle<Module> Clone() const override { return Handle<Module>(new RecordingTracer(*this)); }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Irradiance Precomputation")) return false;
        value = ParameterValue::Integer(m_precomputation);
        return true;
    }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Irradiance Precomputation")) return false;
        m_precomputation = value.GetInteger();
        return true;
    }
    uint32_t GetPassCount() const override { return m_passCount; }
    bool Render(AccumulationBuffer&) override {
        g_events.push_back("Render " + std::string(GetLabel().CStr()));
        return m_renders;
    }
    bool SetFilter(const Handle<Filter>& filter) override {
        g_events.push_back("SetFilter " + std::string(GetLabel().CStr()) + " " +
                           (filter.IsEmpty() ? "none" : filter->GetLabel().CStr()));
        return true;
    }

    int32_t Precomputation() const { return m_precomputation; }

  private:
    const char* m_name;
    bool m_renders;
    uint32_t m_passCount;
    int32_t m_precomputation;
};

// Stands in for the engine's threaded ray tracer: "Fill %u" counts the workers labelled
// "#..." in the kernel's Ray Tracers list, "Threads" reports that count, and "Network Mode"
// is refused unless the test allows networking.
class ThreadedTracer final : public RayTracer {
  public:
    static inline Kernel* s_kernel = nullptr;
    static inline bool s_networkAllowed = false;
    static inline bool s_fillFails = false;

    String GetName() const override { return "Threaded Ray Tracer"; }
    Handle<Module> Clone() const override { return Handle<Module>(new ThreadedTracer(*this)); }
    uint32_t GetPassCount() const override { return 1; }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        if (!command.StartsWith("Fill ") || s_kernel == nullptr) return false;
        const uint32_t wanted = static_cast<uint32_t>(std::stoul(command.CStr() + 5));
        m_threads = 0;
        for (const Handle<RayTracer>& member : s_kernel->RayTracers()) {
            if (member->GetLabel().StartsWith("#")) ++m_threads;
        }
        return !s_fillFails && static_cast<uint32_t>(m_threads) == wanted;
    }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Threads")) return false;
        value = ParameterValue::Integer(m_threads);
        return true;
    }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (name.Equals("Listening Port")) {
            port = value.GetInteger();
            return true;
        }
        if (name.Equals("Host")) {
            host = value.GetString().CStr();
            return true;
        }
        if (name.Equals("Network Mode") && s_networkAllowed) {
            mode = value.GetString().CStr();
            return true;
        }
        return false;
    }

    int32_t port = 0;
    std::string host;
    std::string mode;

  private:
    int32_t m_threads = 0;
};

template <class F>
std::string Captured(F&& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

using test_support::Labels;

// The active entry of a list, read without the accessors' warnings.
Handle<Module>& ActiveOf(Kernel& kernel, KernelList list) {
    return kernel.VisitList(list, [](auto&, auto& active) -> Handle<Module>& { return active; });
}

std::string ActiveLabel(Kernel& kernel, const char* path) {
    ParameterValue value;
    EXPECT_TRUE(kernel.GetParameter(path, value, nullptr)) << path;
    return value.GetString().CStr();
}

template <class T>
Handle<T> Labelled(T* module, const char* label) {
    module->SetLabel(label);
    return Handle<T>(module);
}

Handle<LogStream> ConsoleLog() {
    return Handle<LogStream>(new ConsoleLogStream());
}

using Texts = std::vector<std::string>;

constexpr KernelList kAllLists[] = {KernelList::kInterfaces,
                                    KernelList::kRayTracers,
                                    KernelList::kIrradianceEstimators,
                                    KernelList::kDirectLightEstimators,
                                    KernelList::kFilters,
                                    KernelList::kEnvironments,
                                    KernelList::kImageHandlers,
                                    KernelList::kModellers,
                                    KernelList::kScenes,
                                    KernelList::kLibraries};

TEST(Kernel, DefaultKernelIsEmpty) {
    Kernel kernel;
    EXPECT_EQ(kernel.GetType(), ModuleType::kKernel);
    EXPECT_STREQ(kernel.GetName().CStr(), "Default Kernel");
    EXPECT_STREQ(kernel.GetLabel().CStr(), "Default Kernel");
    EXPECT_TRUE(kernel.GetMipMapping());
    EXPECT_TRUE(kernel.GetLogHandle().IsEmpty());
    EXPECT_TRUE(kernel.GetLinkerHandle().IsEmpty());
    EXPECT_EQ(kernel.GetChildCount(), 0u);
    EXPECT_EQ(kernel.GetChildCell(0), nullptr);
    EXPECT_STREQ(kernel.GetChildName(0).CStr(), "");
    for (KernelList list : kAllLists) {
        SCOPED_TRACE(GetKernelListName(list));
        EXPECT_EQ(kernel.VisitList(list, [](auto& members, auto&) { return members.Size(); }), 0);
        EXPECT_TRUE(ActiveOf(kernel, list).IsEmpty());
    }
}

TEST(Kernel, EmptyActiveSceneIsReportedAndReturnedAsTheEntry) {
    Kernel silent;
    EXPECT_TRUE(silent.GetActiveScene().IsEmpty());
    // The warning went to a discarding stream made for it.
    ASSERT_FALSE(silent.GetLogHandle().IsEmpty());
    EXPECT_EQ(silent.GetLogHandle()->GetKind(), LogStream::kNullKind);

    Kernel kernel(Handle<Linker>(), ConsoleLog());
    Handle<Scene>* entry = nullptr;
    EXPECT_EQ(Captured([&] { entry = &kernel.GetActiveScene(); }),
              "Warning: Active scene is null\n");
    EXPECT_TRUE(entry->IsEmpty());
    EXPECT_TRUE(kernel.Scenes().IsEmpty());  // nothing was created
    const Handle<Scene> scene(new Scene());
    *entry = scene;
    EXPECT_EQ(Captured([&] { EXPECT_EQ(kernel.GetActiveScene(), scene); }), "");
    EXPECT_EQ(Captured([&] { kernel.GetActiveRayTracer(); }),
              "Warning: Active ray tracer is null\n");
}

TEST(Kernel, SetChildByNameAppendsToTheListThePathNames) {
    Kernel kernel;
    const Handle<Scene> first(new Scene());
    const Handle<Scene> second(new Scene());
    // The kind argument is not consulted: the module's own kind decides.
    EXPECT_TRUE(kernel.SetChildByName("./Scenes/anything at all", first, 99));
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), first);
    EXPECT_TRUE(kernel.SetChildByName("./Scenes/", second, ModuleType::kScene));
    ASSERT_EQ(kernel.Scenes().Size(), 2);
    EXPECT_EQ(kernel.Scenes()[1], second);
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), first);

    struct Case {
        const char* path;
        Handle<Module> module;
    } refused[] = {{"./Scenes/x", Handle<Module>(new Texture())},
                   {"./scenes/x", Handle<Module>(new Scene())},
                   {"Scenes/x", Handle<Module>(new Scene())},
                   {"./Scenes", Handle<Module>(new Scene())},
                   {"./Scenes/x", Handle<Module>()},
                   {"./Filters/x", Handle<Module>(new Scene())}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(kernel.SetChildByName(c.path, c.module, ModuleType::kScene));
    }
    EXPECT_EQ(kernel.GetChildCount(), 2u);

    const Handle<Filter> filter(new Filter());
    EXPECT_TRUE(kernel.SetChildByName("./Filters/F", filter, 0));
    EXPECT_EQ(kernel.ActiveFilter(), filter);
    EXPECT_TRUE(kernel.SetChildByName("./Ray Tracers/T", Labelled(new RayTracer(), "T"), 0));
    EXPECT_TRUE(kernel.SetChildByName("./Modellers/M", Labelled(new Modeller(), "M"), 0));
    EXPECT_TRUE(kernel.SetChildByName("./Libraries/L", Handle<Module>(new MaterialLibrarian()), 0));
    EXPECT_TRUE(kernel.SetChildByName("./Environments/E", Handle<Module>(new Environment()), 0));

    // Children run Modellers, Ray Tracers, Environments, Filters, Scenes, Libraries, whatever
    // the storage order.
    const char* names[] = {"./Modellers/M",
                           "./Ray Tracers/T",
                           "./Environments/Null Environment",
                           "./Filters/Null Filter",
                           "./Scenes/Default Scene",
                           "./Scenes/Default Scene",
                           "./Libraries/Material Librarian"};
    ASSERT_EQ(kernel.GetChildCount(), 7u);
    for (uint32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(kernel.GetChildName(i).CStr(), names[i]);
    }
    EXPECT_EQ(*kernel.GetChildCell(3), filter);
    EXPECT_EQ(*kernel.GetChildCell(5), second);
    EXPECT_EQ(kernel.GetChildCell(7), nullptr);
    EXPECT_STREQ(kernel.GetChildName(7).CStr(), "");
}

TEST(Kernel, AddSceneMakesTheFirstMemberActiveOnlyWhenNoneIs) {
    Kernel kernel;
    const Handle<Scene> scenes[] = {Labelled(new Scene(), "A"), Labelled(new Scene(), "B"),
                                    Labelled(new Scene(), "C")};
    // No active scene: the new first member becomes active.
    EXPECT_TRUE(kernel.AddScene(scenes[0]));
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), scenes[0]);
    // An active scene stays.
    kernel.SetActiveScene(scenes[1]);
    EXPECT_TRUE(kernel.AddScene(scenes[1]));
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), scenes[1]);
    // No active scene but members: the first member, not the added scene.
    kernel.SetActiveScene(Handle<Scene>());
    EXPECT_TRUE(kernel.AddScene(scenes[2]));
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), scenes[0]);
    EXPECT_EQ(Labels(kernel.Scenes()), (Texts{"A", "B", "C"}));
    EXPECT_EQ(kernel.Scenes().Capacity(), 3u);
}

TEST(Kernel, ParameterNamesInOrder) {
    Kernel kernel;
    const Texts expected = {"Kernel",
                            "Linker",
                            "Log",
                            "Bitmap Info List",
                            "Mip Mapping",
                            "./Interfaces/Active",
                            "./Modellers/Active",
                            "./Image Handlers/Active",
                            "./Ray Tracers/Active",
                            "./Irradiance Estimators/Active",
                            "./Direct Light Estimators/Active",
                            "./Environments/Active",
                            "./Filters/Active",
                            "./Scenes/Active",
                            "./Libraries/Active"};
    Texts names;
    for (const String& name : kernel.GetParameterNames(nullptr))
        names.push_back(name.CStr());
    EXPECT_EQ(names, expected);
}

TEST(Kernel, ActiveParametersSelectMembersByLabel) {
    Kernel kernel;
    const Handle<RayTracer> twinA = Labelled<RayTracer>(new RecordingTracer("Tracer"), "Twin");
    const Handle<RayTracer> twinB = Labelled<RayTracer>(new RecordingTracer("Tracer"), "Twin");
    const Handle<RayTracer> named(new RecordingTracer("Named Tracer"));
    for (const Handle<RayTracer>& tracer : {named, twinA, twinB})
        kernel.RayTracers().Append(tracer);
    Handle<Module>& active = ActiveOf(kernel, KernelList::kRayTracers);
    struct Case {
        const char* what;
        ParameterValue value;
        bool accepted;
        const Handle<RayTracer>* selected;  // null: the entry is empty
    } cases[] = {{"first of two labels", ParameterValue("Twin"), true, &twinA},
                 {"by name", ParameterValue("Named Tracer"), true, &named},
                 {"Integer", ParameterValue::Integer(1), false, &named},
                 {"other case", ParameterValue("twin"), false, &named},
                 {"label again", ParameterValue("Twin"), true, &twinA},
                 {"unknown", ParameterValue("Nobody"), false, &twinA},
                 {"the null module's label", ParameterValue(""), true, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kernel.SetParameter("./Ray Tracers/Active", c.value, nullptr), c.accepted);
        if (c.selected) {
            EXPECT_EQ(active, *c.selected);
        } else {
            EXPECT_TRUE(active.IsEmpty());
        }
    }
    // The null ray tracer's label is empty.
    EXPECT_EQ(ActiveLabel(kernel, "./Ray Tracers/Active"), "");
    EXPECT_FALSE(kernel.SetParameter("./Unknown/Active", ParameterValue("Twin"), nullptr));

    kernel.RayTracers().Append(Handle<RayTracer>());
    Texts options;
    for (const ParameterValue& option : kernel.GetParameterOptions("./Ray Tracers/Active", nullptr))
        options.push_back(option.GetString().CStr());
    EXPECT_EQ(options, (Texts{"Named Tracer", "Twin", "Twin", ""}));
    EXPECT_EQ(kernel.GetParameterOptions("Mip Mapping", nullptr).Size(), 0);
    EXPECT_EQ(kernel.GetParameterOptions("./Unknown/Active", nullptr).Size(), 0);
    EXPECT_EQ(ActiveLabel(kernel, "./Environments/Active"), "Null Environment");
    EXPECT_EQ(ActiveLabel(kernel, "./Scenes/Active"), "Default Scene");
}

TEST(Kernel, NamesThatAreNotParametersAreRefused) {
    Kernel kernel;
    kernel.RayTracers().Append(Handle<RayTracer>(new RecordingTracer("Tracer")));
    const char* names[] = {"./Ray Tracers/Active/", "./ray tracers/Active",
                           "./Ray Tracers/active",  "./Ray Tracers/Sub/Active",
                           "./Unknown/Active",      "Ray Tracers/Active",
                           "mip mapping",           ""};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        ParameterValue value = ParameterValue::Integer(7);
        EXPECT_FALSE(kernel.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kInteger);
        EXPECT_EQ(value.GetInteger(), 7);
        EXPECT_FALSE(kernel.SetParameter(name, ParameterValue("Tracer"), nullptr));
    }
    EXPECT_TRUE(ActiveOf(kernel, KernelList::kRayTracers).IsEmpty());
    for (const char* name : {"Kernel", "Linker", "Log", "Bitmap Info List"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(kernel.SetParameter(name, ParameterValue::List(&kernel), nullptr));
        EXPECT_FALSE(kernel.SetParameter(name, ParameterValue("x"), nullptr));
    }
}

TEST(Kernel, PointerParametersGiveTheKernelsObjects) {
    Kernel bare;
    ParameterValue value;
    ASSERT_TRUE(bare.GetParameter("Kernel", value, nullptr));
    EXPECT_EQ(value.GetType(), ParameterType::kList);
    EXPECT_EQ(value.GetList(), &bare);
    // Empty handles give stand-ins and stay empty.
    ASSERT_TRUE(bare.GetParameter("Linker", value, nullptr));
    ASSERT_NE(value.GetList(), nullptr);
    EXPECT_EQ(static_cast<Linker*>(value.GetList())->GetCount(), 0u);
    EXPECT_TRUE(bare.GetLinkerHandle().IsEmpty());
    ASSERT_TRUE(bare.GetParameter("Log", value, nullptr));
    ASSERT_NE(value.GetList(), nullptr);
    EXPECT_EQ(static_cast<LogStream*>(value.GetList())->GetKind(), LogStream::kNullKind);
    EXPECT_TRUE(bare.GetLogHandle().IsEmpty());

    const Handle<Linker> linker(new Linker());
    const Handle<LogStream> log = ConsoleLog();
    Kernel kernel(linker, log);
    ASSERT_TRUE(kernel.GetParameter("Linker", value, nullptr));
    EXPECT_EQ(value.GetList(), linker.Get());
    ASSERT_TRUE(kernel.GetParameter("Log", value, nullptr));
    EXPECT_EQ(value.GetList(), log.Get());
}

TEST(Kernel, BitmapInfoListMakesAnActiveSceneFirst) {
    ParameterValue value;
    Kernel empty;
    ASSERT_TRUE(empty.GetParameter("Bitmap Info List", value, nullptr));
    ASSERT_EQ(empty.Scenes().Size(), 1);
    EXPECT_EQ(ActiveOf(empty, KernelList::kScenes), empty.Scenes()[0]);
    EXPECT_EQ(value.GetList(), &empty.Scenes()[0]->bitmaps);
    ASSERT_TRUE(empty.GetParameter("Bitmap Info List", value, nullptr));
    EXPECT_EQ(empty.Scenes().Size(), 1);

    Kernel kernel;
    const Handle<Scene> first(new Scene());
    const Handle<Scene> second(new Scene());
    kernel.AddScene(first);
    kernel.AddScene(second);
    kernel.SetActiveScene(Handle<Scene>());
    ASSERT_TRUE(kernel.GetParameter("Bitmap Info List", value, nullptr));
    EXPECT_EQ(kernel.Scenes().Size(), 2);
    EXPECT_EQ(ActiveOf(kernel, KernelList::kScenes), first);
    EXPECT_EQ(value.GetList(), &first->bitmaps);
    kernel.SetActiveScene(second);
    ASSERT_TRUE(kernel.GetParameter("Bitmap Info List", value, nullptr));
    EXPECT_EQ(value.GetList(), &second->bitmaps);
}

TEST(Kernel, MipMappingTakesBooleansAndIntegers) {
    ParameterValue off = ParameterValue::Boolean(false);
    struct Case {
        const char* what;
        ParameterValue value;
        bool before;
        bool accepted;
        bool after;
    } cases[] = {{"Boolean false", ParameterValue::Boolean(false), true, true, false},
                 {"Boolean true", ParameterValue::Boolean(true), false, true, true},
                 {"Integer 0", ParameterValue::Integer(0), true, true, false},
                 {"Integer 1", ParameterValue::Integer(1), false, true, true},
                 {"reference to false", ParameterValue::ReferenceTo(off), true, true, false},
                 {"Real 0", ParameterValue::Real(0.0f), true, false, true},
                 {"String", ParameterValue("0"), true, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kernel kernel;
        kernel.SetMipMapping(c.before);
        EXPECT_EQ(kernel.SetParameter("Mip Mapping", c.value, nullptr), c.accepted);
        ParameterValue value;
        ASSERT_TRUE(kernel.GetParameter("Mip Mapping", value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kBoolean);
        EXPECT_EQ(value.GetBoolean(), c.after);
    }
}

TEST(Kernel, CopySharesEveryModuleAndKeepsNoSpareSlots) {
    const Handle<Linker> linker(new Linker());
    const Handle<LogStream> log = ConsoleLog();
    Kernel source(linker, log);
    source.SetMipMapping(false);
    source.SetLabel("Source");
    const Handle<Scene> scene(new Scene());
    source.AddScene(scene);
    source.AddScene(Handle<Scene>(new Scene()));
    const Handle<Filter> filter(new Filter());
    source.SetChildByName("./Filters/F", filter, 0);
    const uint32_t sceneCount = scene.GetCountWord();
    const uint32_t filterCount = filter.GetCountWord();
    {
        Kernel view(source);
        EXPECT_EQ(view.GetLinkerHandle(), linker);
        EXPECT_EQ(view.GetLogHandle(), log);
        EXPECT_FALSE(view.GetMipMapping());
        EXPECT_STREQ(view.GetLabel().CStr(), "Source");
        ASSERT_EQ(view.Scenes().Size(), 2);
        EXPECT_EQ(view.Scenes().Capacity(), 2u);
        EXPECT_EQ(view.Scenes()[0], scene);
        EXPECT_EQ(view.Scenes()[1], source.Scenes()[1]);
        EXPECT_EQ(ActiveOf(view, KernelList::kScenes), scene);
        EXPECT_EQ(view.ActiveFilter(), filter);
        // One more reference each from the copy's list and its active entry.
        EXPECT_EQ(scene.GetCountWord(), sceneCount + 2 * HandleBlock::kReference);
        EXPECT_EQ(filter.GetCountWord(), filterCount + 2 * HandleBlock::kReference);
    }
    EXPECT_EQ(scene.GetCountWord(), sceneCount);
    EXPECT_EQ(filter.GetCountWord(), filterCount);
}

TEST(Kernel, AssignmentReplacesListsAndReleasesSpareSlots) {
    Kernel target;
    const Handle<Modeller> kept[] = {Labelled(new Modeller(), "A"), Labelled(new Modeller(), "B"),
                                     Labelled(new Modeller(), "C")};
    for (const Handle<Modeller>& modeller : kept)
        target.SetChildByName("./Modellers/", modeller, 0);
    target.Modellers().Remove(2, 1);  // "C" stays behind in a spare slot
    target.AddScene(Handle<Scene>(new Scene()));
    ASSERT_EQ(kept[2].GetCountWord(), 6u + HandleBlock::kReference);

    const Handle<Linker> linker(new Linker());
    Kernel source(linker, Handle<LogStream>());
    const Handle<Modeller> replacement = Labelled(new Modeller(), "X");
    source.SetChildByName("./Modellers/", replacement, 0);
    source.SetMipMapping(false);

    target = source;
    EXPECT_EQ(target.GetLinkerHandle(), linker);
    EXPECT_FALSE(target.GetMipMapping());
    EXPECT_EQ(Labels(target.Modellers()), (Texts{"X"}));
    EXPECT_EQ(target.Modellers().Capacity(), 1u);
    EXPECT_EQ(ActiveOf(target, KernelList::kModellers), replacement);
    EXPECT_TRUE(target.Scenes().IsEmpty());
    EXPECT_TRUE(ActiveOf(target, KernelList::kScenes).IsEmpty());
    for (const Handle<Modeller>& modeller : kept) {
        SCOPED_TRACE(modeller->GetLabel().CStr());
        EXPECT_EQ(modeller.GetCountWord(), 6u);  // list, spare slot and active all let go
    }
    EXPECT_EQ(replacement.GetCountWord(), 6u + 4 * HandleBlock::kReference);

    Kernel& alias = target;
    target = alias;
    EXPECT_EQ(Labels(target.Modellers()), (Texts{"X"}));
    EXPECT_EQ(replacement.GetCountWord(), 6u + 4 * HandleBlock::kReference);
}

// Populating from a Linker: each template makes a kind base labelled after the template.
int g_unwantedCreations = 0;

ModuleTemplate Template(uint32_t type, GetNewObjectFunction create) {
    ModuleTemplate entry;
    entry.getNewObject = reinterpret_cast<EntryPoint>(create);
    entry.type = type;
    return entry;
}

Handle<Linker> PopulationLinker(bool withRayTracers) {
    Handle<Linker> linker(new Linker());
    const ModuleTemplate templates[] = {
        Template(ModuleType::kEnvironment, []() -> Module* { return nullptr; }),
        Template(ModuleType::kEnvironment,
                 []() -> Module* {
                     Module* module = new Environment();
                     module->SetLabel("E2");
                     return module;
                 }),
        Template(ModuleType::kEnvironment, []() -> Module* { return new Environment(); }),
        Template(ModuleType::kDirectLightEstimator,
                 []() -> Module* {
                     Module* module = new DirectLightEstimator();
                     module->SetLabel("D1");
                     return module;
                 }),
        Template(ModuleType::kDirectLightEstimator,
                 []() -> Module* { return new DirectLightEstimator(); }),
        Template(ModuleType::kIrradianceEstimator,
                 []() -> Module* {
                     ++g_unwantedCreations;
                     return new IrradianceEstimator();
                 }),
        Template(ModuleType::kFilter,
                 []() -> Module* {
                     ++g_unwantedCreations;
                     return new Filter();
                 }),
        Template(ModuleType::kModeller,
                 []() -> Module* {
                     Module* module = new Modeller();
                     module->SetLabel("M1");
                     return module;
                 }),
        Template(ModuleType::kImageHandler,
                 []() -> Module* {
                     Module* module = new ImageHandler();
                     module->SetLabel("H1");
                     return module;
                 }),
        Template(ModuleType::kModeller,
                 []() -> Module* {
                     Module* module = new Modeller();
                     module->SetLabel("M2");
                     return module;
                 }),
        Template(ModuleType::kInterface,
                 []() -> Module* {
                     Module* module = new Interface();
                     module->SetLabel("U1");
                     return module;
                 }),
        Template(ModuleType::kImageHandler,
                 []() -> Module* {
                     Module* module = new ImageHandler();
                     module->SetLabel("H2");
                     return module;
                 }),
        Template(ModuleType::kInterface,
                 []() -> Module* {
                     Module* module = new Interface();
                     module->SetLabel("U2");
                     return module;
                 }),
    };
    for (const ModuleTemplate& entry : templates)
        linker->AddTemplate(entry);
    if (withRayTracers) {
        linker->AddTemplate(Template(ModuleType::kRayTracer, []() -> Module* {
            Module* module = new RayTracer();
            module->SetLabel("R1");
            return module;
        }));
        linker->AddTemplate(
            Template(ModuleType::kRayTracer, []() -> Module* { return new RayTracer(); }));
    }
    return linker;
}

TEST(Kernel, PopulateFromLinkerTakesTheKindsAKernelStartsWith) {
    Kernel kernel(PopulationLinker(false), Handle<LogStream>());
    g_unwantedCreations = 0;
    kernel.PopulateFromLinker();
    struct Case {
        KernelList list;
        Texts labels;
    } cases[] = {{KernelList::kEnvironments, {"E2"}},
                 {KernelList::kDirectLightEstimators, {"D1"}},
                 {KernelList::kModellers, {"M1", "M2"}},
                 {KernelList::kImageHandlers, {"H1", "H2"}},
                 {KernelList::kInterfaces, {"U1", "U2"}},
                 {KernelList::kRayTracers, {}},
                 {KernelList::kIrradianceEstimators, {}},
                 {KernelList::kFilters, {}},
                 {KernelList::kScenes, {}},
                 {KernelList::kLibraries, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(GetKernelListName(c.list));
        EXPECT_EQ(kernel.VisitList(c.list, [](auto& members, auto&) { return Labels(members); }),
                  c.labels);
        const Handle<Module>& active = ActiveOf(kernel, c.list);
        if (c.labels.empty()) {
            EXPECT_TRUE(active.IsEmpty());
        } else {
            EXPECT_EQ(active, *kernel.VisitList(c.list, [](auto& members, auto&) {
                return static_cast<Handle<Module>*>(&members[0]);
            }));
        }
    }
    EXPECT_EQ(g_unwantedCreations, 0);
}

TEST(Kernel, PopulatingAgainAddsOnlyTheKindsThatAreAlwaysTaken) {
    Kernel kernel(PopulationLinker(true), Handle<LogStream>());
    kernel.PopulateFromLinker();
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"R1"}));
    kernel.SetActiveModeller(kernel.Modellers()[1]);
    kernel.SetActiveEnvironment(Handle<Environment>());
    const Handle<Filter> filter(new Filter());
    kernel.ActiveFilter() = filter;
    kernel.PopulateFromLinker();
    EXPECT_EQ(Labels(kernel.Environments()), (Texts{"E2"}));
    EXPECT_EQ(Labels(kernel.DirectLightEstimators()), (Texts{"D1"}));
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"R1"}));
    EXPECT_EQ(Labels(kernel.Modellers()), (Texts{"M1", "M2", "M1", "M2"}));
    EXPECT_EQ(Labels(kernel.Interfaces()), (Texts{"U1", "U2", "U1", "U2"}));
    EXPECT_EQ(kernel.ActiveModeller(), kernel.Modellers()[0]);
    EXPECT_EQ(ActiveOf(kernel, KernelList::kEnvironments), kernel.Environments()[0]);
    EXPECT_EQ(kernel.ActiveFilter(), filter);  // filters are not touched
}

TEST(Kernel, WithoutALinkerAnEmptyOneIsMade) {
    Kernel kernel;
    EXPECT_EQ(kernel.CreateFromTemplate(0), nullptr);
    ASSERT_FALSE(kernel.GetLinkerHandle().IsEmpty());
    EXPECT_EQ(kernel.GetLinkerHandle()->GetCount(), 0u);
    const Handle<Module> scene(kernel.CreateFromTemplate(Linker::kDefaultScene));
    EXPECT_EQ(scene->GetType(), ModuleType::kScene);

    Kernel other;
    other.PopulateFromLinker();
    EXPECT_FALSE(other.GetLinkerHandle().IsEmpty());
    EXPECT_EQ(other.GetChildCount(), 0u);
}

TEST(Kernel, RenderWithoutActiveRayTracerWarnsOnce) {
    Kernel kernel(Handle<Linker>(), ConsoleLog());
    kernel.Filters().Append(Handle<Filter>(new RecordingFilter("P", Filter::kProcessingStage)));
    AccumulationBuffer image;
    g_events.clear();
    bool result = true;
    EXPECT_EQ(Captured([&] { result = kernel.Render(image); }),
              "Warning: Active ray tracer is null\n");
    EXPECT_FALSE(result);
    EXPECT_EQ(g_events, (Texts{"Process P"}));
    // The null ray tracer stays active, outside the list.
    result = true;
    EXPECT_EQ(Captured([&] { result = kernel.Render(image); }), "");
    EXPECT_FALSE(result);
    EXPECT_EQ(g_events, (Texts{"Process P", "Process P"}));
    EXPECT_TRUE(kernel.RayTracers().IsEmpty());
    EXPECT_EQ(Captured([&] { kernel.GetActiveRayTracer(); }), "");
}

TEST(Kernel, RenderBracketsTheActiveTracerWithTheFilterStages) {
    struct FilterSetup {
        const char* label;
        uint32_t stageMask;
        bool prepares;
        bool processes;
    };
    struct Case {
        const char* what;
        std::vector<FilterSetup> filters;
        bool renders;
        Texts events;
        bool result;
    } cases[] = {
        {"all succeed",
         {{"A", 3, true, true}, {"B", 1, true, true}, {"Z", 0, true, true}, {"C", 2, true, true}},
         true,
         {"Prepare A", "Prepare B", "SetFilter T1 A", "SetFilter T2 A", "Render T1", "Process A",
          "Process C"},
         true},
        {"failed preparation",
         {{"A", 3, false, true}, {"B", 1, true, true}, {"C", 2, true, true}},
         true,
         {"Prepare A", "SetFilter T1 A", "SetFilter T2 A", "Render T1", "Process A", "Process C"},
         false},
        {"failed render",
         {{"A", 3, true, true}},
         false,
         {"Prepare A", "SetFilter T1 A", "SetFilter T2 A", "Render T1", "Process A"},
         false},
        {"failed processing",
         {{"A", 2, true, false}, {"C", 2, true, true}},
         true,
         {"SetFilter T1 A", "SetFilter T2 A", "Render T1", "Process A"},
         false},
        {"no filters", {}, true, {"SetFilter T1 none", "SetFilter T2 none", "Render T1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kernel kernel;
        for (const FilterSetup& setup : c.filters) {
            kernel.Filters().Append(Handle<Filter>(new RecordingFilter(
                setup.label, setup.stageMask, setup.prepares, setup.processes)));
        }
        // The active filter is not the one handed to the tracers.
        if (!c.filters.empty())
            kernel.ActiveFilter() = kernel.Filters()[kernel.Filters().Size() - 1];
        const Handle<RayTracer> active =
            Labelled<RayTracer>(new RecordingTracer("Tracer", c.renders), "T1");
        kernel.RayTracers().Append(active);
        kernel.RayTracers().Append(Labelled<RayTracer>(new RecordingTracer("Tracer"), "T2"));
        kernel.RayTracers().Append(Handle<RayTracer>());
        kernel.SetActiveRayTracer(active);
        AccumulationBuffer image;
        g_events.clear();
        EXPECT_EQ(kernel.Render(image), c.result);
        EXPECT_EQ(g_events, c.events);
        // An empty cell got a null ray tracer of its own to hand the filter to.
        EXPECT_FALSE(kernel.RayTracers()[2].IsEmpty());
    }
}

// Distributed rendering: a kernel whose Linker knows the test "Threaded Ray Tracer", with a
// console log, and a base tracer that only the Ray Tracers list and the active entry hold.
class KernelDistributed : public testing::Test {
  protected:
    struct Outcome {
        bool result;
        std::string log;
    };

    KernelDistributed() : kernel(ThreadedLinker(), ConsoleLog()) {
        ThreadedTracer::s_kernel = &kernel;
        ThreadedTracer::s_networkAllowed = false;
        ThreadedTracer::s_fillFails = false;
        m_liveBefore = g_liveTracers;
    }
    ~KernelDistributed() override { ThreadedTracer::s_kernel = nullptr; }

    static Handle<Linker> ThreadedLinker() {
        Handle<Linker> linker(new Linker());
        // A nameless tracer kind first: the wrapper is found by its name.
        linker->AddTemplate(
            Template(ModuleType::kRayTracer, []() -> Module* { return new RayTracer(); }));
        ModuleTemplate threaded =
            Template(ModuleType::kRayTracer, []() -> Module* { return new ThreadedTracer(); });
        threaded.getModuleName = [] { return "Threaded Ray Tracer"; };
        linker->AddTemplate(threaded);
        return linker;
    }

    void UseBase(RayTracer* base) {
        const Handle<RayTracer> handle(base);
        kernel.RayTracers().Append(handle);
        kernel.SetActiveRayTracer(handle);
    }

    Outcome Set(uint32_t threads, bool network = false, int32_t port = 0, const char* host = "",
                int32_t precomputation = -1) {
        Outcome outcome{false, ""};
        outcome.log = Captured([&] {
            outcome.result =
                kernel.SetDistributedRendering(threads, network, port, host, precomputation);
        });
        return outcome;
    }

    Handle<Module>& Active() { return ActiveOf(kernel, KernelList::kRayTracers); }
    ThreadedTracer& Wrapper() {
        return *static_cast<ThreadedTracer*>(
            kernel.RayTracers()[kernel.RayTracers().Size() - 1].Get());
    }
    RecordingTracer& Worker(int32_t index) {
        return *static_cast<RecordingTracer*>(kernel.RayTracers()[index].Get());
    }
    int LiveTracers() const { return g_liveTracers - m_liveBefore; }

    Kernel kernel;

  private:
    int m_liveBefore = 0;
};

TEST_F(KernelDistributed, WrapsCopiesOfTheBaseAndReleasesTheBase) {
    UseBase(new RecordingTracer("Base Tracer"));
    const Outcome outcome = Set(4);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.log, "Using 4 worker threads of Base Tracer - networking unchanged\n");
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"#0", "#1", "#2", "#3", "Threaded Ray Tracer"}));
    EXPECT_EQ(Active(), kernel.RayTracers()[4]);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(Worker(i).GetName().CStr(), "Base Tracer");
    EXPECT_EQ(LiveTracers(), 4);  // the four workers; the base is gone
    ParameterValue threads;
    ASSERT_TRUE(Active()->GetParameter("Threads", threads, nullptr));
    EXPECT_EQ(threads.GetInteger(), 4);
}

TEST_F(KernelDistributed, TheSameCountAgainPutsTheFirstWorkerBack) {
    UseBase(new RecordingTracer("Base Tracer"));
    ASSERT_TRUE(Set(4).result);
    const Outcome again = Set(4);
    EXPECT_TRUE(again.result);
    EXPECT_EQ(again.log, "");
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"#0", "#1", "#2", "#3", "Threaded Ray Tracer"}));
    EXPECT_EQ(Active(), kernel.RayTracers()[0]);
}

TEST_F(KernelDistributed, ANewCountCopiesTheWrapperAndRebuildsTheWorkers) {
    UseBase(new RecordingTracer("Base Tracer"));
    ASSERT_TRUE(Set(4).result);
    const Handle<RayTracer> oldWrapper = kernel.RayTracers()[4];
    Wrapper().host = "kept.host";  // a setting of the wrapper that its copy carries over
    const Outcome outcome = Set(2);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.log, "Using 2 worker threads of Base Tracer - networking unchanged\n");
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"#0", "#1", "Threaded Ray Tracer"}));
    EXPECT_FALSE(Active() == oldWrapper);
    EXPECT_EQ(Active(), kernel.RayTracers()[2]);
    EXPECT_EQ(Wrapper().host, "kept.host");
    EXPECT_EQ(oldWrapper.GetCountWord(), 6u);  // only this test still holds it
    EXPECT_EQ(LiveTracers(), 2);
}

TEST_F(KernelDistributed, CasesThatKeepASingleTracer) {
    struct Case {
        const char* what;
        uint32_t threads;
        uint32_t passCount;
        const char* log;
    } cases[] = {
        {"one thread", 1, 1, ""},
        {"keep the count", 0xFFFFFFFFu, 1, ""},
        {"no passes", 4, 0,
         "Warning: Multithreading is not supported by Base Tracer - switching to single "
         "thread.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kernel.RayTracers().Reallocate(0);
        kernel.RayTracers().SetSize(0);
        const Handle<RayTracer> base(new RecordingTracer("Base Tracer", true, c.passCount));
        kernel.RayTracers().Append(base);
        kernel.SetActiveRayTracer(base);
        const Outcome outcome = Set(c.threads);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.log, c.log);
        ASSERT_EQ(kernel.RayTracers().Size(), 1);
        EXPECT_EQ(kernel.RayTracers()[0], base);
        EXPECT_EQ(Active(), base);
    }
}

TEST_F(KernelDistributed, NoActiveTracerIsRefused) {
    kernel.RayTracers().Append(Handle<RayTracer>(new RecordingTracer("Base Tracer")));
    const Outcome outcome = Set(4);
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(outcome.log, "Warning: Active ray tracer is null\n");
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"Base Tracer"}));
    EXPECT_TRUE(Active().IsEmpty());
}

TEST_F(KernelDistributed, NetworkRequestsAreReportedAsCarriedOut) {
    struct Case {
        int32_t port;
        const char* host;
        bool allowed;
        const char* ending;
        const char* mode;
        uint32_t passCount = 1;
    } cases[] = {
        {6200, "", false, "networking unchanged\n", ""},
        {0, "", false, "networking unchanged\n", ""},
        {6200, "", true, "network in server mode (port:6200)\n", "Server"},
        {6200, "render.host", true, "network in client mode (host:render.host)\n", "Client"},
        {0, "render.host", true, "no networking\n", "None"},
        // A network request wraps even a tracer that cannot run passes on threads.
        {0, "", true, "no networking\n", "None", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + c.host + (c.allowed ? " allowed" : ""));
        kernel.RayTracers().Reallocate(0);
        kernel.RayTracers().SetSize(0);
        UseBase(new RecordingTracer("Base Tracer", true, c.passCount));
        ThreadedTracer::s_networkAllowed = c.allowed;
        SetNetworkModeAllowed(c.allowed);
        const Outcome outcome = Set(2, true, c.port, c.host);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.log, "Using 2 worker threads of Base Tracer - " + std::string(c.ending));
        ASSERT_EQ(kernel.RayTracers().Size(), 3);
        EXPECT_EQ(Wrapper().mode, c.mode);
        if (c.allowed && c.port != 0) {
            EXPECT_EQ(Wrapper().port, c.host[0] ? 0 : c.port);
            EXPECT_EQ(Wrapper().host, c.host);
        }
    }
    // Switched off for the process, the threaded tracer takes "None" as no change: no request
    // is carried out, whatever the tracer answers.
    kernel.RayTracers().Reallocate(0);
    kernel.RayTracers().SetSize(0);
    UseBase(new RecordingTracer("Base Tracer", true, 1));
    ThreadedTracer::s_networkAllowed = true;
    SetNetworkModeAllowed(false);
    const Outcome outcome = Set(2, true, 0, "");
    EXPECT_EQ(outcome.log, "Using 2 worker threads of Base Tracer - networking unchanged\n");
    EXPECT_EQ(Wrapper().mode, "");
    ThreadedTracer::s_networkAllowed = false;
}

TEST_F(KernelDistributed, PrecomputationOverridesAnAutomaticBase) {
    struct Case {
        int32_t baseValue;
        int32_t precomputation;
        bool overridden;
        int32_t workerValue;
    } cases[] = {{-1, 5, true, 5}, {2, 5, false, 2}, {-1, -1, false, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.baseValue) + " / " + std::to_string(c.precomputation));
        kernel.RayTracers().Reallocate(0);
        kernel.RayTracers().SetSize(0);
        UseBase(new RecordingTracer("Base Tracer", true, 1, c.baseValue));
        const Outcome outcome = Set(3, false, 0, "", c.precomputation);
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.log,
                  std::string(c.overridden
                                  ? "Overriding irradiance precomputation in multithreading mode.\n"
                                  : "") +
                      "Using 3 worker threads of Base Tracer - networking unchanged\n");
        ASSERT_EQ(kernel.RayTracers().Size(), 4);
        for (int32_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(Worker(i).Precomputation(), c.workerValue);
        }
    }
}

TEST_F(KernelDistributed, AWrapperThatCannotFillFallsBackToTheBase) {
    const Handle<RayTracer> base(new RecordingTracer("Base Tracer"));
    kernel.RayTracers().Append(base);
    kernel.SetActiveRayTracer(base);
    ThreadedTracer::s_fillFails = true;
    const Outcome outcome = Set(3);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.log,
              "Warning: Can not create ray tracer threads of Base Tracer - switching to single "
              "thread.\n");
    ASSERT_EQ(kernel.RayTracers().Size(), 1);
    EXPECT_EQ(kernel.RayTracers()[0], base);
    EXPECT_EQ(Active(), base);
    EXPECT_EQ(LiveTracers(), 1);
}

TEST_F(KernelDistributed, NoWrapperKindIsRefused) {
    Kernel plain(Handle<Linker>(new Linker()), ConsoleLog());
    const Handle<RayTracer> base(new RecordingTracer("Base Tracer"));
    plain.RayTracers().Append(base);
    plain.SetActiveRayTracer(base);
    bool result = true;
    EXPECT_EQ(Captured([&] { result = plain.SetDistributedRendering(4, false, 0, "", -1); }), "");
    EXPECT_FALSE(result);
    EXPECT_EQ(Labels(plain.RayTracers()), (Texts{"Base Tracer"}));
    EXPECT_EQ(ActiveOf(plain, KernelList::kRayTracers), base);
}

}  // namespace
}  // namespace vsdk
