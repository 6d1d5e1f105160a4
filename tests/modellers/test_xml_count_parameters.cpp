// test_xml_count_parameters.cpp: a scene file's negative counts are refused with the
// reader's "Can not set parameter" line, the object keeps its value and the rest loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "cameras/camera.h"
#include "foundation/log_stream.h"
#include "kernel/kernel.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "support/recording_log.h"
#include "vsdk.h"

namespace vsdk {
namespace {

namespace fs = std::filesystem;

using test_support::RecordingLog;

// Opens a hand-written scene whose camera has one negative integer and checks that this value
// alone is refused, with a single warning, while the parameter behind it and the camera still
// load. The helper reads an integer back by name and records a failed lookup as a test failure
// without ending the test.
int32_t ReadInteger(Module& module, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(module.GetParameter(name, value, nullptr)) << name;
    return value.GetInteger();
}

TEST(XmlCountParameters, NegativeLensSamplesAreRefusedAndTheCameraLoads) {
    const fs::path file =
        fs::temp_directory_path() / ("vsdk_xml_counts_" + std::to_string(::getpid()) + ".xml");
    {
        // The enclosing block closes the stream, so the text is on disk before the engine opens
        // the file.
        std::ofstream stream(file, std::ios::binary | std::ios::trunc);
        stream << "<Root Label=\"Scene\" Name=\"T\" Type=\"Scene\">\n"
                  "<Object Identifier=\"./Cameras/camera\" Label=\"Pinhole Camera\" "
                  "Name=\"camera\" Type=\"Camera\">\n"
                  "<Parameter Name=\"Lens Samples\" Type=\"Integer\" Value=\"-1\"/>\n"
                  "<Parameter Name=\"Blades\" Type=\"Integer\" Value=\"7\"/>\n"
                  "</Object>\n"
                  "<Parameter Name=\"./Cameras/Active\" Type=\"String\" Value=\"camera\"/>\n"
                  "</Root>\n";
    }
    ASSERT_EQ(VSDK_Init(nullptr), 1);
    auto* log = new RecordingLog();
    // The log goes in after VSDK_Init and before the open, so the text it records holds the
    // warning of the load.
    ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
    ASSERT_EQ(VSDK_NewScene("S"), 1);
    EXPECT_EQ(VSDK_OpenScene(file.string().c_str()), 1);
    EXPECT_EQ(log->text, "Warning: Can not set parameter Lens Samples of object camera\n");
    Scene* scene = FindActiveScene();
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->cameras.Size(), 1);
    Camera& camera = *scene->cameras[0];
    // 3 is what the camera holds without the file's value. Blades comes after the refused line, so
    // its 7 shows that reading went on from the right place.
    EXPECT_EQ(ReadInteger(camera, "Lens Samples"), 3);
    EXPECT_EQ(ReadInteger(camera, "Blades"), 7);
    VSDK_Shutdown();
    fs::remove(file);
}

}  // namespace
}  // namespace vsdk
