// test_render_settings.cpp: the lists, children, "Active" parameters and commands of render
// settings, with a Linker of test kinds so that no built-in module is involved.
#include "kernel/render_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "filters/filter.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/global_settings.h"
#include "support/linker_entry.h"

namespace vsdk {
namespace {

// The number of test modules alive.
int g_liveModules = 0;

// A module of kind Kind whose name is given, counted while alive, with one parameter
// "Depth" (Integer 7) so that paths into a member can be seen to arrive.
template <class Kind>
class Named final : public Kind {
  public:
    explicit Named(const char* name) : m_name(name) { ++g_liveModules; }
    ~Named() override { --g_liveModules; }
    String GetName() const override { return m_name; }
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Depth")) return false;
        value = ParameterValue::Integer(7);
        return true;
    }

  private:
    const char* m_name;
};

template <class Kind>
Handle<Module> MakeNamed(const char* name, const char* label = nullptr) {
    Handle<Module> module(new Named<Kind>(name));
    if (label) module->SetLabel(label);
    return module;
}

using test_support::Entry;

// The kinds the settings create by name, in registration order.
Handle<Linker> MakeLinker() {
    Handle<Linker> linker(new Linker());
    linker->AddTemplate(
        Entry([] { return "Standard Ray Tracer"; }, ModuleType::kRayTracer,
              []() -> Module* { return new Named<RayTracer>("Standard Ray Tracer"); }));
    linker->AddTemplate(Entry([] { return "Path Tracer"; }, ModuleType::kRayTracer,
                              []() -> Module* { return new Named<RayTracer>("Path Tracer"); }));
    linker->AddTemplate(Entry([] { return "Broken Tracer"; }, ModuleType::kRayTracer,
                              []() -> Module* { return nullptr; }));
    // Registered as a ray tracer, but makes a filter.
    linker->AddTemplate(Entry([] { return "Impostor Tracer"; }, ModuleType::kRayTracer,
                              []() -> Module* { return new Named<Filter>("Impostor Tracer"); }));
    linker->AddTemplate(
        Entry([] { return "Octree Environment"; }, ModuleType::kEnvironment,
              []() -> Module* { return new Named<Environment>("Octree Environment"); }));
    linker->AddTemplate(Entry([] { return "./Dotted Filter"; }, ModuleType::kFilter,
                              []() -> Module* { return new Named<Filter>("./Dotted Filter"); }));
    linker->AddTemplate(
        Entry([] { return "Sky Settings"; }, ModuleType::kGlobalSettings,
              []() -> Module* { return new Named<GlobalSettings>("Sky Settings"); }));
    return linker;
}

std::vector<std::string> ToVector(const Array<String>& names) {
    std::vector<std::string> out;
    for (const String& name : names)
        out.emplace_back(name.CStr());
    return out;
}

std::vector<std::string> ChildNames(const RenderSettings& settings) {
    return ToVector(settings.GetChildNames());
}

std::string ActiveLabel(RenderSettings& settings, const char* path) {
    ParameterValue value;
    EXPECT_TRUE(settings.GetParameter(path, value, nullptr)) << path;
    EXPECT_EQ(value.GetType(), ParameterType::kString);
    return value.GetString().CStr();
}

TEST(RenderSettings, NewSettingsHoldOnlyTheDefaultGlobalSettings) {
    RenderSettings settings;
    EXPECT_EQ(settings.GetType(), ModuleType::kRenderSettings);
    EXPECT_EQ(settings.GetName(), "Default Render Settings");
    EXPECT_TRUE(settings.linker.IsEmpty());
    EXPECT_TRUE(settings.globalSettings.IsEmpty());
    EXPECT_EQ(settings.GetChildCount(), 1u);
    EXPECT_EQ(ChildNames(settings),
              std::vector<std::string>{"./Global Settings/Default Global Settings"});
    EXPECT_EQ(settings.GetChildCell(0), &settings.globalSettings);
    EXPECT_EQ(settings.GetChildCell(1), nullptr);
    EXPECT_EQ(settings.GetChildName(1), "");
    EXPECT_EQ(ToVector(settings.GetParameterNames(nullptr)),
              (std::vector<std::string>{"./Ray Tracers/Active", "./Irradiance Estimators/Active",
                                        "./Direct Light Estimators/Active", "./Environments/Active",
                                        "./Filters/Active"}));
    // Render settings are never cloned.
    EXPECT_TRUE(settings.Clone().IsEmpty());
}

TEST(RenderSettings, ConstructionWithALinkerSharesIt) {
    Handle<Linker> linker(new Linker());
    {
        RenderSettings settings(linker);
        EXPECT_EQ(settings.linker, linker);
        EXPECT_EQ(linker.GetCountWord(), 10u);  // owned, two references
    }
    EXPECT_EQ(linker.GetCountWord(), 6u);
}

TEST(RenderSettings, ChildrenRunThroughTheListsInOrderThenTheGlobalSettings) {
    RenderSettings settings;
    // Added out of child order: the order of the children is the lists', not the calls'.
    ASSERT_TRUE(settings.SetChildByName("./Filters/", MakeNamed<Filter>("F"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Environments/", MakeNamed<Environment>("E"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Direct Light Estimators/",
                                        MakeNamed<DirectLightEstimator>("D"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Irradiance Estimators/",
                                        MakeNamed<IrradianceEstimator>("I"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Ray Tracers/", MakeNamed<RayTracer>("R1"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Ray Tracers/", MakeNamed<RayTracer>("R2", "Mine"), 0));
    ASSERT_TRUE(settings.SetChildByName("./Global Settings/", MakeNamed<GlobalSettings>("Sky"), 0));

    EXPECT_EQ(settings.GetChildCount(), 7u);
    EXPECT_EQ(
        ChildNames(settings),
        (std::vector<std::string>{"./Ray Tracers/R1", "./Ray Tracers/Mine",
                                  "./Irradiance Estimators/I", "./Direct Light Estimators/D",
                                  "./Environments/E", "./Filters/F", "./Global Settings/Sky"}));
    EXPECT_EQ(settings.GetChildCell(1), &settings.rayTracers[1]);
    EXPECT_EQ(settings.GetChildCell(4), &settings.environments[0]);
    EXPECT_EQ(settings.GetChildCell(5), &settings.filters[0]);
    EXPECT_EQ(settings.GetChildCell(6), &settings.globalSettings);
    EXPECT_EQ(settings.GetChildCell(7), nullptr);
    EXPECT_EQ(settings.GetChildName(7), "");
}

TEST(RenderSettings, SetChildByNameAcceptsOnlyTheKindOfTheList) {
    // An accepted list member becomes child 0; accepted global settings stay one child.
    struct Case {
        const char* name;
        Handle<Module> module;
        bool accepted;
        uint32_t children;
    } cases[] = {
        {"./Ray Tracers/anything", MakeNamed<RayTracer>("T"), true, 2},
        {"./Ray Tracers/", Handle<Module>(new Camera()), false, 1},
        {"./Ray Tracers/", MakeNamed<Filter>("F"), false, 1},
        {"./Ray Tracers/", Handle<Module>(), false, 1},
        {"./Irradiance Estimators/", MakeNamed<IrradianceEstimator>("I"), true, 2},
        {"./Direct Light Estimators/", MakeNamed<DirectLightEstimator>("D"), true, 2},
        {"./Environments/", MakeNamed<Environment>("E"), true, 2},
        {"./Filters/", MakeNamed<Filter>("F"), true, 2},
        {"./Global Settings/", MakeNamed<GlobalSettings>("G"), true, 1},
        {"./Global Settings/", MakeNamed<Filter>("F"), false, 1},
        {"./ray tracers/", MakeNamed<RayTracer>("T"), false, 1},
        {"Ray Tracers/", MakeNamed<RayTracer>("T"), false, 1},
        {"./Cameras/", Handle<Module>(new Camera()), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderSettings settings;
        EXPECT_EQ(settings.SetChildByName(c.name, c.module, c.module->GetType()), c.accepted);
        EXPECT_EQ(settings.GetChildCount(), c.children);
        if (c.accepted) {
            EXPECT_EQ(*settings.GetChildCell(0), c.module);
        } else {
            EXPECT_TRUE(settings.globalSettings.IsEmpty());
        }
    }
}

TEST(RenderSettings, FirstMemberAddedBecomesActive) {
    RenderSettings settings;
    const Handle<Module> first = MakeNamed<RayTracer>("First");
    settings.SetChildByName("./Ray Tracers/", first, 0);
    settings.SetChildByName("./Ray Tracers/", MakeNamed<RayTracer>("Second"), 0);
    ASSERT_EQ(settings.rayTracers.Size(), 2);
    EXPECT_EQ(settings.activeRayTracer, first);
    EXPECT_EQ(ActiveLabel(settings, "./Ray Tracers/Active"), "First");
}

TEST(RenderSettings, GlobalSettingsAreReplacedAndTheOldOnesReleased) {
    RenderSettings settings;
    settings.SetChildByName("./Global Settings/", MakeNamed<GlobalSettings>("Old"), 0);
    EXPECT_EQ(g_liveModules, 1);
    settings.SetChildByName("./Global Settings/x", MakeNamed<GlobalSettings>("New"), 0);
    EXPECT_EQ(g_liveModules, 1);
    EXPECT_EQ(settings.GetChildName(0), "./Global Settings/New");
}

TEST(RenderSettings, AddCreatesTheModuleOnceAndActivatesIt) {
    RenderSettings settings(MakeLinker());
    ASSERT_TRUE(settings.ExecuteCommand("./Ray Tracers/Add Standard Ray Tracer", nullptr));
    ASSERT_EQ(settings.rayTracers.Size(), 1);
    EXPECT_EQ(settings.rayTracers[0]->GetName(), "Standard Ray Tracer");
    EXPECT_EQ(settings.activeRayTracer, settings.rayTracers[0]);

    // A second module under a label already present is refused, and no longer offered.
    EXPECT_FALSE(settings.ExecuteCommand("./Ray Tracers/Add Standard Ray Tracer", nullptr));
    EXPECT_EQ(settings.rayTracers.Size(), 1);
    const std::vector<std::string> commands = ToVector(settings.GetCommandNames(nullptr));
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "./Ray Tracers/Add Standard Ray Tracer"),
              0);

    // A further one joins the list without taking over.
    ASSERT_TRUE(settings.ExecuteCommand("./Ray Tracers/Add Path Tracer", nullptr));
    EXPECT_EQ(settings.rayTracers.Size(), 2);
    EXPECT_EQ(settings.activeRayTracer, settings.rayTracers[0]);
    // Reaching the settings as a child of a path works the same way.
    ASSERT_TRUE(settings.ExecuteCommandAtPath("./Environments/Add Octree Environment", nullptr));
    EXPECT_EQ(settings.activeEnvironment->GetName(), "Octree Environment");
}

TEST(RenderSettings, AddRefusesWhatTheLinkerCannotMakeForTheList) {
    struct Case {
        const char* command;
        const char* why;
    } cases[] = {
        {"./Ray Tracers/Add Unknown Tracer", "not registered"},
        {"./Ray Tracers/Add Broken Tracer", "creation fails"},
        {"./Ray Tracers/Add Impostor Tracer", "creation gives another kind"},
        {"./Ray Tracers/Add Octree Environment", "registered for another list"},
        {"./Ray Tracers/Add standard ray tracer", "names compare case-sensitively"},
        {"./Ray Tracers/Add ", "no name"},
        {"./Ray Tracers/Standard Ray Tracer", "no command word"},
        {"./Cameras/Add Standard Ray Tracer", "no such list"},
        {"Add Standard Ray Tracer", "no list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RenderSettings settings(MakeLinker());
        EXPECT_FALSE(settings.ExecuteCommand(c.command, nullptr));
        EXPECT_EQ(settings.GetChildCount(), 1u);
        EXPECT_TRUE(settings.activeRayTracer.IsEmpty());
    }
    EXPECT_EQ(g_liveModules, 0);
}

TEST(RenderSettings, AddWithoutALinkerStoresAnEmptyOneAndFails) {
    RenderSettings settings;
    EXPECT_FALSE(settings.ExecuteCommand("./Ray Tracers/Add Standard Ray Tracer", nullptr));
    ASSERT_FALSE(settings.linker.IsEmpty());
    EXPECT_EQ(settings.linker->GetCount(), 0u);
    EXPECT_EQ(settings.rayTracers.Size(), 0);
}

TEST(RenderSettings, CommandListOffersAddsMemberCommandsAndGlobalSettingsChoices) {
    RenderSettings settings(MakeLinker());
    ASSERT_TRUE(settings.ExecuteCommand("./Ray Tracers/Add Path Tracer", nullptr));
    EXPECT_EQ(ToVector(settings.GetCommandNames(nullptr)),
              (std::vector<std::string>{
                  "./Ray Tracers/Add Standard Ray Tracer",
                  "./Ray Tracers/Add Broken Tracer",
                  "./Ray Tracers/Add Impostor Tracer",
                  "./Ray Tracers/Path Tracer/Make Active",
                  "./Ray Tracers/Path Tracer/Remove",
                  "./Environments/Add Octree Environment",
                  "./Filters/Add Dotted Filter",  // the name's own "./" is dropped
                  "./Global Settings/Set Sky Settings",
                  "./Global Settings/Set Default Global Settings",
              }));

    // Without a Linker only the built-in global settings are offered.
    RenderSettings bare;
    EXPECT_EQ(ToVector(bare.GetCommandNames(nullptr)),
              std::vector<std::string>{"./Global Settings/Set Default Global Settings"});
    EXPECT_TRUE(bare.linker.IsEmpty());
}

TEST(RenderSettings, MakeActiveSelectsAMemberByLabel) {
    RenderSettings settings;
    settings.SetChildByName("./Ray Tracers/", MakeNamed<RayTracer>("A"), 0);
    settings.SetChildByName("./Ray Tracers/", MakeNamed<RayTracer>("B"), 0);
    settings.SetChildByName("./Filters/", MakeNamed<Filter>("F"), 0);

    EXPECT_TRUE(settings.ExecuteCommand("./Ray Tracers/B/Make Active", nullptr));
    EXPECT_EQ(settings.activeRayTracer, settings.rayTracers[1]);
    for (const char* refused : {"./Ray Tracers/C/Make Active", "./Ray Tracers/F/Make Active",
                                "./Ray Tracers/Make Active", "./Ray Tracers/b/Make Active"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(settings.ExecuteCommand(refused, nullptr));
        EXPECT_EQ(settings.activeRayTracer, settings.rayTracers[1]);
    }
}

TEST(RenderSettings, RemovingTheActiveMemberActivatesTheNewFirst) {
    RenderSettings settings;
    settings.SetChildByName("./Filters/", MakeNamed<Filter>("Only"), 0);
    ASSERT_TRUE(settings.ExecuteCommand("./Filters/Only/Remove", nullptr));
    EXPECT_EQ(settings.filters.Size(), 0);
    EXPECT_TRUE(settings.activeFilter.IsEmpty());
    EXPECT_FALSE(settings.ExecuteCommand("./Filters/Only/Remove", nullptr));

    settings.SetChildByName("./Filters/", MakeNamed<Filter>("A"), 0);
    settings.SetChildByName("./Filters/", MakeNamed<Filter>("B"), 0);
    settings.SetChildByName("./Filters/", MakeNamed<Filter>("C"), 0);
    ASSERT_TRUE(settings.ExecuteCommand("./Filters/C/Make Active", nullptr));
    // Removing another member keeps the active one.
    ASSERT_TRUE(settings.ExecuteCommand("./Filters/B/Remove", nullptr));
    EXPECT_EQ(settings.activeFilter->GetName(), "C");
    ASSERT_TRUE(settings.ExecuteCommand("./Filters/C/Remove", nullptr));
    ASSERT_EQ(settings.filters.Size(), 1);
    EXPECT_EQ(settings.activeFilter, settings.filters[0]);
    EXPECT_EQ(settings.activeFilter->GetName(), "A");
    EXPECT_EQ(
        ChildNames(settings),
        (std::vector<std::string>{"./Filters/A", "./Global Settings/Default Global Settings"}));
}

TEST(RenderSettings, ReadingActiveOfAnEmptyListFixesItsNullModule) {
    struct Case {
        const char* path;
        const char* label;
        const char* prefix;
        Handle<Module> member;
    } cases[] = {
        {"./Ray Tracers/Active", "", "./Ray Tracers/", MakeNamed<RayTracer>("M")},
        {"./Irradiance Estimators/Active", "Null Irradiance Estimator", "./Irradiance Estimators/",
         MakeNamed<IrradianceEstimator>("M")},
        {"./Direct Light Estimators/Active", "Null Direct Light Estimator",
         "./Direct Light Estimators/", MakeNamed<DirectLightEstimator>("M")},
        {"./Environments/Active", "Null Environment", "./Environments/",
         MakeNamed<Environment>("M")},
        {"./Filters/Active", "Null Filter", "./Filters/", MakeNamed<Filter>("M")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        RenderSettings settings;
        EXPECT_EQ(ActiveLabel(settings, c.path), c.label);
        // The null module now holds the place: an added member does not take it over.
        ASSERT_TRUE(settings.SetChildByName(c.prefix, c.member, 0));
        EXPECT_EQ(ActiveLabel(settings, c.path), c.label);
    }
}

TEST(RenderSettings, WritingActiveSelectsByLabelOrRefusesIt) {
    RenderSettings settings;
    settings.SetChildByName("./Environments/", MakeNamed<Environment>("Grid"), 0);
    settings.SetChildByName("./Environments/", MakeNamed<Environment>("Octree", "Tree"), 0);

    EXPECT_TRUE(settings.SetParameter("./Environments/Active", ParameterValue("Tree"), nullptr));
    EXPECT_EQ(settings.activeEnvironment, settings.environments[1]);
    // The module name no longer matches once a label is set: refused, nothing changes.
    EXPECT_FALSE(settings.SetParameter("./Environments/Active", ParameterValue("Octree"), nullptr));
    EXPECT_EQ(settings.activeEnvironment, settings.environments[1]);
    // The null module's label leaves none active.
    EXPECT_TRUE(
        settings.SetParameter("./Environments/Active", ParameterValue("Null Environment"), nullptr));
    EXPECT_TRUE(settings.activeEnvironment.IsEmpty());
    EXPECT_TRUE(
        settings.SetParameterAtPath("./Environments/Active", ParameterValue("Grid"), nullptr));
    EXPECT_EQ(settings.activeEnvironment, settings.environments[0]);

    EXPECT_FALSE(
        settings.SetParameter("./Environments/Active", ParameterValue::Integer(1), nullptr));
    EXPECT_EQ(settings.activeEnvironment, settings.environments[0]);
}

TEST(RenderSettings, ActivePathsOutsideTheFiveListsAreRefused) {
    RenderSettings settings;
    for (const char* path :
         {"./Cameras/Active", "./Global Settings/Active", "./Active", "Ray Tracers/Active",
          "./ray tracers/Active", "./Ray Tracers/active", "./Ray Tracers", "Active"}) {
        SCOPED_TRACE(path);
        ParameterValue value = ParameterValue::Integer(3);
        EXPECT_FALSE(settings.GetParameter(path, value, nullptr));
        EXPECT_EQ(value.GetInteger(), 3);
        EXPECT_FALSE(settings.SetParameter(path, ParameterValue(""), nullptr));
    }
    EXPECT_TRUE(settings.activeRayTracer.IsEmpty());
}

TEST(RenderSettings, OtherPathsDescendIntoTheNamedMember) {
    RenderSettings settings(MakeLinker());
    ASSERT_TRUE(settings.ExecuteCommand("./Ray Tracers/Add Path Tracer", nullptr));
    ParameterValue value;
    ASSERT_TRUE(settings.GetParameterAtPath("./Ray Tracers/Path Tracer/Depth", value, nullptr));
    EXPECT_EQ(value.GetInteger(), 7);
    EXPECT_FALSE(settings.GetParameterAtPath("./Ray Tracers/Other/Depth", value, nullptr));
}

TEST(RenderSettings, SetReplacesTheGlobalSettingsByName) {
    RenderSettings settings(MakeLinker());
    ASSERT_TRUE(settings.ExecuteCommand("./Global Settings/Set Sky Settings", nullptr));
    EXPECT_EQ(settings.globalSettings->GetName(), "Sky Settings");
    EXPECT_FALSE(settings.ExecuteCommand("./Global Settings/Set Path Tracer", nullptr));
    EXPECT_FALSE(settings.ExecuteCommand("./Global Settings/Set Unknown", nullptr));
    EXPECT_EQ(settings.globalSettings->GetName(), "Sky Settings");

    // The built-in name needs no registered entry.
    RenderSettings bare;
    ASSERT_TRUE(bare.ExecuteCommand("./Global Settings/Set Default Global Settings", nullptr));
    EXPECT_FALSE(bare.globalSettings.IsEmpty());
    EXPECT_EQ(bare.globalSettings->GetType(), ModuleType::kGlobalSettings);
}

TEST(RenderSettings, DestructionReleasesEveryMember) {
    {
        RenderSettings settings(MakeLinker());
        settings.ExecuteCommand("./Ray Tracers/Add Standard Ray Tracer", nullptr);
        settings.ExecuteCommand("./Ray Tracers/Add Path Tracer", nullptr);
        settings.ExecuteCommand("./Environments/Add Octree Environment", nullptr);
        settings.ExecuteCommand("./Global Settings/Set Sky Settings", nullptr);
        settings.SetChildByName("./Filters/", MakeNamed<Filter>("F"), 0);
        // A removed member lingers in its spare slot until the settings go.
        settings.ExecuteCommand("./Filters/F/Remove", nullptr);
        EXPECT_EQ(g_liveModules, 5);
    }
    EXPECT_EQ(g_liveModules, 0);
}

// Their global settings answer by path while the cell is empty; a write fills the cell.
TEST(RenderSettings, GlobalSettingsReachedByPathWhileTheirCellIsEmpty) {
    RenderSettings settings;
    const String intensity = "./Global Settings/Default Global Settings/Sky Intensity";
    ParameterValue value;
    ASSERT_TRUE(settings.GetParameterAtPath(intensity, value, nullptr));
    EXPECT_EQ(value.GetReal(), 1.0f);
    ASSERT_TRUE(settings.SetParameterAtPath(intensity, ParameterValue::Real(3.0f), nullptr));
    ASSERT_FALSE(settings.globalSettings.IsEmpty());
    EXPECT_EQ(settings.globalSettings->GetSkyIntensity(), 3.0f);
    EXPECT_EQ(Handle<GlobalSettings>::Default()->GetSkyIntensity(), 1.0f);
}

}  // namespace
}  // namespace vsdk
