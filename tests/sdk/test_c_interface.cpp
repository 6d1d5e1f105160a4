// test_c_interface.cpp: the life-cycle functions and the typed parameters by path.
// Each test starts the one process engine and shuts it down; the start-up banner goes to stdout.
#include "vsdk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "foundation/platform.h"
#include "foundation/transform.h"
#include "kernel/kernel.h"
#include "materials/material_instance.h"
#include "modellers/xml/xml_modeller.h"
#include "module/process_state.h"
#include "ray_tracers/ray_tracer.h"
#include "sdk/sdk_state.h"
#include "sdk_fixtures.h"

namespace vsdk {
namespace {

constexpr const char* kActiveTracerPath = "./Ray Tracers/Active";
constexpr const char* kMissingPath = "./Ray Tracers/No Such Tracer/No Such Parameter";
constexpr int kUntouchedInt = 12345;
constexpr float kUntouchedFloat = -7.25f;

using sdk_fixtures::TakeText;

// A tracer labelled "Probe" with one parameter of each type. "Whole" and "Gain" accept only
// their own type, as strict modules do; "Blank ..." answer a value of their type without an
// object. The type of the last value set is kept.
class ParameterProbe final : public RayTracer {
  public:
    ParameterProbe() { SetLabel("Probe"); }

    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (name.Equals("Whole")) {
            value = ParameterValue::Integer(whole);
        } else if (name.Equals("Gain")) {
            value = ParameterValue::Real(gain);
        } else if (name.Equals("Flag")) {
            value = ParameterValue::Boolean(flag);
        } else if (name.Equals("Title")) {
            value = ParameterValue(title);
        } else if (name.Equals("Tint")) {
            value = ParameterValue(tint);
        } else if (name.Equals("Frame")) {
            value = ParameterValue::FromTransform(frame);
        } else if (name.Equals("Blank Title")) {
            value = ParameterValue::NullOfType(ParameterType::kString);
        } else if (name.Equals("Blank Tint")) {
            value = ParameterValue::NullOfType(ParameterType::kRGB);
        } else if (name.Equals("Blank Frame")) {
            value = ParameterValue::NullOfType(ParameterType::kTransform);
        } else {
            return false;
        }
        return true;
    }

    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        lastType = value.GetType();
        if (name.Equals("Whole") && value.GetType() == ParameterType::kInteger) {
            whole = value.GetInteger();
        } else if (name.Equals("Gain") && value.GetType() == ParameterType::kReal) {
            gain = value.GetReal();
        } else if (name.Equals("Title") && value.GetType() == ParameterType::kString) {
            title = value.GetString();
        } else if (name.Equals("Tint") && value.GetType() == ParameterType::kRGB) {
            tint = value.GetRGB();
        } else if (name.Equals("Frame") && value.GetType() == ParameterType::kTransform) {
            frame = value.GetTransform();
        } else {
            return false;
        }
        return true;
    }

    int32_t whole = 7;
    float gain = 1.5f;
    bool flag = true;
    String title = "Probe Title";
    RGB tint = RGB(0.25f, 0.5f, 0.75f);
    Transform frame;
    uint32_t lastType = ParameterType::kEmpty;
};

class CInterface : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(VSDK_Init(nullptr), 1); }
    void TearDown() override { VSDK_Shutdown(); }

    Kernel& TheKernel() { return *ProcessKernel(); }

    // Adds the probe to the Ray Tracers list; the kernel owns it.
    ParameterProbe& AddProbe() {
        auto* probe = new ParameterProbe();
        TheKernel().RayTracers().Append(Handle<RayTracer>(probe));
        return *probe;
    }
};

TEST(CInterfaceWithoutEngine, VersionIsNullUntilInitThenTheKernelsText) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(VSDK_GetVersion(), nullptr);

    ASSERT_EQ(VSDK_Init(nullptr), 1);
    const std::string expected = std::string(GetVersionNumber()) + " " + GetPlatformName() + " " +
                                 std::to_string(GetPlatformBits()) + "bit";
    EXPECT_EQ(TakeText(VSDK_GetVersion()), expected);
    EXPECT_EQ(GetPlatformBits(), 8 * sizeof(void*));
    EXPECT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(VSDK_GetVersion(), nullptr);
}

// No module kind keeps the engine's kernel: a modeller or a Material Instance works for the
// kernel it is handed and for no other, across engine restarts alike.
TEST(CInterfaceWithoutEngine, ModulesWorkOnlyForTheKernelTheyAreHanded) {
    constexpr const char* kEarlyEnd = "Error: Early end of file encountered.\n";
    const std::string headless = testing::TempDir() + "kinds_forget_kernel.xml";
    std::ofstream(headless) << "no root element here\n";
    const Handle<Material> named(new Material());
    named->SetLabel("Named");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        ASSERT_EQ(VSDK_NewScene("S"), 1);
        ProcessKernel()->GetActiveScene()->materialInstances.Append(named);

        {
            sdk_fixtures::StdoutCapture output;
            EXPECT_EQ(XMLModeller().GetFileType(headless.c_str()), 0u);
            MaterialInstance unbound;
            unbound.SetLabel("Named");
            EXPECT_TRUE(unbound.GetInstancedMaterial().IsEmpty());
            EXPECT_EQ(output.Take().find(kEarlyEnd), std::string::npos);
        }
        sdk_fixtures::StdoutCapture output;
        XMLModeller modeller;
        modeller.SetKernel(ProcessKernel());
        EXPECT_EQ(modeller.GetFileType(headless.c_str()), 0u);
        MaterialInstance bound(ProcessKernel());
        bound.SetLabel("Named");
        EXPECT_EQ(bound.GetInstancedMaterial(), named);
        EXPECT_NE(output.Take().find(kEarlyEnd), std::string::npos);
        ASSERT_EQ(VSDK_Shutdown(), 1);
    }
    std::remove(headless.c_str());
}

TEST(CInterfaceWithoutEngine, FunctionsThatNeedTheEngineAnswerZero) {
    ASSERT_EQ(VSDK_Shutdown(), 1);
    EXPECT_EQ(ActiveInterfaceIndex().load(), -1);
    EXPECT_EQ(VSDK_Shutdown(), 1);
    VSDK_CleanUp();
    VSDK_Free(nullptr);

    EXPECT_EQ(VSDK_ParseMessage("Render"), 0);
    EXPECT_EQ(VSDK_StartRendering(nullptr, nullptr, false), 0);
    EXPECT_EQ(VSDK_PauseRendering(), 0);
    EXPECT_EQ(VSDK_ContinueRendering(), 0);
    EXPECT_EQ(VSDK_StopRendering(), 0);
    EXPECT_EQ(VSDK_ShowImage(true), 0);
    EXPECT_EQ(VSDK_IsRendering(), 0);
    EXPECT_EQ(VSDK_GetProgress(nullptr, 0), 0.0);
    EXPECT_EQ(VSDK_SaveImage("out.png"), 0);
    EXPECT_EQ(VSDK_SetDistributedRendering(2, false, 0, "", -1), 0);

    bool flag = true;
    int whole = kUntouchedInt;
    float real = kUntouchedFloat;
    char* text = reinterpret_cast<char*>(&whole);
    float rgb[3] = {7, 7, 7};
    float frame[12] = {};
    frame[0] = kUntouchedFloat;
    EXPECT_EQ(VSDK_GetBooleanParameter("Mip Mapping", &flag), 0);
    EXPECT_EQ(VSDK_GetIntegerParameter("Mip Mapping", &whole), 0);
    EXPECT_EQ(VSDK_GetRealParameter("Mip Mapping", &real), 0);
    EXPECT_EQ(VSDK_GetStringParameter(kActiveTracerPath, &text), 0);
    EXPECT_EQ(VSDK_GetRGBParameter("Mip Mapping", rgb), 0);
    EXPECT_EQ(VSDK_GetTransformParameter("Mip Mapping", frame), 0);
    EXPECT_TRUE(flag);
    EXPECT_EQ(whole, kUntouchedInt);
    EXPECT_EQ(real, kUntouchedFloat);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);
    EXPECT_EQ(frame[0], kUntouchedFloat);

    EXPECT_EQ(VSDK_SetBooleanParameter("Mip Mapping", true), 0);
    EXPECT_EQ(VSDK_SetIntegerParameter("Mip Mapping", 1), 0);
    EXPECT_EQ(VSDK_SetRealParameter("Mip Mapping", 1.0f), 0);
    EXPECT_EQ(VSDK_SetDoubleParameter("Mip Mapping", 1.0), 0);
    EXPECT_EQ(VSDK_SetStringParameter(kActiveTracerPath, "x"), 0);
    EXPECT_EQ(VSDK_SetRGBParameter("Mip Mapping", rgb), 0);
    EXPECT_EQ(VSDK_SetTransformParameter("Mip Mapping", frame), 0);
}

TEST(CInterfaceWithoutEngine, RenderPriorityAcceptsMinusTwoToTwo) {
    const int32_t previous = GetRenderPriority();
    struct Case {
        int priority;
        int result;
    };
    const Case cases[] = {{-3, 0}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 0}, {100, 0}};
    ASSERT_EQ(VSDK_SetRenderPriority(0), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.priority);
        const int32_t before = GetRenderPriority();
        EXPECT_EQ(VSDK_SetRenderPriority(c.priority), c.result);
        EXPECT_EQ(GetRenderPriority(), c.result ? c.priority : before);
    }
    SetRenderPriority(previous);
}

TEST(CInterfaceWithoutEngine, BeforeAnyRenderTheImageIsEmptyAndTheBitmapFails) {
    // The image as the library holds it at load: a test before this one may have drawn it.
    GetProcessImage().Reset();
    int width = kUntouchedInt;
    int height = kUntouchedInt;
    float sentinelPixel = 0.0f;
    float* pixels = &sentinelPixel;
    float scale = 0.0f;
    EXPECT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    EXPECT_EQ(pixels, nullptr);
    EXPECT_EQ(scale, 1.0f);

    width = height = kUntouchedInt;
    unsigned char sentinel = 0;
    unsigned char* rgb = &sentinel;
    EXPECT_EQ(VSDK_GetBitmap(&width, &height, &rgb), 0);
    EXPECT_EQ(width, kUntouchedInt);
    EXPECT_EQ(height, kUntouchedInt);
    EXPECT_EQ(rgb, &sentinel);
}

TEST_F(CInterface, InitStartsAnEngineWithAnActiveRayTracerAndNoRenderOwner) {
    EXPECT_EQ(ActiveInterfaceIndex().load(), -1);
    EXPECT_EQ(TheKernel().Interfaces().Size(), 0);
    EXPECT_FALSE(TheKernel().GetActiveRayTracer().IsEmpty());
}

TEST_F(CInterface, UnknownMessagesAreRefused) {
    EXPECT_EQ(VSDK_ParseMessage("No Such Command"), 0);
    EXPECT_EQ(VSDK_ParseMessage(""), 0);
    EXPECT_EQ(VSDK_ParseMessage(nullptr), 0);
    EXPECT_EQ(VSDK_ParseMessage("./No Such List/Make Active"), 0);
}

TEST_F(CInterface, ActiveRayTracerIsAStringByPath) {
    char* text = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter(kActiveTracerPath, &text), 1);
    EXPECT_EQ(TakeText(text), TheKernel().GetActiveRayTracer()->GetLabel().CStr());

    ParameterProbe& probe = AddProbe();
    EXPECT_EQ(VSDK_SetStringParameter(kActiveTracerPath, "Probe"), 1);
    EXPECT_EQ(TheKernel().GetActiveRayTracer().Get(), &probe);
    ASSERT_EQ(VSDK_GetStringParameter(kActiveTracerPath, &text), 1);
    EXPECT_EQ(TakeText(text), "Probe");

    // An empty text comes back as a one-byte array, not as null.
    TheKernel().SetActiveRayTracer(Handle<RayTracer>());
    ASSERT_EQ(VSDK_GetStringParameter(kActiveTracerPath, &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], '\0');
    VSDK_Free(text);
}

TEST_F(CInterface, MipMappingIsABooleanThatTheBooleanSetterChanges) {
    bool on = false;
    ASSERT_EQ(VSDK_GetBooleanParameter("Mip Mapping", &on), 1);
    EXPECT_EQ(on, TheKernel().GetMipMapping());

    EXPECT_EQ(VSDK_SetBooleanParameter("Mip Mapping", false), 1);
    EXPECT_FALSE(TheKernel().GetMipMapping());
    ASSERT_EQ(VSDK_GetBooleanParameter("Mip Mapping", &on), 1);
    EXPECT_FALSE(on);

    EXPECT_EQ(VSDK_SetBooleanParameter("Mip Mapping", true), 1);
    EXPECT_TRUE(TheKernel().GetMipMapping());
    ASSERT_EQ(VSDK_GetBooleanParameter("Mip Mapping", &on), 1);
    EXPECT_TRUE(on);
}

TEST_F(CInterface, GettersRefuseOtherTypesAndMissingParameters) {
    int whole = kUntouchedInt;
    EXPECT_EQ(VSDK_GetIntegerParameter(kActiveTracerPath, &whole), 0);
    EXPECT_EQ(whole, kUntouchedInt);
    float real = kUntouchedFloat;
    EXPECT_EQ(VSDK_GetRealParameter("Mip Mapping", &real), 0);
    EXPECT_EQ(real, kUntouchedFloat);
    bool flag = true;
    EXPECT_EQ(VSDK_GetBooleanParameter(kActiveTracerPath, &flag), 0);
    EXPECT_TRUE(flag);

    char* text = reinterpret_cast<char*>(&whole);
    EXPECT_EQ(VSDK_GetStringParameter(kMissingPath, &text), 0);
    EXPECT_EQ(text, nullptr);
    text = reinterpret_cast<char*>(&whole);
    EXPECT_EQ(VSDK_GetStringParameter("Mip Mapping", &text), 0);
    EXPECT_EQ(text, nullptr);

    float rgb[3] = {7, 7, 7};
    EXPECT_EQ(VSDK_GetRGBParameter(kMissingPath, rgb), 0);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);

    float frame[12];
    for (float& f : frame)
        f = kUntouchedFloat;
    EXPECT_EQ(VSDK_GetTransformParameter(kMissingPath, frame), 0);
    for (float f : frame)
        EXPECT_EQ(f, kUntouchedFloat);

    EXPECT_EQ(VSDK_SetIntegerParameter(kMissingPath, 1), 0);
    EXPECT_EQ(VSDK_SetStringParameter("Mip Mapping", "on"), 0);
}

TEST_F(CInterface, NumbersByPathKeepTheirTypes) {
    ParameterProbe& probe = AddProbe();
    int whole = 0;
    ASSERT_EQ(VSDK_GetIntegerParameter("./Ray Tracers/Probe/Whole", &whole), 1);
    EXPECT_EQ(whole, 7);
    EXPECT_EQ(VSDK_SetIntegerParameter("./Ray Tracers/Probe/Whole", -42), 1);
    EXPECT_EQ(probe.whole, -42);

    // The Boolean setter hands the module an Integer, so an Integer-only parameter takes it.
    EXPECT_EQ(VSDK_SetBooleanParameter("./Ray Tracers/Probe/Whole", true), 1);
    EXPECT_EQ(probe.lastType, ParameterType::kInteger);
    EXPECT_EQ(probe.whole, 1);
    EXPECT_EQ(VSDK_SetBooleanParameter("./Ray Tracers/Probe/Whole", false), 1);
    EXPECT_EQ(probe.whole, 0);

    EXPECT_EQ(VSDK_SetDoubleParameter("./Ray Tracers/Probe/Gain", 0.1), 1);
    EXPECT_EQ(probe.lastType, ParameterType::kReal);
    EXPECT_EQ(probe.gain, 0.1f);
    EXPECT_EQ(VSDK_SetRealParameter("./Ray Tracers/Probe/Gain", 2.5f), 1);
    float gain = 0.0f;
    ASSERT_EQ(VSDK_GetRealParameter("./Ray Tracers/Probe/Gain", &gain), 1);
    EXPECT_EQ(gain, 2.5f);
    // An Integer is not a Real, nor the reverse.
    EXPECT_EQ(VSDK_SetIntegerParameter("./Ray Tracers/Probe/Gain", 3), 0);
    EXPECT_EQ(probe.gain, 2.5f);
    whole = kUntouchedInt;
    EXPECT_EQ(VSDK_GetIntegerParameter("./Ray Tracers/Probe/Gain", &whole), 0);
    EXPECT_EQ(whole, kUntouchedInt);
    gain = kUntouchedFloat;
    EXPECT_EQ(VSDK_GetRealParameter("./Ray Tracers/Probe/Whole", &gain), 0);
    EXPECT_EQ(gain, kUntouchedFloat);

    bool flag = false;
    ASSERT_EQ(VSDK_GetBooleanParameter("./Ray Tracers/Probe/Flag", &flag), 1);
    EXPECT_TRUE(flag);
    flag = true;
    EXPECT_EQ(VSDK_GetBooleanParameter("./Ray Tracers/Probe/Whole", &flag), 0);
    EXPECT_TRUE(flag);
}

TEST_F(CInterface, ObjectsByPathAreCopiedBothWays) {
    ParameterProbe& probe = AddProbe();
    char* text = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter("./Ray Tracers/Probe/Title", &text), 1);
    EXPECT_EQ(TakeText(text), "Probe Title");
    EXPECT_EQ(VSDK_SetStringParameter("./Ray Tracers/Probe/Title", "Renamed"), 1);
    EXPECT_EQ(std::string(probe.title.CStr()), "Renamed");
    EXPECT_EQ(VSDK_SetStringParameter("./Ray Tracers/Probe/Title", nullptr), 1);
    EXPECT_TRUE(probe.title.IsEmpty());

    const float tint[3] = {0.1f, 0.2f, 0.3f};
    EXPECT_EQ(VSDK_SetRGBParameter("./Ray Tracers/Probe/Tint", tint), 1);
    float rgb[3] = {};
    ASSERT_EQ(VSDK_GetRGBParameter("./Ray Tracers/Probe/Tint", rgb), 1);
    EXPECT_EQ(rgb[0], 0.1f);
    EXPECT_EQ(rgb[1], 0.2f);
    EXPECT_EQ(rgb[2], 0.3f);

    // Rows of the host frame: the matrix row, then the translation component.
    const float rows[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(VSDK_SetTransformParameter("./Ray Tracers/Probe/Frame", rows), 1);
    EXPECT_EQ(probe.frame.type, Transform::kGeneral);
    const float columns[9] = {1, 5, 9, 2, 6, 10, 3, 7, 11};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(probe.frame.m[i], columns[i]) << i;
    EXPECT_EQ(probe.frame.translation.x, 4.0f);
    EXPECT_EQ(probe.frame.translation.y, 8.0f);
    EXPECT_EQ(probe.frame.translation.z, 12.0f);
    float back[12] = {};
    ASSERT_EQ(VSDK_GetTransformParameter("./Ray Tracers/Probe/Frame", back), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back[i], rows[i]) << i;

    // Even the identity frame is handed over as a general transform.
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(VSDK_SetTransformParameter("./Ray Tracers/Probe/Frame", identity), 1);
    EXPECT_EQ(probe.frame.type, Transform::kGeneral);
    ASSERT_EQ(VSDK_GetTransformParameter("./Ray Tracers/Probe/Frame", back), 1);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(back[i], identity[i]) << i;
}

TEST_F(CInterface, ValuesWithoutObjectsReadAsTheDefaults) {
    AddProbe();
    char* text = nullptr;
    ASSERT_EQ(VSDK_GetStringParameter("./Ray Tracers/Probe/Blank Title", &text), 1);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], '\0');
    VSDK_Free(text);

    float rgb[3] = {7, 7, 7};
    ASSERT_EQ(VSDK_GetRGBParameter("./Ray Tracers/Probe/Blank Tint", rgb), 1);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.0f);
    EXPECT_EQ(rgb[2], 0.0f);

    float frame[12];
    for (float& f : frame)
        f = kUntouchedFloat;
    ASSERT_EQ(VSDK_GetTransformParameter("./Ray Tracers/Probe/Blank Frame", frame), 1);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(frame[i], identity[i]) << i;
}

}  // namespace
}  // namespace vsdk
