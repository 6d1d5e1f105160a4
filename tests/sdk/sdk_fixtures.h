// sdk_fixtures.h: what the C interface tests share: the engine with a scene, its texts, logs.
// The engine allocates every returned text; the tests release each with VSDK_Free at once.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "foundation/log_stream.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "vsdk.h"

namespace vsdk::sdk_fixtures {

/// An engine started with an empty active scene "S", shut down after each test.
class EngineWithScene : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
    }
    void TearDown() override { VSDK_Shutdown(); }

    static Scene& TheScene() { return *FindActiveScene(); }
};

/// The text as a standard string ("<null>" for none), released with VSDK_Free.
inline std::string TakeText(char* text) {
    std::string copy = text ? text : "<null>";
    VSDK_Free(text);
    return copy;
}

/// A log that keeps every text item written to it; other items are dropped.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    using LogStream::operator<<;
    std::string written;
};

/// Standard output while it lives; Take ends the capture early.
class StdoutCapture {
  public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() {
        if (!m_taken) Take();
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    std::string Take() {
        m_taken = true;
        return testing::internal::GetCapturedStdout();
    }

  private:
    bool m_taken = false;
};

/// Gives the model of that name in "S" the Whitted Material, its Diffuse a constant colour.
inline void SetWhittedDiffuse(const std::string& model, const float colour[3]) {
    const std::string path = "./Scenes/S/Models/" + model + "/";
    ASSERT_EQ(VSDK_ParseMessage((path + "Null Material/Set Whitted Material").c_str()), 1);
    const std::string diffuse = path + "Whitted Material/Diffuse/";
    ASSERT_EQ(VSDK_ParseMessage((diffuse + "Set Constant Texture").c_str()), 1);
    ASSERT_EQ(VSDK_SetRGBParameter((diffuse + "Constant Texture/Color").c_str(), colour), 1);
}

/// Adds the light "l" to "S": an Omni Light of a constant colour at (0, 0, height).
inline void AddOmniLight(float height, const float colour[3]) {
    ASSERT_EQ(VSDK_AddLight("l"), 0);
    const float frame[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, height};
    ASSERT_EQ(VSDK_SetLightFrame(0, frame), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Lights/l/Null Emittance/Set Omni Light"), 1);
    const std::string light = "./Scenes/S/Lights/l/Omni Light/";
    ASSERT_EQ(VSDK_ParseMessage((light + "Radiance/Set Constant Texture").c_str()), 1);
    ASSERT_EQ(VSDK_SetRGBParameter((light + "Color").c_str(), colour), 1);
}

}  // namespace vsdk::sdk_fixtures
