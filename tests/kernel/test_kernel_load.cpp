// test_kernel_load.cpp: loading scene, kernel, render-settings and material-library files
// through a test modeller, and what each content kind leaves in the kernel's lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/filter.h"
#include "kernel/kernel.h"
#include "kernel/material_librarian.h"
#include "kernel/render_settings.h"
#include "kernel_fixtures.h"
#include "module/process_state.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

using testing_support::ActiveRayTracer;
using testing_support::ActiveScene;
using testing_support::AddTo;
using testing_support::CountingTracer;
using testing_support::Labels;
using testing_support::Objects;
using testing_support::RecordingLog;
using testing_support::TestModeller;
using Texts = std::vector<std::string>;

Handle<Scene> NamedScene(const char* label) {
    Handle<Scene> scene(new Scene());
    scene->SetLabel(label);
    return scene;
}

// Gives name and file the same text, so a test can identify an entry by its name alone.
BitmapInfoEntry Entry(const char* name) {
    BitmapInfoEntry entry;
    entry.name = name;
    entry.file = name;
    return entry;
}

// Copies the names out in list order, so a comparison with the result also catches a wrong order
// or a duplicate entry.
std::vector<std::string> Names(const Array<BitmapInfoEntry>& list) {
    std::vector<std::string> names;
    for (const BitmapInfoEntry& entry : list)
        names.push_back(entry.name.CStr());
    return names;
}

// A kernel with a recording log and two test modellers, "M0" and "M1".
class KernelLoad : public testing::Test {
  protected:
    // Makes M0 active at the start, so a test that later finds M1 active knows the load switched
    // it. The directory and comment strings get recognisable values for the same reason: any
    // change to them shows.
    KernelLoad() : kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)) {
        for (TestModeller* modeller : {first, second})
            kernel.Modellers().Append(Handle<Modeller>(modeller));
        kernel.SetActiveModeller(kernel.Modellers()[0]);
        GetLoadedFileDirectory() = "unchanged/";
        GetSceneComment() = "comment";
    }
    // Both strings belong to the process rather than to the kernel, so they are reset here to keep
    // one test's values from reaching the next.
    ~KernelLoad() override {
        GetLoadedFileDirectory() = String();
        GetSceneComment() = String();
    }

    // A scene file whose scene holds models labelled as given.
    static TestModeller::Fill SceneWith(std::vector<const char*> models) {
        // The labels are captured by value because the filler runs during a later load, when the
        // parameter of SceneWith is already gone. Only the pointers are copied, so the texts must
        // live on, as the string literals passed by the tests do.
        return [models](Module& target) {
            EXPECT_EQ(target.GetType(), ModuleType::kScene);
            for (const char* label : models)
                AddTo(static_cast<Scene&>(target), "./Models/", new Model(), label);
            return true;
        };
    }

    // These three must stay declared before kernel: members are initialised in declaration order,
    // and the kernel's initialiser already reads log. The pointers are borrowed; the handles made
    // from them in the constructor do the owning, so nothing is deleted here.
    RecordingLog* log = new RecordingLog();
    TestModeller* first = new TestModeller("M0");
    TestModeller* second = new TestModeller("M1");
    Kernel kernel;
};

TEST_F(KernelLoad, DirectoryAndCommentChangeBeforeAnyModellerIsAsked) {
    // The directory is everything up to and including the last separator, and both slash and
    // backslash count. For the first case the last separator is the backslash, so "c.scn" is cut
    // off and the rest stays; a bare "c.scn" gives an empty directory.
    struct Case {
        const char* file;
        const char* directory;
    } cases[] = {{"a/b\\c.scn", "a/b\\"}, {"a\\b/c.scn", "a\\b/"}, {"c.scn", ""}, {"/c", "/"}};
    // This kernel is given no modellers, unlike the fixture's, so the changed strings must come
    // from Load itself, and they change even though the load fails.
    Kernel empty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Set again on each pass because the load empties it; otherwise only the first case would
        // prove anything.
        GetSceneComment() = "comment";
        // Starts at a value the load should not leave, so the -1 below shows that a failed load
        // writes the index as well.
        int32_t index = 7;
        EXPECT_FALSE(empty.Load(c.file, &index));
        EXPECT_EQ(index, -1);
        EXPECT_STREQ(GetLoadedFileDirectory().CStr(), c.directory);
        EXPECT_TRUE(GetSceneComment().IsEmpty());
    }
}

TEST_F(KernelLoad, NoModellerAcceptsTheName) {
    // An empty handle at the front must not stop the search; M0 and M1 move to places 1 and 2 and
    // are still asked.
    kernel.Modellers().Insert(0, Handle<Modeller>());
    int32_t index = 7;
    EXPECT_FALSE(kernel.Load("x.scn", &index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(first->calls, (Texts{"CanImport x.scn"}));
    EXPECT_EQ(second->calls, (Texts{"CanImport x.scn"}));
    // Every modeller tried became active in turn, so the last one is.
    EXPECT_EQ(kernel.ActiveModeller().Get(), second);
    // Place 0 held the empty handle before the load, so this shows that it did not stay there.
    EXPECT_FALSE(kernel.Modellers()[0].IsEmpty());
    EXPECT_EQ(kernel.Scenes().Size(), 0);
}

TEST_F(KernelLoad, ASceneReplacesOnlyTheActiveScene) {
    const Handle<Scene> a = NamedScene("A");
    const Handle<Scene> b = NamedScene("B");
    kernel.AddScene(a);
    // A stays the active scene although B is added after it, which is why the load below removes A
    // and keeps B.
    kernel.AddScene(b);
    // Belongs to the scene being replaced, so it must be missing from the new scene's list, where
    // only the library's image is expected.
    a->bitmaps.Append(Entry("a.png"));
    Handle<MaterialLibrarian> library(new MaterialLibrarian());
    library->bitmaps.Append(Entry("library.png"));
    kernel.Libraries().Append(library);
    second->AddFile("new.scn", ModuleType::kScene, SceneWith({"P", "Q"}));

    int32_t index = 7;
    ASSERT_TRUE(kernel.Load("new.scn", &index));
    // The index is the place of the modeller that did the import, here M1, and not the place of
    // the new scene, which happens to be 1 too.
    EXPECT_EQ(index, 1);
    ASSERT_EQ(kernel.Scenes().Size(), 2);
    // The list goes from A, B to B, new: the active scene is taken out and the loaded one is added
    // at the end, so B moves down to place 0.
    EXPECT_EQ(kernel.Scenes()[0], b);
    const Handle<Scene>& loaded = kernel.Scenes()[1];
    EXPECT_EQ(kernel.ActiveModeller().Get(), second);
    EXPECT_EQ(kernel.GetActiveScene(), loaded);
    EXPECT_EQ(Labels(loaded->models), (Texts{"P", "Q"}));
    // The new scene can find the libraries' images.
    EXPECT_EQ(Names(loaded->bitmaps), (Texts{"library.png"}));
    EXPECT_EQ(log->text, "");
}

TEST_F(KernelLoad, ASceneWithoutActiveSceneIsAppended) {
    const Handle<Scene> a = NamedScene("A");
    // Appended straight to the list instead of through AddScene, so the kernel has a scene but no
    // active one, and the load has nothing to replace.
    kernel.Scenes().Append(a);
    first->AddFile("new.scn", ModuleType::kScene, SceneWith({"P"}));
    ASSERT_TRUE(kernel.Load("new.scn", nullptr));
    ASSERT_EQ(kernel.Scenes().Size(), 2);
    EXPECT_EQ(kernel.Scenes()[0], a);
    EXPECT_EQ(ActiveScene(kernel), kernel.Scenes()[1]);
}

TEST_F(KernelLoad, AFailedSceneImportLeavesTheScenesAndTriesTheNextModeller) {
    const Handle<Scene> a = NamedScene("A");
    kernel.AddScene(a);
    first->AddFile("bad.scn", ModuleType::kScene, [](Module&) { return false; });
    EXPECT_FALSE(kernel.Load("bad.scn", nullptr));
    EXPECT_EQ(ActiveScene(kernel), a);
    // Compares object addresses, so the very same scene must still be there, not an equal copy.
    EXPECT_EQ(Objects(kernel.Scenes()), (std::vector<const Module*>{a.Get()}));

    // M0 still accepts the name and still fails, so this load succeeds only by going on to M1
    // after a failed import.
    second->AddFile("bad.scn", ModuleType::kScene, SceneWith({"P"}));
    int32_t index = 7;
    EXPECT_TRUE(kernel.Load("bad.scn", &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Labels(ActiveScene(kernel)->models), (Texts{"P"}));
}

TEST_F(KernelLoad, AFailedSceneImportWithoutActiveSceneLeavesNone) {
    first->AddFile("bad.scn", ModuleType::kScene, [](Module&) { return false; });
    EXPECT_FALSE(kernel.Load("bad.scn", nullptr));
    EXPECT_TRUE(ActiveScene(kernel).IsEmpty());
    EXPECT_EQ(kernel.Scenes().Size(), 0);
}

TEST_F(KernelLoad, AKernelFileBringsRenderModulesAndScenesOnly) {
    const Handle<RayTracer> oldTracer(new CountingTracer("old tracer"));
    kernel.RayTracers().Append(oldTracer);
    kernel.SetActiveRayTracer(oldTracer);
    kernel.AddScene(NamedScene("old scene"));
    const Handle<MaterialLibrarian> library(new MaterialLibrarian());
    library->bitmaps.Append(Entry("library.png"));
    kernel.Libraries().Append(library);
    kernel.ActiveLibrary() = library;

    // The filler captures by reference, which works because it runs inside the Load call below,
    // while the kernel and the test's locals are alive.
    first->AddFile("k.xml", ModuleType::kKernel, [&](Module& target) {
        // A kernel file is read into the live kernel itself, not into a separate object, so the
        // filler can inspect the lists through kernel while it fills target.
        EXPECT_EQ(&target, &kernel);
        // The lists the file fills start empty.
        EXPECT_EQ(kernel.RayTracers().Size(), 0);
        EXPECT_EQ(kernel.Scenes().Size(), 0);
        EXPECT_TRUE(ActiveRayTracer(kernel).IsEmpty());
        Handle<Module> tracer(new CountingTracer("file tracer"));
        Handle<Module> scene(new Scene());
        scene->SetLabel("file scene");
        Handle<Module> modeller(new TestModeller("file modeller"));
        target.SetChildByName("./Ray Tracers/", tracer, ModuleType::kAny);
        target.SetChildByName("./Scenes/", scene, ModuleType::kAny);
        // This modeller is added like the tracer and the scene but must not survive the load: the
        // list checked afterwards holds only M0 and M1.
        target.SetChildByName("./Modellers/", modeller, ModuleType::kAny);
        return true;
    });
    ASSERT_TRUE(kernel.Load("k.xml", nullptr));
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"file tracer"}));
    // The filler only adds the tracer and never activates it, so the load must have made it
    // active.
    EXPECT_EQ(ActiveRayTracer(kernel)->GetLabel(), "file tracer");
    EXPECT_EQ(Labels(kernel.Scenes()), (Texts{"file scene"}));
    EXPECT_EQ(Labels(kernel.Modellers()), (Texts{"M0", "M1"}));
    EXPECT_EQ(kernel.ActiveModeller().Get(), first);
    EXPECT_EQ(kernel.ActiveLibrary(), library);
    EXPECT_EQ(Names(ActiveScene(kernel)->bitmaps), (Texts{"library.png"}));
}

TEST_F(KernelLoad, AFailedKernelFileRestoresTheKernel) {
    const Handle<RayTracer> oldTracer(new CountingTracer("old tracer"));
    kernel.RayTracers().Append(oldTracer);
    kernel.SetActiveRayTracer(oldTracer);
    const Handle<Scene> scene = NamedScene("old scene");
    kernel.AddScene(scene);
    first->AddFile("k.xml", ModuleType::kKernel, [&](Module& target) {
        Handle<Module> tracer(new CountingTracer("file tracer"));
        target.SetChildByName("./Ray Tracers/", tracer, ModuleType::kAny);
        return false;
    });
    // Counted while only the old tracer of this test exists. The filler makes one more, so a
    // tracer kept after the failed load would leave the count one too high.
    const int alive = CountingTracer::Alive();
    EXPECT_FALSE(kernel.Load("k.xml", nullptr));
    // Checks identity: the old tracer object itself is back in the list, not a new one with the
    // same label.
    EXPECT_EQ(Objects(kernel.RayTracers()), (std::vector<const Module*>{oldTracer.Get()}));
    EXPECT_EQ(ActiveRayTracer(kernel), oldTracer);
    EXPECT_EQ(ActiveScene(kernel), scene);
    EXPECT_EQ(CountingTracer::Alive(), alive);  // the file's tracer went with the copy
}

TEST_F(KernelLoad, RenderSettingsReplaceTheRenderListsAndGiveTheSceneGlobalSettings) {
    const Handle<Scene> scene = NamedScene("S");
    kernel.AddScene(scene);
    kernel.RayTracers().Append(Handle<RayTracer>(new CountingTracer("old")));
    // Made outside the filler so that the objects in the kernel's lists can be compared with these
    // by address, and so that both loads below bring the same two modules.
    const Handle<Module> tracer(new CountingTracer("settings tracer"));
    const Handle<Module> filter(new Filter());
    first->AddFile("r.xml", ModuleType::kRenderSettings, [&](Module& target) {
        EXPECT_EQ(target.GetType(), ModuleType::kRenderSettings);
        // The settings object must share the kernel's linker while it is being filled, not have
        // one of its own.
        EXPECT_EQ(static_cast<RenderSettings&>(target).linker, kernel.GetLinkerHandle());
        target.SetChildByName("./Ray Tracers/", tracer, ModuleType::kAny);
        target.SetChildByName("./Filters/", filter, ModuleType::kAny);
        return true;
    });
    ASSERT_TRUE(kernel.Load("r.xml", nullptr));
    EXPECT_EQ(Objects(kernel.RayTracers()), (std::vector<const Module*>{tracer.Get()}));
    EXPECT_EQ(ActiveRayTracer(kernel).Get(), tracer.Get());
    EXPECT_EQ(Objects(kernel.Filters()), (std::vector<const Module*>{filter.Get()}));
    EXPECT_EQ(kernel.ActiveFilter().Get(), filter.Get());
    EXPECT_FALSE(scene->globalSettings.IsEmpty());
    EXPECT_EQ(ActiveScene(kernel), scene);

    // Without an active scene the lists change and the missing scene is reported.
    ActiveScene(kernel).Reset();
    // A missing scene costs only a warning, and the load still succeeds. The log was not cleared
    // in between, so the exact text also proves that the first load, which had a scene, wrote
    // nothing.
    EXPECT_TRUE(kernel.Load("r.xml", nullptr));
    EXPECT_EQ(log->text, "Warning: Active scene is null\n");
}

TEST_F(KernelLoad, AMaterialLibraryKeepsTheBitmapCachesInStep) {
    const Handle<Scene> scene = NamedScene("S");
    kernel.AddScene(scene);
    scene->bitmaps.Append(Entry("scene.png"));
    first->AddFile("lib.xml", ModuleType::kMaterialLibrarian, [&](Module& target) {
        EXPECT_EQ(target.GetType(), ModuleType::kMaterialLibrarian);
        // The new library is already the active one while it is being read; a failed import has to
        // undo this.
        EXPECT_EQ(kernel.ActiveLibrary().Get(), &target);
        // The library's textures register their images while the library is read.
        EXPECT_EQ(scene->bitmaps.Size(), 0);
        kernel.RetrieveBitmap("wood.png", 0);
        target.SetChildByName("", Handle<Module>(new Model()), ModuleType::kAny);
        return true;
    });
    ASSERT_TRUE(kernel.Load("lib.xml", nullptr));
    ASSERT_EQ(kernel.Libraries().Size(), 1);
    const Handle<MaterialLibrarian>& library = kernel.Libraries()[0];
    EXPECT_EQ(kernel.ActiveLibrary(), library);
    EXPECT_EQ(library->models.Size(), 1);
    // The scene's list goes from scene.png to empty during the read, then to wood.png, and ends as
    // its old entry followed by the new one. The library keeps only wood.png, the image registered
    // during its own read.
    EXPECT_EQ(Names(scene->bitmaps), (Texts{"scene.png", "wood.png"}));
    EXPECT_EQ(Names(library->bitmaps), (Texts{"wood.png"}));
    EXPECT_EQ(ActiveScene(kernel), scene);
}

TEST_F(KernelLoad, AFailedMaterialLibraryDropsWhatItRegistered) {
    const Handle<Scene> scene = NamedScene("S");
    kernel.AddScene(scene);
    scene->bitmaps.Append(Entry("scene.png"));
    const Handle<MaterialLibrarian> previous(new MaterialLibrarian());
    kernel.Libraries().Append(previous);
    kernel.ActiveLibrary() = previous;
    first->AddFile("lib.xml", ModuleType::kMaterialLibrarian, [&](Module&) {
        kernel.RetrieveBitmap("wood.png", 0);
        return false;
    });
    EXPECT_FALSE(kernel.Load("lib.xml", nullptr));
    // The failed library is gone from the list and the previous one is active again, while the
    // scene gets back its old images without wood.png.
    EXPECT_EQ(Objects(kernel.Libraries()), (std::vector<const Module*>{previous.Get()}));
    EXPECT_EQ(kernel.ActiveLibrary(), previous);
    EXPECT_EQ(Names(scene->bitmaps), (Texts{"scene.png"}));
}

TEST_F(KernelLoad, AMaterialLibraryWithoutSceneLeavesNoActiveScene) {
    first->AddFile("lib.xml", ModuleType::kMaterialLibrarian, [&](Module&) {
        kernel.RetrieveBitmap("wood.png", 0);  // makes a scene to register the image in
        return true;
    });
    ASSERT_TRUE(kernel.Load("lib.xml", nullptr));
    EXPECT_TRUE(ActiveScene(kernel).IsEmpty());
    // The scene made for the image stays in the list, but it is not active and its own image list
    // is empty; the entry is kept by the library alone.
    ASSERT_EQ(kernel.Scenes().Size(), 1);
    EXPECT_EQ(kernel.Scenes()[0]->bitmaps.Size(), 0);
    EXPECT_EQ(Names(kernel.Libraries()[0]->bitmaps), (Texts{"wood.png"}));

    // A library that registers nothing finds no scene at the end, and says so.
    log->text.clear();
    // No filler is given, so the import succeeds without registering an image, and no scene is
    // made on the way.
    first->AddFile("plain.xml", ModuleType::kMaterialLibrarian, nullptr);
    ASSERT_TRUE(kernel.Load("plain.xml", nullptr));
    EXPECT_EQ(log->text, "Warning: Active scene is null\n");
    // Libraries add up: the second load keeps the first library, unlike a scene load, which
    // replaces the active scene.
    EXPECT_EQ(kernel.Libraries().Size(), 2);
}

TEST_F(KernelLoad, AnUnknownContentKindPassesToTheNextModeller) {
    // M0 accepts the name but reports a model, a kind that Load does not take. The call list below
    // holds just the one question, so M0 is passed over without a further recorded call.
    first->AddFile("x.dat", ModuleType::kModel, nullptr);
    second->AddFile("x.dat", ModuleType::kScene, SceneWith({"P"}));
    int32_t index = 7;
    EXPECT_TRUE(kernel.Load("x.dat", &index));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(first->calls, (Texts{"CanImport x.dat"}));
}

TEST_F(KernelLoad, LoadRenderSettingsTakesSettingsFilesOnly) {
    const Handle<RayTracer> oldTracer(new CountingTracer("old"));
    kernel.RayTracers().Append(oldTracer);
    // M0 knows this file, and Load would take it, but here a scene counts as the wrong kind: the
    // load fails and leaves scenes and tracers as they were.
    first->AddFile("s.scn", ModuleType::kScene, SceneWith({"P"}));
    int32_t index = 7;
    EXPECT_FALSE(kernel.LoadRenderSettings("s.scn", &index));
    EXPECT_EQ(index, -1);
    EXPECT_EQ(first->calls, (Texts{"CanImport s.scn"}));
    EXPECT_EQ(kernel.Scenes().Size(), 0);
    EXPECT_EQ(Objects(kernel.RayTracers()), (std::vector<const Module*>{oldTracer.Get()}));

    second->AddFile("r.xml", ModuleType::kRenderSettings, [](Module& target) {
        Handle<Module> tracer(new CountingTracer("settings tracer"));
        // The result of adding the tracer serves as the import's result, so a tracer that could
        // not be added would make the load fail.
        return target.SetChildByName("./Ray Tracers/", tracer, ModuleType::kAny);
    });
    EXPECT_TRUE(kernel.LoadRenderSettings("r.xml", &index));
    // M0 has no entry for this file, so M1 does the import; its place is reported although M0
    // stays the active modeller.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(Labels(kernel.RayTracers()), (Texts{"settings tracer"}));
    // Neither the active modeller nor the process's file strings change.
    EXPECT_EQ(kernel.ActiveModeller().Get(), first);
    EXPECT_STREQ(GetLoadedFileDirectory().CStr(), "unchanged/");
    EXPECT_STREQ(GetSceneComment().CStr(), "comment");
}

}  // namespace
}  // namespace vsdk
