// test_simple_tone_mapping.cpp: the tone-mapping curves, parameters and image pass.
// Expected colours are the curves' closed forms worked out by hand, never the filter's output.
#include "filters/simple_tone_mapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "kernel/builtin_modules.h"
#include "module/module_template.h"
#include "module/module_type.h"

namespace vsdk {
namespace {

// The tolerance is absolute and tight enough to tell Linear's luminance weights from exact thirds.
// Weights that sum to 1 would turn the grey (3, 3, 3) into 9, which lies 9e-5 from the expected
// 8.99991 and fails.
constexpr float kTolerance = 2e-5f;

// The checks are EXPECT, not ASSERT, so one wrong channel does not hide the other two. The message
// does not name the case, so table-driven callers open a SCOPED_TRACE first.
void ExpectColorNear(const RGB& actual, const RGB& expected) {
    EXPECT_NEAR(actual.r, expected.r, kTolerance);
    EXPECT_NEAR(actual.g, expected.g, kTolerance);
    EXPECT_NEAR(actual.b, expected.b, kTolerance);
}

// Hands back SetParameter's own result, so callers can check a refusal as well as a success.
bool Set(SimpleToneMapping& filter, const char* name, const ParameterValue& value) {
    return filter.SetParameter(name, value, nullptr);
}

// A Boolean read as 1 or 0, a Real as itself.
float ReadNumber(const ParameterValue& value) {
    // Every type other than Boolean goes to GetReal, so the caller has to check the type before it
    // trusts the number.
    return value.GetType() == ParameterType::kBoolean ? (value.GetBoolean() ? 1.0f : 0.0f)
                                                      : value.GetReal();
}

// A failed read is reported with the parameter's name but does not stop the test: the caller still
// receives the value, which the failed call may have left empty.
ParameterValue Get(SimpleToneMapping& filter, const char* name) {
    ParameterValue value;
    EXPECT_TRUE(filter.GetParameter(name, value, nullptr)) << name;
    return value;
}

TEST(SimpleToneMapping, IdentityAndEntryPoints) {
    SimpleToneMapping filter;
    EXPECT_STREQ(filter.GetName().CStr(), "Simple Tone Mapping");
    EXPECT_STREQ(filter.GetLabel().CStr(), "Simple Tone Mapping");
    EXPECT_STREQ(filter.GetVersion().CStr(), "1.02");
    EXPECT_EQ(filter.GetType(), ModuleType::kFilter);
    EXPECT_EQ(filter.GetStageMask(), Filter::kProcessingStage);
    EXPECT_TRUE(filter.ReservedQuery());
    EXPECT_TRUE(filter.Prepare());
    EXPECT_TRUE(filter.IsEnabled());

    // The constants on the class have to agree with what an instance reports, since they can be
    // read without creating a filter.
    EXPECT_STREQ(SimpleToneMapping::kName, "Simple Tone Mapping");
    EXPECT_STREQ(SimpleToneMapping::kVersion, "1.02");
    EXPECT_EQ(SimpleToneMapping::kType, ModuleType::kFilter);
    Handle<Module> created(ModuleTemplate::NewObjectOf<SimpleToneMapping>());
    EXPECT_STREQ(created->GetLabel().CStr(), "Simple Tone Mapping");
}

// Walks the whole table without stopping at the first match, so that a second entry of the same
// name would raise the count to 2 and fail the last check.
TEST(SimpleToneMapping, RegisteredAsTheRealModule) {
    uint32_t found = 0;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i) {
        const ModuleTemplate entry = GetBuiltinModuleTemplate(i);
        // The null test has to come first, because the comparison calls through this pointer.
        if (entry.getModuleName == nullptr ||
            String(entry.getModuleName()) != String("Simple Tone Mapping")) {
            continue;
        }
        ++found;
        EXPECT_EQ(entry.type, ModuleType::kFilter);
        EXPECT_EQ(entry.setModuleKernel, nullptr);
        // This has to be an ASSERT: the next statement calls through the pointer.
        ASSERT_NE(entry.getNewObject, nullptr);
        // The entry stores the creator under another pointer type, so it is cast back to its real
        // signature before the call.
        Handle<Module> module(reinterpret_cast<GetNewObjectFunction>(entry.getNewObject)());
        // The static_cast below checks nothing at run time, so the test must stop here if the
        // object is not a filter.
        ASSERT_EQ(module->GetType(), ModuleType::kFilter);
        // Only the real filter answers its second operation with true and maps colours.
        const Filter& filter = static_cast<const Filter&>(*module);
        EXPECT_TRUE(filter.ReservedQuery());
        ExpectColorNear(filter.MapColor({-1.0f, 1.0f, 4.0f}), {0.0f, 1.0f, 1.8778618f});
    }
    EXPECT_EQ(found, 1u);
}

// By default the method is Simple with exposure 1 and gamma 1, which leaves non-negative colours
// alone. What remains is the reverse correction with gamma 2.2, so 4 becomes 4^(1/2.2) =
// 1.8778618.
TEST(SimpleToneMapping, DefaultsUndoDisplayGammaOnly) {
    struct Case {
        RGB in;
        RGB expected;  // x^(1/2.2), negative channels 0
    };
    // Results above 1 are not clipped: 100 maps to 8.11. The inputs 0.25 and 4 are reciprocal, and
    // so are their results: 0.5325205 × 1.8778618 = 1.
    const Case cases[] = {
        {{0.25f, 1.0f, 4.0f}, {0.5325205f, 1.0f, 1.8778618f}},
        {{-1.0f, 0.0f, 0.5f}, {0.0f, 0.0f, 0.7297401f}},
        {{100.0f, 0.01f, 2.2f}, {8.1113083f, 0.1232847f, 1.4310232f}},
    };
    // The filter is const and is mapped without a call to Prepare, so MapColor has to work from
    // the settings alone.
    const SimpleToneMapping filter;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.r << ", " << c.in.g << ", " << c.in.b);
        ExpectColorNear(filter.MapColor(c.in), c.expected);
    }
}

// The settings a curve case writes before mapping its colour.
struct Settings {
    // The cases fill this struct by position. Five floats follow the flag, so two of them changed
    // round would still compile and quietly test something else.
    bool reverseCorrection;
    // Used as the exponent 1 / reverseGamma, and only while reverseCorrection is set: the None
    // curve returns 2 and 7 unchanged under kPlain.
    float reverseGamma;
    // Simple multiplies by the exposure after the power. With exposure 2 and gamma 2, 0.25 gives 2
    // × 0.25^(1/2) = 1; multiplying first would give 0.707.
    float exposure;
    float gamma;
    // In Linear this weighs the 1 - L share of the factor k, and in Exponential it multiplies the
    // exponent.
    float dark;
    // In Linear this weighs the L share of k, and in Exponential it multiplies the power of e that
    // is subtracted from 1.
    float bright;
};

// Neutral for the curves: the reverse correction is off, unlike in a new filter, so a case sees
// only its curve. The 2.2 has no effect while the flag is false.
constexpr Settings kPlain{false, 2.2f, 1, 1, 1, 1};

// Writes the method and every numeric setting, so no case depends on the filter's defaults. A
// failed ASSERT leaves only this helper, not the calling test; the failure is still recorded, but
// the caller goes on to map its colours.
void Configure(SimpleToneMapping& filter, const char* method, const Settings& s) {
    ASSERT_TRUE(Set(filter, "Method", ParameterValue(method)));
    ASSERT_TRUE(Set(filter, "Reverse Correction", ParameterValue::Boolean(s.reverseCorrection)));
    ASSERT_TRUE(Set(filter, "Reverse Gamma", ParameterValue::Real(s.reverseGamma)));
    ASSERT_TRUE(Set(filter, "Exposure", ParameterValue::Real(s.exposure)));
    ASSERT_TRUE(Set(filter, "Gamma", ParameterValue::Real(s.gamma)));
    ASSERT_TRUE(Set(filter, "Dark Multiplier", ParameterValue::Real(s.dark)));
    ASSERT_TRUE(Set(filter, "Bright Multiplier", ParameterValue::Real(s.bright)));
}

TEST(SimpleToneMapping, CurvesMatchClosedForms) {
    struct Case {
        const char* label;
        const char* method;
        Settings settings;
        RGB in;
        RGB expected;
    };
    const float e1 = 0.6321206f;  // 1 - e^-1
    // Differs from kPlain only in the flag, so the None case that uses it shows the reverse
    // correction alone, including the cut of -0.5 to 0.
    const Settings reverse = {true, 2.2f, 1, 1, 1, 1};
    const Settings mult = {false, 2.2f, 1, 1, 2, 0.5f};  // dark 2, bright 0.5
    const char* const hsv = "Exponential HSV";
    // The HSV cases can be worked out without converting back: hue and saturation stay, so all
    // channels scale by v' / v. For (0.2, 0.4, 1) the factor is 0.6321206, and 0.2 × 0.6321206 =
    // 0.1264241.
    const Case cases[] = {
        {"none passes negatives", "None", kPlain, {-0.5f, 2, 7}, {-0.5f, 2, 7}},
        {"none after reverse", "None", reverse, {-0.5f, 1, 4}, {0, 1, 1.8778618f}},
        {"simple gamma 2", "Simple", {false, 2.2f, 2, 2, 1, 1}, {0.25f, 4, -1}, {1, 4, 0}},
        {"simple reverse gamma 1", "Simple", {true, 1, 0.5f, 1, 1, 1}, {-1, 2, 3}, {0, 1, 1.5f}},
        // L = 0.9 × 0.33333 = 0.299997, k = L + (1 - L) = 1.
        {"linear dark grey", "Linear", kPlain, {0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}},
        // L = 9 × 0.33333 = 2.99997 = k.
        {"linear bright grey", "Linear", kPlain, {3, 3, 3}, {8.99991f, 8.99991f, 8.99991f}},
        // L = 0.599994, k = 0.5 L + 2 (1 - L) = 1.100009.
        {"linear mult", "Linear", mult, {0.3f, 0.6f, 0.9f}, {0.330003f, 0.660005f, 0.990008f}},
        {"exponential", "Exponential", kPlain, {0, 1, 20}, {0, e1, 1}},
        // 1 - e^(-0.5 × 2) × 0.5.
        {"exp mult", "Exponential", mult, {0.5f, 0.5f, 0.5f}, {0.81606f, 0.81606f, 0.81606f}},
        // Hue 30, saturation 1, value 1 -> 1 - e^-1.
        {"hsv red sector", hsv, kPlain, {1, 0.5f, 0}, {e1, e1 / 2, 0}},
        // Hue 330 (negative before wrapping): sector 5.
        {"hsv wrapped hue", hsv, kPlain, {1, 0, 0.5f}, {e1, 0, e1 / 2}},
        // Blue largest, hue 225, sector 3: the colour scaled by v' / v.
        {"hsv blue sector", hsv, kPlain, {0.2f, 0.4f, 1}, {0.1264241f, 0.2528482f, e1}},
        // Green largest, value 0.8 -> 1 - e^-0.8 = 0.5506710.
        {"hsv green sector", hsv, kPlain, {0.1f, 0.8f, 0.4f}, {0.068834f, 0.550671f, 0.275336f}},
        {"hsv grey", hsv, kPlain, {0.5f, 0.5f, 0.5f}, {0.3934693f, 0.3934693f, 0.3934693f}},
        {"hsv black", hsv, kPlain, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new filter for each case keeps settings from leaking from one row into the next.
        SimpleToneMapping filter;
        Configure(filter, c.method, c.settings);
        ExpectColorNear(filter.MapColor(c.in), c.expected);
    }
}

// Finite colours map to finite colours under every curve, also where the float curves leave
// the float range: such results saturate at the largest float of their sign.
TEST(SimpleToneMapping, FiniteColoursStayFiniteUnderEveryCurve) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
    // Each input strains a step of the float arithmetic. The largest float minus its negative
    // overflows, 1 divided by the smallest denormal overflows too, and (-0.01, 0.5, 0.5) has (max
    // - min) / max = 1.02, a saturation above 1. The last colour mixes a denormal with a value
    // near the top of the range.
    const RGB inputs[] = {
        {-0.01f, 0.5f, 0.5f},       {0, 0, 0},
        {-kLargest, 0.5f, 0.5f},    {kLargest, kLargest, kLargest},
        {kLargest, 0, -kLargest},   {kDenormal, -1, 0},
        {-kDenormal, kDenormal, 0}, {-1000, -2000, -3000},
        {1e-40f, 3e38f, 1},
    };
    // The third row pushes upwards: reverse gamma 0.5 squares a channel, gamma 0.25 raises it to
    // the fourth power, and the factors of 10 come on top. The last row sets both multipliers to
    // 0, which turns an overflowed factor into 0 × infinity.
    const Settings settings[] = {
        kPlain,
        {true, 2.2f, 1, 1, 1, 1},
        {true, 0.5f, 10, 0.25f, 10, 10},
        {false, 2.2f, 1, 1, 0, 0},
    };
    // Five methods, four settings and nine inputs give 180 colours, so the failure message spells
    // out the combination.
    for (const char* method : {"None", "Simple", "Linear", "Exponential", "Exponential HSV"}) {
        for (const Settings& s : settings) {
            SimpleToneMapping filter;
            Configure(filter, method, s);
            for (const RGB& in : inputs) {
                const RGB out = filter.MapColor(in);
                // isfinite rejects NaN as well as both infinities.
                EXPECT_TRUE(std::isfinite(out.r) && std::isfinite(out.g) && std::isfinite(out.b))
                    << method << " reverse " << s.reverseCorrection << " gamma " << s.reverseGamma
                    << " dark " << s.dark << " of " << in.r << " " << in.g << " " << in.b
                    << " gives " << out.r << " " << out.g << " " << out.b;
            }
        }
    }

    // Where the limit is plain: Linear's k (about 2/3 of the largest float) times the largest
    // float; 1 - e^2000 is minus a huge number; a bright multiplier of 0 leaves exactly 1.
    SimpleToneMapping linear;
    Configure(linear, "Linear", kPlain);
    // The zero channel matters: if k itself became infinite, 0 × k would be NaN instead of 0.
    EXPECT_EQ(linear.MapColor({kLargest, kLargest, 0}), RGB(kLargest, kLargest, 0));
    SimpleToneMapping exponential;
    Configure(exponential, "Exponential", kPlain);
    // e^2000 is about 10^868, beyond the range of double as well, so the saturation cannot come
    // from wider arithmetic alone. At the other end e^-1000000 underflows to 0 and leaves exactly
    // 1.
    EXPECT_EQ(exponential.MapColor({-2000, 0, 1e6f}), RGB(-kLargest, 0, 1));
    // With a bright multiplier of 0 the first channel is 1 - e^2000 × 0. An infinite power would
    // make that NaN, whereas the expected result is exactly 1.
    Configure(exponential, "Exponential", {false, 2.2f, 1, 1, 1, 0});
    EXPECT_EQ(exponential.MapColor({-2000, 0, 1}), RGB(1, 1, 1));
}

// Hue is in degrees, and two inputs have none: black reports -1 and any other grey reports NaN.
// The HSV curve has to cope with both, as its black and grey cases check.
TEST(SimpleToneMapping, RGBToHSVFollowsTheLargestChannel) {
    struct Case {
        RGB in;
        float hue, saturation, value;
    };
    // The largest channel picks the base angle. Red largest: 60 × (0 - 0.5) / 1 = -30, wrapped to
    // 330. Blue largest: 240 + 60 × (0.2 - 0.4) / 0.8 = 225, with saturation (1 - 0.2) / 1 = 0.8.
    const Case cases[] = {
        {{1, 0.5f, 0}, 30, 1, 1},
        {{1, 0, 0.5f}, 330, 1, 1},
        {{0.2f, 0.4f, 1}, 225, 0.8f, 1},
        {{0, 0, 0}, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.r << ", " << c.in.g << ", " << c.in.b);
        const HSVColor hsv = RGBToHSV(c.in.r, c.in.g, c.in.b);
        // Neighbouring floats near 330 are about 3e-5 apart, so the hue needs a wider tolerance
        // than the other two fields.
        EXPECT_NEAR(hsv.hue, c.hue, 1e-4f);
        EXPECT_NEAR(hsv.saturation, c.saturation, 1e-6f);
        EXPECT_NEAR(hsv.value, c.value, 1e-6f);
    }
    // Grey stands outside the table because NaN never compares near anything. With equal channels
    // the hue is 0 / 0, while saturation and value remain ordinary numbers.
    const HSVColor grey = RGBToHSV(0.5f, 0.5f, 0.5f);
    EXPECT_TRUE(std::isnan(grey.hue));
    EXPECT_EQ(grey.saturation, 0.0f);
    EXPECT_EQ(grey.value, 0.5f);
}

TEST(SimpleToneMapping, ParameterNamesOptionsAndDefaults) {
    SimpleToneMapping filter;
    // The order is part of the check, since the names are compared index by index.
    const char* const expectedNames[] = {"Enabled",
                                         "Method",
                                         "Exposure",
                                         "Gamma",
                                         "Dark Multiplier",
                                         "Bright Multiplier",
                                         "Reverse Correction",
                                         "Reverse Gamma"};
    const Array<String> names = filter.GetParameterNames(nullptr);
    // Stops the test before the loop could index past the end of a shorter list.
    ASSERT_EQ(names.Size(), 8);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(names[i].CStr(), expectedNames[i]);

    const Array<ParameterValue> options = filter.GetParameterOptions("Method", nullptr);
    const char* const methods[] = {"None", "Simple", "Linear", "Exponential", "Exponential HSV"};
    ASSERT_EQ(options.Size(), 5);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(options[i].GetType(), ParameterType::kString);
        EXPECT_STREQ(options[i].GetString().CStr(), methods[i]);
    }
    // A numeric parameter has no fixed choices, so the list is empty even though the parameter
    // exists.
    EXPECT_TRUE(filter.GetParameterOptions("Exposure", nullptr).IsEmpty());

    struct Default {
        const char* name;
        uint32_t type;
        // Holds a Boolean default as 1 or 0, which lets one table cover both types through
        // ReadNumber.
        float real;
    };
    const Default defaults[] = {
        {"Enabled", ParameterType::kBoolean, 1},
        {"Exposure", ParameterType::kReal, 1},
        {"Gamma", ParameterType::kReal, 1},
        {"Dark Multiplier", ParameterType::kReal, 1},
        {"Bright Multiplier", ParameterType::kReal, 1},
        {"Reverse Correction", ParameterType::kBoolean, 1},
        {"Reverse Gamma", ParameterType::kReal, 2.2f},
    };
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.name);
        const ParameterValue value = Get(filter, d.name);
        // Checked before ReadNumber, which picks its getter by the type.
        ASSERT_EQ(value.GetType(), d.type);
        EXPECT_EQ(ReadNumber(value), d.real);
    }
    EXPECT_STREQ(Get(filter, "Method").GetString().CStr(), "Simple");
}

// Whatever type is written, the parameter is stored and read back as a Real. The expected numbers
// are exact in binary, so they can be compared without a tolerance.
TEST(SimpleToneMapping, NumericWritesConvertEveryType) {
    struct Case {
        const char* label;
        ParameterValue value;
        float expected;
    };
    const Case cases[] = {
        {"real", ParameterValue::Real(0.75f), 0.75f},
        {"integer", ParameterValue::Integer(3), 3.0f},
        {"true", ParameterValue::Boolean(true), 1.0f},
        {"false", ParameterValue::Boolean(false), 0.0f},
        {"string", ParameterValue("5"), 5.0f},
    };
    for (const char* name :
         {"Exposure", "Gamma", "Dark Multiplier", "Bright Multiplier", "Reverse Gamma"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.label);
            SimpleToneMapping filter;
            EXPECT_TRUE(Set(filter, name, c.value));
            const ParameterValue read = Get(filter, name);
            EXPECT_EQ(read.GetType(), ParameterType::kReal);
            EXPECT_EQ(read.GetReal(), c.expected);
        }
        SimpleToneMapping filter;
        // A string counts only if all of it is a number: the leading 5 does not rescue "5abc".
        EXPECT_FALSE(Set(filter, name, ParameterValue("5abc"))) << name;
    }
}

// Both flags start as true, so the cases that expect false prove that the write took place. Real
// 0.5 has to give true, which rules out a conversion that first truncates to an integer.
TEST(SimpleToneMapping, FlagWritesTreatNonZeroAsTrue) {
    struct Case {
        const char* label;
        ParameterValue value;
        bool expected;
    };
    const Case cases[] = {
        {"false", ParameterValue::Boolean(false), false},
        {"true", ParameterValue::Boolean(true), true},
        {"integer 0", ParameterValue::Integer(0), false},
        {"integer -2", ParameterValue::Integer(-2), true},
        {"real 0.5", ParameterValue::Real(0.5f), true},
        {"real 0", ParameterValue::Real(0.0f), false},
        {"string", ParameterValue("1"), true},
    };
    for (const char* name : {"Enabled", "Reverse Correction"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << name << " " << c.label);
            SimpleToneMapping filter;
            EXPECT_TRUE(Set(filter, name, c.value));
            const ParameterValue read = Get(filter, name);
            EXPECT_EQ(read.GetType(), ParameterType::kBoolean);
            EXPECT_EQ(read.GetBoolean(), c.expected);
        }
    }
    SimpleToneMapping filter;
    // SetEnabled and the "Enabled" parameter share one state, so the change shows through both
    // ways of reading it.
    EXPECT_TRUE(filter.SetEnabled(0));
    EXPECT_FALSE(filter.IsEnabled());
    EXPECT_FALSE(Get(filter, "Enabled").GetBoolean());
}

TEST(SimpleToneMapping, MethodAcceptsOnlyItsExactNames) {
    SimpleToneMapping filter;
    // "Simple", the default, comes last, so every write in the loop really changes the method.
    for (const char* method : {"None", "Linear", "Exponential", "Exponential HSV", "Simple"}) {
        SCOPED_TRACE(method);
        EXPECT_TRUE(Set(filter, "Method", ParameterValue(method)));
        EXPECT_STREQ(Get(filter, "Method").GetString().CStr(), method);
    }
    // Starts the refusals from a method that is not the default, so a refused write that fell back
    // to "Simple" would be noticed.
    ASSERT_TRUE(Set(filter, "Method", ParameterValue("Linear")));
    // Case and trailing spaces count. Numbers are not taken as positions in the option list
    // either; Real 3 would otherwise select "Exponential".
    const ParameterValue refused[] = {ParameterValue("linear"), ParameterValue("Exponential "),
                                      ParameterValue::Integer(2), ParameterValue::Real(3.0f)};
    for (const ParameterValue& value : refused) {
        EXPECT_FALSE(Set(filter, "Method", value));
        EXPECT_STREQ(Get(filter, "Method").GetString().CStr(), "Linear");
    }
}

// Writing "Gamma Correction" sets two others: Reverse Gamma becomes 2.2 and Gamma becomes the
// written value divided by 2.2.
TEST(SimpleToneMapping, GammaCorrectionIsWriteOnly) {
    SimpleToneMapping filter;
    // Moves Reverse Gamma off its default, so that its return to 2.2 shows. It also proves the
    // divisor: dividing 2.2 by the old value 1 would leave Gamma at 2.2 instead of 1.
    ASSERT_TRUE(Set(filter, "Reverse Gamma", ParameterValue::Real(1.0f)));
    EXPECT_TRUE(Set(filter, "Gamma Correction", ParameterValue::Real(2.2f)));
    EXPECT_NEAR(Get(filter, "Gamma").GetReal(), 1.0f, 1e-6f);
    EXPECT_EQ(Get(filter, "Reverse Gamma").GetReal(), 2.2f);
    EXPECT_TRUE(Set(filter, "Gamma Correction", ParameterValue::Integer(1)));
    EXPECT_NEAR(Get(filter, "Gamma").GetReal(), 1.0f / 2.2f, 1e-6f);

    ParameterValue value;
    EXPECT_FALSE(filter.GetParameter("Gamma Correction", value, nullptr));
    // A refused read leaves the caller's value empty.
    EXPECT_EQ(value.GetType(), ParameterType::kEmpty);
    EXPECT_FALSE(filter.HasParameter("Gamma Correction", nullptr));
    EXPECT_TRUE(filter.GetParameterOptions("Gamma Correction", nullptr).IsEmpty());
}

TEST(SimpleToneMapping, UnknownAndMiscasedNamesAreRefused) {
    SimpleToneMapping filter;
    for (const char* name : {"exposure", "Enabled ", "Tone", ""}) {
        SCOPED_TRACE(name);
        ParameterValue value;
        EXPECT_FALSE(filter.GetParameter(name, value, nullptr));
        // Writes 2 rather than the default 1, so that the last check would notice if "exposure"
        // had reached "Exposure".
        EXPECT_FALSE(filter.SetParameter(name, ParameterValue::Real(2.0f), nullptr));
        EXPECT_FALSE(filter.HasParameter(name, nullptr));
        EXPECT_TRUE(filter.GetParameterOptions(name, nullptr).IsEmpty());
    }
    EXPECT_EQ(Get(filter, "Exposure").GetReal(), 1.0f);
}

// Every setting is moved off its default, and the five numbers differ from each other, so both a
// forgotten field and two swapped fields would show in the copy.
TEST(SimpleToneMapping, CloneCopiesLabelAndAllSettings) {
    SimpleToneMapping filter;
    filter.SetLabel("Mine");
    ASSERT_TRUE(Set(filter, "Method", ParameterValue("Linear")));
    ASSERT_TRUE(Set(filter, "Dark Multiplier", ParameterValue::Real(2.0f)));
    ASSERT_TRUE(Set(filter, "Bright Multiplier", ParameterValue::Real(0.5f)));
    ASSERT_TRUE(Set(filter, "Exposure", ParameterValue::Real(3.0f)));
    ASSERT_TRUE(Set(filter, "Gamma", ParameterValue::Real(4.0f)));
    ASSERT_TRUE(Set(filter, "Reverse Gamma", ParameterValue::Real(1.5f)));
    ASSERT_TRUE(Set(filter, "Reverse Correction", ParameterValue::Boolean(false)));
    filter.SetEnabled(0);

    Handle<Module> clone = filter.Clone();
    ASSERT_NE(clone.Get(), &filter);
    // The count word moves by 4 for each reference, and 6 stands for exactly one: the returned
    // handle is the clone's sole owner.
    EXPECT_EQ(clone.GetCountWord(), 6u);
    EXPECT_STREQ(clone->GetLabel().CStr(), "Mine");
    auto& copy = static_cast<SimpleToneMapping&>(*clone);
    for (const char* name : {"Enabled", "Method", "Exposure", "Gamma", "Dark Multiplier",
                             "Bright Multiplier", "Reverse Correction", "Reverse Gamma"}) {
        SCOPED_TRACE(name);
        const ParameterValue original = Get(filter, name);
        const ParameterValue copied = Get(copy, name);
        // Once the types agree, all three getters are compared for each name, so the loop needs no
        // branch by type.
        ASSERT_EQ(copied.GetType(), original.GetType());
        EXPECT_EQ(copied.GetReal(), original.GetReal());
        EXPECT_EQ(copied.GetBoolean(), original.GetBoolean());
        EXPECT_TRUE(copied.GetString() == original.GetString());
    }
}

// The colour is changed in place, and the return value is true in both states: it does not tell
// whether anything was mapped.
TEST(SimpleToneMapping, FilterColorMapsOnlyWhenEnabled) {
    SimpleToneMapping filter;
    RGB color{4.0f, -1.0f, 1.0f};
    EXPECT_TRUE(filter.FilterColor(color));
    ExpectColorNear(color, {1.8778618f, 0.0f, 1.0f});

    filter.SetEnabled(0);
    color = {4.0f, -1.0f, 1.0f};
    EXPECT_TRUE(filter.FilterColor(color));
    EXPECT_EQ(color, RGB(4.0f, -1.0f, 1.0f));
}

// A 3 × 2 image viewed with one padding element per row: the padding must stay untouched.
class SimpleToneMappingProcess : public testing::Test {
  protected:
    static constexpr uint32_t kWidth = 3;
    static constexpr uint32_t kHeight = 2;
    static constexpr uint32_t kPadding = 1;
    // Negative on purpose: the default filter would turn it into 0, so a pass that ran into the
    // padding would be seen.
    static constexpr float kPaddingMarker = -7.0f;

    // Rows are kWidth + kPadding = 4 elements apart, so the eight elements hold pixels at 0 to 2
    // and 4 to 6 and markers at 3 and 7. Row 1 is twice row 0, which exposes a pass that mixes up
    // rows.
    void SetUp() override {
        storage.assign(kHeight * (kWidth + kPadding), RGB(kPaddingMarker, 0, 0));
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x)
                storage[y * (kWidth + kPadding) + x] = RGB(4.0f, 0.25f, -1.0f) * (1.0f + y);
        }
        // Height comes before width here. The image only points into the vector, so storage must
        // not be resized after this call.
        image.SetBorrowed(storage.data(), kHeight, kWidth, kPadding);
        // Any value but 1 would do: it makes a division by the weight visible in the mapped
        // colours.
        image.weight = 4.0;
    }

    // Declared before image, so it is destroyed after the image that borrows its memory.
    std::vector<RGB> storage;
    AccumulationBuffer image;
};

TEST_F(SimpleToneMappingProcess, MapsEveryStoredPixelAsIs) {
    SimpleToneMapping filter;
    EXPECT_TRUE(filter.Process(image));
    // The weight is neither applied nor changed: the sums themselves are mapped.
    EXPECT_EQ(image.weight, 4.0);
    const RGB expected[kHeight] = {{1.8778618f, 0.5325205f, 0.0f},   // (4, 0.25)^(1/2.2)
                                   {2.5733298f, 0.7297401f, 0.0f}};  // (8, 0.5)^(1/2.2)
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
            ExpectColorNear(image.Pixel(x, y), expected[y]);
        }
        EXPECT_EQ(storage[y * (kWidth + kPadding) + kWidth].r, kPaddingMarker);
    }
}

TEST_F(SimpleToneMappingProcess, DisabledLeavesTheImage) {
    SimpleToneMapping filter;
    filter.SetEnabled(0);
    // Copies the padding too, so the comparison covers all eight elements.
    const std::vector<RGB> before = storage;
    EXPECT_TRUE(filter.Process(image));
    EXPECT_EQ(storage, before);

    AccumulationBuffer empty;
    // Switched on again so that the empty image is tried with the mapping active rather than
    // skipped.
    filter.SetEnabled(1);
    EXPECT_TRUE(filter.Process(empty));
}

}  // namespace
}  // namespace vsdk
