// test_alternative_tracers.cpp: tracers added to the kernel's list through the C interface and
// made active: the Clay Ray Tracer rendering through the Standard Ray Tracer.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "materials/material.h"
#include "scene/model.h"
#include "sdk_fixtures.h"
#include "support/gate.h"
#include "vsdk.h"

namespace {

using vsdk::sdk_fixtures::AddOmniLight;
using vsdk::sdk_fixtures::EngineWithScene;
using vsdk::sdk_fixtures::SetWhittedDiffuse;

class AlternativeTracers : public EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 1);
        ASSERT_EQ(VSDK_SetStringParameter("./Ray Tracers/Standard Ray Tracer/Image Filename", ""),
                  1);
    }
    /// The red channel of pixel (x, y) of the last render.
    static float Red(int x, int y) {
        int width = 0;
        int height = 0;
        float* pixels = nullptr;
        float scale = 0.0f;
        EXPECT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
        EXPECT_EQ(width, 64);
        return pixels[3 * (y * width + x)] * scale;
    }
};

TEST_F(AlternativeTracers, ClayRendersTheLambertPlaneInItsOwnMaterial) {
    // Camera at (0, 0, 4) looking down at a Whitted Diffuse 0.2 plane z = 0 under an Omni
    // Light of (4, 4, 4), "Inverse Square", at (0, 0, 2); in clay of Diffuse 0.5 the centre
    // pixel is 0.5 · 4 · 2 / (π · 2³) = 0.158948.
    const float cameraFrame[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    ASSERT_EQ(VSDK_SetCameraFrame(0, cameraFrame), 1);
    ASSERT_EQ(VSDK_AddModel("Floor"), 0);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Floor/Null Surface/Set Plane"), 1);
    const float dark[3] = {0.2f, 0.2f, 0.2f};
    ASSERT_NO_FATAL_FAILURE(SetWhittedDiffuse("Floor", dark));
    const float intensity[3] = {4, 4, 4};
    ASSERT_NO_FATAL_FAILURE(AddOmniLight(2, intensity));
    const std::string light = "./Scenes/S/Lights/l/Omni Light/";
    ASSERT_EQ(VSDK_SetStringParameter((light + "Attenuation").c_str(), "Inverse Square"), 1);

    ASSERT_EQ(VSDK_ParseMessage("./Ray Tracers/Add Clay Ray Tracer"), 1);
    const std::string clay = "./Ray Tracers/Clay Ray Tracer/";
    ASSERT_EQ(VSDK_SetStringParameter((clay + "Base Ray Tracer").c_str(), "Standard Ray Tracer"),
              1);
    ASSERT_EQ(VSDK_ParseMessage((clay + "Null Material/Set Whitted Material").c_str()), 1);
    const std::string material = clay + "Whitted Material/";
    ASSERT_EQ(VSDK_ParseMessage((material + "Diffuse/Set Constant Texture").c_str()), 1);
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_EQ(VSDK_SetRGBParameter((material + "Diffuse/Constant Texture/Color").c_str(), grey), 1);
    ASSERT_EQ(VSDK_ParseMessage((clay + "Make Active").c_str()), 1);

    const vsdk::Material* before = TheScene().models[0]->material.Get();
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
    EXPECT_NEAR(Red(32, 24), 0.158948f, 0.01f * 0.158948f);
    EXPECT_EQ(TheScene().models[0]->material.Get(), before);

    // An unknown base tracer renders nothing.
    ASSERT_EQ(VSDK_SetStringParameter((clay + "Base Ray Tracer").c_str(), "Nobody"), 1);
    EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 0);
    EXPECT_EQ(TheScene().models[0]->material.Get(), before);
}

using vsdk::test_support::PollUntil;

TEST_F(AlternativeTracers, DepthRenderStoppedWhilePausedEndsWithoutAContinue) {
    ASSERT_EQ(VSDK_AddModel("Ball"), 0);
    const float frame[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 5};
    ASSERT_EQ(VSDK_SetModelFrame(0, frame), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Models/Ball/Null Surface/Set Sphere"), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Ray Tracers/Add Depth Ray Tracer"), 1);
    const std::string depth = "./Ray Tracers/Depth Ray Tracer/";
    ASSERT_EQ(VSDK_SetStringParameter((depth + "Antialiasing").c_str(), "Iterative Pass 3x3"), 1);
    // Without an iteration limit the passes go on until a stop.
    ASSERT_EQ(VSDK_SetIntegerParameter((depth + "Max Iterations").c_str(), -1), 1);
    ASSERT_EQ(VSDK_ParseMessage((depth + "Make Active").c_str()), 1);

    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, true), 1);
    ASSERT_TRUE(PollUntil([] {
        char text[64] = {};
        VSDK_GetProgress(text, sizeof text);
        return std::string(text) == "Antialiasing";
    }));
    // Whether the render has reached its pause point yet or not, the stop ends it.
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    EXPECT_EQ(VSDK_StopRendering(), 1);
    EXPECT_TRUE(PollUntil([] { return VSDK_IsRendering() == 0; })) << "the render kept waiting";
    if (VSDK_IsRendering() != 0) {
        VSDK_ContinueRendering();
        VSDK_StopRendering();
        PollUntil([] { return VSDK_IsRendering() == 0; });
    }
}

}  // namespace
