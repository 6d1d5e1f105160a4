// test_scene.cpp: the scene's lists as children, its "Active" parameters, life cycle and bounds.
// Members are plain kind bases or small test subclasses; boxes come from a test shape.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "cameras/camera.h"
#include "geometry/geometry_primitive.h"
#include "lights/light.h"
#include "materials/material.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "support/box_surface.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using test_support::BoxSurface;

Handle<Model> BoxModel(const Point3D& min, const Point3D& max) {
    Handle<Model> model(new Model());
    model->surface = Handle<Surface>(new BoxSurface(min, max));
    return model;
}

template <class T>
Handle<T> Labelled(const char* label) {
    Handle<T> handle(new T());
    handle->SetLabel(label);
    return handle;
}

// A module of any kind that writes its label into a shared record when it is destroyed.
template <class Kind>
class Recorded : public Kind {
  public:
    Recorded(const char* label, std::vector<std::string>& record) : m_record(record) {
        this->SetLabel(label);
    }
    ~Recorded() override { m_record.push_back(this->GetLabel().CStr()); }

  private:
    std::vector<std::string>& m_record;
};

// One labelled member in each list, so that the child order is visible.
struct FilledScene {
    Scene scene;
    FilledScene() {
        scene.surfaceInstances.Append(Labelled<Surface>("S"));
        scene.materialInstances.Append(Labelled<Material>("M"));
        scene.modelInstances.Append(Labelled<Model>("I"));
        scene.models.Append(Labelled<Model>("Box"));
        scene.models.Append(Handle<Model>());
        scene.cameras.Append(Labelled<Camera>("Eye"));
        scene.lights.Append(Labelled<Light>("Lamp"));
        scene.activeModel = scene.models[0];
    }
};

TEST(Scene, NewSceneHasOnlyItsEmptyGlobalSettingsCell) {
    Scene scene;
    EXPECT_EQ(scene.GetType(), 11u);
    EXPECT_EQ(scene.GetName(), "Default Scene");
    EXPECT_EQ(scene.GetVersion(), "");
    EXPECT_EQ(scene.GetChildCount(), 1u);
    EXPECT_EQ(scene.GetChildCell(0), &scene.globalSettings);
    EXPECT_EQ(scene.GetChildName(0), "Default Global Settings");
    EXPECT_EQ(scene.GetChildCell(1), nullptr);
    EXPECT_EQ(scene.GetChildName(1), "");
    EXPECT_TRUE(scene.Clone().IsEmpty());
    for (const auto* list : {&scene.models, &scene.modelInstances}) {
        EXPECT_EQ(list->Size(), 0);
        EXPECT_EQ(list->Capacity(), 0u);
    }
    EXPECT_TRUE(scene.activeModel.IsEmpty());
    EXPECT_TRUE(scene.activeLight.IsEmpty());
}

TEST(Scene, ChildrenAreTheSettingsThenTheSixListsInOrder) {
    FilledScene filled;
    Scene& scene = filled.scene;
    scene.globalSettings = Labelled<GlobalSettings>("Sky");
    ASSERT_EQ(scene.GetChildCount(), 8u);
    const char* names[] = {
        "Sky",          "./Instances/Surface/S",  "./Instances/Material/M", "./Instances/Model/I",
        "./Models/Box", "./Models/Default Model", "./Cameras/Eye",          "./Lights/Lamp"};
    const Handle<Module>* cells[] = {&scene.globalSettings,
                                     &scene.surfaceInstances[0],
                                     &scene.materialInstances[0],
                                     &scene.modelInstances[0],
                                     &scene.models[0],
                                     &scene.models[1],
                                     &scene.cameras[0],
                                     &scene.lights[0]};
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(scene.GetChildName(i), names[i]);
        EXPECT_EQ(scene.GetChildCell(i), cells[i]);
    }
    EXPECT_EQ(scene.GetChildCell(8), nullptr);
    EXPECT_EQ(scene.GetChildName(8), "");
    // The empty slot stays empty when it is only named.
    EXPECT_TRUE(scene.models[1].IsEmpty());
}

TEST(Scene, PathWalksReachMembersThroughTheirChildNames) {
    FilledScene filled;
    ParameterValue value;
    ASSERT_TRUE(filled.scene.GetParameterAtPath("./Models/Box/Visible", value, nullptr));
    EXPECT_TRUE(value.GetBoolean());
    EXPECT_TRUE(filled.scene.SetParameterAtPath("./Models/Box/Visible",
                                                ParameterValue::Boolean(false), nullptr));
    EXPECT_FALSE(filled.scene.models[0]->HasFlag(Model::kVisible));
}

TEST(Scene, RemovingAChildEmptiesItsCellAndKeepsTheListLength) {
    FilledScene filled;
    Scene& scene = filled.scene;
    EXPECT_TRUE(scene.RemoveChild(6));  // the camera
    EXPECT_EQ(scene.cameras.Size(), 1);
    EXPECT_TRUE(scene.cameras[0].IsEmpty());
    EXPECT_EQ(scene.GetChildCount(), 8u);
    EXPECT_EQ(scene.GetChildName(6), "./Cameras/Null Camera");
}

TEST(Scene, SetChildByNameFilesModulesByPathAndKind) {
    struct Case {
        const char* name;
        Handle<Module> module;
        bool accepted;
        SceneList list;
    };
    const Case cases[] = {
        {"./Instances/Surface/", Handle<Module>(new Surface()), true, SceneList::kSurfaceInstances},
        {"./Instances/Material/x", Handle<Module>(new Material()), true,
         SceneList::kMaterialInstances},
        {"./Instances/Model/", Handle<Module>(new Model()), true, SceneList::kModelInstances},
        {"./Models/whatever follows", Handle<Module>(new Model()), true, SceneList::kModels},
        {"./Cameras/", Handle<Module>(new Camera()), true, SceneList::kCameras},
        {"./Lights/Sun", Handle<Module>(new Light()), true, SceneList::kLights},
        {"./Lights/", Handle<Module>(new Material()), false, SceneList::kLights},
        {"./Models/", Handle<Module>(new Light()), false, SceneList::kModels},
        {"./Models/", Handle<Module>(), false, SceneList::kModels},
        {"./Instances/Model/", Handle<Module>(new Surface()), false, SceneList::kModelInstances},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        EXPECT_EQ(scene.SetChildByName(c.name, c.module, ModuleType::kAny), c.accepted);
        scene.VisitList(c.list, [&](auto& members, auto& active) {
            if (!c.accepted) {
                EXPECT_EQ(members.Size(), 0);
                EXPECT_TRUE(active.IsEmpty());
                return;
            }
            ASSERT_EQ(members.Size(), 1);
            EXPECT_EQ(members[0], c.module);
            EXPECT_EQ(active, c.module);
        });
        EXPECT_EQ(scene.GetChildCount(), c.accepted ? 2u : 1u);
        EXPECT_TRUE(scene.globalSettings.IsEmpty());
    }
}

TEST(Scene, OnlyTheFirstMemberAddedByNameBecomesActive) {
    Scene scene;
    const Handle<Light> first = Labelled<Light>("A");
    const Handle<Light> second = Labelled<Light>("B");
    EXPECT_TRUE(scene.SetChildByName("./Lights/", first, ModuleType::kLight));
    EXPECT_TRUE(scene.SetChildByName("./Lights/", second, ModuleType::kLight));
    EXPECT_EQ(scene.lights.Size(), 2);
    EXPECT_EQ(scene.activeLight, first);
    EXPECT_EQ(scene.lights[1]->GetLabel(), "B");  // the member keeps its own label
}

TEST(Scene, ANameOfNoListTakesOnlyGlobalSettings) {
    Scene scene;
    const Handle<GlobalSettings> settings = Labelled<GlobalSettings>("Dusk");
    EXPECT_TRUE(scene.SetChildByName("./Global Settings/", settings, ModuleType::kAny));
    EXPECT_EQ(scene.globalSettings, settings);
    EXPECT_EQ(scene.GetChildName(0), "Dusk");
    const Handle<GlobalSettings> other(new GlobalSettings());
    EXPECT_TRUE(scene.SetChildByName("", other, ModuleType::kAny));
    EXPECT_EQ(scene.globalSettings, other);
    EXPECT_FALSE(
        scene.SetChildByName("./Global Settings/", Handle<Model>(new Model()), ModuleType::kAny));
    EXPECT_FALSE(scene.SetChildByName("./models/", Handle<Model>(new Model()), ModuleType::kAny));
    EXPECT_EQ(scene.globalSettings, other);
    EXPECT_EQ(scene.models.Size(), 0);
}

TEST(Scene, ParameterNamesAreTheSixActiveEntries) {
    Scene scene;
    const Array<String> names = scene.GetParameterNames(nullptr);
    const char* expected[] = {"./Instances/Surface/Active",
                              "./Instances/Material/Active",
                              "./Instances/Model/Active",
                              "./Models/Active",
                              "./Lights/Active",
                              "./Cameras/Active"};
    ASSERT_EQ(names.Size(), 6);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(names[i], expected[i]);
}

TEST(Scene, ReadingAnEmptyActiveEntryPutsADefaultModuleThere) {
    struct Case {
        const char* name;
        SceneList list;
        const char* label;
    };
    const Case cases[] = {
        {"./Instances/Surface/Active", SceneList::kSurfaceInstances, "Null Surface"},
        {"./Instances/Material/Active", SceneList::kMaterialInstances, "Null Material"},
        {"./Instances/Model/Active", SceneList::kModelInstances, "Default Model"},
        {"./Models/Active", SceneList::kModels, "Default Model"},
        {"./Lights/Active", SceneList::kLights, "Default Light"},
        {"./Cameras/Active", SceneList::kCameras, "Null Camera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        ParameterValue value;
        ASSERT_TRUE(scene.GetParameter(c.name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kString);
        EXPECT_EQ(value.GetString(), c.label);
        scene.VisitList(c.list, [&](auto& members, auto& active) {
            EXPECT_EQ(members.Size(), 0);
            ASSERT_FALSE(active.IsEmpty());
            // A new module of the scene's own, not the shared default object.
            EXPECT_NE(active.Get(), std::decay_t<decltype(active)>::Default());
            EXPECT_EQ(active->GetLabel(), c.label);
        });
    }
}

TEST(Scene, SettingActiveChoosesTheFirstMemberWithThatLabel) {
    Scene scene;
    const Handle<Camera> front = Labelled<Camera>("Front");
    const Handle<Camera> side = Labelled<Camera>("Side");
    const Handle<Camera> sideToo = Labelled<Camera>("Side");
    scene.cameras.Append(front);
    scene.cameras.Append(side);
    scene.cameras.Append(sideToo);
    scene.cameras.Append(Handle<Camera>());
    EXPECT_TRUE(scene.SetParameter("./Cameras/Active", ParameterValue("Side"), nullptr));
    EXPECT_EQ(scene.activeCamera, side);
    // An empty slot compares as the default camera; the chosen entry is that slot's cell.
    EXPECT_TRUE(scene.SetParameter("./Cameras/Active", ParameterValue("Null Camera"), nullptr));
    EXPECT_TRUE(scene.activeCamera.IsEmpty());
    EXPECT_TRUE(scene.SetParameter("./Cameras/Active", ParameterValue("Front"), nullptr));
    EXPECT_EQ(scene.activeCamera, front);
    // Labels compare case-sensitively; a label no member bears is refused and changes nothing.
    EXPECT_FALSE(scene.SetParameter("./Cameras/Active", ParameterValue("front"), nullptr));
    EXPECT_EQ(scene.activeCamera, front);
    ParameterValue value;
    ASSERT_TRUE(scene.GetParameter("./Cameras/Active", value, nullptr));
    EXPECT_EQ(value.GetString(), "Front");
}

TEST(Scene, InstanceListsAreAddressedByTheirSubFolder) {
    Scene scene;
    const Handle<Material> glass = Labelled<Material>("Glass");
    scene.materialInstances.Append(glass);
    scene.models.Append(Labelled<Model>("Glass"));
    EXPECT_TRUE(
        scene.SetParameter("./Instances/Material/Active", ParameterValue("Glass"), nullptr));
    EXPECT_EQ(scene.activeMaterialInstance, glass);
    EXPECT_TRUE(scene.activeModel.IsEmpty());
    ParameterValue value;
    ASSERT_TRUE(scene.GetParameter("./Instances/Material/Active", value, nullptr));
    EXPECT_EQ(value.GetString(), "Glass");
}

TEST(Scene, ActiveParametersRefuseOtherNamesAndValues) {
    Scene scene;
    const Handle<Light> lamp = Labelled<Light>("Lamp");
    scene.lights.Append(lamp);
    scene.activeLight = lamp;
    for (const char* name :
         {"Lights/Active", "./Lights/Activ", "./Lights/active", "./lights/Active",
          "./Instances/Active", "./Instances/Light/Active", "./Things/Active", "/Active", "Active",
          "", "./Global Settings/Active"}) {
        SCOPED_TRACE(name);
        ParameterValue value;
        EXPECT_FALSE(scene.SetParameter(name, ParameterValue("Lamp"), nullptr));
        EXPECT_FALSE(scene.GetParameter(name, value, nullptr));
        EXPECT_EQ(value.GetType(), ParameterType::kEmpty);
    }
    for (const ParameterValue& value :
         {ParameterValue::Integer(1), ParameterValue::Boolean(true), ParameterValue()}) {
        EXPECT_FALSE(scene.SetParameter("./Lights/Active", value, nullptr));
    }
    EXPECT_EQ(scene.activeLight, lamp);
}

TEST(Scene, ShutdownEmptiesTheListsAndKeepsTheSettingsAndBitmaps) {
    for (const bool initialize : {false, true}) {
        SCOPED_TRACE(initialize ? "Initialize" : "Shutdown");
        FilledScene filled;
        Scene& scene = filled.scene;
        const Handle<GlobalSettings> settings(new GlobalSettings());
        scene.globalSettings = settings;
        scene.bitmaps.Append(BitmapInfoEntry());
        scene.activeLight = scene.lights[0];
        EXPECT_TRUE(initialize ? scene.Initialize() : scene.Shutdown());
        EXPECT_EQ(scene.GetChildCount(), 1u);
        EXPECT_EQ(scene.globalSettings, settings);
        EXPECT_EQ(scene.bitmaps.Size(), 1);
        for (int list = 0; list < kSceneListCount; ++list) {
            scene.VisitList(static_cast<SceneList>(list), [](auto& members, auto& active) {
                EXPECT_EQ(members.Size(), 0);
                EXPECT_EQ(members.Capacity(), 0u);
                EXPECT_TRUE(active.IsEmpty());
            });
        }
    }
}

TEST(Scene, CleanUpReleasesOnlyTheSpareSlots) {
    Scene scene;
    const Handle<Model> kept = Labelled<Model>("Kept");
    const Handle<Model> removed = Labelled<Model>("Removed");
    scene.models.Append(removed);
    scene.models.Append(kept);
    scene.models.Remove(0, 1);
    // The vacated slot still refers to the last member that sat there.
    ASSERT_EQ(scene.models.Size(), 1);
    EXPECT_EQ(scene.models.Data()[1], kept);
    scene.CleanUp();
    EXPECT_EQ(scene.models.Size(), 1);
    EXPECT_EQ(scene.models[0], kept);
    EXPECT_TRUE(scene.models.Data()[1].IsEmpty());
    EXPECT_EQ(kept.GetCountWord(), 10u);  // the caller's and the member's references
}

TEST(Scene, DestructionReleasesActiveEntriesThenListsThenSettings) {
    std::vector<std::string> record;
    {
        Scene scene;
        scene.globalSettings =
            Handle<GlobalSettings>(new Recorded<GlobalSettings>("settings", record));
        scene.surfaceInstances.Append(Handle<Surface>(new Recorded<Surface>("surface", record)));
        scene.materialInstances.Append(
            Handle<Material>(new Recorded<Material>("material", record)));
        scene.modelInstances.Append(Handle<Model>(new Recorded<Model>("instance", record)));
        scene.models.Append(Handle<Model>(new Recorded<Model>("model", record)));
        scene.cameras.Append(Handle<Camera>(new Recorded<Camera>("camera", record)));
        scene.lights.Append(Handle<Light>(new Recorded<Light>("light", record)));
        // Active entries that no list holds show when the entries go.
        scene.activeSurfaceInstance =
            Handle<Surface>(new Recorded<Surface>("active surface", record));
        scene.activeMaterialInstance =
            Handle<Material>(new Recorded<Material>("active material", record));
        scene.activeModelInstance = Handle<Model>(new Recorded<Model>("active instance", record));
        scene.activeModel = Handle<Model>(new Recorded<Model>("active model", record));
        scene.activeCamera = Handle<Camera>(new Recorded<Camera>("active camera", record));
        scene.activeLight = Handle<Light>(new Recorded<Light>("active light", record));
    }
    const std::vector<std::string> expected = {
        "active light",   "active camera", "active model", "active instance", "active material",
        "active surface", "light",         "camera",       "model",           "instance",
        "material",       "surface",       "settings"};
    EXPECT_EQ(record, expected);
}

TEST(Scene, AddModelAppendsWithoutAKindTestAndActivatesTheFirst) {
    Scene scene;
    const Handle<Model> first = Labelled<Model>("First");
    const Handle<Model> second = Labelled<Model>("Second");
    EXPECT_TRUE(scene.AddModel(first));
    EXPECT_TRUE(scene.AddModel(second));
    EXPECT_EQ(scene.activeModel, first);
    EXPECT_TRUE(scene.AddModel(Handle<Model>()));
    EXPECT_EQ(scene.models.Size(), 3);
    scene.activeModel.Reset();
    EXPECT_TRUE(scene.AddModel(second));
    EXPECT_EQ(scene.activeModel, first);  // the first member, not the one just added
}

TEST(Scene, BoundsWithoutABoxKeepTheirStartAndGiveRadiusOne) {
    Scene scene;
    scene.models.Append(Handle<Model>(new Model()));  // no surface
    scene.models.Append(Handle<Model>());
    scene.modelInstances.Append(BoxModel({0, 0, 0}, {1, 1, 1}));  // instances do not count
    Point3D min, max;
    EXPECT_EQ(scene.GetBounds(min, max), 0);
    EXPECT_EQ(min, Point3D(FLT_MAX, FLT_MAX, FLT_MAX));
    EXPECT_EQ(max, Point3D(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    EXPECT_EQ(scene.GetBoundingRadius(), 1.0f);
    EXPECT_TRUE(scene.models[1].IsEmpty());
}

TEST(Scene, BoundsUniteTheModelBoxes) {
    Scene scene;
    scene.models.Append(BoxModel({-1, 0, 2}, {1, 1, 3}));
    scene.models.Append(Handle<Model>(new Model()));
    Handle<Model> moved = BoxModel({0, 0, 0}, {1, 1, 1});
    moved->frame.translation = {2, -4, 0};
    scene.models.Append(moved);
    Point3D min, max;
    EXPECT_EQ(scene.GetBounds(min, max), 2);
    EXPECT_EQ(min, Point3D(-1, -4, 0));
    EXPECT_EQ(max, Point3D(3, 1, 3));
    // Half the diagonal of a 4 × 5 × 3 box.
    EXPECT_FLOAT_EQ(scene.GetBoundingRadius(), 0.5f * std::sqrt(50.0f));
}

TEST(Scene, APointLikeBoxGivesRadiusOne) {
    Scene scene;
    scene.models.Append(BoxModel({2, 2, 2}, {2, 2, 2}));
    Point3D min, max;
    EXPECT_EQ(scene.GetBounds(min, max), 1);
    EXPECT_EQ(scene.GetBoundingRadius(), 1.0f);
}

}  // namespace
}  // namespace vsdk
