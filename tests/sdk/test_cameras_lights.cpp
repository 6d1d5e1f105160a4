// test_cameras_lights.cpp: adding cameras and lights and choosing the active camera.
// Cameras come from the Linker by name; a probe camera stands in where a resolution counts.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

#include "cameras/camera.h"
#include "interaction/hit_record.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "module/linker.h"
#include "sampling/random_generator.h"
#include "scene/scene.h"
#include "sdk/scene_objects.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;

constexpr const char* kNoSceneWarning = "Warning: Active scene is null\n";

using sdk_fixtures::RecordingLog;
using sdk_fixtures::TakeText;

// A camera that takes its "Resolution" as width "x" height, as cameras read it.
class ResolutionProbe final : public Camera {
  public:
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Resolution") || value.GetType() != ParameterType::kString) return false;
        unsigned w = 0;
        unsigned h = 0;
        if (std::sscanf(value.GetString().CStr(), "%ux%u", &w, &h) != 2) return false;
        width = w;
        height = h;
        return true;
    }
    unsigned width = 0;
    unsigned height = 0;
};

class CamerasLights : public EngineWithScene {
  protected:
    static bool CameraIsActive(uint32_t index) {
        return !TheScene().activeCamera.IsEmpty() &&
               TheScene().cameras[index] == TheScene().activeCamera;
    }
};

// An engine without an active scene whose log is recorded.
class CamerasLightsWithoutScene : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
    }
    void TearDown() override { VSDK_Shutdown(); }

    RecordingLog* log = new RecordingLog();
};

TEST(CamerasLightsWithoutEngine, AddingAndActivatingFail) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(VSDK_AddPinholeCamera("c"), -1);
    EXPECT_EQ(VSDK_AddLight("l"), -1);
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, "640x480"), 0);
    EXPECT_EQ(VSDK_SetActiveCamera("c", nullptr), 0);
}

TEST_F(CamerasLights, TheFirstCameraAddedBecomesActiveAndLaterOnesDoNot) {
    EXPECT_EQ(VSDK_AddPinholeCamera("c"), 0);
    EXPECT_EQ(TakeText(VSDK_GetCameraName(0)), "c");
    EXPECT_TRUE(CameraIsActive(0));
    const Camera& camera = *TheScene().cameras[0];
    EXPECT_EQ(camera.GetType(), ModuleType::kCamera);
    EXPECT_EQ(std::string(camera.GetName().CStr()), "Pinhole Camera");
    EXPECT_EQ(camera.GetFrame().type, Transform::kOrthonormal);

    EXPECT_EQ(VSDK_AddPinholeCamera("d"), 1);
    EXPECT_TRUE(CameraIsActive(0));
}

TEST_F(CamerasLights, LightsCountUpAndTheFirstBecomesActive) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VSDK_AddLight("l"), i);
    EXPECT_EQ(TheScene().lights[0], TheScene().activeLight);
    EXPECT_TRUE(TheScene().lights[0]->emittance.IsEmpty());
}

TEST(CamerasLightsLinker, WithoutAPinholeCameraTemplateAddingFails) {
    struct Case {
        const char* what;
        Linker* linker;  // null: the kernel holds no Linker
    };
    const Case cases[] = {{"no Linker", nullptr}, {"an empty Linker", new Linker()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ProcessKernel()->GetLinkerHandle() = Handle<Linker>(c.linker);
        EXPECT_EQ(VSDK_AddPinholeCamera("c"), -1);
        EXPECT_EQ(VSDK_GetCameras(), 0);
        EXPECT_TRUE(FindActiveScene()->activeCamera.IsEmpty());
        VSDK_Shutdown();
    }
}

TEST_F(CamerasLightsWithoutScene, AddingMakesAnActiveSceneOutsideTheScenesList) {
    struct Case {
        const char* what;
        int (*add)(const char*);
        int (*count)();
    };
    const Case cases[] = {{"camera", VSDK_AddPinholeCamera, VSDK_GetCameras},
                          {"light", VSDK_AddLight, VSDK_GetLights}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ActiveSceneEntry(*ProcessKernel()).Reset();
        EXPECT_EQ(c.add("x"), 0);
        ASSERT_NE(FindActiveScene(), nullptr);
        EXPECT_EQ(c.count(), 1);
        EXPECT_EQ(TakeText(VSDK_GetSceneName()), "Default Scene");
        EXPECT_EQ(ProcessKernel()->Scenes().Size(), 0);
    }
    EXPECT_EQ(log->written, "");
}

TEST_F(CamerasLightsWithoutScene, ActivatingWarnsAndLeavesAnEmptyScene) {
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, nullptr), 0);
    EXPECT_EQ(log->written, kNoSceneWarning);
    ASSERT_NE(FindActiveScene(), nullptr);
    EXPECT_EQ(VSDK_GetCameras(), 0);
    EXPECT_EQ(ProcessKernel()->Scenes().Size(), 0);

    log->written.clear();
    EXPECT_EQ(VSDK_SetActiveCamera("c", nullptr), 0);
    EXPECT_EQ(log->written, "");
}

TEST_F(CamerasLights, ActivatingByIndexKeepsTheCameraActiveWhateverTheResolutionVerdict) {
    ASSERT_EQ(VSDK_AddPinholeCamera("a"), 0);
    ASSERT_EQ(VSDK_AddPinholeCamera("b"), 1);

    EXPECT_EQ(VSDK_SetActiveNthCamera(1, nullptr), 1);
    EXPECT_TRUE(CameraIsActive(1));

    // The pinhole camera takes the text, so the activation reports success.
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, "640x480"), 1);
    EXPECT_TRUE(CameraIsActive(0));
    // A size the camera refuses still leaves it active; only the answer changes.
    EXPECT_EQ(VSDK_SetActiveNthCamera(0, "0x0"), 0);
    EXPECT_TRUE(CameraIsActive(0));

    for (unsigned index : {2u, UINT_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(VSDK_SetActiveNthCamera(index, nullptr), 0);
        EXPECT_TRUE(CameraIsActive(0));
    }
}

TEST_F(CamerasLights, TheResolutionTextGoesToTheActivatedCamera) {
    ASSERT_EQ(VSDK_AddPinholeCamera("a"), 0);
    auto* probe = new ResolutionProbe();
    TheScene().cameras.Append(Handle<Camera>(probe));

    struct Case {
        const char* text;
        int result;
        unsigned width, height;
    };
    const Case cases[] = {{"640x480", 1, 640, 480},
                          {"640 480", 0, 640, 480},
                          {"", 0, 640, 480},
                          {"32x16", 1, 32, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(VSDK_SetActiveNthCamera(0, nullptr), 1);
        EXPECT_EQ(VSDK_SetActiveNthCamera(1, c.text), c.result);
        EXPECT_TRUE(CameraIsActive(1));
        EXPECT_EQ(probe->width, c.width);
        EXPECT_EQ(probe->height, c.height);
    }
}

TEST_F(CamerasLights, ActivatingByNameFindsTheFirstCameraOfThatName) {
    ASSERT_EQ(VSDK_AddPinholeCamera("front"), 0);
    ASSERT_EQ(VSDK_AddPinholeCamera("back"), 1);
    ASSERT_EQ(VSDK_AddPinholeCamera("back"), 2);

    EXPECT_EQ(VSDK_SetActiveCamera("back", nullptr), 1);
    EXPECT_TRUE(CameraIsActive(1));
    for (const char* name : {"Back", "nobody", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "<null>");
        EXPECT_EQ(VSDK_SetActiveCamera(name, nullptr), 0);
        EXPECT_TRUE(CameraIsActive(1));
    }
}

// A light made through the C interface: its emittance and texture by command, then
// parameters by path.
TEST_F(CamerasLights, AnOmniLightIsBuiltAndSetThroughPaths) {
    ASSERT_EQ(VSDK_AddLight("l"), 0);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Lights/l/Null Emittance/Set Omni Light"), 1);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/Lights/l/Omni Light/Radiance/Set Constant Texture"), 1);
    const float color[] = {1, 0.5f, 0.25f};
    ASSERT_EQ(VSDK_SetRGBParameter("./Scenes/S/Lights/l/Omni Light/Color", color), 1);
    ASSERT_EQ(
        VSDK_SetStringParameter("./Scenes/S/Lights/l/Omni Light/Attenuation", "Inverse Square"), 1);

    const Emitter& emitter = TheScene().lights[0]->emittance->GetEmitter();
    HitRecord hit;
    RGB out;
    ASSERT_TRUE(emitter.EvaluateEmission(hit, {0, 0, 2}, out));
    EXPECT_FLOAT_EQ(out.r, 0.25f);
    EXPECT_FLOAT_EQ(out.g, 0.125f);
    EXPECT_FLOAT_EQ(out.b, 0.0625f);
    EmissionSample sample;
    RandomGenerator generator;
    sample.random = &generator;
    Point3D direction;
    ASSERT_TRUE(emitter.SampleEmission(hit, sample, direction, out));
    EXPECT_FLOAT_EQ(sample.pdf, 0.07957747f);
    EXPECT_FLOAT_EQ(out.r, 12.566371f);
    EXPECT_FLOAT_EQ(out.g, 6.2831855f);
    EXPECT_FLOAT_EQ(out.b, 3.1415927f);

    constexpr const char* kAttenuation = "./Scenes/S/Lights/l/Omni Light/Attenuation";
    char* text = nullptr;
    ASSERT_EQ(VSDK_SetStringParameter(kAttenuation, "1:0:0 0.5 2"), 1);
    ASSERT_EQ(VSDK_GetStringParameter(kAttenuation, &text), 1);
    EXPECT_EQ(TakeText(text), "None");
    ASSERT_EQ(VSDK_SetStringParameter(kAttenuation, "0:0:1 0 100"), 1);
    EXPECT_EQ(VSDK_SetStringParameter(kAttenuation, "1 0 0"), 0);
    ASSERT_EQ(VSDK_GetStringParameter(kAttenuation, &text), 1);
    EXPECT_EQ(TakeText(text), "0:0:1 0 100");
}

TEST_F(CamerasLights, GenerateSunMakesAWhiteUnattenuatedOmniLight) {
    RecordingLog* log = new RecordingLog();
    ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
    ASSERT_EQ(VSDK_ParseMessage("./Scenes/S/GenerateSun 0 0 GT0 21-3-2009 12:00:00"), 1);
    EXPECT_EQ(log->written.find("GenerateSun: Can not perform light addition to scene."),
              std::string::npos);

    Light* sun = nullptr;
    for (const Handle<Light>& light : TheScene().lights) {
        if (light->GetLabel() == "sun") sun = light.Get();
    }
    ASSERT_NE(sun, nullptr);
    Emittance& omni = *sun->emittance;
    ASSERT_EQ(omni.GetName(), "Omni Light");
    ParameterValue value;
    ASSERT_TRUE(omni.GetParameter("Attenuation", value, nullptr));
    EXPECT_EQ(value.GetString(), "None");
    EXPECT_EQ(omni.GetChildName(0), "./Radiance/Constant Texture");
    ASSERT_TRUE(omni.GetParameter("Color", value, nullptr));
    EXPECT_EQ(value.GetRGB(), RGB(1, 1, 1));
    HitRecord hit;
    RGB out;
    ASSERT_TRUE(omni.GetEmitter().EvaluateEmission(hit, {0, 0, 5}, out));
    EXPECT_EQ(out, RGB(1, 1, 1));
}

}  // namespace
}  // namespace vsdk
