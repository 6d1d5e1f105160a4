// test_global_settings.cpp: parameters, medium commands, groups, reset and copy of settings.
// The medium probes are interiors of the test's own; the Linker context is a real kernel.
#include "scene/global_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "interiors/interior.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "support/kernel_context.h"
#include "support/parameter_cases.h"

namespace vsdk {
namespace {

// Copies into a std::string so that EXPECT_EQ compares and prints characters, and so that the
// result outlives the temporary String that most getters return.
std::string Text(const String& s) {
    return s.CStr();
}

// Keeps the order of the list, so comparing the result with a vector checks the order as well as
// the content.
std::vector<std::string> Texts(const Array<String>& list) {
    std::vector<std::string> out;
    for (const String& s : list)
        out.push_back(s.CStr());
    return out;
}

// Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function that returns
// void. When a name is refused, the failure is recorded and the caller carries on with a
// default-constructed value.
ParameterValue Get(GlobalSettings& settings, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(settings.GetParameter(name, value, nullptr)) << name;
    return value;
}

// The std::string is built before the temporaries of this expression die, so no pointer into a
// dead String gets out.
std::string GetText(GlobalSettings& settings, const char* name) {
    return Get(settings, name).GetString().CStr();
}

/// A medium with one real parameter, a chosen number of parameter groups and a working Clone.
class FogProbe final : public Interior {
  public:
    // The group count is fixed for the life of the probe. Tests pass 1 or 2 because the settings
    // name a single medium group differently from several.
    explicit FogProbe(uint32_t groups) : m_groups(groups) {}

    // Relies on the implicit copy constructor, so a clone takes over both density and m_groups. A
    // new member with its own ownership rules would need a copy constructor here.
    Handle<Module> Clone() const override { return Handle<Module>(new FogProbe(*this)); }
    // Leaves value untouched for a name other than "Density", since the return comes before the
    // assignment.
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Density")) return false;
        value = ParameterValue::Real(density);
        return true;
    }
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Density")) return false;
        density = value.GetReal();
        return true;
    }
    uint32_t GetParameterGroupCount() const override { return m_groups; }
    String GetParameterGroupName(uint32_t group) const override {
        return "Fog Group " + FormatUnsigned(group);
    }
    // Gives each group its own size, 2 items for group 0 and 3 for group 1, so a mix-up between
    // the settings' group index and the medium's shows up as a wrong size.
    uint32_t GetParameterGroupSize(uint32_t group) const override { return group + 2; }
    // True for item 0 and false for the rest, which lets a test tell a forwarded flag from a
    // constant one.
    uint32_t GetParameterGroupItemFlag(uint32_t, uint32_t item) const override { return item == 0; }
    // Puts both indices into the text: group 0, item 1 gives "Item 0.1". The caller can read back
    // which indices reached the medium.
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override {
        return "Item " + FormatUnsigned(group) + "." + FormatUnsigned(item);
    }

    // Public so that tests can compare it with, or change it behind, the parameter interface. The
    // default 0.5 differs from the values the tests write.
    float density = 0.5f;

  private:
    uint32_t m_groups;
};

/// A context member that answers "Mip Mapping" and records every value written to it.
class MipMappingProbe final : public Module {
  public:
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Mip Mapping")) return false;
        value = ParameterValue::Boolean(on);
        return true;
    }
    // Logs each accepted write in order, so a switch-off followed by a restore stays visible even
    // though the final value equals the first.
    bool SetParameter(const String& name, const ParameterValue& value, ModuleGroup*) override {
        if (!name.Equals("Mip Mapping")) return false;
        on = value.GetBoolean();
        written.push_back(on);
        return true;
    }

    // Starts as true, otherwise switching off would not change the state and the restore could not
    // be told from leaving it off.
    bool on = true;
    std::vector<bool> written;
};

using test_support::KernelContext;

// The address of an empty medium cell: it goes by the name of the null interior, although no such
// object is stored.
constexpr const char* kNullMediumReset = "./Null Interior/Reset";
// A set command is "./", the current medium, "/Set " and the name of the interior to make.
constexpr const char* kSetFog = "./Null Interior/Set Simple Fog Interior";

TEST(GlobalSettings, IdentifiesItselfWithOneMediumChild) {
    GlobalSettings settings;
    EXPECT_EQ(settings.GetType(), ModuleType::kGlobalSettings);
    EXPECT_EQ(Text(settings.GetName()), "Default Global Settings");
    EXPECT_EQ(Text(settings.GetVersion()), "");
    EXPECT_EQ(settings.GetChildCount(), 1u);
    // The cell exists even while it holds no medium, so a null pointer means a bad index and not a
    // missing medium. The fatal assertion protects the dereference on the next line.
    ASSERT_NE(settings.GetChildCell(0), nullptr);
    EXPECT_TRUE(settings.GetChildCell(0)->IsEmpty());
    EXPECT_EQ(settings.GetChildCell(1), nullptr);
    // An empty medium cell reads as the null interior.
    EXPECT_EQ(Text(settings.GetGlobalMedium()->GetName()), "Null Interior");
}

TEST(GlobalSettings, ParametersHaveExactNamesTypesAndHelpTexts) {
    // One row per listed parameter. An empty help text means that the parameter answers with an
    // empty description.
    struct Case {
        const char* name;
        uint32_t type;
        const char* help;
    };
    // Rows stand in the order in which GetParameterNames lists the parameters, so a new parameter
    // needs its row at the same position. Help texts are compared character by character, and any
    // edit to their wording has to be made here too.
    const Case cases[] = {
        {"Ambient Light", ParameterType::kRGB,
         "The ambient light color indicates the factor to multiply the ambient part of a "
         "material. If this color is black, then the ambient term is ignored while if it white, "
         "the ambient term is 100% fully taken into account."},
        {"Background Color", ParameterType::kRGB,
         "The background light color is used when no intersection with the environment is "
         "found. Note that this color may be used by both the ray tracer and irradiance "
         "estimators depending on the \"Background Type\"."},
        {"Compute Volume Transfer", ParameterType::kBoolean,
         "If true, the volume transferring (for example: fog computation) is computed. When "
         "volume transfer includes light scattering, then this term is substancially more time "
         "consuming."},
        {"Transfer Recursion Depth", ParameterType::kInteger,
         "If volume transfer is on, then light scattering computation is again a recursive "
         "process (and very time consuming). It makes sense to have very small depth values "
         "like 1 or 2."},
        {"Background Type", ParameterType::kString,
         "The type of the background that shows to each module how to handle the combination "
         "of parameters of \"Background Color\", \"Background Image\" and \"Sky Intensity\". For "
         "example, \"Sky\" types are used also in radiosity computation."},
        {"Sky Intensity", ParameterType::kReal,
         "The intensity of the sky applied to both color and image. This can be used to "
         "increase the lighting coming from the sky."},
        {"Sky Frame", ParameterType::kTransform,
         "The frame (i.e. transformation) of the sky. This is used primarily to show in which "
         "direction (for example z-axis by default) the sky is, and which is the ground plane "
         "(for example, x-y plane by default)"},
        {"Sun Direction", ParameterType::kString,
         "The sun direction given in the local frame. This is a 3-component vector representing "
         "the direction of the incoming sunlight (used in physical sky calculations)."},
        {"Sky Turbidity", ParameterType::kReal,
         "The sky turbidity factor used in physical sky calculations."},
        {"Sky Luminance Gamma", ParameterType::kReal, ""},
        {"Sky Chromaticity Gamma", ParameterType::kReal, ""},
        {"Linear Lightflow", ParameterType::kBoolean, ""},
        {"Index of Refraction", ParameterType::kReal,
         "The index of refraction for the global medium."},
        {"Scatter Density", ParameterType::kReal, ""},
        {"./Location/Latitude", ParameterType::kReal, ""},
        {"./Location/Longitude", ParameterType::kReal, ""},
        {"./Location/Timezone", ParameterType::kInteger, ""},
        {"./Location/Date", ParameterType::kString, ""},
        {"./Location/Time", ParameterType::kString, ""},
        {"./Background Image/Filename", ParameterType::kString, ""},
        {"./Background Image/Projection", ParameterType::kString, ""},
        {"./Background Image/Offset X", ParameterType::kReal, ""},
        {"./Background Image/Offset Y", ParameterType::kReal, ""},
        {"./Background Image/Scale X", ParameterType::kReal, ""},
        {"./Background Image/Scale Y", ParameterType::kReal, ""},
        {"./Background Image/Rotation", ParameterType::kReal, ""},
        {"./Background Image/Smooth", ParameterType::kBoolean, ""},
        {"./Background Image/Inverted", ParameterType::kBoolean, ""},
        {"./Background Image/Alpha Channel", ParameterType::kBoolean, ""},
    };
    GlobalSettings settings;
    const std::vector<std::string> names = Texts(settings.GetParameterNames(nullptr));
    // Fatal because the loop below indexes cases with positions taken from names; a longer list
    // would read past the table.
    ASSERT_EQ(names.size(), std::size(cases));
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(names[i], cases[i].name);
        EXPECT_EQ(settings.GetParameterType(cases[i].name, nullptr), cases[i].type);
        EXPECT_EQ(Text(settings.GetParameterDescription(cases[i].name, nullptr)), cases[i].help);
    }

    // The alias shares its text; two texts belong to no parameter; folders have none.
    EXPECT_EQ(Text(settings.GetParameterDescription("Volume Lighting", nullptr)), cases[2].help);
    // The alias answers with a type although it is not among the listed names, which match the
    // table exactly.
    EXPECT_EQ(settings.GetParameterType("Volume Lighting", nullptr), ParameterType::kBoolean);
    EXPECT_EQ(Text(settings.GetParameterDescription("Background Image", nullptr)),
              "The image used as an extra background layer in the composition of the image. "
              "Note that this this image may be used by both the ray tracer and irradiance "
              "estimators depending on the \"Background Type\".");
    EXPECT_EQ(Text(settings.GetParameterDescription("Rectify IOR", nullptr)),
              "If true, a preprocessing will take place to adjust the index of refraction of "
              "the exterior area for all the refractors in the scene.");
    // The first two names have a description but hold no value. "sky intensity" shows that names
    // are case-sensitive.
    for (const char* unknown : {"Background Image", "Rectify IOR", "sky intensity", "Nothing"}) {
        SCOPED_TRACE(unknown);
        // 7 is a marker: a getter that wrote something before refusing the name would replace it.
        ParameterValue value = ParameterValue::Integer(7);
        EXPECT_FALSE(settings.GetParameter(unknown, value, nullptr));
        EXPECT_EQ(value.GetInteger(), 7);  // untouched
        EXPECT_FALSE(settings.SetParameter(unknown, ParameterValue::Integer(1), nullptr));
    }
    for (const char* folder : {"./Location/", "./Background Image/", "Nothing"}) {
        EXPECT_EQ(Text(settings.GetParameterDescription(folder, nullptr)), "") << folder;
    }
}

TEST(GlobalSettings, NewSettingsReadTheirDefaults) {
    GlobalSettings settings;
    // The default sun stands straight up. Its signed zeros differ from the "0 -0 1" that is read
    // back after setting "0 0 5", so the two texts are not interchangeable in a comparison.
    EXPECT_EQ(GetText(settings, "Sun Direction"), "-0 0 1");
    EXPECT_EQ(GetText(settings, "Background Type"), "Sky Color");
    EXPECT_EQ(GetText(settings, "./Location/Time"), "12:0:0");
    // Day and month start at 0, so the default is a plain triple of numbers and not a calendar
    // date. Parts are written without padding, as in "12:0:0" above.
    EXPECT_EQ(GetText(settings, "./Location/Date"), "0/0/2007");
    EXPECT_TRUE(Get(settings, "Ambient Light").GetRGB().IsBlack());
    EXPECT_TRUE(Get(settings, "Background Color").GetRGB().IsBlack());
    EXPECT_FALSE(Get(settings, "Compute Volume Transfer").GetBoolean());
    EXPECT_TRUE(Get(settings, "Linear Lightflow").GetBoolean());
    EXPECT_EQ(Get(settings, "Transfer Recursion Depth").GetInteger(), 1);
    EXPECT_EQ(Get(settings, "./Location/Timezone").GetInteger(), 0);
    struct Real {
        const char* name;
        float value;
    };
    // Exact float comparison works here because each default is the same float literal and no
    // arithmetic lies between storing and reading.
    for (const Real& r : {Real{"Sky Intensity", 1.0f}, Real{"Sky Turbidity", 2.0f},
                          Real{"Sky Luminance Gamma", 1.2f}, Real{"Sky Chromaticity Gamma", 1.8f},
                          Real{"Index of Refraction", 1.0f}, Real{"Scatter Density", 0.1f},
                          Real{"./Location/Latitude", 0.0f}, Real{"./Location/Longitude", 0.0f}}) {
        EXPECT_EQ(Get(settings, r.name).GetReal(), r.value) << r.name;
    }
    const Transform frame = Get(settings, "Sky Frame").GetTransform();
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    // The nine numbers form a 3x3 matrix. Indices 0, 4 and 8 are its diagonal, the ones divisible
    // by 4, so this checks for the identity.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(frame.m[i], (i % 4 == 0) ? 1.0f : 0.0f);
    EXPECT_EQ(frame.translation, Point3D(0, 0, 0));
    // Derived from the turbidity: the default 2 gives 4. It has to be kept in step whenever the
    // turbidity changes.
    EXPECT_EQ(settings.GetSky().turbiditySquared, 4.0f);
    // New settings start with one counter, set to zero. The size is asserted first so that index 0
    // exists.
    ASSERT_EQ(settings.GetRecursionCounters().Size(), 1);
    EXPECT_EQ(settings.GetRecursionCounters()[0], 0);
    EXPECT_FALSE(settings.GetSkyPortalFlag());
}

TEST(GlobalSettings, BackgroundTypeTakesOnlyItsNamesAsStrings) {
    // The position in this list is the numeric code of the type, so reordering the entries breaks
    // the comparison with GetBackgroundType below.
    const char* const names[] = {"Background Color",
                                 "Background Centered Image",
                                 "Background Tiled Image",
                                 "Background Fit Image",
                                 "Sky Color",
                                 "Sky Probe",
                                 "Hemispherical Sky",
                                 "Spherical Sky",
                                 "Physical Sky"};
    GlobalSettings settings;
    const Array<ParameterValue> options = settings.GetParameterOptions("Background Type", nullptr);
    ASSERT_EQ(options.Size(), 9);
    for (int32_t code = 0; code < 9; ++code) {
        SCOPED_TRACE(names[code]);
        EXPECT_EQ(Text(options[code].GetString()), names[code]);
        // Each name makes a full round trip: it goes in as text, is stored as its code and comes
        // out as the same text.
        ASSERT_TRUE(settings.SetParameter("Background Type", ParameterValue(names[code]), nullptr));
        EXPECT_EQ(settings.GetBackgroundType(), code);
        EXPECT_EQ(GetText(settings, "Background Type"), names[code]);
    }
    // A parameter without a fixed choice of values reports an empty list.
    EXPECT_TRUE(settings.GetParameterOptions("Sky Intensity", nullptr).IsEmpty());

    // "Sky Sphere" is a second spelling that the setter takes but the options do not list. It is
    // stored as code 6 and therefore reads back as "Hemispherical Sky".
    ASSERT_TRUE(settings.SetParameter("Background Type", ParameterValue("Sky Sphere"), nullptr));
    EXPECT_EQ(GetText(settings, "Background Type"), "Hemispherical Sky");
    EXPECT_FALSE(settings.SetParameter("Background Type", ParameterValue("sky color"), nullptr));
    // 4 is the valid code of "Sky Color", yet an Integer is refused: this parameter is set by
    // name.
    EXPECT_FALSE(settings.SetParameter("Background Type", ParameterValue::Integer(4), nullptr));
    // The type set through "Sky Sphere" is still in place, so neither refused write changed it.
    EXPECT_EQ(settings.GetBackgroundType(), GlobalSettings::kHemisphericalSky);
}

// The values here are ones that can be converted. Texts that are not wholly numbers are refused
// for several of these parameters, as the tests further down show.
TEST(GlobalSettings, SetterConvertsOtherTypesAndAlwaysAccepts) {
    // Rotation and translation are both set, so a later fall back to the identity has something to
    // change in each part.
    Transform rotated = Transform::FromEulerAngles(0.0f, 0.0f, 1.0f);
    rotated.translation = Point3D(1, 2, 3);
    GlobalSettings settings;
    ASSERT_TRUE(settings.SetParameter("Ambient Light", ParameterValue(RGB(1, 2, 3)), nullptr));
    ASSERT_TRUE(
        settings.SetParameter("Sky Frame", ParameterValue::FromTransform(rotated), nullptr));
    EXPECT_EQ(Get(settings, "Ambient Light").GetRGB(), RGB(1, 2, 3));
    EXPECT_EQ(Get(settings, "Sky Frame").GetTransform().translation, Point3D(1, 2, 3));

    // A colour from a Real is black; a frame from a String is the identity.
    EXPECT_TRUE(settings.SetParameter("Ambient Light", ParameterValue::Real(0.5f), nullptr));
    EXPECT_TRUE(Get(settings, "Ambient Light").GetRGB().IsBlack());
    // The wrong type is not ignored: the call succeeds and overwrites the rotated frame set above.
    EXPECT_TRUE(settings.SetParameter("Sky Frame", ParameterValue("frame"), nullptr));
    const Transform frame = Get(settings, "Sky Frame").GetTransform();
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    EXPECT_EQ(frame.m[0], 1.0f);
    EXPECT_EQ(frame.m[1], 0.0f);
    EXPECT_EQ(frame.translation, Point3D(0, 0, 0));

    struct Case {
        const char* name;
        ParameterValue value;
        float expected;  // read back as a Real (Integers and Booleans converted)
    };
    // Reals going into an Integer parameter lose their fraction, so 2.7 becomes 2 and 10.9 becomes
    // 10. A non-zero Integer becomes true, which reads back as 1, and a Real 0 becomes false.
    const Case cases[] = {
        {"Transfer Recursion Depth", ParameterValue::Real(2.7f), 2.0f},
        {"Sky Intensity", ParameterValue::Integer(3), 3.0f},
        {"Scatter Density", ParameterValue::Boolean(true), 1.0f},
        {"Index of Refraction", ParameterValue("1.5"), 1.5f},
        {"Sky Turbidity", ParameterValue::Integer(5), 5.0f},
        {"Sky Luminance Gamma", ParameterValue::Real(0.7f), 0.7f},
        {"Sky Chromaticity Gamma", ParameterValue::Real(1.0f), 1.0f},
        {"Linear Lightflow", ParameterValue::Real(0.0f), 0.0f},
        {"Compute Volume Transfer", ParameterValue::Integer(2), 1.0f},
        {"./Location/Latitude", ParameterValue::Integer(-33), -33.0f},
        {"./Location/Longitude", ParameterValue::Real(151.2f), 151.2f},
        {"./Location/Timezone", ParameterValue::Real(10.9f), 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(settings.SetParameter(c.name, c.value, nullptr));
        EXPECT_EQ(Get(settings, c.name).GetReal(), c.expected);
    }
    // The table set the turbidity to 5, and the stored square followed to 25. A setter that
    // changed the turbidity alone would leave 4 here.
    EXPECT_EQ(settings.GetSky().turbiditySquared, 25.0f);
}

// Writes through one name and reads through the other, in both directions, so two separate flags
// could not pass.
TEST(GlobalSettings, VolumeLightingIsTheSameFlag) {
    GlobalSettings settings;
    ASSERT_TRUE(settings.SetParameter("Volume Lighting", ParameterValue::Boolean(true), nullptr));
    EXPECT_TRUE(Get(settings, "Compute Volume Transfer").GetBoolean());
    ASSERT_TRUE(
        settings.SetParameter("Compute Volume Transfer", ParameterValue::Boolean(false), nullptr));
    EXPECT_FALSE(Get(settings, "Volume Lighting").GetBoolean());
}

// The length of the given vector is dropped: "0 0 5" and "0 0 2" read back alike, and "1 1 1"
// becomes 1/sqrt(3) = 0.57735 per component.
TEST(GlobalSettings, SunDirectionReadsBackAsANormalisedDirection) {
    struct Case {
        const char* text;
        const char* readBack;
    };
    // The text keeps signed zeros and the float residue of a quarter turn:
    // cos(float(pi/2)) = -4.37114e-08.
    const Case cases[] = {
        {"0 0 5", "0 -0 1"},
        {"0 0 2", "0 -0 1"},
        {"0 3 0", "-4.37114e-08 1 -4.37114e-08"},
        {"1 0 0", "1 -4.37114e-08 -4.37114e-08"},
        {"-1 0 0", "-1 -8.74228e-08 -4.37114e-08"},
        {"1 1 1", "0.57735 0.57735 0.57735"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new object per case, so that the angles of the previous direction cannot influence the
        // text.
        GlobalSettings settings;
        ASSERT_TRUE(settings.SetParameter("Sun Direction", ParameterValue(c.text), nullptr));
        EXPECT_EQ(GetText(settings, "Sun Direction"), c.readBack);
    }

    GlobalSettings settings;
    ASSERT_TRUE(settings.SetParameter("Sun Direction", ParameterValue("0 0 5"), nullptr));
    // The zenith angle is measured from the z axis, hence zero for a sun straight up.
    EXPECT_EQ(settings.GetSky().sunZenith, 0.0f);
    // The 3-4-5 triangle: cos(zenith) = 4/5 from (3, 0, 4).
    ASSERT_TRUE(settings.SetSunDirection(Point3D(3, 0, 4)));
    EXPECT_NEAR(settings.GetSky().sunZenith, std::acos(0.8), 1e-6);
    // A sun on the positive x side has azimuth -pi/2, so azimuth zero is not the x axis. The
    // tolerance allows for float rounding in both angles.
    EXPECT_NEAR(settings.GetSky().sunAzimuth, -std::numbers::pi / 2, 1e-6);
}

// Numbers given as texts must be the whole text; the old value stays otherwise.
TEST(GlobalSettings, NumberTextsThatDoNotReadWhollyAreRefused) {
    // Six Real parameters and one Integer, the timezone, so both kinds of number conversion are
    // covered.
    const char* const names[] = {"Sky Intensity",       "Sky Turbidity",
                                 "Sky Luminance Gamma", "Sky Chromaticity Gamma",
                                 "./Location/Latitude", "./Location/Longitude",
                                 "./Location/Timezone"};
    // Several of these would get past a plain strtod: it stops at the "a" of "1.5abc" and the
    // comma of "1,5", and it reads "nan", "inf" and the hexadecimal "0x10". "1e309" is beyond the
    // range of a double.
    const char* const odd[] = {"abc", "yes", "big",   "1.5abc", "1,5",
                               "nan", "inf", "1e309", "0x10",   ""};
    for (const char* name : names) {
        GlobalSettings settings;
        // 3 fits Real and Integer parameters alike and is not a default of the listed ones, so a
        // refused text that reset the value would be noticed.
        ASSERT_TRUE(settings.SetParameter(name, ParameterValue("3"), nullptr)) << name;
        ParameterValue before;
        ASSERT_TRUE(settings.GetParameter(name, before, nullptr));
        EXPECT_EQ(before.GetReal(), 3.0f) << name;
        for (const char* text : odd) {
            SCOPED_TRACE(std::string(name) + " \"" + text + "\"");
            EXPECT_FALSE(settings.SetParameter(name, ParameterValue(text), nullptr));
            // Read again after each text, because a refusal must also not leave a partial result,
            // such as 1.5 from "1.5abc".
            ParameterValue after;
            ASSERT_TRUE(settings.GetParameter(name, after, nullptr));
            EXPECT_EQ(after.GetReal(), 3.0f);
        }
    }
}

TEST(GlobalSettings, BackgroundImageTextsThatAreNotWhollyNumbersAreRefused) {
    GlobalSettings settings;
    // Two of these parameters are Real and two are Boolean, so the rule is checked for both types.
    test_support::ExpectOddTextsRefused(
        settings, {"./Background Image/Offset X", "./Background Image/Scale Y",
                   "./Background Image/Smooth", "./Background Image/Inverted"});
}

TEST(GlobalSettings, SunDirectionWithoutThreeNumbersOrLengthKeepsTheSun) {
    // Covers too few and too many numbers, words, a wrong value type, zero length with either sign
    // of zero, non-finite numbers, trailing letters, commas and hexadecimal. A usable direction is
    // exactly three finite numbers that are not all zero.
    const ParameterValue refused[] = {
        ParameterValue("1 2"),      ParameterValue(""),         ParameterValue("x y z"),
        ParameterValue::Integer(1), ParameterValue("0 0 0"),    ParameterValue("-0 0 0"),
        ParameterValue("nan 0 1"),  ParameterValue("inf 0 1"),  ParameterValue("0 1 1abc"),
        ParameterValue("0,1,1"),    ParameterValue("0 0x10 1"), ParameterValue("0 1 1 1"),
    };
    GlobalSettings settings;
    // Starts from a tilted sun, 45 degrees from the z axis, so that falling back to the default
    // straight up would be detected.
    ASSERT_TRUE(settings.SetParameter("Sun Direction", ParameterValue("0 1 1"), nullptr));
    // A copy by value, so it keeps the old angles whatever the following calls do to the settings.
    const SkyParameters before = settings.GetSky();
    for (const ParameterValue& value : refused) {
        SCOPED_TRACE(value.GetString().CStr());
        EXPECT_FALSE(settings.SetParameter("Sun Direction", value, nullptr));
        EXPECT_EQ(settings.GetSky().sunZenith, before.sunZenith);
        EXPECT_EQ(settings.GetSky().sunAzimuth, before.sunAzimuth);
    }
    // The direct setter follows the same rule as the text. A zero vector has no direction, and
    // dividing by its length would give NaN angles, which the last check excludes.
    EXPECT_FALSE(settings.SetSunDirection(Point3D(0, 0, 0)));
    EXPECT_EQ(settings.GetSky().sunZenith, before.sunZenith);
    EXPECT_FALSE(std::isnan(settings.GetSky().sunAzimuth));
}

TEST(GlobalSettings, DateAndTimeTakeTextsAndKeepMissingNumbers) {
    GlobalSettings settings;
    ASSERT_TRUE(settings.SetParameter("./Location/Time", ParameterValue("10:20:30"), nullptr));
    // One number replaces the hour and leaves the other parts: 10:20:30 becomes 7:20:30.
    ASSERT_TRUE(settings.SetParameter("./Location/Time", ParameterValue("7"), nullptr));
    EXPECT_EQ(GetText(settings, "./Location/Time"), "7:20:30");
    ASSERT_TRUE(settings.SetParameter("./Location/Date", ParameterValue("24/12/2010"), nullptr));
    EXPECT_EQ(GetText(settings, "./Location/Date"), "24/12/2010");
    // Accepted although it holds no number, and then nothing changes. This differs from number
    // parameters such as "Sky Intensity", which refuse such a text.
    EXPECT_TRUE(settings.SetParameter("./Location/Date", ParameterValue("nonsense"), nullptr));
    EXPECT_EQ(GetText(settings, "./Location/Date"), "24/12/2010");

    // Date and time take a String; other value types are refused instead of converted.
    EXPECT_FALSE(settings.SetParameter("./Location/Date", ParameterValue::Integer(5), nullptr));
    EXPECT_FALSE(settings.SetParameter("./Location/Time", ParameterValue::Real(5), nullptr));
    // A known folder does not make an unknown name valid, and the folder path alone is no
    // parameter either.
    EXPECT_FALSE(settings.SetParameter("./Location/Altitude", ParameterValue::Real(5), nullptr));
    ParameterValue value;
    EXPECT_FALSE(settings.GetParameter("./Location/Altitude", value, nullptr));
    EXPECT_FALSE(settings.GetParameter("./Location/", value, nullptr));
}

TEST(GlobalSettings, GroupsWithoutMediumHoldTheAmbientSettings) {
    GlobalSettings settings;
    ASSERT_EQ(settings.GetParameterGroupCount(), 1u);
    EXPECT_EQ(Text(settings.GetParameterGroupName(0)), "Ambient & Volume Lighting");
    ASSERT_EQ(settings.GetParameterGroupSize(0), 5u);
    // The items are parameter names in display order. The group uses the alias "Volume Lighting",
    // not the listed name "Compute Volume Transfer".
    const char* const items[] = {"Ambient Light", "Volume Lighting", "Index of Refraction",
                                 "Transfer Recursion Depth", "Scatter Density"};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(Text(settings.GetParameterGroupItem(0, i)), items[i]);
        EXPECT_TRUE(settings.GetParameterGroupItemFlag(0, i));
    }
    // An index just past the last item gives an empty text.
    EXPECT_EQ(Text(settings.GetParameterGroupItem(0, 5)), "");
}

TEST(GlobalSettings, MediumGroupsFollowAddressedThroughTheChildPath) {
    GlobalSettings settings;
    // The raw pointer is kept to look at the probe directly. Ownership passes to the handle below,
    // so the pointer must not be used once the medium has been replaced further down.
    auto* fog = new FogProbe(1);
    fog->SetLabel("Fog");
    // The child name has no influence: the single child is the medium, whichever name is given.
    ASSERT_TRUE(settings.SetChildByName("ignored", Handle<Module>(fog), ModuleType::kAny));
    // The settings' own group comes first and the medium's follow, so group 1 here is the medium's
    // group 0.
    ASSERT_EQ(settings.GetParameterGroupCount(), 2u);
    // A medium with a single group has it named "Global " plus its label, not by its own
    // GetParameterGroupName.
    EXPECT_EQ(Text(settings.GetParameterGroupName(1)), "Global Fog");
    EXPECT_EQ(settings.GetParameterGroupSize(1), 2u);
    // The item is the medium's text behind "./" and its label, which makes it a path usable from
    // the settings.
    EXPECT_EQ(Text(settings.GetParameterGroupItem(1, 1)), "./Fog/Item 0.1");
    EXPECT_TRUE(settings.GetParameterGroupItemFlag(1, 0));
    EXPECT_FALSE(settings.GetParameterGroupItemFlag(1, 1));
    // The item path reaches the medium's parameter.
    ASSERT_TRUE(settings.SetParameterAtPath("./Fog/Density", ParameterValue::Real(2.0f), nullptr));
    EXPECT_EQ(fog->density, 2.0f);

    // With several groups the medium names them itself.
    ASSERT_TRUE(settings.SetChildByName("", Handle<Module>(new FogProbe(2)), 0));
    ASSERT_EQ(settings.GetParameterGroupCount(), 3u);
    EXPECT_EQ(Text(settings.GetParameterGroupName(2)), "Fog Group 1");
    EXPECT_EQ(settings.GetParameterGroupSize(2), 3u);
}

TEST(GlobalSettings, OnlyAnInteriorBecomesTheMedium) {
    GlobalSettings settings;
    // The type argument claims an interior but the object is a plain Module, and the object
    // decides. The opposite case below passes kModule with a real interior and is accepted.
    EXPECT_FALSE(settings.SetChildByName("", Handle<Module>(new Module()), ModuleType::kInterior));
    EXPECT_FALSE(settings.SetChildByName("", Handle<Module>(), ModuleType::kInterior));
    // Neither refused child was stored. IsEmpty looks at the cell itself, while access through the
    // arrow on an empty cell reaches the null interior.
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
    const Handle<Module> fog(new FogProbe(1));
    ASSERT_TRUE(settings.SetChildByName("", fog, ModuleType::kModule));
    // Both ways of asking return the object that was passed in, not a copy.
    EXPECT_EQ(settings.GetGlobalMedium().Get(), fog.Get());
    EXPECT_EQ(settings.GetChild(0).Get(), fog.Get());
}

TEST(GlobalSettings, WithoutContextTheOnlyCommandResetsTheMedium) {
    GlobalSettings settings;
    // Without a context there is no Linker to find interiors with, so no set commands are offered.
    EXPECT_EQ(Texts(settings.GetCommandNames(nullptr)), std::vector<std::string>{kNullMediumReset});
    // Resetting a cell that is already empty counts as success.
    EXPECT_TRUE(settings.ExecuteCommand(kNullMediumReset, nullptr));
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
    // "Set " needs the Linker: refused without touching the cell.
    EXPECT_FALSE(settings.ExecuteCommand(kSetFog, nullptr));
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
}

TEST(GlobalSettings, SetCommandMakesTheMediumThroughTheLinker) {
    KernelContext context;
    GlobalSettings settings;
    const std::vector<std::string> before = Texts(settings.GetCommandNames(&context.group));
    // Set commands come first and Reset last. The null interior is not offered as a choice, since
    // Reset already brings it back.
    ASSERT_EQ(before, (std::vector<std::string>{kSetFog, kNullMediumReset}));

    ASSERT_TRUE(settings.ExecuteCommand(kSetFog, &context.group));
    EXPECT_EQ(Text(settings.GetGlobalMedium()->GetName()), "Simple Fog Interior");
    // The commands now address the medium by its label, and offer no set to itself.
    EXPECT_EQ(Texts(settings.GetCommandNames(&context.group)),
              std::vector<std::string>{"./Simple Fog Interior/Reset"});
    // This worked a moment ago, but its address names the null interior and the medium is now the
    // fog, so it no longer matches.
    EXPECT_FALSE(settings.ExecuteCommand(kSetFog, &context.group));
    // From here the address is right but the rest is not: an unknown interior, an unknown command,
    // and a path without its leading "./".
    EXPECT_FALSE(
        settings.ExecuteCommand("./Simple Fog Interior/Set No Such Interior", &context.group));
    EXPECT_FALSE(settings.ExecuteCommand("./Simple Fog Interior/Frobnicate", &context.group));
    EXPECT_FALSE(settings.ExecuteCommand("Simple Fog Interior/Reset", &context.group));
    // None of the refused commands replaced or emptied the medium.
    EXPECT_EQ(Text(settings.GetGlobalMedium()->GetName()), "Simple Fog Interior");

    // The path walk reaches the command through the settings.
    EXPECT_TRUE(settings.ExecuteCommandAtPath("./Simple Fog Interior/Reset", &context.group));
    // Reset empties the cell; it does not store a null interior object there.
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
}

TEST(GlobalSettings, CommandForAnotherMediumIsRefusedButLeavesANullInterior) {
    KernelContext context;
    GlobalSettings settings;
    // The address does not match the medium, so no fog is made. The refusal still has an effect:
    // the cell, empty until now, holds a null interior object afterwards.
    EXPECT_FALSE(
        settings.ExecuteCommand("./Other Interior/Set Simple Fog Interior", &context.group));
    ASSERT_FALSE(settings.GetGlobalMedium().IsEmpty());
    EXPECT_EQ(Text(settings.GetGlobalMedium()->GetName()), "Null Interior");
    // A stored null interior adds no groups of its own, so the groups look the same as with an
    // empty cell.
    EXPECT_EQ(settings.GetParameterGroupCount(), 1u);
    EXPECT_FALSE(settings.ExecuteCommand("./Other Interior/Reset", nullptr));
    // A stored null interior has the same address as an empty cell, so the same command works and
    // leaves the cell empty.
    EXPECT_TRUE(settings.ExecuteCommand(kNullMediumReset, nullptr));
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
}

TEST(GlobalSettings, BackgroundImageParametersLeaveMipMappingAsItWas) {
    GlobalSettings settings;
    MipMappingProbe probe;
    ModuleGroup context;
    // The group receives the address of a stack object. It is declared after the probe and so is
    // destroyed before it.
    context.Members().Append(&probe);
    // The result is not checked, because the test is about the switch around the image access and
    // not about whether the file can be loaded.
    settings.SetParameter("./Background Image/Filename", ParameterValue("sky.png"), &context);
    // Switched off for the image, then put back.
    EXPECT_EQ(probe.written, (std::vector<bool>{false, true}));
    EXPECT_TRUE(probe.on);

    KernelContext kernel;
    // Set explicitly so that the final check does not depend on the kernel's default.
    kernel.kernel->SetParameter("Mip Mapping", ParameterValue::Boolean(true), nullptr);
    settings.SetParameter("./Background Image/Filename", ParameterValue("sky.png"), &kernel.group);
    ParameterValue mipMapping;
    ASSERT_TRUE(kernel.kernel->GetParameter("Mip Mapping", mipMapping, nullptr));
    EXPECT_TRUE(mipMapping.GetBoolean());
}

// Gives the settings values that differ from the defaults, for the reset and clone tests. A new
// parameter or field should get a non-default value here, otherwise those tests cannot notice when
// it is not reset or copied.
void Customise(GlobalSettings& settings) {
    settings.SetLabel("Outdoor");
    settings.SetParameter("Ambient Light", ParameterValue(RGB(0.1f, 0.2f, 0.3f)), nullptr);
    settings.SetParameter("Background Color", ParameterValue(RGB(0.4f, 0.5f, 0.6f)), nullptr);
    settings.SetParameter("Compute Volume Transfer", ParameterValue::Boolean(true), nullptr);
    settings.SetParameter("Transfer Recursion Depth", ParameterValue::Integer(3), nullptr);
    settings.SetParameter("Background Type", ParameterValue("Physical Sky"), nullptr);
    settings.SetParameter("Sky Intensity", ParameterValue::Real(2.5f), nullptr);
    settings.SetParameter(
        "Sky Frame", ParameterValue::FromTransform(Transform::FromEulerAngles(0, 0, 1)), nullptr);
    settings.SetParameter("Sun Direction", ParameterValue("1 1 1"), nullptr);
    settings.SetParameter("Sky Turbidity", ParameterValue::Real(4.0f), nullptr);
    settings.SetParameter("Sky Luminance Gamma", ParameterValue::Real(1.1f), nullptr);
    settings.SetParameter("Sky Chromaticity Gamma", ParameterValue::Real(1.3f), nullptr);
    settings.SetParameter("Linear Lightflow", ParameterValue::Boolean(false), nullptr);
    settings.SetParameter("Index of Refraction", ParameterValue::Real(1.33f), nullptr);
    settings.SetParameter("Scatter Density", ParameterValue::Real(0.5f), nullptr);
    settings.SetParameter("./Location/Latitude", ParameterValue::Real(47.5f), nullptr);
    settings.SetParameter("./Location/Longitude", ParameterValue::Real(8.5f), nullptr);
    settings.SetParameter("./Location/Timezone", ParameterValue::Integer(1), nullptr);
    settings.SetParameter("./Location/Date", ParameterValue("21/6/2012"), nullptr);
    settings.SetParameter("./Location/Time", ParameterValue("15:30:5"), nullptr);
    // From here on the state is not reachable through the listed parameters, apart from the image
    // mapping and smoothing. The tests check it with separate expectations besides Snapshot.
    settings.SetSkyPortalFlag(true);
    // Appended to the initial zero, which makes the counters {0, 4}.
    settings.GetRecursionCounters().Append(4);
    // A reference into the settings, so the changes below act on their own image and not on a
    // copy.
    ImageMap& image = settings.GetBackgroundImage();
    image.SetImages(Handle<Bitmap<RGB8>>(new Bitmap<RGB8>()), Handle<Bitmap<unsigned char>>(),
                    Handle<Bitmap<RGB>>(new Bitmap<RGB>()));
    image.GetMapping().scale[0] = 3.0f;
    image.SetSmooth(false);
    // The probe gets no label, which decides how its path is written in the clone test.
    settings.SetChildByName("", Handle<Module>(new FogProbe(1)), 0);
}

// Every parameter's value as one comparable text.
std::vector<std::string> Snapshot(GlobalSettings& settings) {
    std::vector<std::string> out;
    // Follows the listed order, so two snapshots can be compared element by element and a failure
    // shows the parameter's name.
    for (const String& name : settings.GetParameterNames(nullptr)) {
        ParameterValue value;
        settings.GetParameter(name, value, nullptr);
        std::string text = std::string(name.CStr()) + "=";
        // Colours and frames need several numbers and strings need their characters, so they have
        // their own cases. The remaining types go through GetReal, which turns a Boolean into 0 or
        // 1.
        switch (value.GetType()) {
            case ParameterType::kRGB: {
                const RGB c = value.GetRGB();
                text +=
                    Text(FormatGeneral(c.r) + " " + FormatGeneral(c.g) + " " + FormatGeneral(c.b));
                break;
            }
            case ParameterType::kTransform: {
                const Transform& t = value.GetTransform();
                for (float m : t.m)
                    text += Text(FormatGeneral(m)) + " ";
                text += std::to_string(t.type);
                break;
            }
            case ParameterType::kString:
                text += value.GetString().CStr();
                break;
            default:
                text += Text(FormatGeneral(value.GetReal()));
        }
        out.push_back(text);
    }
    return out;
}

TEST(GlobalSettings, ResetRestoresEveryDefault) {
    GlobalSettings fresh;
    GlobalSettings settings;
    Customise(settings);
    // Guards the test itself: if Customise had changed nothing, the comparison after Reset would
    // pass without proving anything.
    ASSERT_NE(Snapshot(settings), Snapshot(fresh));
    settings.Reset();
    EXPECT_EQ(Snapshot(settings), Snapshot(fresh));
    EXPECT_TRUE(settings.GetGlobalMedium().IsEmpty());
    EXPECT_FALSE(settings.GetBackgroundImage().HasImages());
    EXPECT_TRUE(settings.GetBackgroundImage().IsSmooth());
    // Customise had set 3, so this shows that the mapping is reset together with the bitmaps.
    EXPECT_EQ(settings.GetBackgroundImage().GetMapping().scale[0], 1.0f);
    // Two counters were there before; Reset drops the appended one and leaves the single zero of
    // new settings.
    ASSERT_EQ(settings.GetRecursionCounters().Size(), 1);
    EXPECT_EQ(settings.GetRecursionCounters()[0], 0);
    EXPECT_FALSE(settings.GetSkyPortalFlag());
}

TEST(GlobalSettings, CloneCopiesSettingsClonesTheMediumAndSharesBitmaps) {
    GlobalSettings original;
    Customise(original);
    // The cast is valid because Customise has just installed a FogProbe. 0.25 differs from the
    // probe's default 0.5, so a clone made as a new probe instead of a copy would be noticed.
    static_cast<FogProbe*>(original.GetGlobalMedium().Get())->density = 0.25f;

    const Handle<Module> copyHandle = original.Clone();
    ASSERT_FALSE(copyHandle.IsEmpty());
    // Checked before the static_cast below, which does no check of its own.
    ASSERT_EQ(copyHandle->GetType(), ModuleType::kGlobalSettings);
    // The reference is valid as long as copyHandle keeps the object alive.
    auto& copy = *static_cast<GlobalSettings*>(copyHandle.Get());
    EXPECT_EQ(Text(copy.GetLabel()), "Outdoor");
    EXPECT_EQ(Snapshot(copy), Snapshot(original));
    EXPECT_TRUE(copy.GetSkyPortalFlag());
    ASSERT_EQ(copy.GetRecursionCounters().Size(), 2);
    EXPECT_EQ(copy.GetRecursionCounters()[1], 4);

    // The medium is a different object with the same parameters.
    ASSERT_FALSE(copy.GetGlobalMedium().IsEmpty());
    EXPECT_NE(copy.GetGlobalMedium().Get(), original.GetGlobalMedium().Get());
    ParameterValue density;
    // The probe has no label and does not override its name, so the path uses "Null Interior".
    // Reading 0.25 through it shows that the parameter was copied and that the path walk works on
    // the copy.
    ASSERT_TRUE(copy.GetParameterAtPath("./Null Interior/Density", density, nullptr));
    EXPECT_EQ(density.GetReal(), 0.25f);

    // The background bitmaps are the same shared records.
    EXPECT_EQ(copy.GetBackgroundImage().GetColorImage(),
              original.GetBackgroundImage().GetColorImage());
    EXPECT_EQ(copy.GetBackgroundImage().GetFloatImage(),
              original.GetBackgroundImage().GetFloatImage());
    // Mapping and smoothing belong to each image and are copied with it, unlike the bitmaps, which
    // both images share.
    EXPECT_EQ(copy.GetBackgroundImage().GetMapping().scale[0], 3.0f);
    EXPECT_FALSE(copy.GetBackgroundImage().IsSmooth());

    // Settings without a medium copy to settings without one.
    GlobalSettings bare;
    // Cloning must cope with an empty medium cell and leave it empty, without storing a null
    // interior in the copy.
    const Handle<Module> bareCopy = bare.Clone();
    EXPECT_TRUE(static_cast<GlobalSettings*>(bareCopy.Get())->GetGlobalMedium().IsEmpty());
}

}  // namespace
}  // namespace vsdk
