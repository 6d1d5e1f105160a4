// test_kernel_merge.cpp: the "Merge " command and Kernel::Merge: each selector value on each
// scene list, global settings, render modules, the final bitmap step and self-merges.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "kernel/kernel.h"
#include "kernel_fixtures.h"
#include "lights/light.h"
#include "materials/material.h"
#include "module/module_group.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using testing_support::ActiveRayTracer;
using testing_support::ActiveScene;
using testing_support::CountingTracer;
using testing_support::Labels;
using testing_support::Objects;
using testing_support::RecordingLog;
using testing_support::TestModeller;
using Texts = std::vector<std::string>;
using ObjectList = std::vector<const Module*>;

// Runs merge command strings against a small kernel whose test modeller builds the "file" in a
// callback, then inspects the active scene. The five numbers after the file name select, in order,
// for models, lights, cameras, render modules and global settings. Most checks compare module
// addresses rather than labels, because an old and a loaded item may both be labelled Q. The
// shared world keeps handles to both sides' items, so an item the merge leaves out can still be
// examined. Loaded items exist only once the command has run the callback.
constexpr SceneList kAllSceneLists[] = {SceneList::kSurfaceInstances, SceneList::kMaterialInstances,
                                        SceneList::kModelInstances,   SceneList::kModels,
                                        SceneList::kCameras,          SceneList::kLights};

bool Execute(Kernel& kernel, const char* command) {
    ModuleGroup context;  // as the C interface passes it
    return kernel.ExecuteCommandAtPath(command, &context);
}

// A new module of the list's kind, labelled, placed at x (for the kinds with a frame).
Handle<Module> NewItem(SceneList list, const char* label, float x) {
    // Each list kind needs a case below: the pointer is dereferenced after the switch, so a kind
    // without one would reach SetLabel as null.
    Module* module = nullptr;
    switch (list) {
        case SceneList::kSurfaceInstances:
            module = new Surface();
            break;
        case SceneList::kMaterialInstances:
            module = new Material();
            break;
        case SceneList::kModelInstances:
        case SceneList::kModels: {
            Model* model = new Model();
            model->frame.translation.x = x;
            // Every model gets a surface of its own, so a test can tell by address whether
            // surfaces changed hands between two models.
            model->surface = Handle<Surface>(new Surface());
            module = model;
            break;
        }
        case SceneList::kCameras: {
            Camera* camera = new Camera();
            camera->GetFrame().translation.x = x;
            module = camera;
            break;
        }
        case SceneList::kLights: {
            Light* light = new Light();
            light->frame.translation.x = x;
            module = light;
            break;
        }
    }
    module->SetLabel(label);
    return Handle<Module>(module);
}

// The casts are unchecked, so the list must be the one the item was made for. Surface and material
// instances have no frame and yield 0, which is neither of the placements 1 and 2 used here;
// callers skip those lists.
float PlacementOf(SceneList list, const Module& item) {
    switch (list) {
        case SceneList::kModelInstances:
        case SceneList::kModels:
            return static_cast<const Model&>(item).frame.translation.x;
        case SceneList::kCameras:
            return static_cast<const Camera&>(item).GetFrame().translation.x;
        case SceneList::kLights:
            return static_cast<const Light&>(item).frame.translation.x;
        default:
            return 0.0f;
    }
}

// Adding by the list's path lets one call serve every kind, with no switch over the concrete
// types.
void Append(Scene& scene, SceneList list, const Handle<Module>& item) {
    scene.SetChildByName(GetSceneListPath(list), item, ModuleType::kAny);
}

Handle<Module>& ActiveItem(Scene& scene, SceneList list) {
    // The spelled-out reference return type matters: with a deduced type the lambda would return a
    // copy, and an assignment through this function would not reach the scene.
    return scene.VisitList(list, [](auto&, auto& active) -> Handle<Module>& { return active; });
}

// Gives addresses in list order, so comparing two results checks identity, order and count at
// once.
ObjectList Members(Scene& scene, SceneList list) {
    return scene.VisitList(list, [](auto& members, auto&) { return Objects(members); });
}

// A kernel whose active scene "Old" holds, in every list, items labelled P and Q (Q
// active, placed at x = 1), and whose modeller reads "s" as a scene holding items labelled
// Q and R in every list (R active, placed at x = 2).
struct MergeWorld {
    // The log and modeller pointers are declared before the kernel, so they are already
    // initialised when this constructor wraps them in handles. Keep that order.
    MergeWorld() : kernel(Handle<Linker>(new Linker()), Handle<LogStream>(log)) {
        kernel.Modellers().Append(Handle<Modeller>(modeller));
        oldScene->SetLabel("Old");
        kernel.AddScene(oldScene);
        for (SceneList list : kAllSceneLists) {
            std::vector<Handle<Module>>& items = old[list];
            items = {NewItem(list, "P", 1.0f), NewItem(list, "Q", 1.0f)};
            for (const Handle<Module>& item : items)
                Append(*oldScene, list, item);
            // Q is the second of two items, so an active entry that merely fell back to the first
            // item would show up as P.
            ActiveItem(*oldScene, list) = items[1];
        }
        oldScene->globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        // The callback captures this, so a world must stay where it was constructed: a copied or
        // moved one would have its modeller fill the wrong object. It runs when a command loads
        // "s", not here.
        modeller->AddFile("s", ModuleType::kScene, [this](Module& target) {
            Scene& scene = static_cast<Scene&>(target);
            for (SceneList list : kAllSceneLists) {
                // This map is empty until the load has run, so tests may index it only after
                // Execute. A second load of "s" would replace the handles kept here.
                std::vector<Handle<Module>>& items = loaded[list];
                items = {NewItem(list, "Q", 2.0f), NewItem(list, "R", 2.0f)};
                for (const Handle<Module>& item : items)
                    Append(scene, list, item);
                ActiveItem(scene, list) = items[1];
            }
            scene.globalSettings = newSettings;
            return true;
        });
    }

    Scene& Active() { return *ActiveScene(kernel); }

    // Raw pointers kept for the tests to read, while the handles passed to the kernel hold the
    // objects. They are meant to be used only while the kernel exists.
    RecordingLog* log = new RecordingLog();
    TestModeller* modeller = new TestModeller("M");
    Kernel kernel;
    Handle<Scene> oldScene{new Scene()};
    Handle<GlobalSettings> newSettings{new GlobalSettings()};
    std::map<SceneList, std::vector<Handle<Module>>> old;
    std::map<SceneList, std::vector<Handle<Module>>> loaded;
};

// Value 3 keeps the old item on a label clash, giving P, Q, R; value 4 puts the loaded one in its
// place, giving P, Q', R. In both, the active item is the one that survived the clash, not the
// loaded R. Values 5 and 6 choose like 3 and 4 for placed items but also exchange placements, so Q
// ends at x = 2 and Q' at x = 1. Surface instances then follow the opposite choice, since surfaces
// go with the placement, while material instances follow the models.
TEST(KernelMerge, EachSceneSelectorValueGivesItsListsAndActiveItem) {
    // Items: P and Q old, Q' and R loaded; Q old and R loaded are the active ones.
    enum Item { kP, kQ, kQ2, kR };
    // The defaults describe items whose placement was not touched, so only the rows for 5 and 6
    // spell out the exchanged values.
    struct Expectation {
        std::vector<Item> members;
        Item active;
        // Placement (x) that Q and Q' carry afterwards, for the kinds that have one.
        float qPlacement = 1.0f;
        float q2Placement = 2.0f;
    };
    struct Case {
        uint32_t value;
        // Models, model instances, cameras and lights behave alike; the instance lists
        // differ for 5 and 6.
        Expectation placed, surfaces, materials;
    } cases[] = {
        {0, {{kP, kQ}, kQ}, {{kP, kQ}, kQ}, {{kP, kQ}, kQ}},
        {1, {{kQ2, kR}, kR}, {{kQ2, kR}, kR}, {{kQ2, kR}, kR}},
        {2, {{kP, kQ, kQ2, kR}, kR}, {{kP, kQ, kQ2, kR}, kR}, {{kP, kQ, kQ2, kR}, kR}},
        {3, {{kP, kQ, kR}, kQ}, {{kP, kQ, kR}, kQ}, {{kP, kQ, kR}, kQ}},
        {4, {{kP, kQ2, kR}, kQ2}, {{kP, kQ2, kR}, kQ2}, {{kP, kQ2, kR}, kQ2}},
        {5, {{kP, kQ, kR}, kQ, 2.0f, 1.0f}, {{kP, kQ2, kR}, kQ2}, {{kP, kQ, kR}, kQ}},
        {6, {{kP, kQ2, kR}, kQ2, 2.0f, 1.0f}, {{kP, kQ, kR}, kQ}, {{kP, kQ2, kR}, kQ2}},
    };
    for (const Case& c : cases) {
        // A fresh world per value, because a merge replaces the active scene and may alter the
        // frames of the items themselves.
        MergeWorld world;
        // For value 5 this gives "Merge s 5 5 5 1 1": one value for all scene lists, with render
        // modules and global settings left as loaded.
        const std::string command = "Merge s " + std::to_string(c.value) + " " +
                                    std::to_string(c.value) + " " + std::to_string(c.value) +
                                    " 1 1";
        SCOPED_TRACE(command);
        ASSERT_TRUE(Execute(world.kernel, command.c_str()));
        Scene& scene = world.Active();
        // The result is a different scene object from the old one, so the old scene must not be
        // used to read the outcome.
        ASSERT_NE(&scene, world.oldScene.Get());
        for (SceneList list : kAllSceneLists) {
            SCOPED_TRACE(GetSceneListPath(list));
            const Expectation& expected = list == SceneList::kSurfaceInstances    ? c.surfaces
                                          : list == SceneList::kMaterialInstances ? c.materials
                                                                                  : c.placed;
            // Indexed by the Item enumerators, so the order here must match theirs: P, Q, Q', R.
            const Module* items[] = {world.old[list][0].Get(), world.old[list][1].Get(),
                                     world.loaded[list][0].Get(), world.loaded[list][1].Get()};
            ObjectList members;
            for (Item item : expected.members)
                members.push_back(items[item]);
            EXPECT_EQ(Members(scene, list), members);
            EXPECT_EQ(ActiveItem(scene, list).Get(), items[expected.active]);
            if (list == SceneList::kSurfaceInstances || list == SceneList::kMaterialInstances) {
                // PlacementOf gives 0 for these two lists, which would fail against the expected 1
                // and 2.
                continue;
            }
            // Both items are checked, including the one the merge dropped, which shows that
            // placements are exchanged and not just copied over.
            EXPECT_EQ(PlacementOf(list, *items[kQ]), expected.qPlacement);
            EXPECT_EQ(PlacementOf(list, *items[kQ2]), expected.q2Placement);
        }
    }
}

TEST(KernelMerge, PlacementOfModelsIsSurfaceFrameAndMapChannel) {
    MergeWorld world;
    auto& q = static_cast<Model&>(*world.old[SceneList::kModels][1]);
    // Taken before the merge, since afterwards this surface is expected on the loaded Q.
    const Handle<Surface> oldSurface = q.surface;
    const Handle<Material> oldMaterial(new Material());
    q.material = oldMaterial;
    // Only the old Q gets a map channel. After the exchange it must be empty there and set on the
    // loaded Q, so an empty channel travels too.
    q.mapChannel = Handle<Array<Point2D>>(new Array<Point2D>());
    ASSERT_TRUE(Execute(world.kernel, "Merge s 5 1 1 1 1"));
    // Can be bound only now: the loaded items do not exist before the command has run.
    auto& q2 = static_cast<Model&>(*world.loaded[SceneList::kModels][0]);
    EXPECT_EQ(Members(world.Active(), SceneList::kModels)[1], &q);
    EXPECT_NE(q.surface.Get(), oldSurface.Get());
    EXPECT_EQ(q2.surface, oldSurface);
    EXPECT_TRUE(q.mapChannel.IsEmpty());
    EXPECT_FALSE(q2.mapChannel.IsEmpty());
    EXPECT_EQ(q.material, oldMaterial);  // the material is not placement
}

// The quoted file name finds the same file as the bare one. The first selector appends models,
// giving both Qs, while the second leaves the lights as loaded.
TEST(KernelMerge, TheNotesExampleAppendsModels) {
    MergeWorld world;
    ASSERT_TRUE(Execute(world.kernel, "Merge \"s\" 2 1 1 1 1"));
    EXPECT_EQ(Labels(world.Active().models), (Texts{"P", "Q", "Q", "R"}));
    EXPECT_EQ(Labels(world.Active().lights), (Texts{"Q", "R"}));
}

// The old models are an unlabelled one, Q and a second Q; the file brings an unlabelled one and a
// Q. With value 4 the loaded Q takes index 1, the second old Q stays at index 2, and the loaded
// unlabelled model goes to the end. Two empty labels do not count as a match, although both read
// as "Default Model".
TEST(KernelMerge, EmptyLabelsAreAppendedAndOnlyTheFirstOldLabelMatches) {
    MergeWorld world;
    Scene& old = *world.oldScene;
    old.models[0]->SetLabel("");
    old.models[1]->SetLabel("Q");
    const Handle<Model> secondQ(new Model());
    secondQ->SetLabel("Q");
    old.models.Append(secondQ);
    world.modeller->AddFile("t", ModuleType::kScene, [](Module& target) {
        Scene& scene = static_cast<Scene&>(target);
        for (const char* label : {"", "Q"}) {
            Handle<Model> model(new Model());
            model->SetLabel(label);
            scene.AddModel(model);
        }
        return true;
    });
    ASSERT_TRUE(Execute(world.kernel, "Merge t 4 1 1 1 1"));
    EXPECT_EQ(Labels(world.Active().models), (Texts{"Default Model", "Q", "Q", "Default Model"}));
    EXPECT_NE(world.Active().models[1].Get(), world.old[SceneList::kModels][1].Get());
    EXPECT_EQ(world.Active().models[2], secondQ);
}

// The fifth selector: 0 brings the old settings over, 1 keeps the loaded ones, and 2 is refused
// with a false result but still leaves the loaded ones in place.
TEST(KernelMerge, GlobalSettingsSelector) {
    struct Case {
        const char* command;
        bool result;
        bool oldSettings;
    } cases[] = {{"Merge s 1 1 1 1 0", true, true},
                 {"Merge s 1 1 1 1 1", true, false},
                 {"Merge s 1 1 1 1 2", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MergeWorld world;
        const Handle<GlobalSettings> oldSettings = world.oldScene->globalSettings;
        EXPECT_EQ(Execute(world.kernel, c.command), c.result);
        EXPECT_EQ(world.Active().globalSettings, c.oldSettings ? oldSettings : world.newSettings);
    }
}

TEST(KernelMerge, AnOutOfRangeSelectorLeavesItsGroupAsLoaded) {
    MergeWorld world;
    // 2 appends the models, 7 is out of range for the lights, and 0 restores the old cameras. The
    // command returns false, yet the group after the bad value is still merged.
    EXPECT_FALSE(Execute(world.kernel, "Merge s 2 7 0 1 1"));
    EXPECT_EQ(Labels(world.Active().models), (Texts{"P", "Q", "Q", "R"}));
    EXPECT_EQ(Objects(world.Active().lights),
              (ObjectList{world.loaded[SceneList::kLights][0].Get(),
                          world.loaded[SceneList::kLights][1].Get()}));
    EXPECT_EQ(Objects(world.Active().cameras),
              (ObjectList{world.old[SceneList::kCameras][0].Get(),
                          world.old[SceneList::kCameras][1].Get()}));
}

TEST(KernelMerge, TheNewSceneTakesTheOldLabelAndBitmapsThenCleanUpRuns) {
    MergeWorld world;
    // The test holds both images itself, so the clean-up finds them in use outside the bitmap
    // lists and keeps their entries.
    const Handle<Bitmap<RGB8>> oldImage(new Bitmap<RGB8>());
    const Handle<Bitmap<RGB8>> newImage(new Bitmap<RGB8>());
    BitmapInfoEntry entry;
    entry.name = "old.png";
    entry.info.color = oldImage;
    world.oldScene->bitmaps.Append(entry);
    entry.name = "unused.png";  // nothing else holds it: the clean-up drops it
    // The entry is reused, so its image has to be cleared; otherwise "unused.png" would carry the
    // held image and survive the clean-up.
    entry.info.color = Handle<Bitmap<RGB8>>();
    world.oldScene->bitmaps.Append(entry);
    world.modeller->AddFile("b", ModuleType::kScene, [&](Module& target) {
        BitmapInfoEntry loaded;
        loaded.name = "new.png";
        loaded.info.color = newImage;
        static_cast<Scene&>(target).bitmaps.Append(loaded);
        return true;
    });
    ASSERT_TRUE(Execute(world.kernel, "Merge b 1 1 1 1 1"));
    Scene& scene = world.Active();
    // Three entries come together, one loaded and two old; one is dropped, and the loaded entry
    // precedes the old one.
    ASSERT_EQ(scene.bitmaps.Size(), 2);
    EXPECT_EQ(scene.bitmaps[0].name, "new.png");
    EXPECT_EQ(scene.bitmaps[1].name, "old.png");
    EXPECT_EQ(scene.GetLabel(), "Old");
    // The scene list is as the load left it.
    EXPECT_EQ(Objects(world.kernel.Scenes()), (ObjectList{&scene}));

    // With an empty old label, the new scene stores the default text as a real label, as the
    // reading of the stored label below shows.
    MergeWorld unlabelled;
    unlabelled.oldScene->SetLabel("");
    ASSERT_TRUE(Execute(unlabelled.kernel, "Merge s 1 1 1 1 1"));
    EXPECT_EQ(unlabelled.Active().GetLabelRefConst(), "Default Scene");
}

// When the load brings no scene, the old scene is still the active one, and merging it with itself
// would double its lists under selector 2. Lists, bitmaps and label must all stay untouched.
TEST(KernelMerge, ASceneMergedIntoItselfIsLeftAsItWas) {
    MergeWorld world;
    const Handle<Bitmap<RGB8>> image(new Bitmap<RGB8>());
    BitmapInfoEntry entry;
    entry.name = "held.png";
    entry.info.color = image;
    world.oldScene->bitmaps.Append(entry);
    // An empty label exposes the label step: had it run, the stored label would have become
    // "Default Scene".
    world.oldScene->SetLabel("");
    world.modeller->AddFile("r.xml", ModuleType::kRenderSettings, nullptr);
    std::map<SceneList, ObjectList> before;
    for (SceneList list : kAllSceneLists)
        before[list] = Members(*world.oldScene, list);
    // A failed load and a file without a scene: both leave one scene on either side.
    struct Case {
        const char* command;
        bool result;
    } cases[] = {{"Merge missing.scn 2 2 2 1 1", false},
                 {"Merge r.xml 2 4 6 1 1", true},
                 {"Merge missing.scn 2 2 2 1 1", false}};
    // Unlike the other tables, the cases share one world, so growth caused by one command would
    // also show in the next. The failed load is repeated after the successful one for that reason.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Execute(world.kernel, c.command), c.result);
        EXPECT_EQ(&world.Active(), world.oldScene.Get());
        for (SceneList list : kAllSceneLists)
            EXPECT_EQ(Members(*world.oldScene, list), before[list]);
        EXPECT_EQ(world.oldScene->bitmaps.Size(), 1);
        EXPECT_TRUE(world.oldScene->GetLabelRefConst().IsEmpty());
    }
}

TEST(KernelMerge, RenderModulesSelectorAfterAKernelFile) {
    struct Case {
        const char* command;
        bool result;
        bool oldModules;
    } cases[] = {{"Merge k.xml 1 1 1 0 1", true, true},
                 {"Merge k.xml 1 1 1 1 1", true, false},
                 {"Merge k.xml 1 1 1 2 1", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        MergeWorld world;
        const Handle<RayTracer> oldTracer(new CountingTracer("old"));
        world.kernel.RayTracers().Append(oldTracer);
        world.kernel.SetActiveRayTracer(oldTracer);
        const Handle<Environment> oldEnvironment(new Environment());
        world.kernel.Environments().Append(oldEnvironment);
        world.kernel.SetActiveEnvironment(oldEnvironment);
        const Handle<Module> newTracer(new CountingTracer("new"));
        world.modeller->AddFile("k.xml", ModuleType::kKernel, [&](Module& target) {
            // The file brings a scene as well, so that the merge has a new scene to work on
            // instead of the old one on both sides.
            Handle<Module> scene(new Scene());
            target.SetChildByName("./Scenes/", scene, ModuleType::kAny);
            return target.SetChildByName("./Ray Tracers/", newTracer, ModuleType::kAny);
        });
        // Loading a kernel file replaces the render modules. Selector 0 puts the old ones back, 1
        // keeps the loaded ones, and 2 also keeps them but returns false.
        EXPECT_EQ(Execute(world.kernel, c.command), c.result);
        const Module* tracer = c.oldModules ? oldTracer.Get() : newTracer.Get();
        EXPECT_EQ(Objects(world.kernel.RayTracers()), (ObjectList{tracer}));
        EXPECT_EQ(ActiveRayTracer(world.kernel).Get(), tracer);
        EXPECT_EQ(world.kernel.Environments().Size(), c.oldModules ? 1 : 0);
        // No side has an irradiance or direct light estimator, so the snapshot and the kernel
        // report one each, two lines per kind. The old side has an environment and the loaded one
        // has none, which gives a single line.
        if (c.oldModules) {
            // Empty active entries are reported before the exchange, the snapshot's first.
            EXPECT_EQ(world.log->text,
                      "Warning: Active irradiance estimator is null\n"
                      "Warning: Active irradiance estimator is null\n"
                      "Warning: Active direct light estimator is null\n"
                      "Warning: Active direct light estimator is null\n"
                      "Warning: Active environment is null\n");
            EXPECT_FALSE(world.Active().globalSettings.IsEmpty());
        } else {
            EXPECT_EQ(world.log->text, "");
        }
    }
}

}  // namespace
}  // namespace vsdk
