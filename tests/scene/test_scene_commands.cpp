// test_scene_commands.cpp: the scene's command list, list editing, sorting and whole-scene moves.
// A kernel with a test Linker stands in the path context; boxes come from a test shape.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "geometry/geometry_primitive.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_package.h"
#include "support/box_surface.h"
#include "support/expect.h"
#include "support/linker_entry.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using test_support::BoxSurface;
using test_support::ExpectPoint;
using test_support::ToTexts;
using test_support::Translation;

constexpr float kTolerance = 1e-5f;

using Texts = std::vector<std::string>;

bool Contains(const Texts& texts, const char* text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

using test_support::Labels;

template <class T>
Handle<T> Labelled(const char* label) {
    Handle<T> handle(new T());
    handle->SetLabel(label);
    return handle;
}

Handle<Model> BoxModel(const char* label, const Point3D& min, const Point3D& max) {
    Handle<Model> model = Labelled<Model>(label);
    model->surface = Handle<Surface>(new BoxSurface(min, max));
    return model;
}

// A module of a kind base answering the name the Linker registers it under.
template <class Kind>
class Named : public Kind {
  public:
    explicit Named(const char* name) : m_name(name) {}
    String GetName() const override { return m_name; }

  private:
    const char* m_name;
};

// No shader kind base exists; a module of kind 23 counts how often it was made.
class TestShader : public Module {
  public:
    TestShader() { ++created; }
    uint32_t GetType() const override { return ModuleType::kShader; }
    String GetName() const override { return "Toon Shader"; }
    static inline int created = 0;
};

using test_support::Entry;

// A kernel whose Linker holds a few test entries, in a context as the kernel's path walk
// records it.
class LinkerContext {
  public:
    LinkerContext() : m_linker(new Linker()), m_kernel(m_linker, Handle<LogStream>()) {
        m_linker->AddTemplate(Entry([] { return "Plane"; }, ModuleType::kSurface,
                                    []() -> Module* { return new Named<Surface>("Plane"); }));
        m_linker->AddTemplate(Entry([] { return "Glass"; }, ModuleType::kMaterial,
                                    []() -> Module* { return new Named<Material>("Glass"); }));
        m_linker->AddTemplate(Entry([] { return "Toon Shader"; }, ModuleType::kShader,
                                    []() -> Module* { return new TestShader(); }));
        // Registered as a light, but what it makes is a material.
        m_linker->AddTemplate(Entry([] { return "Liar"; }, ModuleType::kLight,
                                    []() -> Module* { return new Named<Material>("Liar"); }));
        m_linker->AddTemplate(
            Entry([] { return "Pinhole Camera"; }, ModuleType::kCamera,
                  []() -> Module* { return new Named<Camera>("Pinhole Camera"); }));
        m_linker->AddTemplate(Entry([] { return "Empty"; }, ModuleType::kCamera,
                                    []() -> Module* { return nullptr; }));
        m_linker->AddTemplate(Entry([] { return "./Odd Camera"; }, ModuleType::kCamera,
                                    []() -> Module* { return new Named<Camera>("./Odd Camera"); }));
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Get() { return &m_context; }

  private:
    Handle<Linker> m_linker;
    Kernel m_kernel;
    ModuleGroup m_context;
};

// The class-wide shader cell outlives every test; each test that writes it starts and ends
// with it empty.
class SharedShaderTest : public testing::Test {
  protected:
    void SetUp() override {
        Model::SharedShader().Reset();
        TestShader::created = 0;
    }
    void TearDown() override { Model::SharedShader().Reset(); }
};

TEST(SceneCommands, WithoutALinkerNothingIsOfferedForCreation) {
    Scene scene;
    scene.surfaceInstances.Append(Labelled<Surface>("S"));
    scene.models.Append(Labelled<Model>("Box"));
    scene.lights.Append(Labelled<Light>("Lamp"));
    const Texts expected = {"GenerateSun",
                            "UpdateSky",
                            "MoveToOrigin",
                            "MoveToGround",
                            "RevertYZ",
                            "./Instances/Surface/S/Make Active",
                            "./Instances/Surface/S/Remove",
                            "./Models/Reset All Shaders",
                            "./Models/Reset All Emitters",
                            "./Models/Commit Position",
                            "./Models/Sort",
                            "./Models/Box/Make Active",
                            "./Models/Box/Remove",
                            "./Lights/Sort",
                            "./Lights/Lamp/Make Active",
                            "./Lights/Lamp/Remove",
                            "./Cameras/Sort"};
    EXPECT_EQ(ToTexts(scene.GetCommandNames(nullptr)), expected);
    ModuleGroup noKernel;
    EXPECT_EQ(ToTexts(scene.GetCommandNames(&noKernel)), expected);
}

TEST(SceneCommands, WithALinkerEveryCreatableNameIsOffered) {
    LinkerContext context;
    Scene scene;
    const Texts expected = {"GenerateSun",
                            "UpdateSky",
                            "MoveToOrigin",
                            "MoveToGround",
                            "RevertYZ",
                            "./Instances/Surface/Add Plane",
                            "./Instances/Material/Add Glass",
                            "./Instances/Model/Add Default Model",
                            "./Instances/Model/Add Model Package",
                            "./Models/Add Default Model",
                            "./Models/Add Model Package",
                            "./Models/Set All Shaders To Toon Shader",
                            "./Models/Reset All Shaders",
                            "./Models/Reset All Emitters",
                            "./Models/Commit Position",
                            "./Models/Sort",
                            "./Lights/Add Liar",
                            "./Lights/Add Default Light",
                            "./Lights/Sort",
                            "./Cameras/Add Pinhole Camera",
                            "./Cameras/Add Empty",
                            "./Cameras/Add Odd Camera",
                            "./Cameras/Sort"};
    EXPECT_EQ(ToTexts(scene.GetCommandNames(context.Get())), expected);
}

TEST(SceneCommands, AKindPresentUnderItsOwnNameIsNotOfferedAgain) {
    LinkerContext context;
    Scene scene;
    scene.lights.Append(Handle<Light>(new Light()));
    scene.cameras.Append(Labelled<Camera>("Pinhole Camera"));
    Texts names = ToTexts(scene.GetCommandNames(context.Get()));
    EXPECT_FALSE(Contains(names, "./Lights/Add Default Light"));
    EXPECT_TRUE(Contains(names, "./Lights/Add Liar"));
    EXPECT_TRUE(Contains(names, "./Lights/Default Light/Make Active"));
    // A member labelled with a kind's name hides that kind too.
    EXPECT_FALSE(Contains(names, "./Cameras/Add Pinhole Camera"));
    EXPECT_TRUE(Contains(names, "./Cameras/Pinhole Camera/Remove"));

    scene.lights[0]->SetLabel("Key");
    names = ToTexts(scene.GetCommandNames(context.Get()));
    EXPECT_TRUE(Contains(names, "./Lights/Add Default Light"));
    EXPECT_TRUE(Contains(names, "./Lights/Key/Make Active"));
}

TEST(SceneCommands, AddCreatesTheNamedModuleOncePerUnlabelledKind) {
    LinkerContext context;
    Scene scene;
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/Add Default Light", context.Get()));
    ASSERT_EQ(scene.lights.Size(), 1);
    EXPECT_EQ(scene.lights[0]->GetName(), "Default Light");
    EXPECT_TRUE(scene.lights[0]->GetLabelRefConst().IsEmpty());
    EXPECT_EQ(scene.activeLight, scene.lights[0]);
    // Until the first one has a label of its own, it already answers to the name.
    EXPECT_FALSE(scene.ExecuteCommand("./Lights/Add Default Light", context.Get()));
    EXPECT_EQ(scene.lights.Size(), 1);
    scene.lights[0]->SetLabel("Key");
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/Add Default Light", context.Get()));
    EXPECT_EQ(Labels(scene.lights), (Texts{"Key", "Default Light"}));
    EXPECT_EQ(scene.activeLight, scene.lights[0]);
}

TEST(SceneCommands, AddReachesEveryList) {
    struct Case {
        const char* command;
        SceneList list;
        const char* name;
    };
    const Case cases[] = {
        {"./Instances/Surface/Add Plane", SceneList::kSurfaceInstances, "Plane"},
        {"./Instances/Material/Add Glass", SceneList::kMaterialInstances, "Glass"},
        {"./Instances/Model/Add Model Package", SceneList::kModelInstances, "Model Package"},
        {"./Models/Add Default Model", SceneList::kModels, "Default Model"},
        {"./Cameras/Add Pinhole Camera", SceneList::kCameras, "Pinhole Camera"},
    };
    LinkerContext context;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scene scene;
        EXPECT_TRUE(scene.ExecuteCommand(c.command, context.Get()));
        scene.VisitList(c.list, [&](auto& members, auto& active) {
            ASSERT_EQ(members.Size(), 1);
            EXPECT_EQ(members[0]->GetName(), c.name);
            EXPECT_EQ(active, members[0]);
        });
        EXPECT_EQ(scene.GetChildCount(), 2u);
    }
}

TEST(SceneCommands, KernelPathsBringTheLinkerAlong) {
    Kernel kernel(Handle<Linker>(new Linker()), Handle<LogStream>());
    const Handle<Scene> scene(new Scene());
    scene->SetLabel("Room");
    kernel.AddScene(scene);
    ModuleGroup context;
    EXPECT_TRUE(kernel.ExecuteCommandAtPath("./Scenes/Room/Lights/Add Default Light", &context));
    EXPECT_EQ(scene->lights.Size(), 1);
    EXPECT_EQ(context.Members().Size(), 0);
    EXPECT_TRUE(kernel.ExecuteCommandAtPath("./Scenes/Room/Models/Add Model Package", &context));
    ASSERT_EQ(scene->models.Size(), 1);
    EXPECT_TRUE(scene->models[0]->IsPackage());
}

TEST(SceneCommands, AddRefusesWhatCannotBeMadeForTheList) {
    LinkerContext context;
    struct Case {
        const char* command;
        bool withLinker;
    };
    const Case cases[] = {
        {"./Lights/Add Nothing", true},         // unknown name
        {"./Lights/Add Glass", true},           // a material, not a light
        {"./Lights/Add Liar", true},            // registered as a light, makes a material
        {"./Cameras/Add Empty", true},          // makes nothing
        {"./Lights/Add ", true},                // no name
        {"./Lights/Add", true},                 // not the Add command
        {"./Lights/Add Default Light", false},  // no Linker to make it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Scene scene;
        EXPECT_FALSE(scene.ExecuteCommand(c.command, c.withLinker ? context.Get() : nullptr));
        EXPECT_EQ(scene.GetChildCount(), 1u);
        EXPECT_TRUE(scene.activeLight.IsEmpty());
        EXPECT_TRUE(scene.activeCamera.IsEmpty());
    }
}

TEST(SceneCommands, MakeActiveChoosesTheFirstMemberOfThatLabel) {
    Scene scene;
    for (const char* label : {"a", "b", "b"})
        scene.models.Append(Labelled<Model>(label));
    scene.activeModel = scene.models[0];
    EXPECT_TRUE(scene.ExecuteCommand("./Models/b/Make Active", nullptr));
    EXPECT_EQ(scene.activeModel, scene.models[1]);
    for (const char* refused : {"./Models/x/Make Active", "./Models/B/Make Active",
                                "./Models/Make Active", "./Models//Make Active"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(scene.ExecuteCommand(refused, nullptr));
        EXPECT_EQ(scene.activeModel, scene.models[1]);
    }
    // The instance lists strip both of their path steps first.
    scene.surfaceInstances.Append(Labelled<Surface>("S"));
    EXPECT_TRUE(scene.ExecuteCommand("./Instances/Surface/S/Make Active", nullptr));
    EXPECT_EQ(scene.activeSurfaceInstance, scene.surfaceInstances[0]);
}

TEST(SceneCommands, RemovingTheActiveMemberActivatesTheNewFirst) {
    Scene scene;
    for (const char* label : {"a", "b", "c"})
        scene.lights.Append(Labelled<Light>(label));
    scene.activeLight = scene.lights[1];
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/c/Remove", nullptr));
    EXPECT_EQ(Labels(scene.lights), (Texts{"a", "b"}));
    EXPECT_EQ(scene.activeLight->GetLabel(), "b");
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/b/Remove", nullptr));
    EXPECT_EQ(scene.activeLight, scene.lights[0]);
    EXPECT_FALSE(scene.ExecuteCommand("./Lights/b/Remove", nullptr));
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/a/Remove", nullptr));
    EXPECT_EQ(scene.lights.Size(), 0);
    EXPECT_TRUE(scene.activeLight.IsEmpty());
    // The spare slots keep their references until the clean-up.
    EXPECT_FALSE(scene.lights.Data()[0].IsEmpty());
    scene.CleanUp();
    EXPECT_TRUE(scene.lights.Data()[0].IsEmpty());

    scene.modelInstances.Append(Labelled<Model>("I"));
    EXPECT_TRUE(scene.ExecuteCommand("./Instances/Model/I/Remove", nullptr));
    EXPECT_EQ(scene.modelInstances.Size(), 0);
}

TEST(SceneCommands, ListedPackageCommandsReachThePackage) {
    Scene scene;
    scene.models.Append(Labelled<Model>("a"));
    const Handle<ModelPackage> package(new ModelPackage());
    *package->GetPackagedModelCell() = Labelled<Model>("Oak");
    scene.models.Append(package);
    scene.activeModel = scene.models[0];
    // The list names the package by the label it shows; the command must find it by that too.
    const Array<String> names = scene.GetCommandNames(nullptr);
    const String makeActive = "./Models/Model Package (Oak)/Make Active";
    const String remove = "./Models/Model Package (Oak)/Remove";
    ASSERT_TRUE(std::find(names.begin(), names.end(), makeActive) != names.end());
    ASSERT_TRUE(std::find(names.begin(), names.end(), remove) != names.end());
    EXPECT_TRUE(scene.ExecuteCommand(makeActive, nullptr));
    EXPECT_EQ(scene.activeModel, scene.models[1]);
    // Its own label answers as well.
    EXPECT_TRUE(scene.ExecuteCommand("./Models/a/Make Active", nullptr));
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Model Package/Make Active", nullptr));
    EXPECT_EQ(scene.activeModel, scene.models[1]);
    // "Active" reads the shown label, and that text makes the package active again.
    EXPECT_TRUE(scene.ExecuteCommand("./Models/a/Make Active", nullptr));
    ParameterValue shown;
    ASSERT_TRUE(scene.GetParameter("./Models/Active", shown, nullptr));
    EXPECT_STREQ(shown.GetString().CStr(), "a");
    EXPECT_TRUE(
        scene.SetParameter("./Models/Active", ParameterValue("Model Package (Oak)"), nullptr));
    EXPECT_EQ(scene.activeModel, scene.models[1]);
    ASSERT_TRUE(scene.GetParameter("./Models/Active", shown, nullptr));
    EXPECT_STREQ(shown.GetString().CStr(), "Model Package (Oak)");
    EXPECT_TRUE(scene.ExecuteCommand(remove, nullptr));
    EXPECT_EQ(Labels(scene.models), (Texts{"a"}));
}

TEST(SceneCommands, SortOrdersLabelsByteByByte) {
    struct Case {
        const char* name;
        Texts labels;
        Texts sorted;
    };
    const Case cases[] = {
        {"prefix first", {"b", "a", "ab"}, {"a", "ab", "b"}},
        {"capitals first", {"a", "B"}, {"B", "a"}},
        {"high bytes last", {"\xC3\xA9t\xC3\xA9", "z", "A"}, {"A", "z", "\xC3\xA9t\xC3\xA9"}},
        {"unlabelled by name", {"", "Box", "Zed"}, {"Box", "Default Model", "Zed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        for (const std::string& label : c.labels)
            scene.models.Append(Labelled<Model>(label.c_str()));
        const Handle<Model> active = scene.models[0];
        scene.activeModel = active;
        EXPECT_TRUE(scene.ExecuteCommand("./Models/Sort", nullptr));
        EXPECT_EQ(Labels(scene.models), c.sorted);
        EXPECT_EQ(scene.activeModel, active);
    }
}

TEST(SceneCommands, LightsAndCamerasSortButInstancesDoNot) {
    Scene scene;
    scene.lights.Append(Labelled<Light>("b"));
    scene.lights.Append(Labelled<Light>("a"));
    scene.cameras.Append(Labelled<Camera>("y"));
    scene.cameras.Append(Labelled<Camera>("x"));
    scene.surfaceInstances.Append(Labelled<Surface>("b"));
    scene.surfaceInstances.Append(Labelled<Surface>("a"));
    EXPECT_TRUE(scene.ExecuteCommand("./Lights/Sort", nullptr));
    EXPECT_TRUE(scene.ExecuteCommand("./Cameras/Sort", nullptr));
    EXPECT_EQ(Labels(scene.lights), (Texts{"a", "b"}));
    EXPECT_EQ(Labels(scene.cameras), (Texts{"x", "y"}));
    for (const char* path :
         {"./Instances/Surface/Sort", "./Instances/Material/Sort", "./Instances/Model/Sort"}) {
        EXPECT_FALSE(scene.ExecuteCommand(path, nullptr)) << path;
    }
    EXPECT_EQ(Labels(scene.surfaceInstances), (Texts{"b", "a"}));
    Scene empty;
    EXPECT_TRUE(empty.ExecuteCommand("./Models/Sort", nullptr));
}

TEST_F(SharedShaderTest, SetAllShadersToNeedsAKnownShaderName) {
    LinkerContext context;
    Scene scene;
    EXPECT_FALSE(scene.ExecuteCommand("./Models/Set All Shaders To Nothing", context.Get()));
    EXPECT_FALSE(scene.ExecuteCommand("./Models/Set All Shaders To Toon Shader", nullptr));
    EXPECT_FALSE(scene.ExecuteCommand("./Models/Set All Shaders To ", context.Get()));
    // With no models the command succeeds without making anything.
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Set All Shaders To Toon Shader", context.Get()));
    EXPECT_EQ(TestShader::created, 0);
    EXPECT_TRUE(Model::SharedShader().IsEmpty());
}

TEST_F(SharedShaderTest, ShaderCommandsWriteTheSharedCellOncePerModel) {
    LinkerContext context;
    Scene scene;
    scene.models.Append(Labelled<Model>("a"));
    scene.models.Append(Handle<Model>());
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Set All Shaders To Toon Shader", context.Get()));
    EXPECT_EQ(TestShader::created, 2);
    ASSERT_FALSE(Model::SharedShader().IsEmpty());
    EXPECT_EQ(Model::SharedShader()->GetType(), ModuleType::kShader);
    // Only the last one made is kept.
    EXPECT_EQ(Model::SharedShader().GetCountWord(), 6u);
    EXPECT_FALSE(scene.models[1].IsEmpty());

    scene.models.Append(Handle<Model>());
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Reset All Shaders", nullptr));
    EXPECT_TRUE(Model::SharedShader().IsEmpty());
    EXPECT_FALSE(scene.models[2].IsEmpty());
}

TEST(SceneCommands, ResetAllEmittersEmptiesEveryEmittanceCell) {
    Scene scene;
    for (int i = 0; i < 2; ++i) {
        scene.models.Append(Labelled<Model>("lamp"));
        scene.models[static_cast<uint32_t>(i)]->emittance = Handle<Emittance>(new Emittance());
    }
    scene.models.Append(Handle<Model>());
    scene.modelInstances.Append(Labelled<Model>("instance"));
    scene.modelInstances[0]->emittance = Handle<Emittance>(new Emittance());
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Reset All Emitters", nullptr));
    for (const Handle<Model>& model : scene.models) {
        EXPECT_FALSE(model.IsEmpty());
        EXPECT_TRUE(model->emittance.IsEmpty());
    }
    EXPECT_FALSE(scene.modelInstances[0]->emittance.IsEmpty());
}

TEST(SceneCommands, CommitPositionBakesFramesIntoSurfacesThatCan) {
    Scene scene;
    Handle<Model> baked = Labelled<Model>("baked");
    baked->surface = Handle<Surface>(new BoxSurface({0, 0, 0}, {1, 1, 1}, true));
    baked->frame = Translation(1, 2, 3);
    Handle<Model> kept = Labelled<Model>("kept");
    kept->surface = Handle<Surface>(new BoxSurface({0, 0, 0}, {1, 1, 1}, false));
    kept->frame = Translation(4, 5, 6);
    scene.models.Append(baked);
    scene.models.Append(kept);
    scene.models.Append(Handle<Model>());
    EXPECT_TRUE(scene.ExecuteCommand("./Models/Commit Position", nullptr));
    ExpectPoint(baked->frame.translation, {0, 0, 0});
    EXPECT_EQ(baked->frame.type, Transform::kOrthonormal);
    ExpectPoint(kept->frame.translation, {4, 5, 6});
    EXPECT_FALSE(scene.models[2].IsEmpty());
}

TEST(SceneCommands, UnrecognisedCommandsAreRefusedWithoutChange) {
    LinkerContext context;
    Scene scene;
    scene.models.Append(Labelled<Model>("b"));
    scene.models.Append(Labelled<Model>("a"));
    for (const char* command :
         {"", "./", "Frobnicate", "updatesky", "UpdateSky now", "Sort", "./Models/Frobnicate",
          "./Models/Sort ", "./models/Sort", "./Things/Add Default Model",
          "./Instances/Light/Add Default Light", "./Instances/Sort", "./Models/a/Frobnicate",
          "./Models/Reset All Shaders ", "GenerateSun", "GenerateSun now", "MoveToGround "}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(scene.ExecuteCommand(command, context.Get()));
        EXPECT_EQ(Labels(scene.models), (Texts{"b", "a"}));
        EXPECT_TRUE(scene.globalSettings.IsEmpty());
    }
}

// One box model from z = −2 up, a light and a camera; the geometry commands move them all.
struct PlacedScene {
    Scene scene;
    Handle<Light> light = Labelled<Light>("Lamp");
    Handle<Camera> camera = Labelled<Camera>("Eye");
    PlacedScene() {
        scene.models.Append(BoxModel("Box", {1, 2, -2}, {3, 4, 0}));
        light->frame = Translation(1, 2, 3);
        scene.lights.Append(light);
        camera->SetFrame(Translation(0, 0, 5));
        scene.cameras.Append(camera);
    }
    Point3D ModelMin() const {
        Point3D min, max;
        scene.GetBounds(min, max);
        return min;
    }
    Point3D ModelMax() const {
        Point3D min, max;
        scene.GetBounds(min, max);
        return max;
    }
};

TEST(SceneCommands, MoveToGroundPutsTheLowestModelPointAtZeroAndMovesEverything) {
    PlacedScene placed;
    EXPECT_TRUE(placed.scene.ExecuteCommand("MoveToGround", nullptr));
    ExpectPoint(placed.ModelMin(), {1, 2, 0});
    ExpectPoint(placed.ModelMax(), {3, 4, 2});
    ExpectPoint(placed.light->frame.translation, {1, 2, 5});
    ExpectPoint(placed.camera->GetFrame().translation, {0, 0, 7});
}

TEST(SceneCommands, MoveToOriginCentresTheModelBox) {
    PlacedScene placed;
    EXPECT_TRUE(placed.scene.ExecuteCommand("MoveToOrigin", nullptr));
    ExpectPoint(placed.ModelMin(), {-1, -1, -1});
    ExpectPoint(placed.ModelMax(), {1, 1, 1});
    ExpectPoint(placed.light->frame.translation, {-1, -1, 4});
    ExpectPoint(placed.camera->GetFrame().translation, {-2, -3, 6});
}

TEST(SceneCommands, RevertYZTurnsYUpIntoZUpAboutTheBoxCentre) {
    PlacedScene placed;
    // Centre (2, 3, −1): the light sits at (−1, −1, 4) from it and goes to (−1, −4, −1).
    EXPECT_TRUE(placed.scene.ExecuteCommand("RevertYZ", nullptr));
    ExpectPoint(placed.light->frame.translation, {1, -1, -2});
    ExpectPoint(placed.light->frame.Column(1), {0, 0, 1});
    ExpectPoint(placed.light->frame.Column(2), {0, -1, 0});
    // The box, 2 × 2 × 2 about the centre, keeps its place.
    ExpectPoint(placed.ModelMin(), {1, 2, -2});
    ExpectPoint(placed.ModelMax(), {3, 4, 0});
}

TEST(SceneCommands, RevertYZFourTimesRestoresThePlacement) {
    PlacedScene placed;
    const Transform lightFrame = placed.light->frame;
    const Transform cameraFrame = placed.camera->GetFrame();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(placed.scene.ExecuteCommand("RevertYZ", nullptr));
    const Transform& modelFrame = placed.scene.models[0]->frame;
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ExpectPoint(modelFrame.Column(k), Transform().Column(k));
        ExpectPoint(placed.light->frame.Column(k), lightFrame.Column(k));
        ExpectPoint(placed.camera->GetFrame().Column(k), cameraFrame.Column(k));
    }
    ExpectPoint(modelFrame.translation, {0, 0, 0});
    ExpectPoint(placed.light->frame.translation, lightFrame.translation);
    ExpectPoint(placed.camera->GetFrame().translation, cameraFrame.translation);
}

TEST(SceneCommands, GeometryCommandsNeedAModelBox) {
    PlacedScene placed;
    placed.scene.models[0]->surface.Reset();
    for (const char* command : {"MoveToOrigin", "MoveToGround", "RevertYZ"}) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(placed.scene.ExecuteCommand(command, nullptr));
        ExpectPoint(placed.light->frame.translation, {1, 2, 3});
        ExpectPoint(placed.camera->GetFrame().translation, {0, 0, 5});
        ExpectPoint(placed.scene.models[0]->frame.translation, {0, 0, 0});
    }
}

TEST(SceneCommands, ApplyTransformMovesSubLightsWithTheirGroup) {
    Scene scene;
    Handle<Light> group = Labelled<Light>("group");
    group->frame = Translation(1, 0, 0);
    Handle<Light> member = Labelled<Light>("member");
    member->frame = Translation(2, 0, 0);
    Handle<Light> nested = Labelled<Light>("nested");
    nested->frame = Translation(3, 0, 0);
    member->subLights.Append(nested);
    group->subLights.Append(member);
    scene.lights.Append(group);
    scene.lights.Append(Handle<Light>());
    // Neither the instance lists nor entries outside the lists move.
    scene.modelInstances.Append(Labelled<Model>("instance"));
    scene.activeLight = Labelled<Light>("loose");

    // A quarter turn about z after a move: (x, 0, 0) goes to (0, x, 0) + (0, 0, 1).
    Transform t = Transform::FromEulerAngles(0, 0, std::numbers::pi_v<float> / 2);
    t.translation = {0, 0, 1};
    scene.ApplyTransform(t);
    ExpectPoint(group->frame.translation, {0, 1, 1});
    ExpectPoint(member->frame.translation, {0, 2, 1});
    ExpectPoint(nested->frame.translation, {0, 3, 1});
    ExpectPoint(nested->frame.Column(0), {0, 1, 0});
    ASSERT_FALSE(scene.lights[1].IsEmpty());
    ExpectPoint(scene.lights[1]->frame.translation, {0, 0, 1});
    ExpectPoint(scene.modelInstances[0]->frame.translation, {0, 0, 0});
    ExpectPoint(scene.activeLight->frame.translation, {0, 0, 0});
}

TEST(SceneCommands, UpdateSkyPointsTheSunAtTheSunLightInAnyCase) {
    struct Case {
        const char* label;
        Point3D position;
        float zenith, azimuth;
    };
    constexpr float kPi = std::numbers::pi_v<float>;
    const Case cases[] = {
        {"sun", {0, 10, 10}, kPi / 4, 0},
        {"SUN", {10, 0, 0}, kPi / 2, -kPi / 2},
        {"Sun", {0, 0, 3}, 0, -kPi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        scene.lights.Append(Labelled<Light>("moon"));
        scene.lights.Append(Labelled<Light>(c.label));
        // The sky frame's origin sits 5 below the scene's.
        scene.lights[1]->frame = Translation(c.position.x, c.position.y, c.position.z - 5);
        scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
        ASSERT_TRUE(scene.globalSettings->SetParameter(
            "Sky Frame", ParameterValue::FromTransform(Translation(0, 0, -5)), nullptr));
        EXPECT_TRUE(scene.ExecuteCommand("UpdateSky", nullptr));
        EXPECT_NEAR(scene.globalSettings->GetSky().sunZenith, c.zenith, kTolerance);
        EXPECT_NEAR(scene.globalSettings->GetSky().sunAzimuth, c.azimuth, kTolerance);
    }
}

TEST(SceneCommands, UpdateSkyNeedsASunLightAwayFromTheSkyOrigin) {
    Scene scene;
    EXPECT_FALSE(scene.UpdateSky("sun"));
    scene.lights.Append(Labelled<Light>("sunlight"));
    scene.lights.Append(Handle<Light>());
    EXPECT_FALSE(scene.UpdateSky("sun"));
    EXPECT_TRUE(scene.globalSettings.IsEmpty());
    EXPECT_TRUE(scene.lights[1].IsEmpty());
    // A light at the sky frame's origin gives the sun no direction.
    scene.lights.Append(Labelled<Light>("sun"));
    EXPECT_FALSE(scene.UpdateSky("sun"));
    EXPECT_TRUE(scene.globalSettings.IsEmpty());
    scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    scene.globalSettings->SetSunDirection({1, 0, 0});
    EXPECT_FALSE(scene.UpdateSky("sun"));
    EXPECT_NEAR(scene.globalSettings->GetSky().sunZenith, std::numbers::pi_v<float> / 2,
                kTolerance);
    // Without settings of its own, the scene is given new ones.
    scene.globalSettings.Reset();
    scene.lights[2]->frame = Translation(0, 1, 0);
    EXPECT_TRUE(scene.UpdateSky("sun"));
    ASSERT_FALSE(scene.globalSettings.IsEmpty());
    EXPECT_NEAR(scene.globalSettings->GetSky().sunZenith, std::numbers::pi_v<float> / 2,
                kTolerance);
}

}  // namespace
}  // namespace vsdk
