// test_parameters.cpp: typed parameters by path through the C interface, here the image
// channel of the scene's background, as a host reads and writes it.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "kernel/kernel.h"
#include "module/module_group.h"
#include "module/module_template.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"
#include "surfaces/sphere.h"

namespace vsdk {
namespace {

using sdk_fixtures::EngineWithScene;
using sdk_fixtures::TakeText;

// Reads and writes parameters through the C interface by textual path, then checks both the answer
// code and the state left in the scene. The first tests use the fixture's scene "S" as it comes;
// the later ones add a sphere and a recording log, then offer texts and numbers that must be
// refused. A refused write there answers 0, leaves the value as it was and logs a warning. The
// path prefixes end in a slash, so a parameter name is simply appended.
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
        // Differs from all the expected defaults, so a read that answers 1 without storing
        // anything fails the comparison.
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
        // Starts as the opposite of the expected default, so the read itself has to store the
        // right one.
        bool value = !c.value;
        ASSERT_EQ(VSDK_GetBooleanParameter(Path(c.name).c_str(), &value), 1);
        EXPECT_EQ(value, c.value);
    }

    // Numbers convert between kinds: the Integer 2 written here reads back as the Real 2.0.
    ASSERT_EQ(VSDK_SetIntegerParameter(Path("Scale X").c_str(), 2), 1);
    float scale = 0;
    ASSERT_EQ(VSDK_GetRealParameter(Path("Scale X").c_str(), &scale), 1);
    EXPECT_EQ(scale, 2.0f);
    ASSERT_EQ(VSDK_SetBooleanParameter(Path("Inverted").c_str(), true), 1);
    EXPECT_TRUE(TheScene().globalSettings->GetBackgroundImage().IsInverted());
    // Projection is chosen by name: the Integer 1 is refused, while the text "Cylindrical" is
    // taken.
    EXPECT_EQ(VSDK_SetIntegerParameter(Path("Projection").c_str(), 1), 0);
    ASSERT_EQ(VSDK_SetStringParameter(Path("Projection").c_str(), "Cylindrical"), 1);
    EXPECT_EQ(VSDK_SetStringParameter(Path("Filename").c_str(), "no such picture.png"), 0);
}

TEST_F(BackgroundImageParameters, BitmapTakesOnlyAnImageMap) {
    Kernel& kernel = *ProcessKernel();
    // A value the kernel really hands out but which holds no image map, so the refusal below
    // concerns what the value holds.
    ParameterValue notAnImage;
    ASSERT_TRUE(kernel.GetParameter("Kernel", notAnImage, nullptr));
    GlobalSettings& settings = *TheScene().globalSettings;
    EXPECT_FALSE(settings.SetParameter("./Background Image/Bitmap", notAnImage, nullptr));
}

// A scene whose global-settings cell was never filled still answers for them by path: reads
// see the defaults and the first write creates the settings in the scene, not elsewhere.
TEST_F(EngineWithScene, GlobalSettingsReachedByPathWhileTheirCellIsEmpty) {
    // Has to come before the first read, which must answer 1 with the default 1.0 even though the
    // cell is empty.
    TheScene().globalSettings.Reset();
    const char* intensity = "./Scenes/S/Default Global Settings/Sky Intensity";
    float value = 0.0f;
    ASSERT_EQ(VSDK_GetRealParameter(intensity, &value), 1);
    EXPECT_EQ(value, 1.0f);
    ASSERT_EQ(VSDK_SetRealParameter(intensity, 2.5f), 1);
    ASSERT_FALSE(TheScene().globalSettings.IsEmpty());
    EXPECT_EQ(TheScene().globalSettings->GetSkyIntensity(), 2.5f);
    // The shared default object must still say 1.0; a write that landed there would change what
    // other empty cells read.
    EXPECT_EQ(Handle<GlobalSettings>::Default()->GetSkyIntensity(), 1.0f);
    ASSERT_EQ(VSDK_GetRealParameter(intensity, &value), 1);
    EXPECT_EQ(value, 2.5f);
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

using sdk_fixtures::RecordingLog;

// Texts a host may hand on that are no number of the parameter's kind.
constexpr const char* kOddTexts[] = {"abc", "yes", "big",   "1.5abc", "1,5",
                                     "nan", "inf", "1e309", "0x10",   ""};
constexpr const char* kTracer = "./Ray Tracers/Standard Ray Tracer/";
constexpr const char* kBall = "./Scenes/S/Models/ball/";

// The engine with a sphere "ball" of radius 2.5 in scene "S", its log recorded.
class OddParameterValues : public EngineWithScene {
  protected:
    // The base set-up comes first because the kernel and scene used below come from it. The
    // surface must be a sphere before the radius is written, since the path runs through "Sphere".
    void SetUp() override {
        EngineWithScene::SetUp();
        ProcessKernel()->GetLogHandle() = Handle<LogStream>(log);
        ASSERT_EQ(VSDK_AddModel("ball"), 0);
        TheScene().models[0]->surface =
            Handle<Surface>(static_cast<Sphere*>(ModuleTemplate::NewObjectOf<Sphere>()));
        ASSERT_EQ(VSDK_SetRealParameter(Radius().c_str(), 2.5f), 1);
        // Drops whatever the set-up logged, so that a test compares only the lines its own writes
        // cause.
        log->written.clear();
    }
    static std::string Radius() { return std::string(kBall) + "Sphere/Radius"; }
    // The value at path as text, whatever its type.
    static std::string Snapshot(const std::string& path) {
        ParameterValue value;
        ModuleGroup trail;
        // "-" stands for a path that was not found. It cannot be mistaken for a value, whose text
        // starts with the type number and a colon.
        if (!ProcessKernel()->GetParameterAtPath(String(path.c_str()), value, &trail)) return "-";
        const RGB& c = value.GetRGB();
        float rows[12];
        value.GetTransform().ToRows(rows);
        // The type and every reading go into the text, so a write that changed only the type shows
        // too. Reals get six decimals: a radius of 2.5 appears as 2.500000.
        std::string text = std::to_string(value.GetType()) + ":" +
                           std::to_string(value.GetInteger()) + "," +
                           std::to_string(value.GetReal()) + "," + std::to_string(c.r) + "," +
                           std::to_string(c.g) + "," + std::to_string(c.b);
        for (const float row : rows)
            text += "," + std::to_string(row);
        return text;
    }
    static std::string Warning(const std::string& path) {
        return "Warning: Can not set parameter " + path + " of object Default Kernel\n";
    }

    RecordingLog* log = new RecordingLog();
};

TEST_F(OddParameterValues, TextsThatAreNotTheNumberAreRefusedWithAWarning) {
    // One parameter of each kind: Integer, Boolean, RGB, Real and Transform. With ten texts apiece
    // that makes 50 refused writes.
    const std::string paths[] = {
        std::string(kTracer) + "Max Ray Tracing Depth", std::string(kTracer) + "Linear Lightflow",
        std::string(kTracer) + "Irradiance Scale", Radius(), std::string(kBall) + "Frame"};
    for (const std::string& path : paths) {
        const std::string before = Snapshot(path);
        // Without this check a mistyped path would give "-" before and after, and the comparison
        // below would pass without testing anything.
        ASSERT_NE(before, "-") << path;
        for (const char* text : kOddTexts) {
            SCOPED_TRACE(path + " = \"" + text + "\"");
            // Cleared for each text, so the log must then hold exactly one warning.
            log->written.clear();
            EXPECT_EQ(VSDK_SetStringParameter(path.c_str(), text), 0);
            EXPECT_EQ(Snapshot(path), before);
            EXPECT_EQ(log->written, Warning(path));
        }
    }
}

TEST_F(OddParameterValues, TheSpellingsTheEngineWritesAreTaken) {
    const std::string depth = std::string(kTracer) + "Max Ray Tracing Depth";
    const std::string lightflow = std::string(kTracer) + "Linear Lightflow";
    const std::string scale = std::string(kTracer) + "Irradiance Scale";
    EXPECT_EQ(VSDK_SetStringParameter(depth.c_str(), "7"), 1);
    EXPECT_EQ(VSDK_SetStringParameter(lightflow.c_str(), "0"), 1);
    // An RGB is written as three numbers separated by spaces; the middle one, 0.25, is read back
    // below.
    EXPECT_EQ(VSDK_SetStringParameter(scale.c_str(), "0.5 0.25 1"), 1);
    // An exponent is fine as long as the number fits; "1e309" among the refused texts lies beyond
    // even a double.
    EXPECT_EQ(VSDK_SetStringParameter(Radius().c_str(), "1e-05"), 1);
    int integer = 0;
    ASSERT_EQ(VSDK_GetIntegerParameter(depth.c_str(), &integer), 1);
    EXPECT_EQ(integer, 7);
    bool flag = true;
    ASSERT_EQ(VSDK_GetBooleanParameter(lightflow.c_str(), &flag), 1);
    EXPECT_FALSE(flag);
    float rgb[3] = {};
    ASSERT_EQ(VSDK_GetRGBParameter(scale.c_str(), rgb), 1);
    EXPECT_EQ(rgb[1], 0.25f);
    float radius = 0;
    ASSERT_EQ(VSDK_GetRealParameter(Radius().c_str(), &radius), 1);
    EXPECT_EQ(radius, 1e-5f);
    // Writes that are taken leave no line in the log.
    EXPECT_EQ(log->written, "");
}

TEST_F(OddParameterValues, NumbersThatAreNotFiniteAreRefusedWithAWarning) {
    const float infinity = std::numeric_limits<float>::infinity();
    const std::string frame = std::string(kBall) + "Frame";
    const std::string before = Snapshot(frame);
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), infinity, -infinity}) {
        SCOPED_TRACE(bad);
        log->written.clear();
        EXPECT_EQ(VSDK_SetRealParameter(Radius().c_str(), bad), 0);
        EXPECT_EQ(VSDK_SetDoubleParameter(Radius().c_str(), static_cast<double>(bad)), 0);
        float rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        // Spoils the last number of the first row and leaves the rest an identity: one bad number
        // out of twelve is enough to refuse the whole transform.
        rows[3] = bad;
        EXPECT_EQ(VSDK_SetTransformParameter(frame.c_str(), rows), 0);
        // One warning for each call, in call order: two for the radius, written as float and as
        // double, then one for the frame.
        EXPECT_EQ(log->written, Warning(Radius()) + Warning(Radius()) + Warning(frame));
    }
    // A double beyond the float range becomes infinite on the way.
    EXPECT_EQ(VSDK_SetDoubleParameter(Radius().c_str(), 1e300), 0);
    float radius = 0;
    ASSERT_EQ(VSDK_GetRealParameter(Radius().c_str(), &radius), 1);
    // Still the radius from the set-up, after seven refused writes: two for each of the three bad
    // numbers and the 1e300.
    EXPECT_EQ(radius, 2.5f);
    EXPECT_EQ(Snapshot(frame), before);
}

}  // namespace
}  // namespace vsdk
