// test_free_image_support.cpp: files written and read by "Free Image Support" and its bridge.
// Written files are decoded with FreeImage directly, an independent path from the module's.
#include "image_handlers/free_image_support.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image_handlers/image_library_bridge.h"
#include "kernel/builtin_modules.h"
#include "module/module_template.h"
#include "module/process_state.h"
#include "support/file_size_limit.h"
#include "support/recording_log.h"

namespace vsdk {
namespace {

constexpr int32_t kMitchellFilter = 1;

// Pixel sums of a 3 × 2 image accumulated with weight 2, and the bytes of their display
// values trunc(clamp(sum / 2) × 255 + 0.5), top row first.
constexpr double kWeight = 2.0;
const RGB kSums[2][3] = {
    {RGB(0.0f, 0.0f, 0.0f), RGB(1.0f, 0.5f, 2.0f), RGB(3.0f, -1.0f, 0.4f)},
    {RGB(0.02f, 1.6f, 0.8f), RGB(2.0f, 2.0f, 2.0f), RGB(0.7f, 1.2f, 0.1f)},
};
const RGB8 kDisplayBytes[2][3] = {
    // 0.5 → 127.5 + 0.5 = 128; 0.25 → 63.75 + 0.5 → 64; 0.2 → 51.
    {RGB8(0, 0, 0), RGB8(128, 64, 255), RGB8(255, 0, 51)},
    // 0.01 → 2.55 + 0.5 → 3; 0.8 → 204; 0.4 → 102; 0.35 → 89.25 + 0.5 → 89; 0.6 → 153;
    // 0.05 → 12.75 + 0.5 → 13.
    {RGB8(3, 204, 102), RGB8(255, 255, 255), RGB8(89, 153, 13)},
};

AccumulationBuffer MakeImage(uint32_t width, uint32_t height, double weight) {
    AccumulationBuffer image;
    image.SizeForRender(width, height, 1, 1);
    image.weight = weight;
    return image;
}

AccumulationBuffer KnownImage() {
    AccumulationBuffer image = MakeImage(3, 2, kWeight);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            image.Pixel(c, r) = kSums[r][c];
    }
    return image;
}

/// A smooth colourful image with sums scaled by the given weight.
AccumulationBuffer GradientImage(uint32_t size, double weight, float radianceScale) {
    AccumulationBuffer image = MakeImage(size, size, weight);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x) {
            const float u = float(x) / float(size - 1);
            const float v = float(y) / float(size - 1);
            image.Pixel(x, y) =
                RGB(0.1f + 0.8f * u, 0.9f - 0.7f * v, 0.2f + 0.3f * u * v) * radianceScale;
        }
    }
    return image;
}

/// The pixels of an 8-bit file as FreeImage decodes it, top row first.
Array2D<RGB8> DecodeBytes(const std::string& path) {
    Array2D<RGB8> bytes;
    const LibraryImage image(
        FreeImage_Load(FreeImage_GetFIFFromFilename(path.c_str()), path.c_str(), 0));
    if (!image) return bytes;
    const LibraryImage colour(FreeImage_ConvertTo24Bits(image.get()));
    const unsigned width = FreeImage_GetWidth(colour.get());
    const unsigned height = FreeImage_GetHeight(colour.get());
    bytes.Resize2D(height, width);
    for (unsigned r = 0; r < height; ++r) {
        const BYTE* line = FreeImage_GetScanLine(colour.get(), int(height - 1 - r));
        for (unsigned c = 0; c < width; ++c) {
            const BYTE* p = line + 3 * c;
            bytes.At(r, c) = RGB8(p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE]);
        }
    }
    return bytes;
}

int MaxDifference(const Array2D<RGB8>& a, const Array2D<RGB8>& b) {
    int worst = 0;
    for (uint32_t r = 0; r < a.Rows(); ++r) {
        for (uint32_t c = 0; c < a.Columns(); ++c) {
            const RGB8 p = a.At(r, c);
            const RGB8 q = b.At(r, c);
            worst =
                std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    }
    return worst;
}

ParameterValue Text(const char* text) {
    return ParameterValue(text);
}

std::string ReadParameter(FreeImageSupport& handler, const char* name) {
    ParameterValue value;
    if (!handler.GetParameter(name, value, nullptr)) return "<refused>";
    EXPECT_EQ(value.GetType(), ParameterType::kString);
    return value.GetString().CStr();
}

/// A fresh handler, a temporary folder removed afterwards, and the process-wide JPEG
/// quality put back to its default.
class FreeImageSupportTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "free_image_support_XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
        m_handler.reset(
            static_cast<FreeImageSupport*>(ModuleTemplate::NewObjectOf<FreeImageSupport>()));
    }
    void TearDown() override {
        SetImageSaveFlags(kDefaultImageSaveFlags);
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    std::string PathOf(const char* name) const { return (m_folder / name).string(); }

    std::filesystem::path m_folder;
    std::unique_ptr<FreeImageSupport> m_handler;
};

TEST_F(FreeImageSupportTest, SavesPngAsRoundedDisplayValuesTopRowFirst) {
    const std::string path = PathOf("known.png");
    ASSERT_TRUE(m_handler->SaveImage(path.c_str(), KnownImage(), nullptr, kMitchellFilter, true));
    const Array2D<RGB8> bytes = DecodeBytes(path);
    ASSERT_EQ(bytes.Rows(), 2u);
    ASSERT_EQ(bytes.Columns(), 3u);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            const RGB8 want = kDisplayBytes[r][c];
            EXPECT_EQ(bytes.At(r, c).r, want.r);
            EXPECT_EQ(bytes.At(r, c).g, want.g);
            EXPECT_EQ(bytes.At(r, c).b, want.b);
        }
    }
}

// The float path saves radiance, whatever the tone mapping.
TEST_F(FreeImageSupportTest, SavesRadianceHdrAsSumsOverWeight) {
    AccumulationBuffer image = MakeImage(3, 2, kWeight);
    const RGB sums[2][3] = {
        {RGB(2.0f, 4.0f, 8.0f), RGB(0.5f, 0.25f, 1.0f), RGB(12.0f, 6.0f, 3.0f)},
        {RGB(1.0f, 1.0f, 1.0f), RGB(0.0f, 0.1f, 0.2f), RGB(7.0f, 0.7f, 0.07f)},
    };
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            image.Pixel(c, r) = sums[r][c];
    }
    for (const char* mode : {"External", "Reinhard 0.8 0.2 1 0", "Drago"}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(m_handler->SetParameter("Tone Mapping", Text(mode), nullptr));
        const std::string path = PathOf("radiance.hdr");
        ASSERT_TRUE(m_handler->SaveImage(path.c_str(), image, nullptr, 0, true));

        const LibraryImage loaded(FreeImage_Load(FIF_HDR, path.c_str(), 0));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(FreeImage_GetImageType(loaded.get()), FIT_RGBF);
        ASSERT_EQ(FreeImage_GetHeight(loaded.get()), 2u);
        for (uint32_t r = 0; r < 2; ++r) {
            const auto* line =
                reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(loaded.get(), int(1 - r)));
            for (uint32_t c = 0; c < 3; ++c) {
                const RGB want = sums[r][c] * float(1.0 / kWeight);
                // RGBE keeps an 8-bit mantissa under the exponent of the largest channel.
                const float tolerance = std::max({want.r, want.g, want.b}) / 128.0f;
                EXPECT_NEAR(line[c].red, want.r, tolerance) << "row " << r << " column " << c;
                EXPECT_NEAR(line[c].green, want.g, tolerance) << "row " << r << " column " << c;
                EXPECT_NEAR(line[c].blue, want.b, tolerance) << "row " << r << " column " << c;
            }
        }
    }
}

// An image saved with its sums and weight multiplied by w must match the plain one, and the
// image with only its sums multiplied (a save that forgot the weight) must not. Reinhard's
// operator depends on the absolute radiance. Drago's divides by the log-average luminance,
// which keeps it blind to a scale except where luminance nears the 2.3e-5 that the average
// adds to each pixel: its case is that dim, with powers of two for exact scaling.
TEST_F(FreeImageSupportTest, ToneMappedSavesDivideByWeight) {
    struct Case {
        const char* mode;
        double weight;
        float radiance;
    };
    const Case cases[] = {{"Reinhard", 2.0, 1.0f}, {"Drago", 8192.0, 0x1p-17f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(m_handler->SetParameter("Tone Mapping", Text(c.mode), nullptr));
        const float multiplied = c.radiance * float(c.weight);
        const std::string weighted = PathOf("weighted.png");
        const std::string plain = PathOf("plain.png");
        const std::string undivided = PathOf("undivided.png");
        ASSERT_TRUE(m_handler->SaveImage(weighted.c_str(), GradientImage(8, c.weight, multiplied),
                                         nullptr, 0, true));
        ASSERT_TRUE(m_handler->SaveImage(plain.c_str(), GradientImage(8, 1.0, c.radiance), nullptr,
                                         0, true));
        ASSERT_TRUE(m_handler->SaveImage(undivided.c_str(), GradientImage(8, 1.0, multiplied),
                                         nullptr, 0, true));
        const Array2D<RGB8> weightedBytes = DecodeBytes(weighted);
        const Array2D<RGB8> plainBytes = DecodeBytes(plain);
        ASSERT_EQ(weightedBytes.Rows(), 8u);
        ASSERT_EQ(plainBytes.Rows(), 8u);
        EXPECT_EQ(MaxDifference(weightedBytes, plainBytes), 0);
        EXPECT_GT(MaxDifference(DecodeBytes(undivided), plainBytes), 0);
    }
}

TEST_F(FreeImageSupportTest, LoadsRgbaPngWithAlphaTopRowFirst) {
    // A 2 × 3 RGBA picture written with FreeImage, pixel (r, c) = (10r + c, 100 + r, 200 - c)
    // with alpha 40r + 10c + 5.
    constexpr unsigned kWidth = 2;
    constexpr unsigned kHeight = 3;
    const LibraryImage written(FreeImage_Allocate(kWidth, kHeight, 32, FI_RGBA_RED_MASK,
                                                  FI_RGBA_GREEN_MASK, FI_RGBA_BLUE_MASK));
    ASSERT_TRUE(written);
    for (unsigned r = 0; r < kHeight; ++r) {
        BYTE* line = FreeImage_GetScanLine(written.get(), int(kHeight - 1 - r));
        for (unsigned c = 0; c < kWidth; ++c) {
            BYTE* p = line + 4 * c;
            p[FI_RGBA_RED] = BYTE(10 * r + c);
            p[FI_RGBA_GREEN] = BYTE(100 + r);
            p[FI_RGBA_BLUE] = BYTE(200 - c);
            p[FI_RGBA_ALPHA] = BYTE(40 * r + 10 * c + 5);
        }
    }
    const std::string path = PathOf("rgba.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, written.get(), path.c_str(), 0));

    Array2D<RGB8> colour;
    Array2D<unsigned char> alpha;
    ASSERT_TRUE(m_handler->LoadBitmapWithAlpha(path.c_str(), colour, alpha));
    ASSERT_EQ(colour.Rows(), kHeight);
    ASSERT_EQ(colour.Columns(), kWidth);
    ASSERT_EQ(alpha.Rows(), kHeight);
    ASSERT_EQ(alpha.Columns(), kWidth);
    for (unsigned r = 0; r < kHeight; ++r) {
        for (unsigned c = 0; c < kWidth; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
            EXPECT_EQ(colour.At(r, c),
                      RGB8(uint8_t(10 * r + c), uint8_t(100 + r), uint8_t(200 - c)));
            EXPECT_EQ(alpha.At(r, c), 40 * r + 10 * c + 5);
        }
    }
}

TEST_F(FreeImageSupportTest, GreyImageLeavesAlphaEmpty) {
    const LibraryImage written(FreeImage_Allocate(2, 2, 8));
    ASSERT_TRUE(written);
    RGBQUAD* palette = FreeImage_GetPalette(written.get());
    for (int i = 0; i < 256; ++i)
        palette[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
    FreeImage_GetScanLine(written.get(), 1)[0] = 30;  // top-left
    FreeImage_GetScanLine(written.get(), 1)[1] = 60;
    FreeImage_GetScanLine(written.get(), 0)[0] = 90;
    FreeImage_GetScanLine(written.get(), 0)[1] = 120;
    const std::string path = PathOf("grey.png");
    ASSERT_TRUE(FreeImage_Save(FIF_PNG, written.get(), path.c_str(), 0));

    Array2D<RGB8> colour;
    Array2D<unsigned char> alpha;
    alpha.Resize2D(1, 1);
    ASSERT_TRUE(m_handler->LoadBitmapWithAlpha(path.c_str(), colour, alpha));
    EXPECT_EQ(alpha.Rows(), 0u);
    EXPECT_EQ(alpha.Columns(), 0u);
    EXPECT_EQ(alpha.Count(), 0u);
    ASSERT_EQ(colour.Rows(), 2u);
    EXPECT_EQ(colour.At(0, 0), RGB8(30, 30, 30));
    EXPECT_EQ(colour.At(0, 1), RGB8(60, 60, 60));
    EXPECT_EQ(colour.At(1, 0), RGB8(90, 90, 90));
    EXPECT_EQ(colour.At(1, 1), RGB8(120, 120, 120));
}

TEST_F(FreeImageSupportTest, RefusesFilesItCannotRead) {
    const std::string notAnImage = PathOf("text.png");
    std::ofstream(notAnImage) << "not a picture\n";
    const std::string noFormat = PathOf("picture.unknownformat");
    std::ofstream(noFormat) << "x";
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"missing file", PathOf("missing.png")},
        {"not an image", notAnImage},
        {"no format for the name", noFormat},
        {"empty name", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Array2D<RGB8> colour;
        Array2D<unsigned char> alpha;
        Array2D<RGB> floats;
        EXPECT_FALSE(m_handler->LoadBitmap(c.path.c_str(), colour));
        EXPECT_FALSE(m_handler->LoadBitmapWithAlpha(c.path.c_str(), colour, alpha));
        EXPECT_FALSE(m_handler->LoadFloatImage(c.path.c_str(), floats));
    }
}

TEST_F(FreeImageSupportTest, RefusesFilesItCannotWrite) {
    const AccumulationBuffer image = KnownImage();
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"no format for the name", PathOf("picture.unknownformat")},
        {"missing folder", PathOf("missing/picture.png")},
        {"missing folder, float image", PathOf("missing/picture.hdr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(m_handler->SaveImage(c.path.c_str(), image, nullptr, 0, true));
        EXPECT_FALSE(std::filesystem::exists(c.path));
    }
    EXPECT_FALSE(
        m_handler->SaveImage(PathOf("never.png").c_str(), AccumulationBuffer(), nullptr, 0, true));
    EXPECT_FALSE(
        m_handler->SaveImage(PathOf("never.hdr").c_str(), AccumulationBuffer(), nullptr, 0, true));
    EXPECT_FALSE(m_handler->SaveBitmap(PathOf("empty.png").c_str(), Array2D<RGB8>()));
}

using test_support::ProcessLogCapture;

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

size_t EntriesIn(const std::filesystem::path& folder) {
    return size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
}

/// Noise, which no format compresses far below its raw size; sums in 0..2 at weight 1.
AccumulationBuffer NoiseImage(uint32_t size) {
    AccumulationBuffer image = MakeImage(size, size, 1.0);
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> value(0.0f, 2.0f);
    for (uint32_t y = 0; y < size; ++y) {
        for (uint32_t x = 0; x < size; ++x)
            image.Pixel(x, y) = RGB(value(generator), value(generator), value(generator));
    }
    return image;
}

// A disk that fills during the write (the file size limit stands in for it): the save answers
// false with the file and the reason, an old file keeps every byte, and no piece of the new
// one is left under any name.
TEST_F(FreeImageSupportTest, FullDiskLeavesTheOldFileAndReportsTheReason) {
    constexpr rlim_t kLimit = 4096;
    const AccumulationBuffer image = NoiseImage(64);
    const std::string old(10000, 'o');
    struct Case {
        const char* name;
        bool oldFile;
    };
    const Case cases[] = {{"old.png", true},  {"new.tif", false}, {"old.exr", true},
                          {"new.pfm", false}, {"old.hdr", true},  {"new.jpg", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        if (c.oldFile) std::ofstream(path, std::ios::binary) << old;
        const size_t entries = EntriesIn(m_folder);
        ProcessLogCapture log;
        {
            test_support::FileSizeLimit limit(kLimit);
            EXPECT_FALSE(m_handler->SaveImage(path.c_str(), image, nullptr, kMitchellFilter, true));
        }
        EXPECT_EQ(log.Text(), "Error: Could not write file \"" + path + "\": File too large.\n");
        EXPECT_EQ(std::filesystem::exists(path), c.oldFile);
        if (c.oldFile) {
            EXPECT_TRUE(ReadWhole(path) == old) << "the old file changed";
        }
        EXPECT_EQ(EntriesIn(m_folder), entries);
    }
}

// The float formats hold linear radiance (sums / weight, values above 1 kept); the others
// hold the display bytes. Each file is decoded by the library directly.
TEST_F(FreeImageSupportTest, WritesEachFormatFromItsKindOfPixels) {
    AccumulationBuffer radiance = MakeImage(3, 2, kWeight);
    const RGB sums[2][3] = {
        {RGB(2.0f, 4.0f, 8.0f), RGB(0.5f, 0.25f, 1.0f), RGB(12.0f, 6.0f, 3.0f)},
        {RGB(1.0f, 1.0f, 1.0f), RGB(0.0f, 0.1f, 0.2f), RGB(7.0f, 0.7f, 0.07f)},
    };
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 3; ++c)
            radiance.Pixel(c, r) = sums[r][c];
    }
    struct Case {
        const char* name;
        bool floats;
        // Relative error a float format may add: RGBE keeps 8 bits under a shared exponent,
        // half floats 11, PFM none.
        float tolerance;
    };
    const Case cases[] = {
        {"image.png", false, 0},          {"image.bmp", false, 0},
        {"image.hdr", true, 1.0f / 128},  {"image.exr", true, 1.0f / 1024},
        {"image.EXR", true, 1.0f / 1024}, {"image.pfm", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = PathOf(c.name);
        String reason;
        EXPECT_TRUE(m_handler->CanSaveFile(path.c_str(), reason)) << reason.CStr();
        EXPECT_EQ(IsFloatImageFileName(path.c_str()), c.floats);
        if (!c.floats) {
            ASSERT_TRUE(m_handler->SaveImage(path.c_str(), KnownImage(), nullptr, 0, true));
            const Array2D<RGB8> bytes = DecodeBytes(path);
            ASSERT_EQ(bytes.Rows(), 2u);
            ASSERT_EQ(bytes.Columns(), 3u);
            for (uint32_t r = 0; r < 2; ++r) {
                for (uint32_t col = 0; col < 3; ++col)
                    EXPECT_EQ(bytes.At(r, col), kDisplayBytes[r][col]) << r << " " << col;
            }
            continue;
        }
        ASSERT_TRUE(m_handler->SaveImage(path.c_str(), radiance, nullptr, 0, true));
        const LibraryImage loaded(
            FreeImage_Load(FreeImage_GetFIFFromFilename(path.c_str()), path.c_str(), 0));
        ASSERT_TRUE(loaded);
        ASSERT_EQ(FreeImage_GetImageType(loaded.get()), FIT_RGBF);
        ASSERT_EQ(FreeImage_GetWidth(loaded.get()), 3u);
        ASSERT_EQ(FreeImage_GetHeight(loaded.get()), 2u);
        for (uint32_t r = 0; r < 2; ++r) {
            const auto* line =
                reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(loaded.get(), int(1 - r)));
            for (uint32_t col = 0; col < 3; ++col) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << col);
                const RGB want = sums[r][col] * float(1.0 / kWeight);
                const float tolerance = std::max({want.r, want.g, want.b}) * c.tolerance;
                EXPECT_NEAR(line[col].red, want.r, tolerance);
                EXPECT_NEAR(line[col].green, want.g, tolerance);
                EXPECT_NEAR(line[col].blue, want.b, tolerance);
            }
        }
    }
}

// Linear values, and their bytes as the sRGB transfer curve and as plain linear codes give
// them: round(255 × (12.92 v)) up to 0.0031308, round(255 × (1.055 v^(1/2.4) - 0.055)) above.
struct EncodingCase {
    float linear;
    uint8_t srgb;
    uint8_t plain;
};
const EncodingCase kEncodingCases[] = {
    {0.0f, 0, 0},
    {0.002f, 7, 1},
    {0.0031308f, 10, 1},
    {0.04f, 56, 10},
    {0.18f, 118, 46},
    {0.5f, 188, 128},
    {0.8f, 231, 204},
    {1.0f, 255, 255},
    {4.0f, 255, 255},
    {-1.0f, 0, 0},
    {std::numeric_limits<float>::quiet_NaN(), 0, 0},
};

/// One row of the linear values of kEncodingCases, accumulated with weight 2.
AccumulationBuffer EncodingImage() {
    AccumulationBuffer image = MakeImage(std::size(kEncodingCases), 1, kWeight);
    for (uint32_t i = 0; i < std::size(kEncodingCases); ++i) {
        const float sum = kEncodingCases[i].linear * float(kWeight);
        image.Pixel(i, 0) = RGB(sum, sum, sum);
    }
    return image;
}

// "sRGB" encodes the 8-bit files, "Linear" (the default) keeps linear codes; the float formats
// hold the linear radiance in either.
TEST_F(FreeImageSupportTest, DisplayEncodingShapesEightBitFilesOnly) {
    const AccumulationBuffer image = EncodingImage();
    for (const char* encoding : {"Linear", "sRGB"}) {
        SCOPED_TRACE(encoding);
        ASSERT_TRUE(m_handler->SetParameter("Display Encoding", Text(encoding), nullptr));
        const bool srgb = std::string(encoding) == "sRGB";
        for (const char* name : {"encoded.png", "encoded.bmp"}) {
            SCOPED_TRACE(name);
            const std::string path = PathOf(name);
            ASSERT_TRUE(m_handler->SaveImage(path.c_str(), image, nullptr, kMitchellFilter, true));
            const Array2D<RGB8> bytes = DecodeBytes(path);
            ASSERT_EQ(bytes.Columns(), std::size(kEncodingCases));
            for (uint32_t i = 0; i < std::size(kEncodingCases); ++i) {
                SCOPED_TRACE(kEncodingCases[i].linear);
                const uint8_t want = srgb ? kEncodingCases[i].srgb : kEncodingCases[i].plain;
                EXPECT_EQ(bytes.At(0, i), RGB8(want, want, want));
            }
        }
        const std::string path = PathOf("linear.pfm");
        ASSERT_TRUE(m_handler->SaveImage(path.c_str(), image, nullptr, 0, true));
        const LibraryImage loaded(FreeImage_Load(FIF_PFM, path.c_str(), 0));
        ASSERT_TRUE(loaded);
        const auto* line = reinterpret_cast<const FIRGBF*>(FreeImage_GetScanLine(loaded.get(), 0));
        for (uint32_t i = 0; i < std::size(kEncodingCases) - 1; ++i)
            EXPECT_EQ(line[i].red, kEncodingCases[i].linear);
    }
}

// A super-sampled image is averaged in linear light and only the average is encoded: a white
// and a black sample make 0.5, which is 188, not the 128 of averaged codes.
TEST_F(FreeImageSupportTest, SrgbEncodesTheReducedLinearValue) {
    ASSERT_TRUE(m_handler->SetParameter("Display Encoding", Text("sRGB"), nullptr));
    AccumulationBuffer image;
    image.SizeForRender(8, 8, 2, 2);
    image.weight = 1.0;
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            image.Pixel(x, y) = (x + y) % 2 ? RGB(1.0f, 1.0f, 1.0f) : RGB();
    }
    const std::string path = PathOf("reduced.png");
    ASSERT_TRUE(m_handler->SaveImage(path.c_str(), image, nullptr, 0, true));
    const Array2D<RGB8> bytes = DecodeBytes(path);
    ASSERT_EQ(bytes.Rows(), 4u);
    ASSERT_EQ(bytes.Columns(), 4u);
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 4; ++c)
            EXPECT_EQ(bytes.At(r, c), RGB8(188, 188, 188)) << r << " " << c;
    }
}

TEST_F(FreeImageSupportTest, DisplayEncodingReadsBackAndRefusesOtherWords) {
    EXPECT_EQ(ReadParameter(*m_handler, "Display Encoding"), "Linear");
    const Array<ParameterValue> options =
        m_handler->GetParameterOptions("Display Encoding", nullptr);
    ASSERT_EQ(options.Size(), 2);
    EXPECT_TRUE(options[0].GetString() == "Linear");
    EXPECT_TRUE(options[1].GetString() == "sRGB");
    struct Case {
        ParameterValue value;
        bool accepted;
        const char* readBack;
    };
    const Case cases[] = {
        {Text("sRGB"), true, "sRGB"},     {Text("srgb"), false, "sRGB"},
        {Text("Gamma"), false, "sRGB"},   {ParameterValue::Integer(0), false, "sRGB"},
        {Text("Linear"), true, "Linear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readBack);
        EXPECT_EQ(m_handler->SetParameter("Display Encoding", c.value, nullptr), c.accepted);
        EXPECT_EQ(ReadParameter(*m_handler, "Display Encoding"), c.readBack);
    }
}

// Names that cannot be written are refused before anything is made of the image, each with
// its reason, and no file appears.
TEST_F(FreeImageSupportTest, RefusesUnwritableNamesWithTheReason) {
    std::filesystem::create_directory(m_folder / "taken.png");
    std::ofstream(PathOf("plain.txt")) << "x";
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {PathOf("image.unknownformat"), "no image format is known for this name"},
        {PathOf("image.pcx"), "this image format cannot be written"},
        {PathOf("image.gif"), "this image format cannot be written"},
        {PathOf("missing/image.exr"), "No such file or directory"},
        {PathOf("plain.txt/image.png"), "Not a directory"},
        {PathOf("taken.png"), "Is a directory"},
    };
    const AccumulationBuffer image = KnownImage();
    const size_t entries = EntriesIn(m_folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        String reason;
        EXPECT_FALSE(m_handler->CanSaveFile(c.path.c_str(), reason));
        EXPECT_STREQ(reason.CStr(), c.reason);
        ProcessLogCapture log;
        EXPECT_FALSE(m_handler->SaveImage(c.path.c_str(), image, nullptr, 0, true));
        EXPECT_EQ(log.Text(),
                  "Error: Could not write file \"" + c.path + "\": " + c.reason + ".\n");
    }
    EXPECT_EQ(EntriesIn(m_folder), entries);
}

TEST_F(FreeImageSupportTest, FloatImageRoundTripsThroughHdr) {
    Array2D<RGB> image;
    image.Resize2D(3, 2);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 2; ++c)
            image.At(r, c) = RGB(float(r + 1), float(c + 1) * 0.5f, 0.25f);
    }
    const std::string path = PathOf("round.HDR");
    EXPECT_TRUE(m_handler->IsHighDynamicRange(path.c_str()));
    EXPECT_FALSE(m_handler->IsHighDynamicRange(PathOf("round.png").c_str()));
    ASSERT_TRUE(SaveFloatImageFile(path.c_str(), image, 1.0f, nullptr));
    Array2D<RGB> loaded;
    ASSERT_TRUE(m_handler->LoadFloatImage(path.c_str(), loaded));
    ASSERT_EQ(loaded.Rows(), 3u);
    ASSERT_EQ(loaded.Columns(), 2u);
    for (uint32_t r = 0; r < 3; ++r) {
        for (uint32_t c = 0; c < 2; ++c) {
            const float tolerance = float(r + 1) / 128.0f;
            EXPECT_NEAR(loaded.At(r, c).r, image.At(r, c).r, tolerance);
            EXPECT_NEAR(loaded.At(r, c).g, image.At(r, c).g, tolerance);
            EXPECT_NEAR(loaded.At(r, c).b, image.At(r, c).b, tolerance);
        }
    }
}

TEST_F(FreeImageSupportTest, NewHandlerReadsBackDefaultsAndOptions) {
    EXPECT_EQ(ReadParameter(*m_handler, "Tone Mapping"), "External");
    EXPECT_EQ(ReadParameter(*m_handler, "Jpeg Quality"), "Higher");
    EXPECT_EQ(ReadParameter(*m_handler, "Gamma"), "<refused>");
    EXPECT_EQ(m_handler->GetParameterType("Tone Mapping", nullptr), ParameterType::kString);

    const Array<ParameterValue> toneMapping =
        m_handler->GetParameterOptions("Tone Mapping", nullptr);
    const char* const toneMappingWords[] = {"None", "External", "Reinhard", "Drago"};
    ASSERT_EQ(toneMapping.Size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(toneMapping[i].GetString() == toneMappingWords[i]) << i;
    const Array<ParameterValue> quality = m_handler->GetParameterOptions("Jpeg Quality", nullptr);
    const char* const qualityWords[] = {"Low", "Medium", "Normal", "High", "Higher", "Perfect"};
    ASSERT_EQ(quality.Size(), 6);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(quality[i].GetString() == qualityWords[i]) << i;
    EXPECT_EQ(m_handler->GetParameterOptions("Gamma", nullptr).Size(), 0);
}

TEST_F(FreeImageSupportTest, ToneMappingTextsReadBack) {
    struct Case {
        const char* set;
        bool accepted;
        const char* readBack;
    };
    // Applied in order to one handler: the numbers persist from case to case.
    const Case cases[] = {
        {"Reinhard 0.8 0.2 1 0", true, "Reinhard 0.8 0.2 1 0"},
        {"Reinhard", true, "Reinhard 0.8 0.2 1 0"},
        {"Reinhard 0 0 1 0", true, "Reinhard"},
        {"Reinhard 2.2 0.5", true, "Reinhard 2.2 0.5 1 0"},
        {"Drago", true, "Drago"},
        {"Reinhard 1e-07 x 3", true, "Reinhard 1e-07 0.5 1 0"},
        {"none", false, "Reinhard 1e-07 0.5 1 0"},
        {"Best", false, "Reinhard 1e-07 0.5 1 0"},
        {"None", true, "None"},
        {"External", true, "External"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(m_handler->SetParameter("Tone Mapping", Text(c.set), nullptr), c.accepted);
        EXPECT_EQ(ReadParameter(*m_handler, "Tone Mapping"), c.readBack);
    }
    EXPECT_FALSE(m_handler->SetParameter("tone mapping", Text("None"), nullptr));
    EXPECT_FALSE(m_handler->SetParameter("Tone Mapping", ParameterValue::Integer(0), nullptr));
    EXPECT_EQ(ReadParameter(*m_handler, "Tone Mapping"), "External");
}

TEST_F(FreeImageSupportTest, JpegQualityIsSharedAndReadsBack) {
    FreeImageSupport other;
    for (const char* word : {"Low", "Medium", "Normal", "High", "Higher", "Perfect"}) {
        SCOPED_TRACE(word);
        ASSERT_TRUE(m_handler->SetParameter("Jpeg Quality", Text(word), nullptr));
        EXPECT_EQ(ReadParameter(*m_handler, "Jpeg Quality"), word);
        EXPECT_EQ(ReadParameter(other, "Jpeg Quality"), word);
    }
    EXPECT_FALSE(m_handler->SetParameter("Jpeg Quality", Text("perfect"), nullptr));
    EXPECT_EQ(ReadParameter(other, "Jpeg Quality"), "Perfect");
}

// "Perfect" is the best quality the JPEG writer has: closer to the image than "Higher" and far
// closer than "Low".
TEST_F(FreeImageSupportTest, PerfectJpegIsTheClosest) {
    const AccumulationBuffer image = GradientImage(32, 1.0, 1.0f);
    ImageHandler converter;
    Array2D<RGB8> exact;
    ASSERT_TRUE(converter.GetBitmap(image, exact, nullptr, 0));
    int error[3] = {};
    const char* const words[] = {"Low", "Higher", "Perfect"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(words[i]);
        ASSERT_TRUE(m_handler->SetParameter("Jpeg Quality", Text(words[i]), nullptr));
        const std::string path = PathOf("quality.jpg");
        ASSERT_TRUE(m_handler->SaveImage(path.c_str(), image, nullptr, 0, true));
        const Array2D<RGB8> decoded = DecodeBytes(path);
        ASSERT_EQ(decoded.Rows(), 32u);
        error[i] = MaxDifference(decoded, exact);
    }
    // Quality 100 still rounds through YCbCr and the decoder's fast inverse transform.
    EXPECT_LE(error[2], 8);
    EXPECT_LT(error[2], error[1]);
    EXPECT_LT(error[1], error[0]);
}

TEST_F(FreeImageSupportTest, DragoDefaultsToGamma22AndExposure0) {
    const AccumulationBuffer image = GradientImage(8, 1.0, 3.0f);
    struct Case {
        double gamma, exposure;
        double expectGamma, expectExposure;
    };
    const Case cases[] = {{0.0, 0.0, 2.2, 0.0}, {1.8, 0.5, 1.8, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gamma << " " << c.exposure);
        Array2D<RGB8> mapped;
        ASSERT_TRUE(
            ToneMapFloatImage(image, 1.0f, mapped, kToneMapDrago, c.gamma, c.exposure, 0.0, 0.0));
        LibraryImage floats;
        ASSERT_TRUE(CopyFloatImageToLibraryImage(image, 1.0f, floats));
        const LibraryImage direct(
            FreeImage_TmoDrago03(floats.get(), c.expectGamma, c.expectExposure));
        Array2D<RGB8> expected;
        ASSERT_TRUE(CopyLibraryImageToBitmap(direct.get(), expected, nullptr));
        EXPECT_EQ(MaxDifference(mapped, expected), 0);
    }
    Array2D<RGB8> unused;
    EXPECT_FALSE(ToneMapFloatImage(image, 1.0f, unused, 2, 0.0, 0.0, 0.0, 0.0));
}

TEST(FreeImageSupport, EntryPointsAndRegistration) {
    EXPECT_STREQ(FreeImageSupport::kName, "Free Image Support");
    EXPECT_STREQ(FreeImageSupport::kVersion, "1.02");
    EXPECT_EQ(FreeImageSupport::kType, ModuleType::kImageHandler);
    const std::unique_ptr<Module> made(ModuleTemplate::NewObjectOf<FreeImageSupport>());
    EXPECT_TRUE(made->GetLabel() == "Free Image Support");
    EXPECT_TRUE(made->GetName() == "Free Image Support");
    EXPECT_TRUE(made->GetVersion() == "1.02");
    EXPECT_EQ(made->GetType(), ModuleType::kImageHandler);
    // Handlers are made, never copied.
    EXPECT_TRUE(made->Clone().IsEmpty());

    // The built-in table makes the real handler, which can load (its stand-in could not).
    int found = 0;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i) {
        const ModuleTemplate entry = GetBuiltinModuleTemplate(i);
        if (std::string(entry.getModuleName()) != "Free Image Support") continue;
        ++found;
        EXPECT_EQ(entry.type, ModuleType::kImageHandler);
        const auto create = reinterpret_cast<GetNewObjectFunction>(entry.getNewObject);
        const std::unique_ptr<Module> module(create());
        ASSERT_EQ(module->GetType(), ModuleType::kImageHandler);
        EXPECT_TRUE(static_cast<ImageHandler*>(module.get())->CanLoad());
    }
    EXPECT_EQ(found, 1);
}

}  // namespace
}  // namespace vsdk
