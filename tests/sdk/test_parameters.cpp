// test_parameters.cpp: typed parameters by path through the C interface, here the image
// channel of the scene's background, as a host reads and writes it.
#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel.h"
#include "scene/global_settings.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;
using sdk_fixtures::TakeText;

constexpr const char* kImage = "./Scenes/S/Default Global Settings/Background Image/";

std::string Path(const char* name) {
    return std::string(kImage) + name;
}

using BackgroundImageParameters = EngineWithScene;

TEST_F(BackgroundImageParameters, ReadTheirDefaultsAndConvertNumbers) {
    char* text = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter(Path("Filename").c_str(), &text), 1);
    EXPECT_EQ(TakeText(text), "[No Bitmap]");
    ASSERT_EQ(VSDK_GetStringParameter(Path("Projection").c_str(), &text), 1);
    EXPECT_EQ(TakeText(text), "UV");
    struct Real {
        const char* name;
        float value;
    };
    for (const Real& c : {Real{"Offset X", 0}, Real{"Offset Y", 0}, Real{"Scale X", 1},
                          Real{"Scale Y", 1}, Real{"Rotation", 0}}) {
        SCOPED_TRACE(c.name);
        float value = -1;
        ASSERT_EQ(VSDK_GetRealParameter(Path(c.name).c_str(), &value), 1);
        EXPECT_EQ(value, c.value);
    }
    struct Flag {
        const char* name;
        bool value;
    };
    for (const Flag& c :
         {Flag{"Smooth", true}, Flag{"Inverted", false}, Flag{"Alpha Channel", false}}) {
        SCOPED_TRACE(c.name);
        bool value = !c.value;
        ASSERT_EQ(VSDK_GetBooleanParameter(Path(c.name).c_str(), &value), 1);
        EXPECT_EQ(value, c.value);
    }

    ASSERT_EQ(VSDK_SetIntegerParameter(Path("Scale X").c_str(), 2), 1);
    float scale = 0;
    ASSERT_EQ(VSDK_GetRealParameter(Path("Scale X").c_str(), &scale), 1);
    EXPECT_EQ(scale, 2.0f);
    ASSERT_EQ(VSDK_SetBooleanParameter(Path("Inverted").c_str(), true), 1);
    EXPECT_TRUE(TheScene().globalSettings->GetBackgroundImage().IsInverted());
    EXPECT_EQ(VSDK_SetIntegerParameter(Path("Projection").c_str(), 1), 0);
    ASSERT_EQ(VSDK_SetStringParameter(Path("Projection").c_str(), "Cylindrical"), 1);
    EXPECT_EQ(VSDK_SetStringParameter(Path("Filename").c_str(), "no such picture.png"), 0);
}

TEST_F(BackgroundImageParameters, BitmapTakesOnlyAnImageMap) {
    Kernel& kernel = *ProcessKernel();
    ParameterValue notAnImage;
    ASSERT_TRUE(kernel.GetParameter("Kernel", notAnImage, nullptr));
    GlobalSettings& settings = *TheScene().globalSettings;
    EXPECT_FALSE(settings.SetParameter("./Background Image/Bitmap", notAnImage, nullptr));
}

// A scene whose global-settings cell was never filled still answers for them by path: reads
// see the defaults and the first write creates the settings in the scene, not elsewhere.
TEST_F(EngineWithScene, GlobalSettingsReachedByPathWhileTheirCellIsEmpty) {
    TheScene().globalSettings.Reset();
    const char* intensity = "./Scenes/S/Default Global Settings/Sky Intensity";
    float value = 0.0f;
    ASSERT_EQ(VSDK_GetRealParameter(intensity, &value), 1);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(VSDK_SetRealParameter(intensity, 2.5f), 1);
    ASSERT_FALSE(TheScene().globalSettings.IsEmpty());
    EXPECT_EQ(TheScene().globalSettings->GetSkyIntensity(), 2.5f);
    EXPECT_EQ(Handle<GlobalSettings>::Default()->GetSkyIntensity(), 1.0f);
    ASSERT_EQ(VSDK_GetRealParameter(intensity, &value), 1);
    EXPECT_EQ(value, 2.5f);
}

}  // namespace
}  // namespace vsdk
