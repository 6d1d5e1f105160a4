// test_ies_light.cpp: the LM-63 reader and the IES Light built on it.
#include "lights/ies_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "emitter_checks.h"
#include "interaction/hit_record.h"
#include "lights/ies_reader.h"
#include "module/process_state.h"
#include "sampling/random_generator.h"
#include "support/fifo_guard.h"
#include "support/recording_log.h"
#include "support/scratch_folder.h"
#include "textures/constant_texture.h"

namespace vsdk {
namespace {

using test_support::QueueHammersleyPoint;

// Tests the path from an LM-63 text file to emitted light: reading the record, turning it into an
// intensity grid, then evaluating and sampling that grid. One small sample file serves throughout,
// and tests damage it by replacing a fragment of its text. The expected emissions can be worked
// out by hand from its candela rows, the multiplier of 2 and a division by 683. Failure cases
// check that the light goes black and, in places, the exact log line.
constexpr float kDegree = 0.017453292f;

// Three candela rows, one for each horizontal angle 0, 45 and 90, with a value for each vertical
// angle 0, 10, 30 and 90. Other tests search for fragments such as "1 1000 2 4 3", so a change to
// these lines has to be matched there. The parameters vary the line ending and the spelling of
// 100.
std::string SampleText(const std::string& newline = "\n", const std::string& hundred = "100") {
    const char* lines[] = {"IESNA:LM-63-1995",       "[TEST] sample", "[MANUFAC] none", "TILT=NONE",
                           "1 1000 2 4 3 1 2 0 0 0", "1 1 50",        "0 10 30 90",     "0 45 90"};
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + newline;
    text += hundred + " 80 40 0" + newline;
    text += hundred + " 60 20 0" + newline;
    text += hundred + " 50 10 0" + newline;
    return text;
}

// A file of the test's temporary folder, removed with the fixture.
class TempFile {
  public:
    // The name comes from the running test, so two objects in one test share a path and the later
    // one overwrites the earlier. Load the first before creating the second.
    explicit TempFile(const std::string& text) {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        m_path = testing::TempDir() + "ies_" + info->name() + ".ies";
        // Binary mode keeps the line endings as the test wrote them, which the CRLF variant relies
        // on.
        FILE* file = std::fopen(m_path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    ~TempFile() { std::remove(m_path.c_str()); }
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
};

using test_support::ProcessLogCapture;

Handle<IESLight> WhiteLight() {
    Handle<IESLight> light(new IESLight());
    EXPECT_TRUE(light->SetChildByName(
        "./Radiance/", Handle<Module>(new ConstantTexture(RGB(1, 1, 1))), ModuleType::kAny));
    return light;
}

bool Load(IESLight& light, const std::string& path) {
    return light.SetParameter("Filename", ParameterValue::File(String(path.c_str())), nullptr);
}

// Unit vector at polarDegrees from +z, with the azimuth counted from +x toward +y.
Point3D Polar(float polarDegrees, float azimuthDegrees) {
    const float t = polarDegrees * kDegree;
    const float p = azimuthDegrees * kDegree;
    return {std::cos(p) * std::sin(t), std::sin(p) * std::sin(t), std::cos(t)};
}

// Returns 0 both for a refused evaluation and for a black result. Use Illuminates where the
// difference matters.
float EmissionToward(IESLight& light, const Point3D& v) {
    HitRecord hit;
    RGB out(0, 0, 0);
    if (!light.EvaluateEmission(hit, v, out)) return 0.0f;
    return out.r;
}

TEST(IESReader, ReadsTheRecordAndRefusesBrokenCounts) {
    TempFile file(SampleText());
    IESData record;
    ASSERT_TRUE(ReadIESFile(file.Path().c_str(), record, nullptr));
    EXPECT_EQ(record.format, 2);
    ASSERT_EQ(record.labels.size(), 2u);
    EXPECT_EQ(record.labels[0], "[TEST] sample");
    EXPECT_EQ(record.tilt, "NONE");
    EXPECT_EQ(record.candelaMultiplier, 2.0f);
    EXPECT_EQ(record.inputWatts, 50.0f);
    ASSERT_EQ(record.candela.size(), 3u);
    // The stored value is the raw 10 from the file; the multiplier of 2 has not been applied to
    // it.
    EXPECT_EQ(record.candela[2][2], 10.0f);

    constexpr const char* kCounts =
        "its angle counts are not between 1 and 1801 vertical and 1 and 3600 horizontal";
    constexpr const char* kFewerValues = "it holds fewer candela values than its angle counts";
    struct Case {
        const char* from;
        const char* to;
        const char* why;
    };
    // Each case swaps one fragment and names the reason expected in the log. With 5 vertical
    // angles, the two lists take 8 of the 19 numbers that follow, which leaves 11 candela values
    // where 15 are needed.
    const Case broken[] = {
        {"1 1000 2 4 3", "1 1000 2 0 3", kCounts},     // no vertical angles
        {"1 1000 2 4 3", "1 1000 2 4 -1", kCounts},    // negative horizontal count
        {"1 1000 2 4 3", "1 1000 2 1802 3", kCounts},  // grid too large
        // Counts larger than the lists: the lists run into the values after them.
        {"1 1000 2 4 3", "1 1000 2 5 3", kFewerValues},
        {"1 1000 2 4 3", "1 1000 2 4 4", kFewerValues},
        {"1 1 50", "1 x 50", "its lamp and photometric values can not be read"},
        {"TILT=NONE", "TILT=INCLUDE\n1\n0\n", "its tilt pair count is not between 1 and 3600"},
        {"TILT=NONE", "[MORE]", "it holds no TILT= line"},
    };
    for (const Case& c : broken) {
        SCOPED_TRACE(c.to);
        std::string text = SampleText();
        text.replace(text.find(c.from), std::strlen(c.from), c.to);
        TempFile bad(text);
        const ProcessLogCapture capture;
        EXPECT_FALSE(ReadIESFile(bad.Path().c_str(), record, nullptr));
        // The record held a full grid before the first case, so a failed read must also clear what
        // an earlier one left.
        EXPECT_TRUE(record.candela.empty());
        EXPECT_EQ(capture.Text(),
                  "Error: Can not read IES file " + bad.Path() + ": " + c.why + "\n");
    }
}

TEST(IESReader, IncludedTiltBlockIsRead) {
    std::string text = SampleText();
    // The block holds the geometry code, the pair count, the angles and the factors. Commas
    // separate as well as blanks do.
    text.replace(text.find("TILT=NONE"), 9, "TILT=INCLUDE\n1\n3\n0 45 90\n1, 0.9, 0.5");
    TempFile file(text);
    IESData record;
    ASSERT_TRUE(ReadIESFile(file.Path().c_str(), record, nullptr));
    EXPECT_EQ(record.lampToLuminaireGeometry, 1);
    ASSERT_EQ(record.tiltFactors.size(), 3u);
    EXPECT_FLOAT_EQ(record.tiltFactors[1], 0.9f);
    // Shows that reading picked up again at the right place after the tilt block.
    EXPECT_EQ(record.verticalCount, 4);
}

TEST(IESLight, SampleFileGivesTheGridAndEmission) {
    const std::string variants[] = {SampleText(), SampleText("\r\n"), SampleText("\n", "1.0E+02")};
    for (const std::string& text : variants) {
        TempFile file(text);
        Handle<IESLight> light = WhiteLight();
        ASSERT_TRUE(Load(*light, file.Path()));
        // 19 rows are steps of 10 degrees from 0 to 180, and 8 columns are steps of 45 degrees
        // around the axis.
        EXPECT_EQ(light->GetIntensityGrid().Rows(), 19u);
        EXPECT_EQ(light->GetIntensityGrid().Columns(), 8u);
        // A fraction of 180 degrees: 9/19 is about 85.26, which is why 85 degrees is lit and 86 is
        // not.
        EXPECT_FLOAT_EQ(light->GetCutoff(), 9.0f / 19.0f);
        EXPECT_FALSE(light->IsBlack());
        // Straight down the axis: 100 * 2 / 683.
        EXPECT_NEAR(EmissionToward(*light, {0, 0, 1}), 0.29282576f, 1e-6f);
        // The file covers one quadrant, so 202.5 and 337.5 mirror to 22.5. At 25 degrees the rows
        // for 0 and 45 interpolate to 50 and 30; their mean of 40 gives 40 * 2 / 683 = 0.11713.
        for (float azimuth : {22.5f, 202.5f, 337.5f})
            EXPECT_NEAR(EmissionToward(*light, Polar(25, azimuth)), 0.11713030f, 1e-5f) << azimuth;
        // 112.5 mirrors to 67.5, halfway between 30 and 20, so the result is 25 * 2 / 683.
        EXPECT_NEAR(EmissionToward(*light, Polar(25, 112.5f)), 0.07320644f, 1e-5f);
        // From 40 at 30 degrees down to 0 at 90, the value at 85 is 3.333, and 3.333 * 2 / 683 =
        // 0.00976.
        EXPECT_NEAR(EmissionToward(*light, Polar(85, 0)), 0.0097609f, 1e-5f);
        EXPECT_EQ(EmissionToward(*light, Polar(86, 0)), 0.0f);
        HitRecord hit;
        EXPECT_FALSE(light->Illuminates(hit, Polar(86, 0)));
        EXPECT_TRUE(light->Illuminates(hit, Polar(85, 0)));
    }
}

TEST(IESLight, FailedLoadTurnsBlackAndKeepsTheName) {
    Handle<IESLight> light = WhiteLight();
    ParameterValue value;
    ASSERT_TRUE(light->GetParameter("Filename", value, nullptr));
    EXPECT_EQ(std::string(value.GetFile().CStr()), "/ies/*.ies");
    TempFile good(SampleText());
    ASSERT_TRUE(Load(*light, good.Path()));
    std::string text = SampleText();
    text.replace(text.find("1 1000 2 4"), 10, "1 1000 2 0");
    TempFile bad(text);
    // The failed load drops the grid of the good file instead of keeping it, yet the new name is
    // stored.
    EXPECT_FALSE(Load(*light, bad.Path()));
    EXPECT_TRUE(light->IsBlack());
    EXPECT_TRUE(light->IsVoid());
    EXPECT_EQ(EmissionToward(*light, {0, 0, 1}), 0.0f);
    ASSERT_TRUE(light->GetParameter("Filename", value, nullptr));
    EXPECT_EQ(std::string(value.GetFile().CStr()), bad.Path());
    EXPECT_FALSE(light->SetParameter("Filename", ParameterValue::Real(1), nullptr));
    EXPECT_FALSE(Load(*light, "/no/such/file.ies"));
}

TEST(IESLight, NamesThatAreNoRegularFilesAreWarnedOfAndTurnTheLightBlack) {
    const test_support::ScratchFolder scratch;
    std::filesystem::create_directory("folder.ies");
    const test_support::FifoGuard fifo("fifo.ies");
    Handle<IESLight> light = WhiteLight();
    for (const char* name : {"folder.ies", "fifo.ies"}) {
        SCOPED_TRACE(name);
        const ProcessLogCapture capture;
        // Opening a FIFO for reading normally waits for a writer, so the kind of file has to be
        // settled before it is read.
        EXPECT_FALSE(Load(*light, name));
        EXPECT_TRUE(light->IsBlack());
        const std::string kind =
            std::string(name) == "fifo.ies" ? "is not a regular file" : "is a folder";
        EXPECT_EQ(capture.Text(),
                  "Warning: IES file " + std::string(name) + " " + kind + "; it is not read\n");
    }
}

TEST(IESLight, SamplingMatchesItsDensityAndTheMeanPower) {
    TempFile file(SampleText());
    Handle<IESLight> light = WhiteLight();
    ASSERT_TRUE(Load(*light, file.Path()));
    HitRecord hit;
    RandomGenerator generator;
    EmissionSample sample;
    sample.random = &generator;
    constexpr uint32_t kSamples = 4096;
    double sum = 0;
    for (uint32_t i = 0; i < kSamples; ++i) {
        QueueHammersleyPoint(generator, i, kSamples);
        Point3D direction;
        RGB out;
        // A refused draw adds nothing but still counts in the mean, which divides by kSamples.
        if (!light->SampleEmission(hit, sample, direction, out)) continue;
        ASSERT_NEAR(light->GetEmissionPDF(hit, sample, direction), sample.pdf, 1e-4f * sample.pdf);
        sum += out.r;
    }
    // The mean of the sample weights estimates the emission integrated over all directions.
    EXPECT_NEAR(sum / kSamples, 0.266353, 0.005 * 0.266353);
    EXPECT_NEAR(light->GetEmissionPDF(hit, sample, Polar(25, 10)), 0.2530656f, 1e-5f);
    EXPECT_EQ(light->GetEmissionPDF(hit, sample, Polar(86, 10)), 0.0f);

    const float before = EmissionToward(*light, {0, 0, 1});
    // The area divides the emission, so 0.5 doubles it. An area of 0 means no division and brings
    // back the first value.
    EXPECT_TRUE(light->SetEmitterArea(0.5f));
    EXPECT_FLOAT_EQ(EmissionToward(*light, {0, 0, 1}), 2 * before);
    EXPECT_TRUE(light->SetEmitterArea(0.0f));
    EXPECT_FLOAT_EQ(EmissionToward(*light, {0, 0, 1}), before);
}

// The inner block destroys both the file and the original light before the clone is evaluated, so
// the clone must hold the grid itself.
TEST(IESLight, CloneKeepsTheGridWithoutTheFile) {
    std::string path;
    Handle<Module> clone;
    {
        TempFile file(SampleText());
        Handle<IESLight> light = WhiteLight();
        ASSERT_TRUE(Load(*light, file.Path()));
        EXPECT_EQ(light->GetEmitterKind(), 6);
        // 7 is the emitter bit 4 plus both side bits, unlike the one-sided default of 5.
        EXPECT_EQ(light->GetFlags(), 7u);
        clone = light->Clone();
    }
    IESLight& copy = static_cast<IESLight&>(*clone);
    EXPECT_NEAR(EmissionToward(copy, {0, 0, 1}), 0.29282576f, 1e-6f);
    EXPECT_EQ(copy.GetName(), "IES Light");
    EXPECT_EQ(copy.GetParameterGroupItem(0, 1), "Filename");
    EXPECT_EQ(copy.GetParameterGroupItem(0, 0), "Color");
}

}  // namespace
}  // namespace vsdk
