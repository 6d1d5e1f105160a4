// test_image_readback.cpp: the rendered image for the host as floats, as bytes and as a file.
// Each test draws the process image itself; the file goes through "Free Image Support".
#include "vsdk.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/accumulation_buffer.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "sdk/sdk_state.h"
#include "support/file_size_limit.h"

namespace vsdk {
namespace {

struct LibraryImageDeleter {
    void operator()(FIBITMAP* image) const { FreeImage_Unload(image); }
};
using LibraryImage = std::unique_ptr<FIBITMAP, LibraryImageDeleter>;

// Sums of a 3 × 2 image accumulated with weight 2 (scale 0.5), and their bytes
// trunc(sum × 0.5 × 255 + 0.5) capped at 255, negatives 0; row 0 first.
constexpr double kWeight = 2.0;
const RGB kSums[2][3] = {
    {RGB(-1.0f, 0.0f, 1.0f), RGB(2.0f, 6.0f, 0.4f), RGB(0.02f, 0.7f, 1.6f)},
    {RGB(0.3f, 0.1f, 0.0f), RGB(1.2f, 1.5f, 2.4f), RGB(0.5f, 3.0f, -0.2f)},
};
const unsigned char kBytes[2][3][3] = {
    // -0.5 → 0; 0.5 → 127.5 + 0.5 = 128; 1.0 → 255; 3.0 → 255; 0.2 → 51; 0.01 → 3;
    // 0.35 → 89.25 + 0.5 → 89; 0.8 → 204.
    {{0, 0, 128}, {255, 255, 51}, {3, 89, 204}},
    // 0.15 → 38.25 + 0.5 → 38; 0.05 → 13; 0.6 → 153; 0.75 → 191; 0.25 → 64; 1.5 → 255.
    {{38, 13, 0}, {153, 191, 255}, {64, 255, 0}},
};

// The same sums as the sRGB transfer curve encodes them: round(255 × (12.92 v)) for
// v <= 0.0031308, round(255 × (1.055 v^(1/2.4) - 0.055)) above, v clamped to 0..1.
const unsigned char kSrgbBytes[2][3][3] = {
    // 0.5 → 187.52; 0.2 → 123.56; 0.01 → 25.46; 0.35 → 159.68; 0.8 → 231.11.
    {{0, 0, 188}, {255, 255, 124}, {25, 160, 231}},
    // 0.15 → 108.01; 0.05 → 63.19; 0.6 → 203.42; 0.75 → 224.61; 0.25 → 136.96.
    {{108, 63, 0}, {203, 225, 255}, {137, 255, 0}},
};

constexpr const char* kDisplayEncoding = "./Image Handlers/Free Image Support/Display Encoding";

void DrawKnownImage() {
    AccumulationBuffer& image = GetProcessImage();
    image.SizeForRender(3, 2, 1, 1);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            image.Pixel(c, r) = kSums[r][c];
    }
    image.weight = kWeight;
}

TEST(ImageReadback, GetImageHandsOutTheStorageAndTheReciprocalWeight) {
    DrawKnownImage();
    int width = 0;
    int height = 0;
    float* pixels = nullptr;
    float scale = 0.0f;
    ASSERT_EQ(VSDK_GetImage(&width, &height, &pixels, &scale), 1);
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(scale, 0.5f);
    ASSERT_EQ(pixels, reinterpret_cast<float*>(GetProcessImage().Data()));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const float* p = pixels + 3 * (r * 3 + c);
            EXPECT_EQ(p[0], kSums[r][c].r) << r << "," << c;
            EXPECT_EQ(p[1], kSums[r][c].g) << r << "," << c;
            EXPECT_EQ(p[2], kSums[r][c].b) << r << "," << c;
        }
    }

    struct Case {
        double weight;
        float scale;
    };
    const Case cases[] = {{4.0, 0.25f}, {0.0, 1.0f}, {1.0, 1.0f}, {0.5, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weight);
        GetProcessImage().weight = c.weight;
        EXPECT_EQ(VSDK_GetImage(nullptr, nullptr, nullptr, &scale), 1);
        EXPECT_EQ(scale, c.scale);
    }
}

TEST(ImageReadback, GetBitmapScalesRoundsAndCapsEachChannel) {
    DrawKnownImage();
    int width = 0;
    int height = 0;
    unsigned char* rgb = nullptr;
    ASSERT_EQ(VSDK_GetBitmap(&width, &height, &rgb), 1);
    ASSERT_EQ(width, 3);
    ASSERT_EQ(height, 2);
    ASSERT_NE(rgb, nullptr);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb[3 * (r * 3 + c) + k], kBytes[r][c][k]) << r << "," << c << "," << k;
            }
        }
    }

    unsigned char* again = nullptr;
    ASSERT_EQ(VSDK_GetBitmap(&width, &height, &again), 1);
    EXPECT_EQ(again, rgb);
}

TEST(ImageReadback, SingleChannelValuesAtScaleOne) {
    struct Case {
        float value;
        unsigned char byte;
    };
    const Case cases[] = {{-0.5f, 0},  {0.0f, 0},  {0.5f, 128},   {1.0f, 255},
                          {3.0f, 255}, {0.2f, 51}, {0.998f, 254}, {0.999f, 255}};
    AccumulationBuffer& image = GetProcessImage();
    image.SizeForRender(std::size(cases), 1, 1, 1);
    for (uint32_t i = 0; i < std::size(cases); ++i)
        image.Pixel(i, 0) = RGB(cases[i].value, cases[i].value, cases[i].value);
    int width = 0;
    int height = 0;
    unsigned char* rgb = nullptr;
    ASSERT_EQ(VSDK_GetBitmap(&width, &height, &rgb), 1);
    ASSERT_EQ(width, static_cast<int>(std::size(cases)));
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(rgb[3 * i], cases[i].byte);
        EXPECT_EQ(rgb[3 * i + 1], cases[i].byte);
        EXPECT_EQ(rgb[3 * i + 2], cases[i].byte);
    }
}

TEST(ImageReadback, SupersampledImagesShrinkByTheirFactors) {
    AccumulationBuffer& image = GetProcessImage();
    image.SizeForRender(400, 300, 2, 2);
    for (uint32_t y = 0; y < 300; ++y) {
        for (uint32_t x = 0; x < 400; ++x)
            image.Pixel(x, y) = RGB(0.5f, 0.5f, 0.5f);
    }
    int width = 0;
    int height = 0;
    unsigned char* rgb = nullptr;
    ASSERT_EQ(VSDK_GetBitmap(&width, &height, &rgb), 1);
    EXPECT_EQ(width, 200);
    EXPECT_EQ(height, 150);
    // A normalised filter over a uniform image keeps the value: 0.5 → 128.
    EXPECT_EQ(rgb[0], 128);
    EXPECT_EQ(rgb[3 * (75 * 200 + 100)], 128);
    EXPECT_EQ(rgb[3 * (200 * 150) - 1], 128);
}

class ImageReadbackFile : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vsdk_readback_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        VSDK_Shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::filesystem::path m_folder;
};

// The PNG file holds the 3 × 2 bytes given, row 0 first.
void ExpectPngBytes(const std::string& path, const unsigned char (&bytes)[2][3][3]) {
    const LibraryImage file(FreeImage_Load(FIF_PNG, path.c_str(), 0));
    ASSERT_TRUE(file);
    const LibraryImage colour(FreeImage_ConvertTo24Bits(file.get()));
    ASSERT_EQ(FreeImage_GetWidth(colour.get()), 3u);
    ASSERT_EQ(FreeImage_GetHeight(colour.get()), 2u);
    for (int r = 0; r < 2; ++r) {
        // The library stores the bottom line first.
        const BYTE* line = FreeImage_GetScanLine(colour.get(), 1 - r);
        for (int c = 0; c < 3; ++c) {
            const BYTE* p = line + 3 * c;
            SCOPED_TRACE(testing::Message() << "row " << r << ", column " << c);
            EXPECT_EQ(p[FI_RGBA_RED], bytes[r][c][0]);
            EXPECT_EQ(p[FI_RGBA_GREEN], bytes[r][c][1]);
            EXPECT_EQ(p[FI_RGBA_BLUE], bytes[r][c][2]);
        }
    }
}

std::string ReadDisplayEncoding() {
    char* text = nullptr;
    if (!VSDK_GetStringParameter(kDisplayEncoding, &text)) return "<refused>";
    std::string value = text ? text : "<null>";
    VSDK_Free(text);
    return value;
}

TEST_F(ImageReadbackFile, SaveImageWritesThePngThroughTheImageHandler) {
    DrawKnownImage();
    const std::string path = (m_folder / "render.png").string();
    ASSERT_EQ(VSDK_SaveImage(path.c_str()), 1);
    ExpectPngBytes(path, kBytes);
}

// The call and the text command save through the same handler setting: linear codes by
// default, the sRGB curve once asked for. The bitmap handed to the host stays linear.
TEST_F(ImageReadbackFile, SaveImageAndTheTextCommandShareTheDisplayEncoding) {
    DrawKnownImage();
    EXPECT_EQ(ReadDisplayEncoding(), "Linear");
    ASSERT_EQ(VSDK_SetStringParameter(kDisplayEncoding, "sRGB"), 1);
    const std::string called = (m_folder / "called.png").string();
    const std::string commanded = (m_folder / "commanded.png").string();
    ASSERT_EQ(VSDK_SaveImage(called.c_str()), 1);
    ASSERT_EQ(VSDK_ParseMessage(("SaveImage " + commanded).c_str()), 1);
    {
        SCOPED_TRACE("VSDK_SaveImage");
        ExpectPngBytes(called, kSrgbBytes);
    }
    {
        SCOPED_TRACE("SaveImage command");
        ExpectPngBytes(commanded, kSrgbBytes);
    }
    int width = 0;
    int height = 0;
    unsigned char* rgb = nullptr;
    ASSERT_EQ(VSDK_GetBitmap(&width, &height, &rgb), 1);
    ASSERT_EQ(width * height, 6);
    EXPECT_EQ(rgb[2], kBytes[0][0][2]);
    EXPECT_EQ(rgb[3 * 5], kBytes[1][2][0]);
}

// The setting is saved with the kernel and read back from both forms of scene file; a fresh
// engine starts linear.
TEST_F(ImageReadbackFile, DisplayEncodingRoundTripsThroughSceneFiles) {
    for (const char* name : {"settings.xml", "settings.vzx"}) {
        SCOPED_TRACE(name);
        const std::string path = (m_folder / name).string();
        ASSERT_EQ(VSDK_SetStringParameter(kDisplayEncoding, "sRGB"), 1);
        ASSERT_EQ(VSDK_ParseMessage(("Save " + path).c_str()), 1);
        VSDK_Shutdown();
        ASSERT_EQ(VSDK_Init(nullptr), 1);
        EXPECT_EQ(ReadDisplayEncoding(), "Linear");
        ASSERT_EQ(VSDK_ParseMessage(("Load " + path).c_str()), 1);
        EXPECT_EQ(ReadDisplayEncoding(), "sRGB");
        ASSERT_EQ(VSDK_SetStringParameter(kDisplayEncoding, "Linear"), 1);
    }
}

TEST_F(ImageReadbackFile, SaveImageRefusesNamesNoHandlerKnowsAndInvalidImages) {
    DrawKnownImage();
    EXPECT_EQ(VSDK_SaveImage((m_folder / "render.nosuchformat").string().c_str()), 0);
    EXPECT_EQ(VSDK_SaveImage(nullptr), 0);

    GetProcessImage().Reset();
    const std::string path = (m_folder / "empty.png").string();
    EXPECT_EQ(VSDK_SaveImage(path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// The call, the text command and (through CanSaveImage first) the driver share one save: a
// write that cannot finish answers 0 and leaves the old file, a name that cannot be written is
// told before a render and creates nothing.
TEST_F(ImageReadbackFile, FailedSavesKeepTheOldFileAndUnwritableNamesAreToldEarly) {
    DrawKnownImage();
    const std::string old(10000, 'o');
    const std::string path = (m_folder / "render.png").string();
    std::ofstream(path, std::ios::binary) << old;
    {
        // Below the old file's size: the write of any new file fails as on a full disk.
        test_support::FileSizeLimit limit(64);
        EXPECT_EQ(VSDK_SaveImage(path.c_str()), 0);
        EXPECT_EQ(VSDK_ParseMessage(("SaveImage " + path).c_str()), 0);
    }
    std::ifstream kept(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(kept), {}) == old)
        << "the old file changed";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);

    struct Case {
        std::string name;
        int possible;
    };
    const Case cases[] = {
        {(m_folder / "render.exr").string(), 1},
        {(m_folder / "render.pfm").string(), 1},
        {path, 1},
        {(m_folder / "render.nosuchformat").string(), 0},
        {(m_folder / "missing/render.png").string(), 0},
        {m_folder.string(), 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VSDK_CanSaveImage(c.name.c_str()), c.possible);
    }
    EXPECT_EQ(VSDK_CanSaveImage(nullptr), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder), {}), 1);
    EXPECT_EQ(VSDK_SaveImage((m_folder / "render.exr").string().c_str()), 1);
    EXPECT_EQ(VSDK_SaveImage((m_folder / "render.pfm").string().c_str()), 1);
}

}  // namespace
}  // namespace vsdk
