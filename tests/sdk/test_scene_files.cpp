// test_scene_files.cpp: a new scene, opening files and the active scene's name.
// A file a test opens is written to the temporary folder and removed once it is read.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kernel/kernel.h"
#include "materials/material_instance.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

constexpr const char* kNoSceneWarning = "Warning: Active scene is null\n";

using sdk_fixtures::RecordingLog;
using sdk_fixtures::TakeText;

// An engine without a scene whose log is recorded.
class SceneFiles : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
    }
    void TearDown() override { VSDK_Shutdown(); }

    static Kernel& TheKernel() { return *ProcessKernel(); }

    RecordingLog* log = new RecordingLog();
};

TEST(SceneFilesWithoutEngine, EveryCallFails) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(VSDK_NewScene("A"), 0);
    EXPECT_EQ(VSDK_GetSceneName(), nullptr);
    EXPECT_EQ(VSDK_SetSceneName("A"), 0);
    EXPECT_EQ(VSDK_OpenScene("scene.xml"), 0);
    EXPECT_EQ(VSDK_OpenMaterialLibrary("library.xml"), 0);
    EXPECT_EQ(VSDK_OpenRenderSettings("settings.xml"), 0);
}

TEST_F(SceneFiles, NewSceneReplacesEverySceneByOneActiveEmptyScene) {
    ASSERT_EQ(VSDK_NewScene("A"), 1);
    const Handle<Scene> first = TheKernel().Scenes()[0];
    ASSERT_EQ(VSDK_AddModel("m"), 0);

    EXPECT_EQ(VSDK_NewScene("A"), 1);
    ASSERT_EQ(TheKernel().Scenes().Size(), 1);
    const Handle<Scene>& second = TheKernel().Scenes()[0];
    EXPECT_FALSE(second == first);
    EXPECT_TRUE(ActiveSceneEntry(TheKernel()) == second);
    // Only this test still holds the first scene.
    EXPECT_EQ(first.GetCountWord(), HandleBlock::kReference + HandleBlock::kOwned);

    EXPECT_EQ(TakeText(VSDK_GetSceneName()), "A");
    EXPECT_FALSE(second->globalSettings.IsEmpty());
    EXPECT_EQ(VSDK_GetModels(), 0);
    EXPECT_EQ(log->written, "");
}

TEST_F(SceneFiles, AnUnnamedSceneAnswersDefaultScene) {
    ASSERT_EQ(VSDK_NewScene(nullptr), 1);
    EXPECT_EQ(TakeText(VSDK_GetSceneName()), "Default Scene");
    EXPECT_EQ(log->written, "");
}

TEST_F(SceneFiles, ReadingTheNameWithoutASceneWarnsOnceAndLeavesADefaultScene) {
    EXPECT_EQ(TakeText(VSDK_GetSceneName()), "Default Scene");
    EXPECT_EQ(log->written, kNoSceneWarning);
    EXPECT_EQ(TakeText(VSDK_GetSceneName()), "Default Scene");
    EXPECT_EQ(log->written, kNoSceneWarning);
    EXPECT_NE(FindActiveScene(), nullptr);
    EXPECT_EQ(TheKernel().Scenes().Size(), 0);
}

TEST_F(SceneFiles, RenamingWithoutASceneWarnsAndMakesNone) {
    EXPECT_EQ(VSDK_SetSceneName("B"), 0);
    EXPECT_EQ(log->written, kNoSceneWarning);
    EXPECT_EQ(FindActiveScene(), nullptr);
}

TEST_F(SceneFiles, PathsFollowTheNewName) {
    ASSERT_EQ(VSDK_NewScene("A"), 1);
    ASSERT_EQ(VSDK_AddModel("m"), 0);
    EXPECT_EQ(VSDK_SetSceneName("B"), 1);
    EXPECT_EQ(TakeText(VSDK_GetSceneName()), "B");
    EXPECT_EQ(TakeText(VSDK_GetModelIdentifier(0)), "./Scenes/B/Models/m");
    bool visible = false;
    EXPECT_EQ(VSDK_GetBooleanParameter("./Scenes/B/Models/m/Visible", &visible), 1);
    EXPECT_TRUE(visible);
    EXPECT_EQ(VSDK_GetBooleanParameter("./Scenes/A/Models/m/Visible", &visible), 0);
}

TEST_F(SceneFiles, FilesThatNoModellerReadsAreRefusedAndChangeNoScene) {
    ASSERT_EQ(VSDK_NewScene("A"), 1);
    const Handle<Scene> before = ActiveSceneEntry(TheKernel());
    const std::string missing = std::string(VSDK_TEST_DATA_DIR) + "/sdk/no such file.xml";
    for (const char* file : {static_cast<const char*>(nullptr), "", missing.c_str()}) {
        SCOPED_TRACE(file ? file : "<null>");
        EXPECT_EQ(VSDK_OpenScene(file), 0);
        EXPECT_EQ(VSDK_OpenMaterialLibrary(file), 0);
        EXPECT_EQ(VSDK_OpenRenderSettings(file), 0);
        EXPECT_TRUE(ActiveSceneEntry(TheKernel()) == before);
        EXPECT_EQ(TheKernel().Scenes().Size(), 1);
        EXPECT_EQ(TheKernel().Libraries().Size(), 0);
    }
}

// A scene file is outside input: instances in it that would lead back to the material
// holding them (by its own name, through another listed material or from a nested layer)
// never make a material hold itself, and the scene loads and prepares in finite time.
TEST_F(SceneFiles, InstancesThatWouldLeadBackToTheirMaterialAreNotBoundIntoALoop) {
    auto material = [](const char* name, const std::string& body) {
        return std::string("<Object Identifier=\"./Instances/Material/") + name +
               "\" Label=\"Layered Material\" Name=\"" + name + "\" Type=\"Material\">\n" + body +
               "</Object>\n";
    };
    auto instanceOf = [](const char* name) {
        return std::string("<Object Identifier=\"") + name +
               "\" Label=\"Material Instance\" Name=\"" + name +
               "\" Type=\"Material\">\n</Object>\n";
    };
    const std::string text = "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n" +
                             material("self", instanceOf("self")) +
                             material("first", instanceOf("second")) +
                             material("second", instanceOf("first")) +
                             material("outer",
                                      "<Object Identifier=\"inner\" Label=\"Layered Material\" "
                                      "Name=\"inner\" Type=\"Material\">\n" +
                                          instanceOf("outer") + "</Object>\n") +
                             "</Root>\n";
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("vsdk_instance_loops_" + std::to_string(::getpid()) + ".xml");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    const int opened = VSDK_OpenScene(file.string().c_str());
    std::filesystem::remove(file);
    ASSERT_EQ(opened, 1) << log->written;

    Scene& scene = *FindActiveScene();
    ASSERT_EQ(scene.materialInstances.Size(), 4) << log->written;
    for (const Handle<Material>& entry : scene.materialInstances) {
        SCOPED_TRACE(entry->GetLabel().CStr());
        for (uint32_t i = 0; i < entry->GetSubMaterialCount(); ++i) {
            const Handle<Material> layer = entry->GetSubMaterial(i);
            if (!layer.IsEmpty()) {
                EXPECT_FALSE(MaterialLeadsTo(*layer, *entry));
            }
        }
        entry->Prepare();  // ends
    }
}

}  // namespace
}  // namespace vsdk
