// test_kernel_commands.cpp: the kernel's text commands, their listing, the refused texts and
// the clean-up that finally lets removed modules and unused bitmaps go.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "environments/environment.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/render_settings.h"
#include "kernel_fixtures.h"
#include "module/module_group.h"
#include "module/process_state.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "support/expect.h"

namespace vsdk {
namespace {

using test_support::ToTexts;
using testing_support::ActiveOf;
using testing_support::ActiveRayTracer;
using testing_support::ActiveScene;
using testing_support::BuiltinLinker;
using testing_support::CountingTracer;
using testing_support::Labels;
using testing_support::Objects;
using testing_support::RecordingLog;
using testing_support::TestModeller;
using Texts = std::vector<std::string>;

// Sends command texts to a kernel filled from the built-in linker and then reads its lists, active
// cells and log directly. Execute gives each command a fresh context, which a command needs to be
// passed down to a list member. For refused texts the fixture's State is compared before and
// after, while tracers and modellers that record their calls show which commands really ran. The
// removal tests go on to CleanUp, because taking a module off its list does not yet destroy it.
bool Execute(Kernel& kernel, const std::string& command) {
    ModuleGroup context;  // as the C interface passes it
    return kernel.ExecuteCommandAtPath(command.c_str(), &context);
}

// A kernel filled from the built-in kinds, as after start-up, with a recording log.
class KernelCommands : public testing::Test {
  protected:
    KernelCommands() : kernel(BuiltinLinker(), Handle<LogStream>(log)) {
        kernel.PopulateFromLinker();
    }

    // Everything a command could change that the tests look at: the listing (every
    // member's label), each list's active object and the Linker.
    std::vector<std::string> State() {
        Texts state = ToTexts(kernel.GetCommandNames(nullptr));
        for (int i = 0; i < kKernelListCount; ++i) {
            // The address is recorded and not the label, so a switch between two members with
            // equal labels still counts as a change.
            const Module* active = ActiveOf<Module>(kernel, static_cast<KernelList>(i)).Get();
            char text[32];
            std::snprintf(text, sizeof text, "%p", static_cast<const void*>(active));
            state.push_back(text);
        }
        return state;
    }

    // Declared before the kernel because members are initialised in declaration order and the
    // kernel's constructor argument reads this pointer. The handle made there owns the log, so the
    // fixture must not delete it.
    RecordingLog* log = new RecordingLog();
    Kernel kernel;
};

TEST_F(KernelCommands, ListsTheListCommandsInChildOrder) {
    // In each list the Add lines come first, then two lines for each member. A kind that is
    // already present is not offered again: the Standard Ray Tracer is a member, so only the
    // threaded one has an Add line, while the empty Irradiance Estimators list offers all three of
    // its kinds.
    EXPECT_EQ(ToTexts(kernel.GetCommandNames(nullptr)),
              (Texts{"./Modellers/XML Modeller/Make Active",
                     "./Modellers/XML Modeller/Remove",
                     "./Modellers/3DS Modeller/Make Active",
                     "./Modellers/3DS Modeller/Remove",
                     "./Modellers/OBJ Modeller/Make Active",
                     "./Modellers/OBJ Modeller/Remove",
                     "./Image Handlers/Free Image Support/Make Active",
                     "./Image Handlers/Free Image Support/Remove",
                     "./Ray Tracers/Add Threaded Ray Tracer",
                     "./Ray Tracers/Standard Ray Tracer/Make Active",
                     "./Ray Tracers/Standard Ray Tracer/Remove",
                     "./Irradiance Estimators/Add Density Estimation",
                     "./Irradiance Estimators/Add Diffuse Interreflection",
                     "./Irradiance Estimators/Add Photon Mapping",
                     "./Direct Light Estimators/Refraction Enhanced/Make Active",
                     "./Direct Light Estimators/Refraction Enhanced/Remove",
                     "./Environments/Add Raw Environment",
                     "./Environments/Octree Environment/Make Active",
                     "./Environments/Octree Environment/Remove",
                     "./Filters/Add Simple Tone Mapping",
                     "./Scenes/Add Default Scene",
                     "./Libraries/Add Material Librarian"}));
    EXPECT_TRUE(kernel.HasCommand("./Scenes/Add Default Scene", nullptr));
}

TEST_F(KernelCommands, ListingFiltersNeighboursAndNotTheInterfaces) {
    // Both environment names are present now; the second comes into the first's place when
    // that is removed and must be examined again.
    ASSERT_TRUE(Execute(kernel, "./Environments/Add Raw Environment"));
    const Handle<Interface> unnamed;  // an empty cell lists under the null interface's name
    kernel.Interfaces().Append(unnamed);
    const Texts names = ToTexts(kernel.GetCommandNames(nullptr));
    EXPECT_EQ(names.front(), "./Interfaces/Null Interface/Make Active");
    for (const std::string& name : names)
        EXPECT_EQ(name.find("./Environments/Add"), std::string::npos) << name;

    // This linker knows a single kind, and its name equals the label under which the empty cell is
    // listed. The Add line appears all the same, so for interfaces a name that is present does not
    // hide the offer, as it does for the environments above.
    Handle<Linker> linker(new Linker());
    ModuleTemplate entry;
    // The unary plus turns the lambda into a plain function pointer, which reinterpret_cast needs
    // as its source. The cast changes only the pointer's type, so a call has to go through the
    // true signature again.
    entry.getNewObject = reinterpret_cast<EntryPoint>(+[]() -> Module* { return new Interface(); });
    entry.getModuleName = [] { return "Null Interface"; };
    entry.type = ModuleType::kInterface;
    linker->AddTemplate(entry);
    kernel.GetLinkerHandle() = linker;
    EXPECT_EQ(ToTexts(kernel.GetCommandNames(nullptr)).front(), "./Interfaces/Add Null Interface");
}

TEST_F(KernelCommands, AddAppendsFromTheLinkerAndActivatesOnlyAnEmptyList) {
    const Handle<RayTracer> standard = ActiveRayTracer(kernel);
    ASSERT_TRUE(Execute(kernel, "./Ray Tracers/Add Threaded Ray Tracer"));
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"Standard Ray Tracer", "Threaded Ray Tracer"}));
    EXPECT_EQ(ActiveRayTracer(kernel), standard);

    // With no scene in the list there is nothing to keep active, so here the added object also
    // becomes the active one. The library and the irradiance estimator below follow the same rule.
    ASSERT_EQ(kernel.Scenes().Size(), 0);
    ASSERT_TRUE(Execute(kernel, "./Scenes/Add Default Scene"));
    ASSERT_EQ(kernel.Scenes().Size(), 1);
    EXPECT_EQ(ActiveScene(kernel), kernel.Scenes()[0]);

    ASSERT_TRUE(Execute(kernel, "./Libraries/Add Material Librarian"));
    EXPECT_EQ(kernel.ActiveLibrary(), kernel.Libraries()[0]);
    ASSERT_TRUE(Execute(kernel, "./Irradiance Estimators/Add Photon Mapping"));
    EXPECT_EQ(kernel.ActiveIrradianceEstimator()->GetLabel(), "Photon Mapping");
}

TEST_F(KernelCommands, MakeActiveAndRemoveActOnTheFirstMatchingMember) {
    ASSERT_TRUE(Execute(kernel, "./Environments/Add Raw Environment"));
    const Handle<Environment> octree = kernel.Environments()[0];
    const Handle<Environment> raw = kernel.Environments()[1];
    ASSERT_TRUE(Execute(kernel, "./Environments/Raw Environment/Make Active"));
    EXPECT_EQ(ActiveOf<Environment>(kernel, KernelList::kEnvironments), raw);

    // A label two members share names the first of them.
    raw->SetLabel("Octree Environment");
    ASSERT_TRUE(Execute(kernel, "./Environments/Octree Environment/Make Active"));
    EXPECT_EQ(ActiveOf<Environment>(kernel, KernelList::kEnvironments), octree);

    // Removing the active member of two makes the other one active; removing the last
    // leaves the list without an active member.
    ASSERT_TRUE(Execute(kernel, "./Environments/Octree Environment/Remove"));
    EXPECT_EQ(Objects(kernel.Environments()), (std::vector<const Module*>{raw.Get()}));
    EXPECT_EQ(ActiveOf<Environment>(kernel, KernelList::kEnvironments), raw);
    // The raw environment has carried this label since SetLabel above, so the same text that
    // removed the octree now finds the raw one.
    ASSERT_TRUE(Execute(kernel, "./Environments/Octree Environment/Remove"));
    EXPECT_EQ(kernel.Environments().Size(), 0);
    EXPECT_TRUE(ActiveOf<Environment>(kernel, KernelList::kEnvironments).IsEmpty());

    // Filters and interfaces have no activation operation of their own.
    ASSERT_TRUE(Execute(kernel, "./Filters/Add Simple Tone Mapping"));
    // Emptied so that the check below passes only if Make Active itself fills the cell, whatever
    // Add left in it.
    kernel.ActiveFilter().Reset();
    ASSERT_TRUE(Execute(kernel, "./Filters/Simple Tone Mapping/Make Active"));
    EXPECT_EQ(kernel.ActiveFilter(), kernel.Filters()[0]);
    Handle<Interface> ui(new Interface());
    ui->SetLabel("UI");
    kernel.Interfaces().Append(ui);
    ASSERT_TRUE(Execute(kernel, "./Interfaces/UI/Make Active"));
    EXPECT_EQ(kernel.ActiveInterface(), ui);
}

TEST_F(KernelCommands, RefusedCommandsChangeNothing) {
    const Handle<RayTracer> tracer(new CountingTracer("Counter"));
    kernel.RayTracers().Append(tracer);
    // Made active so that a text wrongly taken for Render would reach this tracer and raise its
    // count.
    kernel.SetActiveRayTracer(tracer);
    auto& counter = static_cast<CountingTracer&>(*tracer);
    // Commands are matched by exact case and spacing. Add takes only a kind of the list's own type
    // that is not yet a member: Counter is a member but no linker kind, and Raw Environment
    // belongs to another list. Render callback wants exactly two pointers with single spaces
    // between, each written as (nil) or as 0x with digits; 0x12345678901234567 has 17 digits, one
    // more than 64 bits can hold.
    const char* refused[] = {
        "render",
        "RENDER",
        "Render ",
        "Load",
        "Merge",
        "SaveSettings",
        "",
        "./Ray Tracers/Add ",
        "./Ray Tracers/Add Unknown Tracer",
        "./Ray Tracers/Add Standard Ray Tracer",
        "./Ray Tracers/Add Counter",
        "./Ray Tracers/Add Raw Environment",
        "./Scenes/Add Default Model",
        "./Ray Tracers/Make Active",
        "./Ray Tracers/Remove",
        "./Ray Tracers/Nobody/Make Active",
        "./Ray Tracers/Nobody/Remove",
        "./Ray Tracers//Remove",
        "./Ray Tracers/Standard Ray Tracer/Make Inactive",
        "./Unknown List/Add Standard Ray Tracer",
        "./Interfaces/Nobody/Make Active",
        "Render callback ",
        "Render callback 0x1",
        "Render callback 0x1 ",
        "Render callback 0x1 0x2 ",
        "Render callback 0x1 0x2 0x3",
        "Render callback 0x1  0x2",
        "Render callback  0x1 0x2",
        "Render callback 1 2",
        "Render callback 0x 0x2",
        "Render callback 0xg1 0x2",
        "Render callback 0x12345678901234567 (nil)",
        "Render callback (nil)",
        "Render callback nil nil",
    };
    // Taken once, before the first text, so the trace names the first command that changes
    // something.
    const Texts before = State();
    for (const char* command : refused) {
        SCOPED_TRACE(command);
        // Each text is tried without and with a context, because only the second call can go on to
        // a list member.
        EXPECT_FALSE(kernel.ExecuteCommand(command, nullptr));
        EXPECT_FALSE(Execute(kernel, command));
        EXPECT_EQ(State(), before);
    }
    EXPECT_EQ(counter.renders, 0);
    EXPECT_TRUE(counter.commands.empty());
    EXPECT_EQ(log->text, "");
}

TEST_F(KernelCommands, AChildsCommandPassesDown) {
    const Handle<RayTracer> tracer(new CountingTracer("Counter"));
    kernel.RayTracers().Append(tracer);
    const char* command = "./Ray Tracers/Counter/Stop Tracing";
    // Without a context the command stops at the kernel. The single entry checked below also
    // proves that this first call never reached the tracer.
    EXPECT_FALSE(kernel.ExecuteCommand(command, nullptr));
    EXPECT_TRUE(Execute(kernel, command));
    // The tracer gets what follows its own label: "./Ray Tracers/Counter/Stop Tracing" arrives as
    // "Stop Tracing".
    EXPECT_EQ(static_cast<CountingTracer&>(*tracer).commands, (Texts{"Stop Tracing"}));
}

TEST_F(KernelCommands, AMemberCommandOfAChildIsTheChildsToRun) {
    // "…/Remove" and "…/Make Active" deeper than a member's label belong to that member.
    const Handle<Scene> scene(new Scene());
    scene->SetLabel("S");
    for (const char* label : {"m", "n"}) {
        const Handle<Model> model(new Model());
        model->SetLabel(label);
        scene->models.Append(model);
    }
    scene->activeModel = scene->models[0];
    kernel.AddScene(scene);
    EXPECT_TRUE(Execute(kernel, "./Scenes/S/Models/n/Make Active"));
    EXPECT_EQ(scene->activeModel, scene->models[1]);
    EXPECT_TRUE(Execute(kernel, "./Scenes/S/Models/m/Remove"));
    // If the kernel judged a command by its ending alone, "./Scenes/S/Models/m/Remove" would have
    // taken the whole scene off the list.
    ASSERT_EQ(kernel.Scenes().Size(), 1);
    EXPECT_EQ(kernel.Scenes()[0], scene);
    ASSERT_EQ(scene->models.Size(), 1);
    EXPECT_EQ(scene->models[0]->GetLabel(), "n");

    const Handle<RayTracer> tracer(new CountingTracer("Counter"));
    kernel.RayTracers().Append(tracer);
    const uint32_t tracers = kernel.RayTracers().Size();
    EXPECT_FALSE(kernel.ExecuteCommand("./Ray Tracers/Counter/Part/Remove", nullptr));
    // The answer is dropped on purpose of the check: what matters is the text that arrives and
    // that the tracer stays in the list.
    Execute(kernel, "./Ray Tracers/Counter/Part/Remove");
    // Two segments are left after the label here, so the rest is passed on with "./" in front,
    // unlike the single "Stop Tracing" above.
    EXPECT_EQ(static_cast<CountingTracer&>(*tracer).commands, (Texts{"./Part/Remove"}));
    EXPECT_EQ(kernel.RayTracers().Size(), tracers);
}

// The command carries a plain function address, which leaves no room for captured state, so the
// callback reports through these two globals. The counter must be reset before a test relies on
// it.
int g_callbacks = 0;
void* g_callbackData = nullptr;
void Callback(void* data) {
    ++g_callbacks;
    g_callbackData = data;
}

TEST_F(KernelCommands, RenderAndRenderCallback) {
    // Each command in this test answers false although it runs, so only the counters can tell a
    // run from a refusal.
    auto* counter = new CountingTracer("Counter", false);
    kernel.SetActiveRayTracer(Handle<RayTracer>(counter));
    EXPECT_FALSE(Execute(kernel, "Render"));  // the tracer's answer
    EXPECT_EQ(counter->renders, 1);

    int user = 0;
    // The text needs at most 54 bytes with 64-bit pointers: 16 for the words, twice 18 for 0x and
    // 16 digits, one space and the closing zero.
    char text[96];
    std::snprintf(text, sizeof text, "Render callback %p %p", reinterpret_cast<void*>(&Callback),
                  static_cast<void*>(&user));
    g_callbacks = 0;
    EXPECT_FALSE(Execute(kernel, text));
    EXPECT_EQ(counter->renders, 2);
    // The callback is called even though the tracer answered false, so it signals the end of the
    // render and not its success.
    EXPECT_EQ(g_callbacks, 1);
    EXPECT_EQ(g_callbackData, &user);

    // Without user data the callback gets null; without a callback nothing is called.
    std::snprintf(text, sizeof text, "Render callback %p %p", reinterpret_cast<void*>(&Callback),
                  static_cast<void*>(nullptr));
    EXPECT_FALSE(Execute(kernel, text));
    EXPECT_EQ(g_callbacks, 2);
    EXPECT_EQ(g_callbackData, nullptr);
    std::snprintf(text, sizeof text, "Render callback %p %p", static_cast<void*>(nullptr),
                  static_cast<void*>(nullptr));
    EXPECT_FALSE(Execute(kernel, text));
    // Four renders by now, one plain and three with a callback command, but only two calls, since
    // the last command carried a null function. A null pointer prints as "(nil)" in glibc, and the
    // next command covers the form with digits.
    EXPECT_EQ(counter->renders, 4);
    EXPECT_EQ(g_callbacks, 2);
    // Hexadecimal digits may be capitals, as another C library might print them.
    EXPECT_FALSE(Execute(kernel, "Render callback 0x0 0XABCDEF"));
    EXPECT_EQ(counter->renders, 5);
}

TEST_F(KernelCommands, FileCommandsReachTheirOperations) {
    auto* modeller = new TestModeller("Test");
    modeller->exportSuffix = ".xml";
    // Inserted in front of the built-in modellers so that it is asked first and its record shows
    // the file commands in full.
    kernel.Modellers().Insert(0, Handle<Modeller>(modeller));
    modeller->AddFile("a b.scn", ModuleType::kScene, nullptr);

    EXPECT_FALSE(Execute(kernel, "Load "));  // an empty name is still a load
    EXPECT_TRUE(GetLoadedFileDirectory().IsEmpty());
    EXPECT_TRUE(Execute(kernel, "Load a b.scn"));
    EXPECT_TRUE(Execute(kernel, "Save k.xml"));
    EXPECT_TRUE(Execute(kernel, "SaveSettings r.xml"));
    EXPECT_FALSE(Execute(kernel, "SaveImage out.nothing"));
    EXPECT_FALSE(Execute(kernel, "RetrieveBitmap missing.png"));
    // Save and SaveSettings use the same export and differ in the module they hand over, the
    // kernel or its render settings. The empty name is asked about but not imported, and the two
    // image commands leave no line here.
    EXPECT_EQ(modeller->calls,
              (Texts{"CanImport ", "CanImport a b.scn", "Import a b.scn",
                     "Export k.xml Default Kernel", "Export r.xml Default Render Settings"}));
    ASSERT_NE(ActiveScene(kernel).Get(), nullptr);
    EXPECT_EQ(ActiveScene(kernel)->bitmaps.Size(), 1);  // remembered with empty images
}

TEST_F(KernelCommands, MergeReadsAQuotedNameAndDefaultsTheSelectors) {
    auto* modeller = new TestModeller("Test");
    kernel.Modellers().Insert(0, Handle<Modeller>(modeller));
    const Handle<Scene> old(new Scene());
    kernel.AddScene(old);
    Handle<Model> p(new Model());
    p->SetLabel("P");
    old->AddModel(p);
    // Each load builds a new R, so a merge never receives the same object twice.
    modeller->AddFile("my scene.scn", ModuleType::kScene, [](Module& target) {
        Handle<Model> r(new Model());
        r->SetLabel("R");
        return static_cast<Scene&>(target).AddModel(r);
    });
    // Selectors that cannot be read are 0: everything old is kept.
    EXPECT_TRUE(Execute(kernel, "Merge \"my scene.scn\""));
    // R was loaded but left out, because a first selector of 0 takes nothing from the new scene's
    // models.
    EXPECT_EQ(Labels(ActiveScene(kernel)->models), (Texts{"P"}));
    // Reading stops at the first selector that is no number: "2 x" is 2 0 0 0 0.
    EXPECT_TRUE(Execute(kernel, "Merge 'my scene.scn'\t2 x 1 1 1"));
    // With 2 as the first selector the loaded model joins the old ones. The three numbers after
    // the x are not read.
    EXPECT_EQ(Labels(ActiveScene(kernel)->models), (Texts{"P", "R"}));
    EXPECT_TRUE(Execute(kernel, "Merge 'my scene.scn' 3 1 1 1 1"));
    EXPECT_EQ(Labels(ActiveScene(kernel)->models), (Texts{"P", "R"}));
    // A file that does not load is still merged, and the answer is false.
    EXPECT_FALSE(Execute(kernel, "Merge my scene.scn 2 1 1 1 1"));
    EXPECT_EQ(Labels(ActiveScene(kernel)->models), (Texts{"P", "R"}));
}

TEST_F(KernelCommands, ARemovedModuleLivesUntilTheCleanUp) {
    const int alive = CountingTracer::Alive();
    // The temporary handle ends with this statement, so from here on the kernel alone keeps the
    // tracer alive. That it outlives its removal from the list therefore means that the kernel
    // still holds it somewhere.
    kernel.RayTracers().Append(Handle<RayTracer>(new CountingTracer("Counter")));
    ASSERT_TRUE(Execute(kernel, "./Ray Tracers/Counter/Remove"));
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"Standard Ray Tracer"}));
    EXPECT_EQ(CountingTracer::Alive(), alive + 1);
    kernel.CleanUp();
    EXPECT_EQ(CountingTracer::Alive(), alive);
}

TEST_F(KernelCommands, CleanUpFillsEmptyCellsAndDropsUnusedBitmaps) {
    // This handle counts as a user outside the lists and is what keeps B and C through the
    // clean-up.
    const Handle<Bitmap<RGB8>> held(new Bitmap<RGB8>());
    auto entry = [](const char* name, const Handle<Bitmap<RGB8>>& color) {
        BitmapInfoEntry e;
        e.name = name;
        e.info.color = color;
        return e;
    };
    const Handle<Scene> scene(new Scene());
    kernel.AddScene(scene);
    kernel.Scenes().Append(Handle<Scene>());
    kernel.Libraries().Append(Handle<MaterialLibrarian>());
    // A is unused; B and C are held: C takes A's place.
    scene->bitmaps.Append(entry("A", Handle<Bitmap<RGB8>>(new Bitmap<RGB8>())));
    scene->bitmaps.Append(entry("B", held));
    scene->bitmaps.Append(entry("C", held));
    kernel.CleanUp();
    // The last entry moves into the gap and the others are not shifted, so A, B, C becomes C, B.
    // An index into the list taken before a clean-up may name another entry after it.
    ASSERT_EQ(scene->bitmaps.Size(), 2);
    EXPECT_EQ(scene->bitmaps[0].name, "C");
    EXPECT_EQ(scene->bitmaps[1].name, "B");
    EXPECT_FALSE(kernel.Scenes()[1].IsEmpty());
    ASSERT_FALSE(kernel.Libraries()[0].IsEmpty());

    // A library's entries go the same way, once nothing else holds their images.
    Array<BitmapInfoEntry>& library = kernel.Libraries()[0]->bitmaps;
    Handle<Bitmap<RGB8>> texture(new Bitmap<RGB8>());
    // An entry without any image has nothing to be held by, so it goes at the next clean-up.
    library.Append(entry("failed", Handle<Bitmap<RGB8>>()));
    library.Append(entry("used", texture));
    kernel.CleanUp();
    ASSERT_EQ(library.Size(), 1);
    EXPECT_EQ(library[0].name, "used");
    // Once the last outside handle is gone, the entry is the bitmap's only owner and the next
    // clean-up drops it.
    texture.Reset();
    kernel.CleanUp();
    EXPECT_EQ(library.Size(), 0);
}

}  // namespace
}  // namespace vsdk
