// test_scene_objects.cpp: the active scene's cameras, lights and models by index.
// The three lists share one pattern, so each behaviour runs as a table over all three.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "cameras/camera.h"
#include "kernel/kernel.h"
#include "lights/light.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;

using sdk_fixtures::TakeText;

// The functions of one list, and what it holds.
struct ListFunctions {
    const char* word;  // the list in identifiers
    SceneList list;
    const char* moduleName;     // what an unnamed member added by the host answers
    const char* emptyCellName;  // what an empty cell is filled with when read
    int (*add)(const char*);
    int (*count)();
    int (*find)(const char*);
    char* (*getName)(unsigned);
    int (*setName)(unsigned, const char*);
    char* (*identifier)(unsigned);
    int (*getFrame)(unsigned, float*);
    int (*setFrame)(unsigned, const float*);
    int (*remove)(unsigned);
};

const ListFunctions kLists[] = {
    {"Cameras", SceneList::kCameras, "Pinhole Camera", "Null Camera", VSDK_AddPinholeCamera,
     VSDK_GetCameras, VSDK_FindCamera, VSDK_GetCameraName, VSDK_SetCameraName,
     VSDK_GetCameraIdentifier, VSDK_GetCameraFrame, VSDK_SetCameraFrame, VSDK_RemoveCamera},
    {"Lights", SceneList::kLights, "Default Light", "Default Light", VSDK_AddLight, VSDK_GetLights,
     VSDK_FindLight, VSDK_GetLightName, VSDK_SetLightName, VSDK_GetLightIdentifier,
     VSDK_GetLightFrame, VSDK_SetLightFrame, VSDK_RemoveLight},
    {"Models", SceneList::kModels, "Default Model", "Default Model", VSDK_AddModel, VSDK_GetModels,
     VSDK_FindModel, VSDK_GetModelName, VSDK_SetModelName, VSDK_GetModelIdentifier,
     VSDK_GetModelFrame, VSDK_SetModelFrame, VSDK_RemoveModel},
};

constexpr float kUntouched = -7.25f;
// A frame with scale, shear and a translation, row by row.
constexpr float kScaledFrame[12] = {2.0f, 0.5f, 0.0f, 1.0f,   //
                                    0.0f, 3.0f, 0.0f, -2.0f,  //
                                    0.0f, 1.0f, 4.0f, 5.0f};
constexpr float kIdentityRows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

// Runs visit(list, active) on the typed list of the active scene.
template <class Visit>
decltype(auto) VisitActiveList(SceneList list, Visit&& visit) {
    return FindActiveScene()->VisitList(list, visit);
}

bool IsActive(SceneList list, uint32_t index) {
    return VisitActiveList(list, [index](auto& members, auto& active) {
        return !active.IsEmpty() && members[index] == active;
    });
}

bool HasActive(SceneList list) {
    return VisitActiveList(list, [](auto&, auto& active) { return !active.IsEmpty(); });
}

class SceneObjects : public EngineWithScene {};

TEST(SceneObjectsWithoutScene, EveryCallFailsAndNoSceneIsMade) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    for (bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "engine without a scene" : "no engine");
        if (engine) {
            ASSERT_EQ(VSDK_Init(nullptr), 1);
        }
        for (const ListFunctions& f : kLists) {
            SCOPED_TRACE(f.word);
            float frame[12];
            frame[0] = kUntouched;
            EXPECT_EQ(f.count(), 0);
            EXPECT_EQ(f.find(f.moduleName), -1);
            EXPECT_EQ(f.getName(0), nullptr);
            EXPECT_EQ(f.setName(0, "x"), 0);
            EXPECT_EQ(f.identifier(0), nullptr);
            EXPECT_EQ(f.getFrame(0, frame), 0);
            EXPECT_EQ(frame[0], kUntouched);
            EXPECT_EQ(f.setFrame(0, kScaledFrame), 0);
            EXPECT_EQ(f.remove(0), 0);
        }
        EXPECT_EQ(FindActiveScene(), nullptr);
        VSDK_Shutdown();
    }
}

TEST_F(SceneObjects, MembersAreNamedFoundAndIdentifiedByIndex) {
    for (const ListFunctions& f : kLists) {
        SCOPED_TRACE(f.word);
        ASSERT_EQ(f.add("first"), 0);
        ASSERT_EQ(f.add("Second"), 1);
        EXPECT_EQ(f.count(), 2);
        EXPECT_EQ(TakeText(f.getName(1)), "Second");
        EXPECT_EQ(f.find("Second"), 1);
        EXPECT_EQ(f.find("second"), -1);
        EXPECT_EQ(f.find("Secon"), -1);
        EXPECT_EQ(TakeText(f.identifier(0)), std::string("./Scenes/S/") + f.word + "/first");

        EXPECT_EQ(f.setName(1, "first"), 1);
        EXPECT_EQ(f.find("first"), 0);
        EXPECT_EQ(f.setName(0, nullptr), 1);
        EXPECT_EQ(TakeText(f.getName(0)), f.moduleName);
        EXPECT_EQ(f.find("first"), 1);
    }
}

TEST_F(SceneObjects, IndicesAtOrAboveTheCountFailWithoutSideEffects) {
    for (const ListFunctions& f : kLists) {
        SCOPED_TRACE(f.word);
        ASSERT_EQ(f.add("only"), 0);
        for (unsigned index : {1u, 2u, static_cast<unsigned>(INT_MAX) + 1u, UINT_MAX}) {
            SCOPED_TRACE(index);
            float frame[12];
            frame[0] = kUntouched;
            EXPECT_EQ(f.getName(index), nullptr);
            EXPECT_EQ(f.setName(index, "x"), 0);
            EXPECT_EQ(f.identifier(index), nullptr);
            EXPECT_EQ(f.getFrame(index, frame), 0);
            EXPECT_EQ(frame[0], kUntouched);
            EXPECT_EQ(f.setFrame(index, kScaledFrame), 0);
            EXPECT_EQ(f.remove(index), 0);
        }
        EXPECT_EQ(f.count(), 1);
        EXPECT_EQ(TakeText(f.getName(0)), "only");
    }
}

TEST(SceneObjectsUnlabelled, UnnamedMembersAnswerTheirModuleNameInTheDefaultScene) {
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    ASSERT_EQ(VSDK_NewScene(nullptr), 1);
    for (const ListFunctions& f : kLists) {
        SCOPED_TRACE(f.word);
        ASSERT_EQ(f.add(nullptr), 0);
        EXPECT_EQ(TakeText(f.getName(0)), f.moduleName);
        EXPECT_EQ(f.find(f.moduleName), 0);
        EXPECT_EQ(TakeText(f.identifier(0)),
                  std::string("./Scenes/Default Scene/") + f.word + "/" + f.moduleName);
    }
    VSDK_Shutdown();
}

TEST_F(SceneObjects, AnEmptyCellIsFilledWhenReadButNotWhenSearched) {
    for (const ListFunctions& f : kLists) {
        SCOPED_TRACE(f.word);
        VisitActiveList(f.list, [](auto& members, auto&) { members.Append({}); });
        EXPECT_EQ(f.find(f.emptyCellName), 0);
        EXPECT_TRUE(
            VisitActiveList(f.list, [](auto& members, auto&) { return members[0].IsEmpty(); }));

        EXPECT_EQ(TakeText(f.getName(0)), f.emptyCellName);
        EXPECT_FALSE(
            VisitActiveList(f.list, [](auto& members, auto&) { return members[0].IsEmpty(); }));
    }
}

TEST_F(SceneObjects, LightAndModelFramesKeepScaleAndShear) {
    for (const ListFunctions& f : kLists) {
        if (f.list == SceneList::kCameras) continue;
        SCOPED_TRACE(f.word);
        ASSERT_EQ(f.add("m"), 0);
        float frame[12];
        ASSERT_EQ(f.getFrame(0, frame), 1);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(frame[k], kIdentityRows[k]) << k;

        ASSERT_EQ(f.setFrame(0, kScaledFrame), 1);
        ASSERT_EQ(f.getFrame(0, frame), 1);
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(frame[k], kScaledFrame[k]) << k;
    }
    EXPECT_EQ(FindActiveScene()->models[0]->frame.type, Transform::kGeneral);
}

TEST_F(SceneObjects, CameraFramesReadBackOrthonormalKeepingTheThirdAxis) {
    ASSERT_EQ(VSDK_AddPinholeCamera("c"), 0);
    ASSERT_EQ(VSDK_SetCameraFrame(0, kScaledFrame), 1);
    float frame[12];
    ASSERT_EQ(VSDK_GetCameraFrame(0, frame), 1);

    auto column = [&frame](int c, int r) { return frame[4 * r + c]; };
    auto dot = [&column](int a, int b) {
        return column(a, 0) * column(b, 0) + column(a, 1) * column(b, 1) +
               column(a, 2) * column(b, 2);
    };
    constexpr float kTolerance = 1e-5f;
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(dot(a, a), 1.0f, kTolerance) << a;
        for (int b = a + 1; b < 3; ++b)
            EXPECT_NEAR(dot(a, b), 0.0f, kTolerance) << a << b;
    }
    // The given third axis is (0, 0, 4): it keeps its direction.
    EXPECT_NEAR(column(2, 2), 1.0f, kTolerance);
    // Right-handed: the second axis is the third crossed with the first.
    EXPECT_NEAR(column(1, 0), column(2, 1) * column(0, 2) - column(2, 2) * column(0, 1),
                kTolerance);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(column(3, r), kScaledFrame[4 * r + 3]) << r;
}

TEST_F(SceneObjects, RemovingRepairsTheActiveEntryAndShiftsTheRest) {
    for (const ListFunctions& f : kLists) {
        SCOPED_TRACE(f.word);
        ASSERT_EQ(f.add("a"), 0);
        ASSERT_EQ(f.add("b"), 1);
        ASSERT_EQ(f.add("c"), 2);
        ASSERT_TRUE(IsActive(f.list, 0));

        // Not the active member: the active one stays, the rest move down.
        EXPECT_EQ(f.remove(1), 1);
        EXPECT_EQ(f.count(), 2);
        EXPECT_EQ(TakeText(f.getName(1)), "c");
        EXPECT_TRUE(IsActive(f.list, 0));

        // The active member: the member now at index 0 becomes active.
        EXPECT_EQ(f.remove(0), 1);
        EXPECT_EQ(TakeText(f.getName(0)), "c");
        EXPECT_TRUE(IsActive(f.list, 0));

        EXPECT_EQ(f.remove(0), 1);
        EXPECT_EQ(f.count(), 0);
        EXPECT_FALSE(HasActive(f.list));
        EXPECT_EQ(f.remove(0), 0);
    }
}

TEST_F(SceneObjects, ARemovedMemberThatNothingHoldsIsReleased) {
    ASSERT_EQ(VSDK_AddModel("a"), 0);
    ASSERT_EQ(VSDK_AddModel("b"), 1);
    const Handle<Model> removed = FindActiveScene()->models[1];
    ASSERT_EQ(VSDK_RemoveModel(0), 1);
    ASSERT_EQ(VSDK_RemoveModel(0), 1);
    // The vacated slot keeps its reference until the lists are compacted.
    VSDK_CleanUp();
    EXPECT_EQ(removed.GetCountWord(), HandleBlock::kReference + HandleBlock::kOwned);
}

}  // namespace
}  // namespace vsdk
