// test_models.cpp: adding models and naming their surface, material and emittance.
// An empty component reads as its kind's null module; only naming it fills the cell.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;

using sdk_fixtures::TakeText;

// The functions of one component and where it sits in the model.
struct ComponentFunctions {
    // Used both as the text an unnamed component reads as and as the module name of the null
    // module made when it is named.
    const char* nullName;
    uint32_t kind;
    uint32_t index;  // among the model's component cells
    char* (*getName)(unsigned);
    int (*setName)(unsigned, const char*);
    char* (*identifier)(unsigned);
    // Gives the model's own cell, not a copy of its handle, so a test can see whether a call has
    // filled it.
    Handle<Module>& (*cell)(Model&);
};

// The second number is also the one passed to Model::GetNullComponent, so it has to follow the
// order surface, material, emittance.
const ComponentFunctions kComponents[] = {
    {"Null Surface", ModuleType::kSurface, 0, VSDK_GetModelSurfaceName, VSDK_SetModelSurfaceName,
     VSDK_GetModelSurfaceIdentifier, [](Model& m) -> Handle<Module>& { return m.surface; }},
    {"Null Material", ModuleType::kMaterial, 1, VSDK_GetModelMaterialName,
     VSDK_SetModelMaterialName, VSDK_GetModelMaterialIdentifier,
     [](Model& m) -> Handle<Module>& { return m.material; }},
    {"Null Emittance", ModuleType::kEmittance, 2, VSDK_GetModelEmittanceName,
     VSDK_SetModelEmittanceName, VSDK_GetModelEmittanceIdentifier,
     [](Model& m) -> Handle<Module>& { return m.emittance; }},
};

class SdkModels : public EngineWithScene {};

TEST(SdkModelsWithoutEngine, EveryCallFails) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    // Failure is -1 because 0 is the index of the first model added.
    EXPECT_EQ(VSDK_AddModel("m"), -1);
    EXPECT_EQ(VSDK_GetModel(0), nullptr);
    for (const ComponentFunctions& f : kComponents) {
        SCOPED_TRACE(f.nullName);
        EXPECT_EQ(f.getName(0), nullptr);
        EXPECT_EQ(f.setName(0, "x"), 0);
        EXPECT_EQ(f.identifier(0), nullptr);
    }
}

TEST_F(SdkModels, ModelsCountUpTheFirstBecomesActiveAndIsReachableByPath) {
    // The labels are "m", "n" and "n": a repeated label is accepted, and each call returns the new
    // model's index.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VSDK_AddModel(i == 0 ? "m" : "n"), i);
    // Checked after all three were added, so the later models did not take over as the active one.
    EXPECT_EQ(TheScene().models[0], TheScene().activeModel);

    const std::string id = TakeText(VSDK_GetModelIdentifier(0));
    EXPECT_EQ(id, "./Scenes/S/Models/m");
    // Starts as false, so the true expected below can only come from the call.
    bool visible = false;
    EXPECT_EQ(VSDK_GetBooleanParameter((id + "/Visible").c_str(), &visible), 1);
    EXPECT_TRUE(visible);
}

TEST_F(SdkModels, TheModelObjectIsTheListsOwnAndStaysTheSame) {
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    void* model = VSDK_GetModel(0);
    // The pointer is the object held by the scene's list, so changes made through it reach the
    // scene's model.
    EXPECT_EQ(model, static_cast<void*>(TheScene().models[0].Get()));
    EXPECT_EQ(VSDK_GetModel(0), model);
    EXPECT_EQ(VSDK_GetModel(1), nullptr);
    EXPECT_EQ(VSDK_GetModel(UINT_MAX), nullptr);
}

TEST_F(SdkModels, AnEmptyComponentReadsAsTheNullModuleAndStaysEmpty) {
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    Model& model = *TheScene().models[0];
    for (const ComponentFunctions& f : kComponents) {
        SCOPED_TRACE(f.nullName);
        EXPECT_EQ(TakeText(f.getName(0)), f.nullName);
        EXPECT_EQ(TakeText(f.identifier(0)), std::string("./Scenes/S/Models/m/") + f.nullName);
        // Neither reading the name nor building the identifier may fill the cell; both use the
        // null module's name instead.
        EXPECT_TRUE(f.cell(model).IsEmpty());
    }
}

TEST_F(SdkModels, NamingAnEmptyComponentGivesTheModelANamedNullModule) {
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    Model& model = *TheScene().models[0];
    for (const ComponentFunctions& f : kComponents) {
        SCOPED_TRACE(f.nullName);
        // The name given becomes the module's label and does not choose a kind of module: "gold"
        // still yields the null module, as its unchanged module name shows.
        EXPECT_EQ(f.setName(0, "gold"), 1);
        ASSERT_FALSE(f.cell(model).IsEmpty());
        EXPECT_EQ(f.cell(model)->GetType(), f.kind);
        EXPECT_EQ(std::string(f.cell(model)->GetName().CStr()), f.nullName);
        EXPECT_EQ(TakeText(f.getName(0)), "gold");
        EXPECT_EQ(TakeText(f.identifier(0)), "./Scenes/S/Models/m/gold");
        // The shared null module is not the one that was named.
        EXPECT_EQ(std::string(Model::GetNullComponent(f.index).GetLabel().CStr()), f.nullName);
    }
}

TEST_F(SdkModels, ComponentCallsFailOutOfRange) {
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    for (const ComponentFunctions& f : kComponents) {
        SCOPED_TRACE(f.nullName);
        // With one model, 1 is the first index past the end.
        for (unsigned index : {1u, UINT_MAX}) {
            SCOPED_TRACE(index);
            EXPECT_EQ(f.getName(index), nullptr);
            EXPECT_EQ(f.setName(index, "x"), 0);
            EXPECT_EQ(f.identifier(index), nullptr);
        }
    }
    EXPECT_EQ(VSDK_GetModels(), 1);
}

// Uses no fixture, because the fixture would supply the scene whose absence is tested.
TEST(SdkModelsWithoutScene, AddingMakesAnUnlabelledActiveScene) {
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    // The null label leaves the model unlabelled, so its path shows "Default Model", as that of
    // the unlabelled scene shows "Default Scene".
    EXPECT_EQ(VSDK_AddModel(nullptr), 0);
    EXPECT_EQ(VSDK_GetModels(), 1);
    EXPECT_EQ(TakeText(VSDK_GetModelIdentifier(0)), "./Scenes/Default Scene/Models/Default Model");
    // The new scene is only the active one and is not added to the kernel's list, although its
    // path begins with "./Scenes/".
    EXPECT_EQ(ProcessKernel()->Scenes().Size(), 0);
    // There is no TearDown here to stop the engine, so the test does it itself.
    VSDK_Shutdown();
}

}  // namespace
}  // namespace vsdk
