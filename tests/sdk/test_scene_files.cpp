// test_scene_files.cpp: a new scene, opening files and the active scene's name.
// The built-in modellers read no file yet, so every open here is one that nothing reads.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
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

}  // namespace
}  // namespace vsdk
