// test_nk_file.cpp: reading N-K files in their four units, refusals and the folder listing.
// Files are written into a temporary folder per test and read by absolute path.
#include "textures/nk_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "module/process_state.h"
#include "support/fifo_guard.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

// Checks the N-K readers by writing small text files into a folder of the test's own, reading them
// back and comparing the spectra, colours, names or log lines that result. A file holds a unit
// code, the two ends of its range, a sample count and then that many pairs of n and k. The codes
// used here are 1 for electronvolts, 2 for micrometres, 3 for wavenumbers and 4 for nanometres.
// SetUp must have made the folder before Write is called. Tests that read log text swap the
// process-wide log handle and put the old one back before they check anything.
class NKFileTest : public testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // processes out of each other's folders.
        m_folder = std::filesystem::temp_directory_path() /
                   ("vsdk_nk_" + std::to_string(::getpid()) + "_" +
                    testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    String Write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the returned path can be read.
        std::ofstream(m_folder / name) << text;
        return String((m_folder / name).string().c_str());
    }
    // The slash belongs to the string: the warning expected further down shows folder and name
    // joined by exactly one.
    String Folder() const { return String((m_folder.string() + "/").c_str()); }

    std::filesystem::path m_folder;
};

TEST_F(NKFileTest, WavelengthFilesInNanometresAndMicrometresAgree) {
    const String nm = Write("nm.nk", "4 400 700 4\n1 0.1 2 0.2\n3 0.3 4 0.4\n");
    // The same four samples, all on one line: the reader goes by white space, not by line ends.
    const String um = Write("um.nk", "2 0.4 0.7 4 1 0.1 2 0.2 3 0.3 4 0.4");
    for (const String& name : {nm, um}) {
        SampledSpectrum n, k;
        ASSERT_TRUE(ReadNKFile(name, n, k)) << name.CStr();
        EXPECT_EQ(n.GetSampleCount(), 4u);
        EXPECT_NEAR(n.GetMinWavelength(), 400.0f, 1e-3f);
        EXPECT_NEAR(n.GetMaxWavelength(), 700.0f, 1e-3f);
        // The samples lie at 400, 500, 600 and 700 nm, so 550 is halfway between the second and
        // third: n = (2 + 3) / 2 and k = (0.2 + 0.3) / 2.
        EXPECT_NEAR(n.Evaluate(550.0f), 2.5f, 1e-5f);
        EXPECT_NEAR(k.Evaluate(550.0f), 0.25f, 1e-5f);
    }
}

TEST_F(NKFileTest, EnergyAndWavenumberFilesAreResampledOntoTheGrid) {
    // Wavenumbers 1e4..3e4 cm^-1 with n = 1, 2, 3: n = 1 + (1e7 / λ − 1e4) / 1e4, clamped.
    const String wavenumber = Write("w.nk", "3 10000 30000 3 1 0 2 0 3 0");
    SampledSpectrum n, k;
    ASSERT_TRUE(ReadNKFile(wavenumber, n, k));
    // The count comes from the grid and not from the 3 pairs in the file.
    EXPECT_EQ(n.GetSampleCount(), 81u);
    const float wavelengths[] = {380, 400, 500, 700, 780};
    for (float wavelength : wavelengths) {
        // At 500 nm the wavenumber is 1e7 / 500 = 20000, which gives n = 2. The cap of 3 is
        // reached only below 333.3 nm, so none of these wavelengths touches it.
        const float expected = std::min(3.0f, 1.0f + (1e7f / wavelength - 1e4f) / 1e4f);
        EXPECT_NEAR(n.Evaluate(wavelength), expected, 1e-5f) << wavelength;
    }
    EXPECT_NEAR(n.Evaluate(380.0f), 2.631579f, 1e-5f);

    // Electronvolts 1..3 with n = E: n(λ) = 1239.8424 / λ inside, 3 past the end.
    const String energy = Write("e.nk", "1 1.0 3.0 3 1 0 2 0 3 0");
    // n and k still hold the wavenumber curve, so this read must also replace earlier contents.
    ASSERT_TRUE(ReadNKFile(energy, n, k));
    EXPECT_NEAR(n.Evaluate(620.0f), 1239.8424f / 620.0f, 1e-4f);
    EXPECT_NEAR(n.Evaluate(780.0f), 1239.8424f / 780.0f, 1e-4f);
    // 380 nm is about 3.26 eV, beyond the file's last sample at 3 eV, so the end value is held and
    // not extrapolated.
    EXPECT_NEAR(n.Evaluate(380.0f), 3.0f, 1e-6f);
}

TEST_F(NKFileTest, BadFilesAreRefusedAndLeaveTheSpectraUnchanged) {
    // The first entry lacks only the k of its last pair, and the text entry breaks off in its
    // second pair, so values read before the error must not leak into the results.
    const String bad[] = {
        Write("truncated.nk", "4 400 700 4 1 0.1 2 0.2 3 0.3 4"),
        Write("zero.nk", "4 400 700 0"),
        Write("huge.nk", "4 400 700 200000 1 0"),
        Write("negative.nk", "4 400 700 -1 1 0"),
        Write("empty.nk", ""),
        Write("text.nk", "4 400 700 2 1 0 x 0"),
        String((m_folder / "missing.nk").string().c_str()),
        String(""),
    };
    for (const String& name : bad) {
        // Two samples from 100 to 200 with a leading 7 match none of the files, so a partial
        // overwrite of n would show.
        SampledSpectrum n(100.0f, 200.0f, 2), k;
        n.SampleData()[0] = 7.0f;
        EXPECT_FALSE(ReadNKFile(name, n, k)) << name.CStr();
        EXPECT_EQ(n.GetSampleCount(), 2u);
        EXPECT_EQ(n.GetSample(0), 7.0f);
        EXPECT_EQ(n.GetMinWavelength(), 100.0f);
        RGB nColor(9, 9, 9), kColor(8, 8, 8);
        EXPECT_FALSE(LoadNKFileAsRGB(name, nColor, kColor));
        EXPECT_EQ(nColor, RGB(9, 9, 9));
        EXPECT_EQ(kColor, RGB(8, 8, 8));
    }
}

TEST_F(NKFileTest, FilesThatLieAboutTheirCountsGiveAnErrorLine) {
    struct Case {
        const char* name;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {"short.nk", "4 400 700 4 1 0.1 2 0.2 3 0.3 4",
         "it does not hold the 4 pairs of n and k its count declares"},
        {"more.nk", "4 400 700 1000 1 0.1 2 0.2",
         "it does not hold the 1000 pairs of n and k its count declares"},
        {"zero.nk", "4 400 700 0", "its sample count is not between 1 and 100000"},
        {"huge.nk", "4 400 700 200000 1 0", "its sample count is not between 1 and 100000"},
        {"empty.nk", "", "its unit, range and sample count can not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const String path = Write(c.name, c.text);
        auto* log = new test_support::RecordingLog();
        // Keeps the process log alive while the recorder takes its place.
        const Handle<LogStream> saved = GetProcessLogHandle();
        GetProcessLogHandle() = Handle<LogStream>(log);
        SampledSpectrum n, k;
        const bool read = ReadNKFile(path, n, k);
        // Copied while the handle still holds the recorder, because putting the saved handle back
        // may release it. The checks wait until after that, so a failure is reported with the
        // usual log in place.
        const std::string text = log->text;
        GetProcessLogHandle() = saved;
        EXPECT_FALSE(read);
        EXPECT_EQ(text,
                  "Error: Can not read N-K file " + std::string(path.CStr()) + ": " + c.why + "\n");
    }
}

TEST_F(NKFileTest, NamesThatAreNoRegularFilesAreWarnedOfAtOnce) {
    std::filesystem::create_directory(m_folder / "folder.nk");
    // Opening a FIFO that has no writer normally blocks, so the reader has to recognise the kind
    // of file before it opens it.
    const test_support::FifoGuard fifo((m_folder / "fifo.nk").string());
    struct Case {
        const char* name;
        const char* kind;
    };
    for (const Case& c :
         {Case{"folder.nk", "is a folder"}, Case{"fifo.nk", "is not a regular file"}}) {
        SCOPED_TRACE(c.name);
        auto* log = new test_support::RecordingLog();
        const Handle<LogStream> saved = GetProcessLogHandle();
        GetProcessLogHandle() = Handle<LogStream>(log);
        SampledSpectrum n, k;
        // Found in the folder first, as a material's file is.
        const bool read = ReadNKFileIn(Folder(), c.name, n, k);
        const std::string text = log->text;
        GetProcessLogHandle() = saved;
        EXPECT_FALSE(read);
        // The whole text is compared, so a second line from trying the bare name after the folder
        // would fail too.
        EXPECT_EQ(text, "Warning: N-K file " + (m_folder / c.name).string() + " " + c.kind +
                            "; it is not read\n");
    }
}

TEST_F(NKFileTest, OneSampleIsFlatAndLoadsAsGrey) {
    // Both ends of the range are 500, so there is no width from which to derive a sample step.
    const String name = Write("one.nk", "4 500 500 1 1.5 3.0");
    RGB n, k;
    ASSERT_TRUE(LoadNKFileAsRGB(name, n, k));
    // The tolerance leaves room for the conversion from spectrum to RGB, which need not return the
    // flat value exactly.
    for (float c : {n.r, n.g, n.b})
        EXPECT_NEAR(c, 1.5f, 0.02f);
    for (float c : {k.r, k.g, k.b})
        EXPECT_NEAR(c, 3.0f, 0.04f);

    const String energy = Write("one_ev.nk", "1 2 2 1 1.5 3.0");
    SampledSpectrum ns, ks;
    ASSERT_TRUE(ReadNKFile(energy, ns, ks));
    // The only sample lies at 2 eV, about 620 nm, yet it answers unchanged for wavelengths on both
    // sides.
    EXPECT_EQ(ns.Evaluate(400.0f), 1.5f);
    EXPECT_EQ(ks.Evaluate(700.0f), 3.0f);
}

TEST_F(NKFileTest, TheFolderIsSearchedBeforeTheNameAsGiven) {
    Write("local.nk", "4 400 700 1 2 0");
    SampledSpectrum n, k;
    // The file exists only in the test's folder, so success shows that the folder was put before
    // the name.
    ASSERT_TRUE(ReadNKFileIn(Folder(), "local.nk", n, k));
    EXPECT_EQ(n.Evaluate(500.0f), 2.0f);
    // Without a folder the name is a path of its own.
    EXPECT_FALSE(ReadNKFileIn(String(), "local.nk", n, k));
    EXPECT_TRUE(GetNKFolder().IsEmpty());
}

TEST_F(NKFileTest, ListingHoldsNKAndIORFilesSortedByName) {
    Write("b.nk", "");
    Write("a.ior", "");
    Write("c.txt", "");
    Write(".h.nk", "");
    std::filesystem::create_directory(m_folder / "sub.nk");
    const Array<ParameterValue> list = ListNKFolder(Folder());
    // Two of five entries remain: c.txt has another extension, .h.nk is hidden and sub.nk is a
    // folder. The files are empty, so the listing does not depend on readable contents.
    ASSERT_EQ(list.Size(), 2);
    EXPECT_STREQ(list[0].GetString().CStr(), "a.ior");
    EXPECT_STREQ(list[1].GetString().CStr(), "b.nk");
    EXPECT_EQ(ListNKFolder(String()).Size(), 0);
    // The resource root is empty: no folder, an empty list.
    EXPECT_EQ(GetNKFileList().Size(), 0);
}

}  // namespace
}  // namespace vsdk
