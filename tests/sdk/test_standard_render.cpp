// test_standard_render.cpp: renders of the Standard Ray Tracer driven through the C
// interface: an endless progressive render watched, paused, continued and stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sdk_fixtures.h"
#include "vsdk.h"

namespace {

using vsdk::sdk_fixtures::EngineWithScene;

constexpr const char* kTracer = "./Ray Tracers/Standard Ray Tracer/";

std::string TracerPath(const char* name) {
    return std::string(kTracer) + name;
}

/// The pass number of "Ray Tracing n/4294967295", 0 for any other text.
unsigned ProgressivePass() {
    char text[128] = {};
    VSDK_GetProgress(text, sizeof text);
    unsigned pass = 0;
    unsigned limit = 0;
    if (std::sscanf(text, "Ray Tracing %u/%u", &pass, &limit) != 2 || limit != 4294967295u) {
        return 0;
    }
    return pass;
}

void WaitForPass(unsigned pass) {
    while (ProgressivePass() < pass)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class StandardRender : public EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, "64x48"), 1);
        ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Image Filename").c_str(), ""), 1);
    }
};

TEST_F(StandardRender, EndlessProgressiveRenderPausesContinuesAndStops) {
    ASSERT_EQ(VSDK_SetStringParameter(TracerPath("Rasterization").c_str(), "Progressive"), 1);
    ASSERT_EQ(VSDK_SetIntegerParameter(TracerPath("Max Iterations").c_str(), -1), 1);
    ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, true), 1);
    WaitForPass(2);
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const unsigned held = ProgressivePass();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ProgressivePass(), held);
    ASSERT_EQ(VSDK_ContinueRendering(), 1);
    WaitForPass(held + 2);
    // Stopped while paused: the answer is that the render stops, and it does.
    ASSERT_EQ(VSDK_PauseRendering(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(VSDK_StopRendering(), 1);
    while (VSDK_IsRendering() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int width = 0;
    int height = 0;
    float* pixels = nullptr;
    float scale = 0.0f;
    ASSERT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
}

}  // namespace
