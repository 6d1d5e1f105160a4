// test_image_handler.cpp: the 8-bit conversion, colour mapping and save of the handler base.
// Expected bytes follow trunc(v × 255 + 0.5) of the clamped display value, worked by hand.
#include "image_handlers/image_handler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vsdk {
namespace {

// These codes reach GetBitmap as plain integers. On images with 1 × 1 super-sampling the tests
// pass either box or Mitchell, since nothing is reduced there and the bytes follow from the
// samples alone.
constexpr int32_t kBoxFilter = 0;
constexpr int32_t kMitchellFilter = 1;
constexpr int32_t kCatmullRomFilter = 2;

// Width and height count stored samples, not output pixels: 4 × 4 at 2 × 2 super-sampling becomes
// a 2 × 2 bitmap. The fill is stored as an accumulated sum and is not multiplied by the weight, so
// a fill of 2.0 with weight 4 is displayed as 0.5.
AccumulationBuffer MakeImage(uint32_t width, uint32_t height, uint32_t ssx, uint32_t ssy,
                             const RGB& fill, double weight = 1.0) {
    AccumulationBuffer image;
    image.SizeForRender(width, height, ssx, ssy);
    image.weight = weight;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            image.Pixel(x, y) = fill;
    }
    return image;
}

// Has the signature of a ColorMap, so its address can be passed to GetBitmap.
RGB Double(const RGB& c) {
    return c * 2.0f;
}

TEST(ImageHandler, RefusesImageThatWasNeverRendered) {
    ImageHandler handler;
    AccumulationBuffer never;
    Array2D<RGB8> out;
    out.Resize2D(1, 1);
    // An unusual colour in a 1 × 1 output makes a change visible: a refused call must leave both
    // the size and the content as they were.
    out.At(0, 0) = RGB8(7, 8, 9);
    EXPECT_FALSE(handler.GetBitmap(never, out, nullptr, kMitchellFilter));
    ASSERT_EQ(out.Rows(), 1u);
    EXPECT_EQ(out.At(0, 0), RGB8(7, 8, 9));

    AccumulationBuffer unflagged = MakeImage(2, 2, 1, 1, RGB(0.5f, 0.5f, 0.5f));
    // Shape and samples are those of a usable image here, so the cleared flag alone causes the
    // refusal.
    unflagged.valid = 0;
    EXPECT_FALSE(handler.GetBitmap(unflagged, out, nullptr, kBoxFilter));
    EXPECT_EQ(out.At(0, 0), RGB8(7, 8, 9));
}

TEST(ImageHandler, RefusesImageWhoseStorageIsSmallerThanItsShape) {
    ImageHandler handler;
    AccumulationBuffer image = MakeImage(2, 2, 1, 1, RGB(0.5f, 0.5f, 0.5f));
    // Changes only the claimed dimensions: nine samples are claimed over storage made for four,
    // and converting them would read past the end.
    image.SetShape(3, 3);
    Array2D<RGB8> out;
    EXPECT_FALSE(handler.GetBitmap(image, out, nullptr, kBoxFilter));
}

// Without super-sampling each sample becomes one pixel. The sum is divided by the weight, clamped
// to 0..1 and only then turned into a byte; 1.2 would otherwise exceed what eight bits can hold.
TEST(ImageHandler, DirectPathScalesByWeightAndRoundsEachChannel) {
    struct Case {
        double weight;
        float value;
        uint8_t expected;
    };
    const Case cases[] = {
        {4.0, 2.0f, 128},  // 0.5 × 255 + 0.5 = 128
        {0.0, 0.5f, 128},  // weight 0 leaves the sums unscaled
        {1.0, 1.2f, 255},  // above 1 saturates
        {1.0, -0.1f, 0},   // negative gives 0
        {1.0, 0.002f, 1},  // 0.51 + 0.5 truncated
        {2.0, 0.4f, 51},   // 0.2 × 255 = 51
    };
    ImageHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "weight " << c.weight << " value " << c.value);
        const AccumulationBuffer image =
            MakeImage(3, 2, 1, 1, RGB(c.value, c.value, c.value), c.weight);
        Array2D<RGB8> out;
        ASSERT_TRUE(handler.GetBitmap(image, out, nullptr, kMitchellFilter));
        // The image is not square on purpose: rows must follow the height, 2, and columns the
        // width, 3, so a swap of the two fails here.
        ASSERT_EQ(out.Rows(), 2u);
        ASSERT_EQ(out.Columns(), 3u);
        for (uint32_t r = 0; r < 2; ++r) {
            for (uint32_t col = 0; col < 3; ++col)
                EXPECT_EQ(out.At(r, col), RGB8(c.expected, c.expected, c.expected));
        }
    }
}

TEST(ImageHandler, ColorMapSeesRadiance) {
    ImageHandler handler;
    // Sums 0.2 over weight 2 are radiance 0.1, doubled by the map to 0.2: byte 51.
    const AccumulationBuffer image = MakeImage(2, 1, 1, 1, RGB(0.2f, 0.2f, 0.2f), 2.0);
    Array2D<RGB8> out;
    ASSERT_TRUE(handler.GetBitmap(image, out, &Double, kBoxFilter));
    // The byte tells the possible mistakes apart: with the map left out 0.1 would give 26, and
    // with the weight ignored 0.4 would give 102.
    EXPECT_EQ(out.At(0, 1), RGB8(51, 51, 51));
}

// Uniform images stay uniform on every reduction, including at the borders and with
// super-sampling factors that leave a remainder; the filters normalise by the weights of
// the samples inside the image.
TEST(ImageHandler, UniformImageStaysUniformOnEveryReduction) {
    struct Case {
        uint32_t width, height, ssx, ssy;
        int32_t filter;
        double weight;
        // The stored value before division by the weight; the map comes after that. A sum of 0.4
        // over weight 4 is 0.1, doubled to 0.2, which is byte 51.
        float sum;
        ColorMap map;
        // Only whole output pixels count: 7 × 5 samples at 3 × 2 give 5 / 2 = 2 rows and 7 / 3 = 2
        // columns.
        uint32_t rows, columns;
        uint8_t expected;
    };
    const Case cases[] = {
        {4, 4, 2, 2, kBoxFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {5, 5, 2, 2, kMitchellFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {5, 5, 2, 2, kCatmullRomFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {7, 5, 3, 2, kMitchellFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {7, 5, 3, 2, kCatmullRomFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {7, 5, 3, 2, kBoxFilter, 1.0, 0.2f, nullptr, 2, 2, 51},
        {9, 4, 1, 2, kMitchellFilter, 1.0, 0.2f, nullptr, 2, 9, 51},
        {12, 12, 4, 4, kCatmullRomFilter, 1.0, 0.2f, nullptr, 3, 3, 51},
        // Scaled and mapped rows go through the sliding row window.
        {12, 12, 4, 4, kMitchellFilter, 2.0, 0.4f, nullptr, 3, 3, 51},
        {7, 5, 3, 2, kCatmullRomFilter, 1.0, 0.1f, &Double, 2, 2, 51},
        {7, 5, 3, 2, kBoxFilter, 4.0, 0.4f, &Double, 2, 2, 51},
        // Samples are clamped to 0..1 before they are weighted.
        {6, 6, 2, 2, kMitchellFilter, 1.0, 2.0f, nullptr, 3, 3, 255},
        {6, 6, 2, 2, kCatmullRomFilter, 1.0, -1.0f, nullptr, 3, 3, 0},
        // Fewer rows than one output row needs: an empty result.
        {4, 1, 2, 2, kMitchellFilter, 1.0, 0.2f, nullptr, 0, 2, 0},
    };
    ImageHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.width << "x" << c.height << " ss " << c.ssx << "x" << c.ssy << " filter "
                     << c.filter << " weight " << c.weight);
        const AccumulationBuffer image =
            MakeImage(c.width, c.height, c.ssx, c.ssy, RGB(c.sum, c.sum, c.sum), c.weight);
        Array2D<RGB8> out;
        // An image too small for one output row still counts as a success. It yields zero rows, so
        // the pixel loops below do not run and the expected byte of that case plays no part.
        ASSERT_TRUE(handler.GetBitmap(image, out, c.map, c.filter));
        ASSERT_EQ(out.Rows(), c.rows);
        ASSERT_EQ(out.Columns(), c.columns);
        for (uint32_t r = 0; r < c.rows; ++r) {
            for (uint32_t col = 0; col < c.columns; ++col)
                EXPECT_EQ(out.At(r, col), RGB8(c.expected, c.expected, c.expected));
        }
    }
}

// Clamping has to come before averaging. Unclamped, the first block would average 2 / 4 = 0.5 and
// give 128 instead of 64, and the green of the second block would sum to 3 and give 191 instead of
// 128.
TEST(ImageHandler, BoxFilterAveragesClampedBlocks) {
    ImageHandler handler;
    AccumulationBuffer image = MakeImage(4, 2, 2, 2, RGB());
    // Block (0, 0): 2, 0, 0, 0 clamps to a sum of 1: 1 × 63.75 + 0.5 gives 64.
    image.Pixel(0, 0) = RGB(2.0f, 2.0f, 2.0f);
    // Block (0, 1): red 0.25, 0.5, 0.75, 0.5 sums to 2 (128); green -1, 3, 0.5, 0.5 clamps
    // to 0 + 1 + 0.5 + 0.5 (128); blue stays 0.
    image.Pixel(2, 0) = RGB(0.25f, -1.0f, 0.0f);
    // Pixel takes x first and then y, while At on the output takes the row first. The samples with
    // x 2..3 and y 0..1 therefore end up in At(0, 1).
    image.Pixel(3, 0) = RGB(0.5f, 3.0f, 0.0f);
    image.Pixel(2, 1) = RGB(0.75f, 0.5f, 0.0f);
    image.Pixel(3, 1) = RGB(0.5f, 0.5f, 0.0f);
    Array2D<RGB8> out;
    ASSERT_TRUE(handler.GetBitmap(image, out, nullptr, kBoxFilter));
    ASSERT_EQ(out.Rows(), 1u);
    ASSERT_EQ(out.Columns(), 2u);
    EXPECT_EQ(out.At(0, 0), RGB8(64, 64, 64));
    EXPECT_EQ(out.At(0, 1), RGB8(128, 128, 0));
}

// In a 5 × 5 image at 2 × 2 the last row and column belong to no box, but lie inside the
// window of a cubic filter.
TEST(ImageHandler, OnlyFiltersReadTheRemainderRowAndColumn) {
    AccumulationBuffer image = MakeImage(5, 5, 2, 2, RGB());
    // Lights the column x = 4 and the row y = 4. The two boxes per axis cover indices 0..3, so no
    // lit sample falls into a box.
    for (uint32_t i = 0; i < 5; ++i) {
        image.Pixel(4, i) = RGB(1.0f, 1.0f, 1.0f);
        image.Pixel(i, 4) = RGB(1.0f, 1.0f, 1.0f);
    }
    ImageHandler handler;
    Array2D<RGB8> box;
    ASSERT_TRUE(handler.GetBitmap(image, box, nullptr, kBoxFilter));
    Array2D<RGB8> mitchell;
    ASSERT_TRUE(handler.GetBitmap(image, mitchell, nullptr, kMitchellFilter));
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 2; ++c)
            EXPECT_EQ(box.At(r, c), RGB8(0, 0, 0));
    }
    // Pixel (1, 1) lies nearest to the lit samples. The test asks only that some of their light
    // arrives, without fixing the byte.
    EXPECT_GT(mitchell.At(1, 1).r, 0);
}

// Each case reduces the white image to 2 × 2 pixels and writes them into a view over a vector. A
// view can't grow, so the result is cut to what the claimed shape and the real storage both allow.
TEST(ImageHandler, BorrowedOutputIsWrittenOnlyWithinItsStorage) {
    constexpr uint8_t kGuard = 0xAB;
    const AccumulationBuffer image = MakeImage(4, 4, 2, 2, RGB(1.0f, 1.0f, 1.0f));
    struct Case {
        const char* what;
        // Storage is the number of elements in the vector, and padding is the number of unused
        // elements after each row.
        uint32_t storage, rows, columns, padding;
        uint32_t shapeRows, shapeColumns;  // the shape claimed after the view was made
        // Indices follow the stride, columns plus padding. With a stride of 3 the second result
        // row starts at element 3, giving 0, 1, 3, 4. With three elements of storage only the
        // first row fits, giving 0, 1.
        std::vector<uint32_t> written;     // element indices that receive the result
    };
    const Case cases[] = {
        {"smaller than the result", 1, 1, 1, 0, 1, 1, {0}},
        {"larger than the result", 9, 3, 3, 0, 3, 3, {0, 1, 3, 4}},
        {"padded", 6, 2, 2, 1, 2, 2, {0, 1, 3, 4}},
        {"shape beyond its storage", 3, 1, 3, 0, 3, 3, {0, 1}},
    };
    ImageHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<RGB8> storage(c.storage, RGB8(kGuard, kGuard, kGuard));
        Array2D<RGB8> out = Array2D<RGB8>::View(storage.data(), c.rows, c.columns, c.padding);
        // Repeats the view's own shape in the first three cases; in the last it claims 3 × 3 over
        // three elements.
        out.SetShape(c.shapeRows, c.shapeColumns, c.padding);
        ASSERT_TRUE(handler.GetBitmap(image, out, nullptr, kBoxFilter));
        EXPECT_EQ(out.Rows(), c.shapeRows);
        // The output must still point at the caller's vector; a handler that allocated new storage
        // would leave the caller without the result.
        EXPECT_EQ(out.Data(), storage.data());
        for (uint32_t i = 0; i < c.storage; ++i) {
            bool written = false;
            for (uint32_t w : c.written)
                written = written || w == i;
            EXPECT_EQ(storage[i].r, written ? 255 : kGuard) << "element " << i;
        }
    }
}

// With a stride of three, pixel (1, 1) would sit at index 1 × 3 + 1 = 4, past the last of four
// elements. Without padding it sits at 1 × 2 + 1 = 3, so storage can be kept only if the padding
// is dropped.
TEST(ImageHandler, OwnedOutputDropsItsPaddingWhenStorageIsKept) {
    ImageHandler handler;
    const AccumulationBuffer image = MakeImage(2, 2, 1, 1, RGB(1.0f, 1.0f, 1.0f));
    Array2D<RGB8> out;
    out.Resize2D(2, 2);
    out.SetShape(2, 2, 1);  // four pixels of storage but a stride of three
    ASSERT_TRUE(handler.GetBitmap(image, out, nullptr, kBoxFilter));
    EXPECT_EQ(out.RowPadding(), 0u);
    EXPECT_EQ(out.At(1, 1), RGB8(255, 255, 255));
}

// The power is taken before the scale: 0.5 with scale 2 and exponent 2 gives 2 × 0.25 = 0.5,
// whereas scaling first would give 1. The clamp to 0..1 comes last, so 2 × 0.75 = 1.5 ends as 1.
TEST(ImageHandler, MapColorScalesRaisesAndClamps) {
    struct Case {
        RGB color;
        float scale, exponent;
        RGB expected;
    };
    const Case cases[] = {
        {RGB(0.25f, 0.75f, -1.0f), 2.0f, 1.0f, RGB(0.5f, 1.0f, 0.0f)},
        {RGB(0.5f, 0.0f, 2.0f), 2.0f, 2.0f, RGB(0.5f, 0.0f, 1.0f)},
        {RGB(0.25f, 4.0f, 0.01f), 0.5f, 0.5f, RGB(0.25f, 1.0f, 0.05f)},
    };
    const ImageHandler handler;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " exponent " << c.exponent);
        const RGB mapped = handler.MapColor(c.color, c.scale, c.exponent);
        EXPECT_FLOAT_EQ(mapped.r, c.expected.r);
        EXPECT_FLOAT_EQ(mapped.g, c.expected.g);
        EXPECT_FLOAT_EQ(mapped.b, c.expected.b);
    }
}

// A handler that keeps what SaveImage hands to SaveBitmap.
class RecordingHandler : public ImageHandler {
  public:
    // The result of SaveImage depends on this return value; the test below gets false from the
    // base handler for the same image.
    bool SaveBitmap(const String& file, const Array2D<RGB8>& color) override {
        m_file = file;
        m_saved = color;
        return true;
    }

    String m_file;
    Array2D<RGB8> m_saved;
};

TEST(ImageHandler, SaveImageSavesTheConvertedBitmap) {
    const AccumulationBuffer image = MakeImage(4, 2, 2, 2, RGB(0.4f, 0.4f, 0.4f), 2.0);
    ImageHandler null;
    EXPECT_FALSE(null.SaveImage("out.png", image, nullptr, kMitchellFilter, true));

    RecordingHandler recording;
    ASSERT_TRUE(recording.SaveImage("out.png", image, nullptr, kMitchellFilter, true));
    EXPECT_TRUE(recording.m_file == "out.png");
    ASSERT_EQ(recording.m_saved.Rows(), 1u);
    ASSERT_EQ(recording.m_saved.Columns(), 2u);
    EXPECT_EQ(recording.m_saved.At(0, 1), RGB8(51, 51, 51));

    RecordingHandler refused;
    // The unrendered image must be refused before SaveBitmap is reached, which the file name left
    // empty confirms.
    EXPECT_FALSE(refused.SaveImage("out.png", AccumulationBuffer(), nullptr, 0, true));
    EXPECT_TRUE(refused.m_file.IsEmpty());
}

}  // namespace
}  // namespace vsdk
