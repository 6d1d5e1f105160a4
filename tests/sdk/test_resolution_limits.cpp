// test_resolution_limits.cpp: camera resolutions at and beyond the image limits, set as a
// parameter and read from a scene file, then rendered: a refusal or a bounded render.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "kernel/kernel.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "support/scratch_folder.h"
#include "vsdk.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;
using sdk_fixtures::RecordingLog;
using sdk_fixtures::TakeText;

constexpr const char* kTracer = "./Ray Tracers/Standard Ray Tracer/";
constexpr const char* kStartResolution = "8x6";
/// What a camera made by a load has before its parameters are read.
constexpr const char* kDefaultResolution = "200x200";

struct Case {
    const char* text;
    bool accepted;
    /// Small enough to render in a test.
    bool rendered;
};
const Case kCases[] = {
    {"65536x65537", false, false},  // 65,536 pixels in 32 bits
    {"99999999x99999999", false, false},
    {"4294967297x1", false, false},  // 1 x 1 in 32 bits
    {"0x6", false, false},
    {"8x0", false, false},
    {"0x0", false, false},
    {"65537x1", false, false},      // one column beyond the side limit
    {"16384x16385", false, false},  // one row beyond the pixel limit
    {"1x1", true, true},
    {"65536x1", true, true},
    {"65536x4096", true, false},  // exactly the pixel limit
    {"16384x16384", true, false},
};

std::string Refusal(const std::string& text) {
    return "Error: Resolution \"" + text +
           "\" is refused: it must be PxL with each side 1 to 65536 and at most 268435456 "
           "pixels; the camera keeps its resolution.\n";
}

std::string Tracer(const char* name) {
    return std::string(kTracer) + name;
}

// Scene "S" with camera "Camera" at 8x6 active, the engine's log recorded.
class ResolutionLimits : public EngineWithScene {
  protected:
    void SetUp() override {
        EngineWithScene::SetUp();
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
        ASSERT_EQ(VSDK_AddPinholeCamera("Camera"), 0);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, kStartResolution), 1);
        ASSERT_EQ(VSDK_SetStringParameter(Tracer("Image Filename").c_str(), ""), 1);
    }
    static std::string CameraPath() {
        return TakeText(VSDK_GetCameraIdentifier(0)) + "/Resolution";
    }
    static std::string Resolution() {
        char* text = nullptr;
        EXPECT_EQ(VSDK_GetStringParameter(CameraPath().c_str(), &text), 1);
        return TakeText(text);
    }
    /// Renders on this thread; expects the image to have the camera's size afterwards.
    static void ExpectRender(int width, int height) {
        ASSERT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 1);
        int w = 0;
        int h = 0;
        ASSERT_EQ(VSDK_GetImage(&w, &h, nullptr, nullptr), 1);
        EXPECT_EQ(w, width);
        EXPECT_EQ(h, height);
    }
    static int Side(const char* text, bool second) {
        const std::string resolution = text;
        const size_t x = resolution.find('x');
        return std::stoi(second ? resolution.substr(x + 1) : resolution.substr(0, x));
    }

    RecordingLog* log = new RecordingLog();
};

TEST_F(ResolutionLimits, AParameterBeyondTheLimitsIsRefusedOnceAndTheOldResolutionStays) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, kStartResolution), 1);
        log->written.clear();
        EXPECT_EQ(VSDK_SetStringParameter(CameraPath().c_str(), c.text), c.accepted ? 1 : 0);
        EXPECT_EQ(log->written, c.accepted ? "" : Refusal(c.text));
        EXPECT_EQ(Resolution(), c.accepted ? c.text : kStartResolution);
        // The activation path hands the text to the same camera.
        log->written.clear();
        EXPECT_EQ(VSDK_SetActiveNthCamera(0, c.text), c.accepted ? 1 : 0);
        EXPECT_EQ(log->written, c.accepted ? "" : Refusal(c.text));
        if (c.rendered) ExpectRender(Side(c.text, false), Side(c.text, true));
    }
    // After every refusal the camera still renders at its own size.
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, kStartResolution), 1);
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, "65536x65537"), 0);
    ExpectRender(8, 6);
}

TEST_F(ResolutionLimits, AFileResolutionBeyondTheLimitsIsRefusedAndTheCameraRendersItsOwn) {
    test_support::ScratchFolder folder;
    ASSERT_TRUE(ProcessKernel()->Save("saved.xml", Kernel::kSaveScene, nullptr));
    std::stringstream saved;
    saved << std::ifstream("saved.xml").rdbuf();
    const std::string text = saved.str();
    const std::string value = std::string("\"") + kStartResolution + "\"";
    const size_t at = text.find(value);
    ASSERT_NE(at, std::string::npos) << text;
    ASSERT_EQ(text.find(value, at + 1), std::string::npos);

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        std::string edited = text;
        edited.replace(at, value.size(), std::string("\"") + c.text + "\"");
        std::ofstream("edited.xml") << edited;
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        log->written.clear();
        ASSERT_EQ(VSDK_OpenScene("edited.xml"), 1);
        const size_t error = log->written.find("Error: ");
        if (c.accepted) {
            EXPECT_EQ(error, std::string::npos) << log->written;
        } else {
            EXPECT_NE(log->written.find(Refusal(c.text)), std::string::npos) << log->written;
            EXPECT_EQ(log->written.find("Error: ", error + 1), std::string::npos);
        }
        ASSERT_EQ(VSDK_GetCameras(), 1);
        EXPECT_EQ(Resolution(), c.accepted ? c.text : kDefaultResolution);
        if (c.rendered) ExpectRender(Side(c.text, false), Side(c.text, true));
        if (std::string(c.text) == "65536x65537") ExpectRender(200, 200);
    }
}

// A resolution within the limits whose super-sampled image is beyond them: the render is
// refused before any storage is had, and the image rendered before stays.
TEST_F(ResolutionLimits, ASuperSampledImageBeyondThePixelLimitIsARefusedRender) {
    ExpectRender(8, 6);
    ASSERT_EQ(VSDK_SetActiveNthCamera(0, "16384x16384"), 1);
    ASSERT_EQ(VSDK_SetStringParameter(Tracer("Super Sampling").c_str(), "2x2"), 1);
    log->written.clear();
    EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 0);
    EXPECT_NE(log->written.find("Error: An image of 32768x32768 pixels is larger than the limit "
                                "of 268435456 pixels; nothing is rendered.\n"),
              std::string::npos)
        << log->written;
    int w = 0;
    int h = 0;
    ASSERT_EQ(VSDK_GetImage(&w, &h, nullptr, nullptr), 1);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 6);
}

}  // namespace
}  // namespace vsdk
