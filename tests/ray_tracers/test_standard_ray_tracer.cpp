// test_standard_ray_tracer.cpp: the Standard Ray Tracer over analytic scenes: parameters,
// pass counts, exact ambient and background pixels, the antialiasing passes, a Lambert
// plane under a point light, the white furnace, and stop and pause.
#include "ray_tracers/standard_ray_tracer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "irradiance_estimators/irradiance_estimator.h"
#include "sampling/pixel_filter.h"
#include "support/parameter_cases.h"
#include "tracer_doubles.h"

namespace vsdk {
namespace {

using tracer_doubles::AnalyticEnvironment;
using tracer_doubles::PointLightEstimator;
using tracer_doubles::PolledEstimator;
using tracer_doubles::TestMaterial;
using tracer_doubles::TracerFixture;

// Goes through the library's own string type, so a reading can be compared by content with a plain
// text or a literal.
std::string Text(const ParameterValue& value) {
    return value.GetString().CStr();
}

// Walks the table below by index against the names the tracer reports, so the order of the names
// is checked as well as type and value. A fresh tracer is read and nothing is set, so the values
// are the defaults. A new parameter needs a row at its place and both counts of 28 raised.
TEST(StandardRayTracer, ReadsItsDefaultsInTableOrder) {
    PixelFilter::Parse("Mitchell-Netravali");
    StandardRayTracer tracer;
    const Array<String> names = tracer.GetParameterNames(nullptr);
    // An assertion rather than an expectation, because the loop below indexes the names up to 27.
    ASSERT_EQ(names.Size(), 28);
    // A string row fills the text and leaves the number at 0. The other rows carry a null text and
    // use the number, so the type decides which field may be read.
    struct Expected {
        const char* name;
        uint32_t type;
        const char* text;
        double number;
    };
    const Expected expected[] = {
        {"Rasterization", ParameterType::kString, "Auto", 0},
        {"Antialiasing", ParameterType::kString, "None", 0},
        {"Antialiasing Filter", ParameterType::kString, "Mitchell-Netravali", 0},
        {"Antialiasing Threshold", ParameterType::kReal, nullptr, 0.3},
        {"Texture Filtering", ParameterType::kBoolean, nullptr, 0},
        {"Ambient Lighting", ParameterType::kBoolean, nullptr, 1},
        {"Direct Lighting", ParameterType::kBoolean, nullptr, 1},
        {"Sky Lighting", ParameterType::kBoolean, nullptr, 1},
        {"Brightness Threshold", ParameterType::kReal, nullptr, 0.002},
        {"Max Ray Tracing Depth", ParameterType::kInteger, nullptr, 5},
        {"Max Scatter Bounces", ParameterType::kInteger, nullptr, 5},
        {"Max Dirac Bounces", ParameterType::kInteger, nullptr, 5},
        {"Irradiance Precomputation", ParameterType::kInteger, nullptr, -1},
        {"Irradiance Scale", ParameterType::kRGB, nullptr, 1},
        {"Linear Lightflow", ParameterType::kBoolean, nullptr, 1},
        {"Max Iterations", ParameterType::kInteger, nullptr, 5},
        {"Super Sampling", ParameterType::kString, "None", 0},
        {"Image Filename", ParameterType::kString, "temp.jpg", 0},
        {"./Sampling Criteria/Diffuse Samples", ParameterType::kInteger, nullptr, 64},
        {"./Sampling Criteria/Specular Samples", ParameterType::kInteger, nullptr, 8},
        {"./Sampling Criteria/Dispersion Samples", ParameterType::kBoolean, nullptr, 1},
        {"./Sampling Criteria/Trace Diffusers", ParameterType::kBoolean, nullptr, 0},
        {"./Sampling Criteria/Trace Translucencies", ParameterType::kBoolean, nullptr, 0},
        {"./Sampling Criteria/Trace Fuzzy Reflections", ParameterType::kBoolean, nullptr, 1},
        {"./Sampling Criteria/Trace Fuzzy Refractions", ParameterType::kBoolean, nullptr, 1},
        {"./Sampling Criteria/Trace Reflections", ParameterType::kBoolean, nullptr, 1},
        {"./Sampling Criteria/Trace Refractions", ParameterType::kBoolean, nullptr, 1},
        {"./Sampling Criteria/Random Generator", ParameterType::kString, "Pure", 0},
    };
    for (int i = 0; i < 28; ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(names[static_cast<uint32_t>(i)].CStr(), e.name);
        ParameterValue value;
        ASSERT_TRUE(tracer.GetParameter(e.name, value, nullptr));
        // Must stop the test on a mismatch: the switch below picks the accessor from the expected
        // type, not from the type that was read.
        ASSERT_EQ(value.GetType(), e.type);
        EXPECT_EQ(tracer.GetParameterType(e.name, nullptr), e.type);
        switch (e.type) {
            case ParameterType::kString:
                EXPECT_EQ(Text(value), e.text);
                break;
            case ParameterType::kReal:
                // The table holds doubles while the parameter is a float. 0.3 and 0.002 have no
                // exact binary form, so the expected number is narrowed first.
                EXPECT_FLOAT_EQ(value.GetReal(), static_cast<float>(e.number));
                break;
            case ParameterType::kRGB:
                // The number column is not read for a colour. The one RGB row, "Irradiance Scale",
                // is compared with white here.
                EXPECT_EQ(value.GetRGB(), RGB(1, 1, 1));
                break;
            default:
                // Takes integers and booleans alike, a boolean reading as 0 or 1. "Texture
                // Filtering" thus expects 0 and "Irradiance Precomputation" expects -1.
                EXPECT_EQ(value.GetInteger(), static_cast<int32_t>(e.number));
        }
    }
    EXPECT_TRUE(tracer.GetParameterDescription("Direct Lighting", nullptr).IsEmpty());
    EXPECT_EQ(tracer.GetParameterOptions("./Sampling Criteria/Random Generator", nullptr).Size(),
              5);
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 0);
    EXPECT_FALSE(tracer.ExecuteCommand("Stop Tracing", nullptr));  // no render runs
}

// One tracer serves the whole table, so the rows depend on their order: a refused value must leave
// what an earlier row stored. After "3x3" and then "1x1" the setting reads "None", and the six
// malformed factors that follow must still read "None".
TEST(StandardRayTracer, StoresAndReadsBackWhatItAccepts) {
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
        // Differs from the written name in the "Trace Specularities" row alone, where a value
        // written under one name is read back under another.
        const char* readName;  // read back under this name
        // Tells whether the read succeeds, independently of acceptance: raster order 7 is accepted
        // as a raw code, yet reading it back fails.
        bool readable;
        std::string text;  // String readings
        int32_t integer;   // other readings
    };
    const char* fuzzyReflections = "./Sampling Criteria/Trace Fuzzy Reflections";
    // Some accepted values come back changed: raster code 3 reads as "Progressive", and 5 for the
    // boolean "Dispersion Samples" reads as 1. For "Region", four non-negative whole numbers are
    // taken, "5,2,5,40" is refused because its x range from 5 to 5 is empty, and an empty text
    // clears the region.
    const Case cases[] = {
        {"Super Sampling", ParameterValue("3x3"), true, "Super Sampling", true, "3x3", 0},
        {"Super Sampling", ParameterValue("1x1"), true, "Super Sampling", true, "None", 0},
        {"Super Sampling", ParameterValue("2"), false, "Super Sampling", true, "None", 0},
        {"Super Sampling", ParameterValue("0x2"), false, "Super Sampling", true, "None", 0},
        {"Super Sampling", ParameterValue("3x3abc"), false, "Super Sampling", true, "None", 0},
        {"Super Sampling", ParameterValue("2x2 extra"), false, "Super Sampling", true, "None", 0},
        {"Super Sampling", ParameterValue("2.5x2"), false, "Super Sampling", true, "None", 0},
        {"Rasterization", ParameterValue::Integer(3), true, "Rasterization", true, "Progressive",
         0},
        {"Rasterization", ParameterValue("Diagonal"), false, "Rasterization", true, "Progressive",
         0},
        {"Rasterization", ParameterValue::Integer(7), true, "Rasterization", false, "", 0},
        {"Antialiasing", ParameterValue("Production AA"), true, "Antialiasing", true,
         "Production AA", 0},
        {"./Sampling Criteria/Trace Specularities", ParameterValue::Boolean(false), true,
         fuzzyReflections, true, "", 0},
        {"./Sampling Criteria/Trace Refractions", ParameterValue::Integer(0), true,
         "./Sampling Criteria/Trace Refractions", true, "", 0},
        {"./Sampling Criteria/Dispersion Samples", ParameterValue::Integer(5), true,
         "./Sampling Criteria/Dispersion Samples", true, "", 1},
        {"./Sampling Criteria/Random Generator", ParameterValue("Sobol"), true,
         "./Sampling Criteria/Random Generator", true, "Sobol", 0},
        {"./Sampling Criteria/Random Generator", ParameterValue("Quasi"), false,
         "./Sampling Criteria/Random Generator", true, "Sobol", 0},
        {"./Sampling Criteria/Unknown", ParameterValue::Integer(1), false,
         "./Sampling Criteria/Unknown", false, "", 0},
        {"Brightness Threshold", ParameterValue("high"), false, "Brightness Threshold", true, "",
         0},
        {"Region", ParameterValue("1,2,30,40"), true, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue("5,2,5,40"), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue("1,2,30"), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue("1,2,30,40,5"), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue("-1,2,30,40"), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue("1,2,3x,40"), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue::Integer(3), false, "Region", true, "1,2,30,40", 0},
        {"Region", ParameterValue(""), true, "Region", true, "", 0},
    };
    StandardRayTracer tracer;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " then " + c.readName);
        EXPECT_EQ(tracer.SetParameter(c.name, c.value, nullptr), c.accepted);
        ParameterValue value;
        // Asserted, since the value below is meaningful only after a successful read. Rows that
        // expect the read to fail end here.
        ASSERT_EQ(tracer.GetParameter(c.readName, value, nullptr), c.readable);
        if (!c.readable) continue;
        // A real reading matches neither branch, so the "Brightness Threshold" row checks that the
        // text is refused and the parameter can still be read, but not its number.
        if (value.GetType() == ParameterType::kString) {
            EXPECT_EQ(Text(value), c.text);
        } else if (value.GetType() == ParameterType::kBoolean) {
            EXPECT_EQ(value.GetInteger(), c.integer);
        }
    }
    ParameterValue value;
    ASSERT_TRUE(tracer.GetParameter("./Sampling Criteria/Trace Fuzzy Refractions", value, nullptr));
    // The single write to "Trace Specularities" in the table must have cleared this switch too,
    // not just the fuzzy reflections its row reads back.
    EXPECT_FALSE(value.GetBoolean());
    // Sample counts given as texts are read whole.
    ASSERT_TRUE(
        tracer.SetParameter("./Sampling Criteria/Diffuse Samples", ParameterValue("32"), nullptr));
    ASSERT_TRUE(tracer.GetParameter("./Sampling Criteria/Diffuse Samples", value, nullptr));
    // The same variable held a boolean before; the read replaces both its type and its value.
    EXPECT_EQ(value.GetInteger(), 32);
    test_support::ExpectOddTextsRefused(
        tracer, {"./Sampling Criteria/Diffuse Samples", "./Sampling Criteria/Specular Samples"});
    // A value that is not a colour stores black.
    EXPECT_TRUE(tracer.SetParameter("Irradiance Scale", ParameterValue::Integer(2), nullptr));
    ASSERT_TRUE(tracer.GetParameter("Irradiance Scale", value, nullptr));
    EXPECT_EQ(value.GetRGB(), RGB(0, 0, 0));
}

// Unlike the test above, each row gets a fresh tracer, so a refused value must read back as the
// default: "7x" for the ray tracing depth leaves 5, and a number for the image filename leaves
// "temp.jpg".
TEST(StandardRayTracer, ReadsValuesOfEveryTypeAsItAlwaysHas) {
    // Counts take any type through its integer reading, thresholds only numbers, switches
    // any type through its truth, texts and choices only texts (choices also raw codes).
    struct Case {
        const char* name;
        ParameterValue value;
        bool accepted;
        // Folding type and value into one text lets a single comparison cover every kind. The
        // leading codes are 1 for boolean, 2 for integer, 3 for real, 4 for string and 1000 for a
        // colour. "2 2" is thus an integer 2, which is what the real 2.9 becomes once its fraction
        // is cut off.
        std::string report;  // the type code, then the text, number or truth read back
    };
    // The rows mark where the conversions differ. A real 0.5 turns a switch on, since truth is
    // tested on the number itself, whereas its integer reading would be 0. The text "0" turns a
    // switch off, but "true" is refused because it is no number. Choices accept integer 2 as a
    // code, yet refuse a real 1.0 and a boolean.
    const Case cases[] = {
        {"Max Ray Tracing Depth", ParameterValue::Real(2.9f), true, "2 2"},
        {"Max Ray Tracing Depth", ParameterValue("7"), true, "2 7"},
        {"Max Ray Tracing Depth", ParameterValue("7x"), false, "2 5"},
        {"Max Dirac Bounces", ParameterValue::Boolean(true), true, "2 1"},
        {"Irradiance Precomputation", ParameterValue(RGB(1, 1, 1)), true, "2 0"},
        {"Antialiasing Threshold", ParameterValue::Boolean(true), true, "3 1"},
        {"Antialiasing Threshold", ParameterValue::Integer(2), true, "3 2"},
        {"Brightness Threshold", ParameterValue(RGB(1, 1, 1)), false, "3 0.002"},
        {"Texture Filtering", ParameterValue::Real(0.5f), true, "1 1"},
        {"Sky Lighting", ParameterValue("true"), false, "1 1"},
        {"Sky Lighting", ParameterValue("0"), true, "1 0"},
        {"Linear Lightflow", ParameterValue::Integer(0), true, "1 0"},
        {"Image Filename", ParameterValue::Integer(1), false, "4 temp.jpg"},
        {"Image Filename", ParameterValue("pass.png"), true, "4 pass.png"},
        {"Rasterization", ParameterValue::Real(1.0f), false, "4 Auto"},
        {"Rasterization", ParameterValue("Scanline"), true, "4 Scanline"},
        {"Antialiasing", ParameterValue::Integer(2), true, "4 Iterative Pass 3x3"},
        {"Antialiasing", ParameterValue::Boolean(true), false, "4 None"},
        {"Irradiance Scale", ParameterValue(RGB(2, 2, 2)), true, "1000 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " given type " << c.value.GetType());
        StandardRayTracer tracer;
        EXPECT_EQ(tracer.SetParameter(c.name, c.value, nullptr), c.accepted);
        ParameterValue value;
        ASSERT_TRUE(tracer.GetParameter(c.name, value, nullptr));
        std::ostringstream report;
        report << value.GetType() << " ";
        switch (value.GetType()) {
            case ParameterType::kString:
                report << Text(value);
                break;
            case ParameterType::kReal:
                report << value.GetReal();
                break;
            case ParameterType::kRGB:
                // One channel is enough, as the colour row sets the three channels equal.
                report << value.GetRGB().g;
                break;
            default:
                report << value.GetInteger();
        }
        EXPECT_EQ(report.str(), c.report);
    }
}

// An enabled irradiance estimator that estimates nothing.
class QuietIrradiance final : public IrradianceEstimator {};

// The expected counts add up from parts: one pass for "Progressive", two for "Auto" and
// "Scanline", three for "Hierarchical", one more for antialiasing, and one more for precomputation
// when an estimator is active. "Auto" with "Production AA", precomputation 8 and an estimator
// gives 2 + 1 + 1 = 4; without the estimator it gives 3.
TEST_F(TracerFixture, PassCountFollowsPrecomputationOrderAndAntialiasing) {
    struct Case {
        const char* rasterization;
        const char* antialiasing;
        int32_t precomputation;
        bool estimator;
        uint32_t passes;
    };
    const Case cases[] = {
        {"Auto", "Production AA", 8, true, 4},  {"Auto", "None", 8, true, 3},
        {"Auto", "Production AA", 8, false, 3}, {"Progressive", "None", -1, false, 1},
        {"Scanline", "None", -1, false, 2},     {"Hierarchical", "Extra Pass 3x3", 8, false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rasterization) + " " + c.antialiasing);
        // Assigned for each row, an empty handle included, so that an estimator from an earlier
        // row does not add its pass to a later one.
        kernel->ActiveIrradianceEstimator() =
            c.estimator ? Handle<IrradianceEstimator>(new QuietIrradiance())
                        : Handle<IrradianceEstimator>();
        Set("Rasterization", ParameterValue(c.rasterization));
        Set("Antialiasing", ParameterValue(c.antialiasing));
        Set("Irradiance Precomputation", ParameterValue::Integer(c.precomputation));
        // The count is read between set-up and shutdown, after the parameters and the estimator
        // are in place. The matching Shutdown lets the next row set up afresh.
        ASSERT_TRUE(tracer.Initialize(0, 0));
        EXPECT_EQ(tracer.GetPassCount(), c.passes);
        ASSERT_TRUE(tracer.Shutdown());
    }
    // The loop has already shut the tracer down, so this second call has nothing to release: it
    // must return false and log the warning instead of failing hard.
    EXPECT_FALSE(tracer.Shutdown());
    EXPECT_NE(LogText().find("Warning: Standard ray tracer not properly initialized.\n"),
              std::string::npos);
}

/// Whether the centre ray of a pixel meets the sphere at (0, 0, 5) of radius 1.
bool MeetsSphere(const Ray& ray) {
    // Puts the ray into the sphere's equation and tests the sign of the quadratic's discriminant,
    // in the form that uses half the linear term. The direction need not have unit length, because
    // its squared length stays in the formula.
    const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
    // The origin is taken relative to the sphere's centre. From the world origin along (0, 0, 1)
    // this gives oz = -5, b = -5 and a = 1.
    const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z - 5.0;
    const double b = ox * dx + oy * dy + oz * dz;
    const double a = dx * dx + dy * dy + dz * dz;
    // For that ray the test is 25 - 1 * (25 - 1) = 1, a hit. A tangent ray gives 0 and counts as a
    // hit. The sign of the distance is not examined, so a sphere behind the origin would count
    // too; the scenes using this keep the sphere in front of the camera.
    return b * b - a * (ox * ox + oy * oy + oz * oz - 1.0) >= 0.0;
}

// One sphere lit by ambient light alone in front of a flat background, so that a pixel centre has
// just two possible colours and the tests can compare exactly. The material's second colour, the
// one that scatters light, is black, which keeps light from bouncing into the result.
class AmbientSphere : public TracerFixture {
  protected:
    void SetUp() override {
        // Comes first, because the environment and the settings used below belong to the base
        // fixture.
        TracerFixture::SetUp();
        environment->AddSphere({0, 0, 5}, 1.0f,
                               Handle<Material>(new TestMaterial(RGB(0.8f, 0.4f, 0.2f), RGB())));
        SetSetting("Ambient Light", ParameterValue(RGB(0.5f, 0.5f, 0.5f)));
        SetSetting("Background Type", ParameterValue("Background Color"));
        SetSetting("Background Color", ParameterValue(RGB(0.1f, 0.2f, 0.3f)));
    }
    /// The pixels more than two pixels away from every pixel of the other kind.
    bool FarFromSilhouette(uint32_t x, uint32_t y) const {
        // Classifies the pixel itself first, then compares the 5 by 5 block around it and gives up
        // at the first neighbour of the other kind. Tests use this where samples spread across
        // pixels and an edge pixel may blend both colours.
        const bool inside = MeetsSphere(CentreRay(x, y));
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const int nx = static_cast<int>(x) + dx, ny = static_cast<int>(y) + dy;
                // Neighbours outside the 64 by 48 image are left out, so the image border does not
                // count as a silhouette.
                if (nx < 0 || ny < 0 || nx >= 64 || ny >= 48) continue;
                if (MeetsSphere(CentreRay(nx, ny)) != inside) return false;
            }
        }
        return true;
    }
    // The material's ambient colour times the ambient light: 0.8, 0.4 and 0.2, each times 0.5. The
    // background shares its green value of 0.2, so only red and blue tell the two apart.
    static constexpr RGB kLit{0.4f, 0.2f, 0.1f};
    static constexpr RGB kBackground{0.1f, 0.2f, 0.3f};
};

TEST_F(AmbientSphere, ACopyRendersWhatItsModuleRendersWithEveryParameterTaken) {
    // Parameters of every kind a copy must take: bound ones, the unbound "Region" and
    // "Super Sampling", and the sampling criteria.
    Set("Super Sampling", ParameterValue("2x2"));
    // In camera pixels. With 2x2 super-sampling it covers image columns 8 to 79 and rows 8 to 59.
    Set("Region", ParameterValue("4,4,40,30"));
    Set("Sky Lighting", ParameterValue::Boolean(false));
    Set("Rasterization", ParameterValue("Hierarchical"));
    Set("./Sampling Criteria/Trace Reflections", ParameterValue::Boolean(false));
    ASSERT_TRUE(tracer.Render(image));  // a render in between leaves nothing a copy takes
    // Cloned after a finished render but before the next one, so anything the render left behind
    // in the tracer would show up as a difference between the two images.
    const Handle<Module> copy = tracer.Clone();
    ASSERT_FALSE(copy.IsEmpty());
    AccumulationBuffer copied;
    // The clone comes back as a plain module and needs the cast before it can render. It gets its
    // own buffer, so neither render can pass on the other's pixels.
    ASSERT_TRUE(static_cast<RayTracer&>(*copy).Render(copied));
    ASSERT_TRUE(tracer.Render(image));
    // The sizes must agree before the loop below uses one image's bounds to index the other.
    ASSERT_EQ(copied.Width(), image.Width());
    ASSERT_EQ(copied.Height(), image.Height());
    EXPECT_EQ(image.Width(), 128u);
    for (uint32_t y = 0; y < image.Height(); ++y) {
        for (uint32_t x = 0; x < image.Width(); ++x) {
            ASSERT_EQ(copied.Pixel(x, y), image.Pixel(x, y)) << x << "," << y;
        }
    }
    // Outside the region and off the sphere the image is black: the sky is off.
    EXPECT_EQ(image.Pixel(0, 0), RGB());
    // This pixel lies inside the region, at camera pixel (5, 5), but off the sphere, so it is the
    // switched-off sky that makes it black. Pixel (0, 0) is black for being outside the region.
    EXPECT_EQ(image.Pixel(10, 10), RGB());
}

// A super-sampled render works on the scene's camera at the image's size and gives it back as
// it found it, so that the next render (and what its set-up reads of the camera) starts alike.
TEST_F(AmbientSphere, ASuperSampledRenderLeavesTheCameraAsItFoundIt) {
    Set("Super Sampling", ParameterValue("3x3"));
    // Twice, because the second render starts from whatever the first left on the camera; a size
    // or factor not put back would also show in the second image's width.
    for (int render = 0; render < 2; ++render) {
        ASSERT_TRUE(tracer.Render(image));
        // 64 camera pixels times 3 samples across.
        EXPECT_EQ(image.Width(), 192u);
        int32_t x = 0;
        int32_t y = 0;
        camera->GetSuperSampling(x, y);
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 1);
        EXPECT_EQ(camera->GetWidth(), 64);
        EXPECT_EQ(camera->GetHeight(), 48);
    }
}

// Checks each pixel without tolerance, as a scanline render with no antialiasing takes one sample
// through the pixel centre, the same ray that decides the expected colour.
TEST_F(AmbientSphere, GivesAmbientTimesColourOnTheSphereAndTheBackgroundElsewhere) {
    Set("./Sampling Criteria/Random Generator", ParameterValue("Sobol"));
    ASSERT_TRUE(tracer.Render(image));
    ASSERT_EQ(image.Width(), 64u);
    ASSERT_EQ(image.Height(), 48u);
    uint32_t lit = 0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = MeetsSphere(CentreRay(x, y));
            // Adds 1 for a hit, as a bool converts to 0 or 1. The total guards the helper itself:
            // were it to call every pixel a miss, an image of plain background could still match.
            lit += inside;
            ASSERT_EQ(image.Pixel(x, y), inside ? kLit : kBackground) << x << "," << y;
        }
    }
    EXPECT_EQ(lit, 300u);  // the disc a unit sphere 5 away covers
    // The bar is five groups of seven marks. The elapsed seconds vary between runs, so the pattern
    // takes any number there.
    EXPECT_TRUE(std::regex_search(
        LogText(), std::regex("Ray Tracing     : \\|(ooooooo\\|){5} \\([0-9]+ seconds\\)\n")))
        << LogText();
    // The render gave the tracer its own Mersenne Twister.
    ParameterValue value;
    // The test chose "Sobol" before rendering, so reading "Pure" here shows that the render
    // replaced the generator and that the choice does not outlast it.
    ASSERT_TRUE(tracer.GetParameter("./Sampling Criteria/Random Generator", value, nullptr));
    EXPECT_EQ(Text(value), "Pure");
    EXPECT_FALSE(tracer.IsInitialized());
}

// A region renders its own pixels as the whole image would, in every pixel order and also as
// a worker's passes, and leaves the rest black; the region's pixels are the camera's, the
// image's super-samples follow.
TEST_F(AmbientSphere, ARegionRendersItsPixelsAloneInEveryOrder) {
    struct Case {
        const char* rasterization;
        // Drives the tracer through Initialize, RenderPass and Shutdown as a worker would, instead
        // of through Render, which does those steps itself.
        bool workerPass;
        uint32_t superSampling;
        const char* antialiasing;  // spreads samples over neighbours, past the region too
    } cases[] = {{"Scanline", false, 1, "None"},         {"Hierarchical", false, 1, "None"},
                 {"Progressive", false, 1, "None"},      {"Progressive", true, 1, "None"},
                 {"Scanline", false, 2, "None"},         {"Scanline", false, 1, "Extra Pass 3x3"},
                 {"Scanline", false, 1, "Production AA"}};
    // The first two numbers are the first column and row, the last two the end, which is excluded:
    // columns 20 to 44 and rows 10 to 30 are rendered. It is set once and holds for each case.
    Set("Region", ParameterValue("20,10,45,31"));
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rasterization << (c.workerPass ? " worker" : "")
                                          << " " << c.superSampling << "x " << c.antialiasing);
        Set("Rasterization", ParameterValue(c.rasterization));
        Set("Antialiasing", ParameterValue(c.antialiasing));
        // Gives the progressive cases two passes, and the worker case its expected weight of 2.
        Set("Max Iterations", ParameterValue::Integer(2));
        const std::string factors =
            std::to_string(c.superSampling) + "x" + std::to_string(c.superSampling);
        Set("Super Sampling", ParameterValue(factors.c_str()));
        AccumulationBuffer result;
        // Sized before the render so that the fill below has pixels to write. Starting from a
        // value no scene colour reaches makes any pixel the render forgets to clear stand out.
        ASSERT_TRUE(result.SizeForRender(64 * c.superSampling, 48 * c.superSampling,
                                         c.superSampling, c.superSampling));
        for (uint32_t y = 0; y < result.Height(); ++y)
            for (uint32_t x = 0; x < result.Width(); ++x)
                result.Pixel(x, y) = RGB(9, 9, 9);  // a last render's pixels
        if (c.workerPass) {
            ASSERT_TRUE(tracer.Initialize(0, 0));
            ASSERT_TRUE(result.SizeForRender(64, 48, 1, 1));
            // RenderPass adds its passes to what the buffer holds, so the caller has to clear the
            // pixels and zero the weight first; otherwise the fill value of 9 would end up in the
            // sums.
            result.ClearPixels(64, 48);
            result.weight = 0.0;
            // Stands in for the lock that workers sharing one image would take while merging their
            // passes. With one worker it is uncontended.
            std::mutex lock;
            EXPECT_TRUE(tracer.RenderPass(result, lock));
            EXPECT_TRUE(tracer.Shutdown());
            EXPECT_EQ(result.weight, 2.0);
            // Two merged passes leave twice the colour in each pixel; dividing by the weight turns
            // the sum back into a mean that compares with the expected colour.
            result.Normalize();
        } else {
            ASSERT_TRUE(tracer.Render(result));
        }
        const uint32_t ss = c.superSampling;
        ASSERT_EQ(result.Width(), 64u * ss);
        for (uint32_t y = 0; y < 48 * ss; ++y) {
            for (uint32_t x = 0; x < 64 * ss; ++x) {
                // The region is given in camera pixels, so its bounds scale with the
                // super-sampling: at 2x2 it covers columns 40 to 89 and rows 20 to 61.
                const bool inRegion = x >= 20 * ss && x < 45 * ss && y >= 10 * ss && y < 31 * ss;
                if (!inRegion) {
                    ASSERT_EQ(result.Pixel(x, y), RGB()) << x << "," << y;
                } else if (ss == 1) {
                    const RGB expected = MeetsSphere(CentreRay(x, y)) ? kLit : kBackground;
                    // Progressive passes and antialiasing sample across the pixel: the
                    // silhouette moves.
                    const bool jittered = std::string(c.rasterization) == "Progressive" ||
                                          std::string(c.antialiasing) != "None";
                    // A jittered sample in an edge pixel can land on either side of the outline,
                    // so the pixel centre no longer predicts the colour there.
                    if (jittered && !FarFromSilhouette(x, y)) continue;
                    // Red and blue are the channels that separate sphere (0.4 and 0.1) from
                    // background (0.1 and 0.3); green is 0.2 in both.
                    ASSERT_NEAR(result.Pixel(x, y).r, expected.r, 1e-6f) << x << "," << y;
                    ASSERT_NEAR(result.Pixel(x, y).b, expected.b, 1e-6f) << x << "," << y;
                } else {
                    // CentreRay speaks of camera pixels, not super-samples, so this case only
                    // rules out black. Blue is 0.1 on the sphere and 0.3 off it, and both clear
                    // the bound.
                    ASSERT_GT(result.Pixel(x, y).b, 0.05f) << x << "," << y;
                }
            }
        }
    }
}

// A region beyond the camera's pixels is refused at the render's start, saying why.
TEST_F(AmbientSphere, ARegionOutsideTheImageIsRefused) {
    // One column too wide: the end 65 lies past the 64 camera pixels. Setting it succeeds, since
    // the text itself is well formed; the camera's size is checked when the render starts.
    Set("Region", ParameterValue("10,10,65,20"));
    EXPECT_FALSE(tracer.Render(image));
    EXPECT_NE(LogText().find("Error: The region 10,10,65,20 does not lie within the 64x48 "
                             "image.\n"),
              std::string::npos)
        << LogText();
    // The refusal must also undo the set-up, so that a later render can start normally.
    EXPECT_FALSE(tracer.IsInitialized());
}

// A worker renders its share of the progressive passes: of five, worker 1 of 2 renders
// passes 1 and 3 and counts them in the image's weight.
TEST_F(AmbientSphere, AWorkerRendersItsShareOfTheProgressivePasses) {
    // A worker takes the passes whose number, divided by the count of workers, leaves its own
    // index. Of passes 0 to 4 worker 0 of 2 takes 0, 2 and 4, hence weight 3. Worker 3 of 4 with
    // two passes has none: RenderPass still returns true and the weight stays 0.
    Set("Rasterization", ParameterValue("Progressive"));
    struct Case {
        int32_t limit;
        uint32_t worker, workers;
        double weight;
    } cases[] = {{5, 0, 2, 3.0}, {5, 1, 2, 2.0}, {2, 3, 4, 0.0}, {4, 0, 1, 4.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.worker << " of " << c.workers << ", " << c.limit);
        Set("Max Iterations", ParameterValue::Integer(c.limit));
        // Set before Initialize, together with the pass limit, so that the set-up already sees
        // this case's share.
        tracer.SetPassShare(c.worker, c.workers);
        ASSERT_TRUE(tracer.Initialize(0, 0));
        AccumulationBuffer result;
        ASSERT_TRUE(result.SizeForRender(64, 48, 1, 1));
        result.ClearPixels(64, 48);
        result.weight = 0.0;
        std::mutex lock;
        EXPECT_TRUE(tracer.RenderPass(result, lock));
        EXPECT_TRUE(tracer.Shutdown());
        EXPECT_EQ(result.weight, c.weight);
    }
    // Back to the whole share: worker 0 of 1 renders every pass, as the last case shows.
    tracer.SetPassShare(0, 1);
}

TEST_F(AmbientSphere, ExtraPassChangesOnlyPixelsNearTheSilhouette) {
    Set("Antialiasing", ParameterValue("Extra Pass 3x3"));
    ASSERT_TRUE(tracer.Render(image));
    uint32_t moved = 0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const RGB expected = MeetsSphere(CentreRay(x, y)) ? kLit : kBackground;
            const RGB& pixel = image.Pixel(x, y);
            const float difference = std::fabs(pixel.r - expected.r) +
                                     std::fabs(pixel.g - expected.g) +
                                     std::fabs(pixel.b - expected.b);
            // Away from the outline the nine samples of a pixel all see one colour, so refining it
            // may change nothing beyond rounding.
            if (FarFromSilhouette(x, y)) {
                EXPECT_LE(difference, 1e-6f) << x << "," << y;
            }
            // Counts the pixels that differ from their single-sample colour. At least one must, or
            // the pass would have had no effect and the test above it would prove nothing.
            moved += difference > 1e-6f;
        }
    }
    EXPECT_GT(moved, 0u);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(LogText(), match,
                                  std::regex("Antialiasing 1\\+ : \\|(ooooooo\\|){5} \\([0-9]+ "
                                             "seconds, ([0-9]+) AA rays\\)\n")))
        << LogText();
    // The second group is the ray count; the first belongs to the repeated part of the bar.
    const int rays = std::stoi(match[2]);
    EXPECT_GT(rays, 0);
    // A 3x3 pass shoots nine rays for a refined pixel, so a remainder would mean that some pixel
    // got an incomplete set.
    EXPECT_EQ(rays % 9, 0);
}

TEST_F(AmbientSphere, IterativePassSamplesOnlyWhileVisitsRemain) {
    Set("Antialiasing", ParameterValue("Iterative Pass 3x3"));
    // Caps how often a pixel may be sampled again, which is what ends the sweeps even while
    // contrast at the outline stays high.
    Set("Max Iterations", ParameterValue::Integer(2));
    ASSERT_TRUE(tracer.Render(image));
    // Two sampling sweeps and one that finds every count used up.
    EXPECT_NE(LogText().find("Antialiasing 3+ : |"), std::string::npos);
    // Sweep 3 finds nothing left to sample, so a fourth must not start.
    EXPECT_EQ(LogText().find("Antialiasing 4+ : |"), std::string::npos);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            if (FarFromSilhouette(x, y)) {
                // Compared exactly, unlike the filtered passes: a pixel with no contrast around it
                // is not sampled again and keeps its first colour.
                EXPECT_EQ(image.Pixel(x, y), MeetsSphere(CentreRay(x, y)) ? kLit : kBackground);
            }
}

TEST_F(AmbientSphere, ProductionAntialiasingRebuildsTheImageFromFilteredSamples) {
    Set("Antialiasing", ParameterValue("Production AA"));
    ASSERT_TRUE(tracer.Render(image));
    double sum = 0.0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // Leaves out the outline and the three outermost rows and columns on each side, where
            // filtered samples mix colours or the filter reaches past the image.
            if (FarFromSilhouette(x, y) && x > 2 && y > 2 && x < 61 && y < 45) {
                const RGB expected = MeetsSphere(CentreRay(x, y)) ? kLit : kBackground;
                // The tolerance allows for rounding, as the pixel is now a weighted mean of many
                // samples and not one stored colour.
                EXPECT_NEAR(image.Pixel(x, y).g, expected.g, 1e-5) << x << "," << y;
            }
            sum += image.Pixel(x, y).g;
        }
    }
    EXPECT_NE(LogText().find("Antialiasing completed in "), std::string::npos);
    EXPECT_NE(LogText().find("[HC 1]\n"), std::string::npos);
    EXPECT_NE(LogText().find(" AA rays)\n"), std::string::npos);
}

TEST_F(TracerFixture, ProductionAntialiasingOfAnEmptySceneMovesNoPixel) {
    SetSetting("Background Type", ParameterValue("Background Color"));
    SetSetting("Background Color", ParameterValue(RGB(0.25f, 0.5f, 0.75f)));
    Set("Antialiasing", ParameterValue("Production AA"));
    // With nothing in the scene the image is one flat colour. The filter's weights must therefore
    // cancel out in each pixel, the border included, which this test checks without leaving any
    // pixel out.
    ASSERT_TRUE(tracer.Render(image));
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const RGB& pixel = image.Pixel(x, y);
            ASSERT_NEAR(pixel.r, 0.25f, 1e-6) << x << "," << y;
            ASSERT_NEAR(pixel.g, 0.5f, 1e-6);
            ASSERT_NEAR(pixel.b, 0.75f, 1e-6);
        }
    }
    // With no contrast to refine, the pass must shoot no extra rays at all.
    EXPECT_NE(LogText().find("(0 AA total rays) [HC 1]\n"), std::string::npos) << LogText();
}

TEST_F(TracerFixture, LambertPlaneUnderAPointLightFollowsTheInverseSquareLaw) {
    // Three rows of a 3 by 4 matrix with the position in the last column. It places the camera at
    // (0, 0, 4) and turns it half a turn about the x axis, so that it looks down on the plane z =
    // 0. Negating y along with z keeps this a rotation instead of a mirror image.
    const float rows[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    camera->SetFrame(Transform::FromRows(rows));
    environment->AddPlane({0, 0, 0}, {0, 0, 1},
                          Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    // Two units above the plane, between it and the camera.
    const Point3D light{0, 0, 2};
    kernel->SetActiveDirectLightEstimator(
        Handle<DirectLightEstimator>(new PointLightEstimator(light, RGB(4, 4, 4))));
    ASSERT_TRUE(tracer.Render(image));
    struct Pixel {
        uint32_t x, y;
        double value;  // 0 for the computed cases only
    };
    // Fixed numbers that do not depend on the formula or on CentreRay below, so a mistake in
    // either would not go unnoticed. The first is close to 0.5 * 4 / (pi * 4) = 0.159, the value
    // straight below the light.
    const Pixel anchors[] = {{32, 24, 0.158948}, {48, 12, 0.0716609}, {0, 0, 0.0225318}};
    for (const Pixel& p : anchors) {
        EXPECT_NEAR(image.Pixel(p.x, p.y).r, p.value, 0.01 * p.value) << p.x << "," << p.y;
    }
    // The steps of 5 and 7 cover the image with a coarse grid and leave the rest of its pixels
    // unchecked.
    for (uint32_t y = 0; y < 48; y += 5) {
        for (uint32_t x = 0; x < 64; x += 7) {
            const Ray ray = CentreRay(x, y);
            // The ray's parameter where it meets the plane z = 0. The camera stands above the
            // plane and these rays point down, so the divisor is not zero.
            const double t = -ray.origin.z / ray.direction.z;
            const double hx = ray.origin.x + t * ray.direction.x;
            const double hy = ray.origin.y + t * ray.direction.y;
            // Distance from the hit point to the light; the 4 is the light's height of 2 squared.
            const double d = std::sqrt(hx * hx + hy * hy + 4.0);
            // Albedo over pi, times intensity, times the cosine at the plane, over the distance
            // squared. The cosine is 2 / d, which brings in the factor 2 and the third power of d.
            // At d = 2 this gives 4 / (8 pi) = 0.159.
            const double expected = 0.5 * 4.0 * 2.0 / (tracer_doubles::kPi * d * d * d);
            EXPECT_NEAR(image.Pixel(x, y).r, expected, 0.01 * expected) << x << "," << y;
        }
    }
}

// Hands back the generators it was given, so a test can see whose draws the estimate takes.
class GeneratorRecordingEstimator final : public DirectLightEstimator {
  public:
    // Answers the same grey for every point and ignores position and material, so the pixel value
    // does not depend on the draws; only the generator passed in is of interest.
    bool Estimate(const Point3D&, PathVertex&, RGB& out, RandomGenerator* generator,
                  uint32_t) const override {
        // The method is const but records into the set, hence the mutable members. The lock keeps
        // insertions from different threads, and the copy taken in Generators, from overlapping.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_generators.insert(generator);
        out = RGB(0.25f, 0.25f, 0.25f);
        return true;
    }
    std::set<RandomGenerator*> Generators() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Returned by value while the lock is held, so the caller can go through it without
        // locking.
        return m_generators;
    }

  private:
    mutable std::mutex m_mutex;
    mutable std::set<RandomGenerator*> m_generators;
};

// The tracer's own sample generator drives the light estimate; a null one would leave the
// estimate to the estimator's stream, apart from the rest of the sample.
TEST_F(TracerFixture, TheDirectLightEstimateDrawsFromTheTracersGenerator) {
    environment->AddPlane({0, 0, 0}, {0, 0, 1},
                          Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    const float rows[12] = {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 4};
    camera->SetFrame(Transform::FromRows(rows));
    // The handle below takes over the object; the raw pointer is kept to read the record
    // afterwards and is valid while the kernel holds the estimator.
    auto* estimator = new GeneratorRecordingEstimator();
    kernel->SetActiveDirectLightEstimator(Handle<DirectLightEstimator>(estimator));
    ASSERT_TRUE(tracer.Render(image));
    const std::set<RandomGenerator*> generators = estimator->Generators();
    // A single entry means that each call received the same pointer. That alone would also hold if
    // every pointer were null, so the next check is needed too.
    ASSERT_EQ(generators.size(), 1u);
    EXPECT_NE(*generators.begin(), nullptr);
    // The estimate reaches the pixel as it is: the plane's albedo of 0.5 is not applied a second
    // time.
    EXPECT_NEAR(image.Pixel(32, 24).r, 0.25f, 1e-6f);
}

// Surroundings of uniform radiance 1 light the sphere equally from all sides, so a diffuse surface
// must send back exactly its albedo. A scattered ray cannot meet the convex sphere again, so one
// bounce gives the full answer of 0.5.
TEST_F(TracerFixture, WhiteFurnaceSphereReflectsItsAlbedo) {
    environment->AddSphere({0, 0, 5}, 1.0f,
                           Handle<Material>(new TestMaterial(RGB(), RGB(0.5f, 0.5f, 0.5f))));
    SetSetting("Background Type", ParameterValue("Sky Color"));
    SetSetting("Background Color", ParameterValue(RGB(1, 1, 1)));
    // Off by default. Without it the sphere would gather no light from the sky, since the scene
    // has no ambient light or light source.
    Set("./Sampling Criteria/Trace Diffusers", ParameterValue::Boolean(true));
    ASSERT_TRUE(tracer.Render(image));
    double sum = 0.0;
    uint32_t count = 0;
    for (uint32_t y = 0; y < 48; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            if (MeetsSphere(CentreRay(x, y))) {
                sum += image.Pixel(x, y).g;
                ++count;
            } else {
                // A ray that misses sees the sky directly and carries no sampling noise, so it
                // must match exactly.
                ASSERT_EQ(image.Pixel(x, y), RGB(1, 1, 1)) << x << "," << y;
            }
        }
    }
    ASSERT_GT(count, 0u);
    // A single pixel is a noisy estimate from random directions. The mean over the whole disc
    // averages that noise down, which allows the narrow tolerance.
    EXPECT_NEAR(sum / count, 0.5, 0.005);
}

// The waits below poll at this step and give up at the deadline, which only a render that
// never gets there reaches, even on a busy machine.
constexpr auto kPoll = std::chrono::milliseconds(1);
constexpr auto kWaitBound = std::chrono::seconds(120);

// Uses the steady clock, so a change to the system time can neither cut a wait short nor stretch
// it.
std::chrono::steady_clock::time_point Deadline() {
    return std::chrono::steady_clock::now() + kWaitBound;
}
bool Before(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() < deadline;
}

// Stop and pause come from another thread while the render runs.
class RenderControl : public TracerFixture {
  protected:
    void SetUp() override {
        TracerFixture::SetUp();
        environment->AddSphere({0, 0, 5}, 1.0f,
                               Handle<Material>(new TestMaterial(RGB(0.8f, 0.4f, 0.2f), RGB())));
        SetSetting("Ambient Light", ParameterValue(RGB(0.5f, 0.5f, 0.5f)));
    }
    // The render writes the image and the result from its own thread, so the test must leave both
    // alone until Finish. Finish has to be reached on every path, since destroying a thread that
    // is still joinable ends the program; this is why the tests check with EXPECT, not ASSERT,
    // while a render runs.
    void StartRender() {
        m_render = std::thread([this] { m_result = tracer.Render(image); });
    }
    bool Finish() {
        m_render.join();
        // Read after the join, which makes the render thread's write visible here.
        return m_result;
    }
    // Reads the pass number out of the progress text and gives 0 when the text has another form,
    // as during set-up, so that waiting loops simply go on.
    uint32_t PassShown() {
        String text;
        tracer.GetProgress(&text);
        unsigned pass = 0;
        unsigned limit = 0;
        if (std::sscanf(text.CStr(), "Ray Tracing %u/%u", &pass, &limit) != 2) return 0;
        // An endless render shows its limit of -1 as the largest unsigned 32-bit number. The
        // helper is therefore meant for renders with "Max Iterations" at -1.
        EXPECT_EQ(limit, 4294967295u);
        return pass;
    }
    /// What the pause hook and the test share: the hook counts its calls and holds the
    /// render thread while held is set.
    struct PauseProbe {
        // Atomic, as are the two fields below, because the test thread and the render thread read
        // and write them at the same time without a lock.
        std::atomic<bool> held{false};
        std::atomic<int> calls{0};
        std::atomic<bool> onTestThread{false};
        // Taken when the fixture builds the probe, which happens on the test's own thread.
        std::thread::id testThread = std::this_thread::get_id();
    };
    // Static, because Pause takes a plain function and a data pointer; the probe travels through
    // the latter.
    static void HoldWhileHeld(void* data) {
        auto* probe = static_cast<PauseProbe*>(data);
        if (std::this_thread::get_id() == probe->testThread) probe->onTestThread = true;
        probe->calls.fetch_add(1);
        // The deadline frees the render thread even if the test never clears the flag, so a broken
        // test fails instead of hanging.
        for (const auto deadline = Deadline(); probe->held.load() && Before(deadline);)
            std::this_thread::sleep_for(kPoll);
    }
    /// Waits until done() (false when the bound runs out first).
    template <class Done>
    static bool WaitUntil(Done done) {
        // The condition is tested before the clock, so one that already holds succeeds at once
        // without a sleep.
        for (const auto deadline = Deadline(); !done();) {
            if (!Before(deadline)) return false;
            std::this_thread::sleep_for(kPoll);
        }
        return true;
    }
    bool WaitForPass(uint32_t pass) {
        // At least, not exactly: the render may finish several passes between two polls.
        return WaitUntil([&] { return PassShown() >= pass; });
    }

    PauseProbe probe;

  private:
    std::thread m_render;
    bool m_result = false;
};

TEST_F(RenderControl, EndlessProgressivePausesContinuesAndStopsWhilePaused) {
    Set("Rasterization", ParameterValue("Progressive"));
    Set("Max Iterations", ParameterValue::Integer(-1));
    StartRender();
    EXPECT_TRUE(WaitForPass(2));
    // Both stop commands are on offer while a render runs; an idle tracer offers none.
    EXPECT_EQ(tracer.GetCommandNames(nullptr).Size(), 2);
    // Set before the pause is requested. The other way round, the hook could run, find the flag
    // clear and return before the test had looked at anything.
    probe.held = true;
    EXPECT_TRUE(tracer.Pause(&HoldWhileHeld, &probe));
    // The render thread runs the hook, once, and the pass shown stays while it is held.
    EXPECT_TRUE(WaitUntil([&] { return probe.calls.load() == 1; }));
    // Read once the hook is known to be running, so the pass can no longer advance and the later
    // readings must equal this one.
    const uint32_t held = PassShown();
    const float progress = tracer.GetProgress(nullptr);
    EXPECT_GE(held, 2u);
    EXPECT_EQ(PassShown(), held);
    EXPECT_EQ(tracer.GetProgress(nullptr), progress);
    EXPECT_EQ(probe.calls.load(), 1);
    probe.held = false;
    // Two passes further, so at least one whole pass was rendered after the release, not just the
    // one the pause interrupted.
    EXPECT_TRUE(WaitForPass(held + 2));
    probe.held = true;
    EXPECT_TRUE(tracer.Pause(&HoldWhileHeld, &probe));
    EXPECT_TRUE(WaitUntil([&] { return probe.calls.load() == 2; }));
    // The render is paused: the stop is answered and ends it when the pause is released.
    EXPECT_TRUE(tracer.ExecuteCommand("Stop Tracing", nullptr));
    // Must come before Finish: the join would otherwise wait until the hook's own deadline passes.
    probe.held = false;
    EXPECT_TRUE(Finish());
    // Still two: ending the render does not call the hook again.
    EXPECT_EQ(probe.calls.load(), 2);
    EXPECT_FALSE(probe.onTestThread.load());
    EXPECT_FALSE(tracer.IsInitialized());
}

TEST_F(RenderControl, ANewRenderShowsItsFirstPassNotTheLastRendersPass) {
    Set("Rasterization", ParameterValue("Progressive"));
    Set("Max Iterations", ParameterValue::Integer(3));
    // Leaves a finished render of three passes behind, whose last pass number must not show up
    // below.
    ASSERT_TRUE(tracer.Render(image));
    Set("Max Iterations", ParameterValue::Integer(-1));
    // Sets up without rendering, which makes the reading below certain: no pass can advance the
    // number in the meantime. The limit was changed to -1 because PassShown expects an endless
    // render.
    ASSERT_TRUE(tracer.Initialize(0, 0));
    EXPECT_EQ(PassShown(), 1u);
    EXPECT_TRUE(tracer.Shutdown());
}

TEST_F(RenderControl, StopNextPassFinishesTheCurrentProgressivePass) {
    Set("Rasterization", ParameterValue("Progressive"));
    Set("Max Iterations", ParameterValue::Integer(-1));
    StartRender();
    EXPECT_TRUE(WaitForPass(1));
    // Unlike "Stop Tracing", this lets the current pass run to its end, so each pixel holds the
    // same number of samples.
    EXPECT_TRUE(tracer.ExecuteCommand("Stop Tracing Next Pass", nullptr));
    EXPECT_TRUE(Finish());
    // Every pixel holds the mean of whole passes: no pixel inside the disc is left black.
    for (uint32_t y = 1; y < 47; ++y) {
        for (uint32_t x = 1; x < 63; ++x) {
            // The disc is convex, so when the centres of all four diagonal neighbours lie on it,
            // so does the whole pixel between them. Each jittered sample then hits the sphere, and
            // the mean must be 0.4 however many passes were done.
            if (MeetsSphere(CentreRay(x - 1, y - 1)) && MeetsSphere(CentreRay(x + 1, y + 1)) &&
                MeetsSphere(CentreRay(x - 1, y + 1)) && MeetsSphere(CentreRay(x + 1, y - 1))) {
                ASSERT_FLOAT_EQ(image.Pixel(x, y).r, 0.4f) << x << "," << y;
            }
        }
    }
}

TEST_F(RenderControl, APausedScanlineRenderEqualsTheUninterruptedOne) {
    Set("Rasterization", ParameterValue("Scanline"));
    ASSERT_TRUE(tracer.Render(image));
    // A copy of its own; the image is then replaced by an empty one, so the second render cannot
    // pass by finding the first one's pixels.
    AccumulationBuffer reference = image;
    image = AccumulationBuffer();
    // Halfway through, the render is paused from inside: the next checkpoint runs the hook.
    struct Hook {
        // Returns at once, so the render pauses for the length of this call and carries on by
        // itself.
        static void Run(void* data) { ++*static_cast<int*>(data); }
    };
    int calls = 0;
    // Called from within the scene queries, which ties the pause to a fixed point of the work and
    // not to time. Query 1500 is about halfway through the 64 * 48 = 3072 pixels.
    environment->onQuery = [&](uint32_t query) {
        if (query == 1500) {
            EXPECT_TRUE(tracer.Pause(&Hook::Run, &calls));
        }
    };
    ASSERT_TRUE(tracer.Render(image));
    // The request is used up by one checkpoint; a second call would mean that it was not cleared.
    EXPECT_EQ(calls, 1);
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(image.Pixel(x, y), reference.Pixel(x, y));
}

TEST_F(TracerFixture, ProgressPolledWhileRendersPrepareAndReleaseTheEstimators) {
    constexpr uint32_t kRenders = 6;
    // Only 48 pixels, since the test is about set-up and release and the rendering in between
    // should take little time.
    camera->SetResolution(8, 6);
    // The handles below own both estimators; the raw pointers are kept to read their counters
    // after the last render.
    auto* irradiance = new PolledEstimator<IrradianceEstimator>();
    auto* direct = new PolledEstimator<DirectLightEstimator>();
    kernel->ActiveIrradianceEstimator() = Handle<IrradianceEstimator>(irradiance);
    kernel->ActiveDirectLightEstimator() = Handle<DirectLightEstimator>(direct);

    std::atomic<bool> done{false};
    // A plain integer is enough: the render thread writes it, and this thread reads it only after
    // the join.
    uint32_t rendered = 0;
    std::thread render([&] {
        for (uint32_t i = 0; i < kRenders; ++i)
            rendered += tracer.Render(image) ? 1 : 0;
        done.store(true);
    });
    // Each set-up waits for this loop, so it ends once the last render has.
    bool setUpShown = true;
    while (!done.load()) {
        String phase;
        const float progress = tracer.GetProgress(&phase);
        // Other phases pass unchecked. When the estimator's phase is shown, the number must be the
        // estimator's as well, which would fail if text and progress came from different stages.
        if (phase == String(PolledEstimator<IrradianceEstimator>::kPhase)) {
            setUpShown = setUpShown && progress == PolledEstimator<IrradianceEstimator>::kProgress;
        }
        std::this_thread::yield();
    }
    // Joined before the first expectation that reads results, so the counters are final.
    render.join();
    EXPECT_EQ(rendered, kRenders);
    EXPECT_TRUE(setUpShown);
    // One meeting per render, which means that each set-up was seen by the polling loop while it
    // ran.
    EXPECT_EQ(irradiance->met, kRenders);
    EXPECT_EQ(direct->met, kRenders);
    // An idle tracer reports -1, and the text argument may be null.
    EXPECT_EQ(tracer.GetProgress(nullptr), -1.0f);
}

TEST_F(TracerFixture, RefusesABorrowedImageSmallerThanTheCamera) {
    // Room for 47 rows of 64 pixels, one row fewer than the camera's 48. The image does not own
    // this memory and cannot grow it, so the render has to be refused.
    std::vector<RGB> storage(64 * 47);
    image.SetBorrowed(storage.data(), 47, 64);
    EXPECT_FALSE(tracer.Render(image));
    EXPECT_NE(LogText().find("Warning: "), std::string::npos);
    EXPECT_FALSE(tracer.IsInitialized());
}

}  // namespace
}  // namespace vsdk

namespace vsdk {
namespace {

// Colours at the edge of the float range: a background of the largest float, and an ambient
// colour of the largest float under an ambient light of 10 (a product past the range). The
// true pixels are the largest float or beyond; every pass, blend and merge of them must
// stay finite and at the edge of the range.
TEST_F(TracerFixture, ColoursAtTheFloatLimitRenderFiniteThroughEveryPass) {
    // Each row sends the extreme colours through another way of combining samples: none, the mean
    // of passes, merging into a shared image, and the two antialiasing blends.
    struct Case {
        const char* name;
        const char* rasterization;
        const char* antialiasing;
        int32_t iterations;
        bool workerPass;  // merged into a shared image under a lock
    } cases[] = {
        {"scanline", "Scanline", "None", 1, false},
        {"progressive passes", "Progressive", "None", 4, false},
        {"progressive worker merges", "Progressive", "None", 3, true},
        {"extra antialiasing pass", "Scanline", "Extra Pass 3x3", 1, false},
        {"iterative antialiasing", "Scanline", "Iterative Pass 3x3", 3, false},
        {"hierarchical", "Hierarchical", "None", 1, false},
    };
    constexpr float kHuge = std::numeric_limits<float>::max();
    // Times the ambient light of 10 this exceeds what a float can hold, so a plain multiplication
    // would give infinity; the render has to clamp it.
    environment->AddSphere({0, 0, 5}, 1.0f,
                           Handle<Material>(new TestMaterial(RGB(kHuge, kHuge, kHuge), RGB())));
    SetSetting("Ambient Light", ParameterValue(RGB(10, 10, 10)));
    SetSetting("Background Type", ParameterValue("Background Color"));
    SetSetting("Background Color", ParameterValue(RGB(kHuge, kHuge, kHuge)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("Rasterization", ParameterValue(c.rasterization));
        Set("Antialiasing", ParameterValue(c.antialiasing));
        Set("Max Iterations", ParameterValue::Integer(c.iterations));
        AccumulationBuffer result;
        if (c.workerPass) {
            ASSERT_TRUE(tracer.Initialize(0, 0));
            ASSERT_TRUE(result.SizeForRender(64, 48, 1, 1));
            result.weight = 0.0;
            std::mutex lock;
            EXPECT_TRUE(tracer.RenderPass(result, lock));
            EXPECT_TRUE(tracer.Shutdown());
            // With the whole share of passes, the weight equals the number of iterations.
            EXPECT_EQ(result.weight, c.iterations);
        } else {
            ASSERT_TRUE(tracer.Render(result));
        }
        ASSERT_EQ(result.Width(), 64u);
        // Merged passes are a sum, which saturates at the largest float.
        for (uint32_t y = 0; y < 48; ++y) {
            for (uint32_t x = 0; x < 64; ++x) {
                const RGB& p = result.Pixel(x, y);
                // Fails for infinity and for NaN, which arises as soon as two infinities are
                // subtracted or one is multiplied by zero.
                ASSERT_TRUE(IsFinite(p)) << x << "," << y;
                // Half the largest float leaves room for rounding in means and blends, but still
                // catches a pixel that lost samples or fell back to black. The three merged worker
                // passes are not normalized here, and their saturated sum passes as well.
                for (int i = 0; i < 3; ++i)
                    ASSERT_GE(p[i], kHuge / 2) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace vsdk
