// test_scene_sun.cpp: the sun of the "GenerateSun" command against an independent ephemeris.
// Reference suns are PyEphem 4.1.4 values (see test_solpos.cpp); test modules build the light.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geometry/geometry_primitive.h"
#include "kernel/kernel.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "support/box_surface.h"
#include "support/expect.h"
#include "support/linker_entry.h"
#include "surfaces/surface.h"
#include "textures/texture.h"

namespace vsdk {
namespace {

using test_support::BoxSurface;
using test_support::ExpectPoint;

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
// The sun must land within this many degrees of the ephemeris.
constexpr double kAngleTolerance = 0.05;
constexpr float kTolerance = 1e-4f;
// tan of the light's angular radius, as published with the sun generation.
constexpr float kRadiusFactor = 0.046673f;
constexpr float kSolarConstant = 1367.0f;

constexpr const char* kInputError =
    "GenerateSun: Error in input data for sun position/radiance calculation.";

// A sun direction (x east, y north, z up) from a zenith angle and a clockwise-from-north
// azimuth, both in degrees.
Point3D EphemerisDirection(double zenith, double azimuth) {
    const double z = zenith * kRadiansPerDegree, a = azimuth * kRadiansPerDegree;
    return Point3D(static_cast<float>(std::sin(a) * std::sin(z)),
                   static_cast<float>(std::cos(a) * std::sin(z)), static_cast<float>(std::cos(z)));
}

// The direction the sky's sun angles stand for: the azimuth is kept a quarter turn behind
// the angle from the x axis.
Point3D SkySunDirection(const SkyParameters& sky) {
    const double zenith = sky.sunZenith;
    const double turned = sky.sunAzimuth + std::numbers::pi / 2.0;
    return Point3D(static_cast<float>(std::sin(zenith) * std::cos(turned)),
                   static_cast<float>(std::sin(zenith) * std::sin(turned)),
                   static_cast<float>(std::cos(zenith)));
}

double DegreesBetween(const Point3D& a, const Point3D& b) {
    const Point3D cross = Cross(a, b);
    return std::atan2(static_cast<double>(Length(cross)), static_cast<double>(Dot(a, b))) /
           kRadiansPerDegree;
}

// One reference sun and the command that asks for it.
struct ReferenceSun {
    const char* command;
    double refractedZenith, azimuth, erv;
};

// "Null Island equinox noon" and "Golden CO summer morning" of the ephemeris table; the
// second has a day below 13, so swapped day and month fields would give another sun.
constexpr ReferenceSun kNullIsland = {"GenerateSun 0 0 GT0 21-3-2009 12:00:00", 1.8268, 77.3669,
                                      1.00762};
constexpr ReferenceSun kGolden = {"GenerateSun -105.18 39.742 GT-7 1-7-2020 9:30:00", 36.6151,
                                  105.3922, 0.96752};

class RecordingLog : public LogStream {
  public:
    LogStream& operator<<(const char* text) override {
        written += text;
        return *this;
    }
    LogStream& operator<<(float value) override {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.9g", static_cast<double>(value));
        written += digits;
        return *this;
    }
    std::string written;
};

// The "Omni Light" of these tests: it keeps its attenuation and radiance texture.
class TestOmniLight : public Emittance {
  public:
    explicit TestOmniLight(bool takesRadiance = true) : m_takesRadiance(takesRadiance) {}
    String GetName() const override { return "Omni Light"; }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Attenuation") || value.GetType() != ParameterType::kString) return false;
        attenuation = value.GetString().CStr();
        return true;
    }
    bool SetChildByName(const String& name, const Handle<Module>& child, uint32_t) override {
        if (!m_takesRadiance || !name.Equals("./Radiance/")) return false;
        radiance = child;
        return true;
    }
    std::string attenuation = "Inverse Square";
    Handle<Module> radiance;

  private:
    bool m_takesRadiance;
};

class TestConstantTexture : public Texture {
  public:
    explicit TestConstantTexture(bool takesColor = true) : m_takesColor(takesColor) {}
    String GetName() const override { return "Constant Texture"; }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!m_takesColor || !name.Equals("Color")) return false;
        color = value.GetRGB();
        return true;
    }
    RGB color{0.5f, 0.5f, 0.5f};

  private:
    bool m_takesColor;
};

using test_support::Entry;

// What the test Linker offers for the two modules the light is made of.
enum class Offer { kWorking, kMissing, kCreatesNothing, kRefusesParts };

// A kernel with a recording log and a Linker of test modules, in a path context.
class SunKernel {
  public:
    explicit SunKernel(Offer emittance = Offer::kWorking, Offer texture = Offer::kWorking)
        : m_linker(new Linker()),
          m_log(new RecordingLog()),
          m_kernel(m_linker, Handle<LogStream>(m_log)) {
        const auto name = [] { return "Omni Light"; };
        switch (emittance) {
            case Offer::kWorking:
                m_linker->AddTemplate(Entry(name, ModuleType::kEmittance,
                                            []() -> Module* { return new TestOmniLight(); }));
                break;
            case Offer::kCreatesNothing:
                m_linker->AddTemplate(
                    Entry(name, ModuleType::kEmittance, []() -> Module* { return nullptr; }));
                break;
            case Offer::kRefusesParts:
                m_linker->AddTemplate(Entry(name, ModuleType::kEmittance,
                                            []() -> Module* { return new TestOmniLight(false); }));
                break;
            case Offer::kMissing:
                break;
        }
        const auto textureName = [] { return "Constant Texture"; };
        switch (texture) {
            case Offer::kWorking:
                m_linker->AddTemplate(Entry(textureName, ModuleType::kTexture,
                                            []() -> Module* { return new TestConstantTexture(); }));
                break;
            case Offer::kCreatesNothing:
                m_linker->AddTemplate(
                    Entry(textureName, ModuleType::kTexture, []() -> Module* { return nullptr; }));
                break;
            case Offer::kRefusesParts:
                m_linker->AddTemplate(Entry(textureName, ModuleType::kTexture, []() -> Module* {
                    return new TestConstantTexture(false);
                }));
                break;
            case Offer::kMissing:
                break;
        }
        m_context.Members().Append(&m_kernel);
    }
    ModuleGroup* Context() { return &m_context; }
    const std::string& Log() const { return m_log->written; }

  private:
    Handle<Linker> m_linker;
    RecordingLog* m_log;  // owned by the kernel's log handle
    Kernel m_kernel;
    ModuleGroup m_context;
};

Handle<Light> LabelledLight(const char* label) {
    Handle<Light> light(new Light());
    light->SetLabel(label);
    return light;
}

// The multiplier the reference sun asks for: extraterrestrial irradiance on the horizontal,
// the solar constant × erv × cos(zenith), × erv once more, per 300 W/m².
float ReferenceMultiplier(const ReferenceSun& sun) {
    return static_cast<float>(kSolarConstant * sun.erv * sun.erv *
                              std::cos(sun.refractedZenith * kRadiansPerDegree) / 300.0);
}

TEST(SceneSun, EquinoxNoonOnNullIslandMatchesTheEphemeris) {
    SunKernel sunKernel;
    Scene scene;
    ASSERT_TRUE(scene.ExecuteCommand(kNullIsland.command, sunKernel.Context()));
    const Point3D expected = EphemerisDirection(kNullIsland.refractedZenith, kNullIsland.azimuth);
    ASSERT_FALSE(scene.globalSettings.IsEmpty());
    const Point3D sky = SkySunDirection(scene.globalSettings->GetSky());
    EXPECT_LT(DegreesBetween(sky, expected), kAngleTolerance);

    // No models: the light is 30 from the sky frame's origin, looking back at it.
    ASSERT_EQ(scene.lights.Size(), 1);
    const Light& light = *scene.lights[0];
    EXPECT_LT(DegreesBetween(light.frame.translation, expected), kAngleTolerance);
    EXPECT_NEAR(Length(light.frame.translation), 30.0f, kTolerance);
    ExpectPoint(light.frame.Column(2), -1.0f * Normalize(light.frame.translation), kTolerance);
    EXPECT_NEAR(light.radius, 30.0f * kRadiusFactor, kTolerance);
    EXPECT_NEAR(light.multiplier, ReferenceMultiplier(kNullIsland), 0.01f);
}

TEST(SceneSun, TheDateFieldsAreReadDayMonthYear) {
    Scene scene;
    scene.lights.Append(LabelledLight("sun"));
    ASSERT_TRUE(scene.ExecuteCommand(kGolden.command, nullptr));
    const Point3D expected = EphemerisDirection(kGolden.refractedZenith, kGolden.azimuth);
    EXPECT_LT(DegreesBetween(SkySunDirection(scene.globalSettings->GetSky()), expected),
              kAngleTolerance);
    EXPECT_LT(DegreesBetween(scene.lights[0]->frame.translation, expected), kAngleTolerance);
    EXPECT_NEAR(scene.lights[0]->multiplier, ReferenceMultiplier(kGolden), 0.01f);
}

TEST(SceneSun, ACommandWithoutAllNineFieldsIsRefused) {
    for (const char* command :
         {"GenerateSun 0 0 GT0 21-6-2009", "GenerateSun 0 0 GT0 21-6-2009 12:00",
          "GenerateSun 0 0 0 21-6-2009 12:00:00", "GenerateSun 0 0 GT0 21/6/2009 12:00:00",
          "GenerateSun 0 GT0 21-6-2009 12:00:00", "GenerateSun  "}) {
        SCOPED_TRACE(command);
        Scene scene;
        scene.lights.Append(LabelledLight("sun"));
        EXPECT_FALSE(scene.ExecuteCommand(command, nullptr));
        EXPECT_TRUE(scene.globalSettings.IsEmpty());
        EXPECT_EQ(scene.lights[0]->frame.translation, Point3D(0, 0, 0));
    }
}

TEST(SceneSun, InputsOutOfRangeAreReportedAndChangeNothing) {
    struct Case {
        const char* command;
        const char* decoded;
    };
    const Case cases[] = {
        {"GenerateSun 0 0 GT0 21-3-1949 12:00:00",
         "S_decode ==> Please fix the year: 1949 [1950-2050]\n"},
        {"GenerateSun 0 0 GT0 21-3-2051 12:00:00",
         "S_decode ==> Please fix the year: 2051 [1950-2050]\n"},
        {"GenerateSun 0 0 GT0 21-13-2009 12:00:00", "S_decode ==> Please fix the month: 13\n"},
        {"GenerateSun 0 0 GT0 32-3-2009 12:00:00",
         "S_decode ==> Please fix the day-of-month: 32\n"},
        {"GenerateSun 0 0 GT0 21-3-2009 25:00:00", "S_decode ==> Please fix the hour: 25\n"},
        {"GenerateSun 0 0 GT0 21-3-2009 12:60:00", "S_decode ==> Please fix the minute: 60\n"},
        {"GenerateSun 0 0 GT13 21-3-2009 12:00:00",
         "S_decode ==> Please fix the time zone: 13.000000\n"},
        {"GenerateSun 0 91 GT0 21-3-2009 12:00:00",
         "S_decode ==> Please fix the latitude: 91.000000\n"},
        {"GenerateSun -181 0 GT0 21-3-2009 12:00:00",
         "S_decode ==> Please fix the longitude: -181.000000\n"},
        {"GenerateSun 0 0 GT0 21-13-1949 12:00:00",
         "S_decode ==> Please fix the year: 1949 [1950-2050]\n"
         "S_decode ==> Please fix the month: 13\n"},
        // "%f" reads "nan"; a place that is not a number is no place.
        {"GenerateSun nan 0 GT0 21-3-2009 12:00:00",
         "S_decode ==> Please fix the longitude: nan\n"},
        {"GenerateSun 0 nan GT0 21-3-2009 12:00:00", "S_decode ==> Please fix the latitude: nan\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        SunKernel sunKernel;
        Scene scene;
        testing::internal::CaptureStderr();
        const bool accepted = scene.ExecuteCommand(c.command, sunKernel.Context());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.decoded);
        EXPECT_FALSE(accepted);
        EXPECT_EQ(sunKernel.Log(), kInputError);
        EXPECT_TRUE(scene.globalSettings.IsEmpty());
        EXPECT_EQ(scene.lights.Size(), 0);
    }
    // Without a kernel the same refusal is silent apart from the decoded inputs.
    Scene scene;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(scene.ExecuteCommand(cases[0].command, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), cases[0].decoded);
}

TEST(SceneSun, ValidInputsWriteNothingToStandardError) {
    SunKernel sunKernel;
    Scene scene;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(scene.ExecuteCommand(kNullIsland.command, sunKernel.Context()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SceneSun, TheNewLightIsAnOmniLightWithAWhiteConstantTexture) {
    SunKernel sunKernel;
    Scene scene;
    scene.lights.Append(LabelledLight("Key"));
    ASSERT_TRUE(scene.ExecuteCommand(kNullIsland.command, sunKernel.Context()));
    ASSERT_EQ(scene.lights.Size(), 2);
    const Handle<Light>& sun = scene.lights[1];
    EXPECT_EQ(sun->GetLabel(), "sun");
    EXPECT_EQ(scene.activeLight, scene.lights[0]);  // the first light, made active
    ASSERT_EQ(sun->emittance->GetName(), "Omni Light");
    const auto& omni = static_cast<const TestOmniLight&>(*sun->emittance);
    EXPECT_EQ(omni.attenuation, "None");
    ASSERT_EQ(omni.radiance->GetName(), "Constant Texture");
    const RGB& color = static_cast<const TestConstantTexture&>(*omni.radiance).color;
    EXPECT_EQ(color.r, 1.0f);
    EXPECT_EQ(color.g, 1.0f);
    EXPECT_EQ(color.b, 1.0f);
    EXPECT_EQ(sun->frame.type, Transform::kOrthonormal);
}

TEST(SceneSun, ASecondSunMovesTheExistingLightInsteadOfAddingOne) {
    SunKernel sunKernel;
    Scene scene;
    ASSERT_TRUE(scene.ExecuteCommand(kNullIsland.command, sunKernel.Context()));
    const Handle<Light> first = scene.lights[0];
    const Handle<Emittance> emittance = first->emittance;
    first->SetLabel("SUN");
    ASSERT_TRUE(scene.ExecuteCommand(kGolden.command, sunKernel.Context()));
    ASSERT_EQ(scene.lights.Size(), 1);
    EXPECT_EQ(scene.lights[0], first);
    EXPECT_EQ(first->emittance, emittance);
    const Point3D expected = EphemerisDirection(kGolden.refractedZenith, kGolden.azimuth);
    EXPECT_LT(DegreesBetween(first->frame.translation, expected), kAngleTolerance);
}

TEST(SceneSun, AnExistingLightKeepsItsEmittanceAndTakesNoAttenuationWithoutOne) {
    Scene scene;
    Handle<Light> light = LabelledLight("Sun");
    scene.lights.Append(light);
    Handle<Light> lamp = LabelledLight("sun");
    lamp->emittance = Handle<Emittance>(new TestOmniLight());
    scene.lights.Append(lamp);
    ASSERT_TRUE(scene.GenerateSun(nullptr, 0, 0, 0, 2009, 3, 21, 12, 0, 0, "sun"));
    // The first match is the one moved; the other light is left alone.
    EXPECT_TRUE(light->emittance.IsEmpty());
    EXPECT_NEAR(Length(light->frame.translation), 30.0f, kTolerance);
    EXPECT_EQ(lamp->frame.translation, Point3D(0, 0, 0));
    EXPECT_EQ(static_cast<const TestOmniLight&>(*lamp->emittance).attenuation, "Inverse Square");
}

TEST(SceneSun, TheLightSitsThirtyBoundingRadiiOutInTheSkyFrame) {
    Scene scene;
    Handle<Model> box(new Model());
    box->surface = Handle<Surface>(new BoxSurface({0, 0, 0}, {2, 2, 2}));
    scene.models.Append(box);
    scene.lights.Append(LabelledLight("sun"));
    // A sky frame turned a quarter about z and lifted.
    Transform sky = Transform::FromEulerAngles(0, 0, std::numbers::pi_v<float> / 2);
    sky.translation = {1, 2, 3};
    scene.globalSettings = Handle<GlobalSettings>(new GlobalSettings());
    ASSERT_TRUE(scene.globalSettings->SetParameter("Sky Frame", ParameterValue::FromTransform(sky),
                                                   nullptr));
    ASSERT_TRUE(scene.ExecuteCommand(kGolden.command, nullptr));

    const float distance = 30.0f * std::sqrt(3.0f);  // half the diagonal of the 2-cube
    const Light& light = *scene.lights[0];
    const Point3D local = sky.InverseTransformPoint(light.frame.translation);
    EXPECT_NEAR(Length(local), distance, 1e-3f);
    const Point3D expected = EphemerisDirection(kGolden.refractedZenith, kGolden.azimuth);
    EXPECT_LT(DegreesBetween(local, expected), kAngleTolerance);
    // The sky's own sun is given in the sky frame.
    EXPECT_LT(DegreesBetween(SkySunDirection(scene.globalSettings->GetSky()), expected),
              kAngleTolerance);
    ExpectPoint(light.frame.Column(2), Normalize(sky.translation - light.frame.translation),
                kTolerance);
    EXPECT_NEAR(light.radius, distance * kRadiusFactor, 1e-3f);
}

TEST(SceneSun, ASunBelowTheHorizonStillGivesALightOfNoStrength) {
    Scene scene;
    scene.lights.Append(LabelledLight("sun"));
    ASSERT_TRUE(scene.ExecuteCommand("GenerateSun 0 0 GT0 21-3-2009 0:00:00", nullptr));
    EXPECT_EQ(scene.lights[0]->multiplier, 0.0f);
    // The solar routine reports a sun deep below the horizon at 9 degrees under it.
    EXPECT_LT(scene.lights[0]->frame.translation.z, 0.0f);
}

TEST(SceneSun, WithoutAKernelOnlyAnExistingLightCanBeMoved) {
    Scene scene;
    scene.lights.Append(LabelledLight("moon"));
    EXPECT_FALSE(scene.ExecuteCommand(kNullIsland.command, nullptr));
    EXPECT_EQ(scene.lights.Size(), 1);
    // The sky has moved all the same.
    ASSERT_FALSE(scene.globalSettings.IsEmpty());
    EXPECT_LT(DegreesBetween(SkySunDirection(scene.globalSettings->GetSky()),
                             EphemerisDirection(kNullIsland.refractedZenith, kNullIsland.azimuth)),
              kAngleTolerance);
    // A context without a kernel counts as none.
    ModuleGroup empty;
    EXPECT_FALSE(scene.ExecuteCommand(kNullIsland.command, &empty));
    scene.lights.Append(LabelledLight("sun"));
    EXPECT_TRUE(scene.ExecuteCommand(kNullIsland.command, &empty));
}

TEST(SceneSun, ALightThatCannotBeBuiltLeavesTheLightsAsTheyWere) {
    struct Case {
        const char* name;
        Offer emittance, texture;
        const char* message;
    };
    const Case cases[] = {
        {"no omni light", Offer::kMissing, Offer::kWorking,
         "GenerateSun: Can not retrieve \"Omni Light\" module from kernel.\n"},
        {"no constant texture", Offer::kWorking, Offer::kMissing,
         "GenerateSun: Can not retrieve \"Constant Texture\" module from kernel.\n"},
        {"no emittance made", Offer::kCreatesNothing, Offer::kWorking,
         "GenerateSun: Can not create emittance/texture modules from kernel.\n"},
        {"no texture made", Offer::kWorking, Offer::kCreatesNothing,
         "GenerateSun: Can not create emittance/texture modules from kernel.\n"},
        {"colour refused", Offer::kWorking, Offer::kRefusesParts,
         "GenerateSun: Can not perform light addition to scene.\n"},
        {"radiance refused", Offer::kRefusesParts, Offer::kWorking,
         "GenerateSun: Can not perform light addition to scene.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SunKernel sunKernel(c.emittance, c.texture);
        Scene scene;
        EXPECT_FALSE(scene.ExecuteCommand(kNullIsland.command, sunKernel.Context()));
        EXPECT_EQ(scene.lights.Size(), 0);
        EXPECT_TRUE(scene.activeLight.IsEmpty());
        EXPECT_FALSE(scene.globalSettings.IsEmpty());  // the sky moved first
        const std::string& log = sunKernel.Log();
        const std::string message = c.message;
        ASSERT_GE(log.size(), message.size());
        EXPECT_EQ(log.substr(log.size() - message.size()), message);
    }
}

TEST(SceneSun, TheLoggedPositionIsTheRotationFromUpToTheSun) {
    SunKernel sunKernel;
    Scene scene;
    ASSERT_TRUE(scene.ExecuteCommand(kGolden.command, sunKernel.Context()));
    const std::string prefix = "GenerateSun: Position [";
    const std::string& log = sunKernel.Log();
    ASSERT_EQ(log.compare(0, prefix.size(), prefix), 0) << log;
    const size_t close = log.find("]\n");
    ASSERT_NE(close, std::string::npos);
    EXPECT_EQ(close + 2, log.size());  // one line, and the light was made silently
    std::istringstream numbers(log.substr(prefix.size(), close - prefix.size()));
    std::vector<float> rows;
    for (float value; numbers >> value;)
        rows.push_back(value);
    ASSERT_EQ(rows.size(), 12u);
    Point3D columns[3];
    for (int c = 0; c < 3; ++c)
        columns[c] = Point3D(rows[c], rows[4 + c], rows[8 + c]);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rows[4 * r + 3], 0.0f);
    // A rotation whose third column is the sun.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(Length(columns[c]), 1.0f, kTolerance);
    EXPECT_NEAR(Dot(columns[0], columns[1]), 0.0f, kTolerance);
    ExpectPoint(Cross(columns[0], columns[1]), columns[2], kTolerance);
    const Point3D expected = EphemerisDirection(kGolden.refractedZenith, kGolden.azimuth);
    EXPECT_LT(DegreesBetween(columns[2], expected), kAngleTolerance);
}

}  // namespace
}  // namespace vsdk
