// test_bitmap_pyramid.cpp: power-of-two resampling, pyramid levels and averages of bitmaps.
// Expected bytes are block means worked out by hand from the source pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "foundation/bitmap.h"

namespace vsdk {
namespace {

// Converts a 16-bit working value to the 0..1 scale of an average. White is 65280 in that form, so
// its average is 65280 / 65536 = 255 / 256, slightly below 1.
constexpr float kWorkingScale = 1.0f / 65536.0f;

// Grey bitmaps keep the first channel only.
template <class T>
T PixelOf(uint8_t r, uint8_t g, uint8_t b);
template <>
unsigned char PixelOf<unsigned char>(uint8_t r, uint8_t, uint8_t) {
    return r;
}
template <>
RGB8 PixelOf<RGB8>(uint8_t r, uint8_t g, uint8_t b) {
    return {r, g, b};
}

template <class T>
constexpr int kChannelCount = std::is_same_v<T, RGB8> ? 3 : 1;

// The channel argument is ignored, so the same templated checks can read grey and colour pixels
// alike.
uint8_t ChannelOf(unsigned char pixel, int) {
    return pixel;
}
uint8_t ChannelOf(const RGB8& pixel, int channel) {
    return channel == 0 ? pixel.r : (channel == 1 ? pixel.g : pixel.b);
}

// Channel c of an average: a grey bitmap holds its value in all three.
float AverageChannel(const RGB& average, int channel) {
    return average[channel];
}

/// Pixels from a table of rows, one channel triple per pixel.
template <class T>
void Fill(Bitmap<T>& bitmap, uint32_t rows, uint32_t columns,
          const std::vector<std::array<uint8_t, 3>>& pixels) {
    bitmap.Pixels().Resize2D(rows, columns);
    // The table is read row after row: entry k goes to row k / columns, column k % columns. It
    // must hold at least rows * columns entries, as the loop does not check its length.
    for (uint32_t k = 0; k < rows * columns; ++k) {
        const auto& p = pixels[k];
        bitmap.Pixels().At(k / columns, k % columns) = PixelOf<T>(p[0], p[1], p[2]);
    }
}

template <class T>
void FillConstant(Bitmap<T>& bitmap, uint32_t rows, uint32_t columns, uint8_t value) {
    Fill(bitmap, rows, columns,
         std::vector<std::array<uint8_t, 3>>(rows * columns, {value, value, value}));
}

template <class T>
void CheckFourByFour() {
    // Channel values chosen so that block sums are not multiples of 4.
    std::vector<std::array<uint8_t, 3>> pixels;
    // Red rises, green falls, and blue wraps within a byte (k = 8 gives 320, stored as 64), so the
    // channels cannot stand in for one another.
    for (uint32_t k = 0; k < 16; ++k) {
        pixels.push_back({static_cast<uint8_t>(k * 13 + 7), static_cast<uint8_t>(250 - k * 11),
                          static_cast<uint8_t>((k * k * 5) % 256)});
    }
    Bitmap<T> bitmap;
    Fill(bitmap, 4, 4, pixels);
    bitmap.BuildPyramid(true, true, false);

    ASSERT_EQ(bitmap.Levels().Size(), 1);
    const Array2D<T>& level = bitmap.Levels()[0];
    ASSERT_EQ(level.Rows(), 2u);
    ASSERT_EQ(level.Columns(), 2u);
    for (int ch = 0; ch < kChannelCount<T>; ++ch) {
        SCOPED_TRACE(testing::Message() << "channel " << ch);
        uint32_t total = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            for (uint32_t j = 0; j < 2; ++j) {
                uint32_t block = 0;
                for (uint32_t r = 2 * i; r < 2 * i + 2; ++r) {
                    for (uint32_t c = 2 * j; c < 2 * j + 2; ++c)
                        block += pixels[r * 4 + c][ch];
                }
                total += block;
                // Level bytes drop the fraction. The first red block is 7 + 20 + 59 + 72 = 158,
                // whose mean 39.5 is stored as 39. The sum goes into total unrounded, because the
                // average must not lose that half.
                EXPECT_EQ(ChannelOf(level.At(i, j), ch), block / 4) << "level texel " << i << j;
            }
        }
        // The halving is exact here: the average is the byte mean / 256 ...
        const float mean = static_cast<float>(total) / 16.0f;
        EXPECT_FLOAT_EQ(AverageChannel(bitmap.Average(), ch), mean / 256.0f);
        // ... which is within 1/256 of the mean on the 0..1 scale.
        EXPECT_NEAR(AverageChannel(bitmap.Average(), ch), mean / 255.0f, 1.0f / 256.0f);
    }
    if (kChannelCount<T> == 1) {
        EXPECT_EQ(bitmap.Average().r, bitmap.Average().g);
        EXPECT_EQ(bitmap.Average().r, bitmap.Average().b);
    }
}

TEST(BitmapPyramid, FourByFourGetsOneLevelOfBlockMeans) {
    {
        SCOPED_TRACE("grey");
        CheckFourByFour<unsigned char>();
    }
    {
        SCOPED_TRACE("colour");
        CheckFourByFour<RGB8>();
    }
}

struct ShapeCase {
    uint32_t rows, columns;
    // Level shapes from level 0 (the smallest) up, rows × columns.
    std::vector<std::array<uint32_t, 2>> levels;
};

// Uses one constant value, so the shapes are what varies: whatever the size, each level pixel must
// still be 201 and the average 201 / 256. The resampling step must leave these power-of-two images
// at their size.
template <class T>
void CheckShapes(const ShapeCase& c) {
    constexpr uint8_t kValue = 201;
    Bitmap<T> bitmap;
    FillConstant(bitmap, c.rows, c.columns, kValue);
    bitmap.BuildPyramid(false, false, false);
    EXPECT_EQ(bitmap.Pixels().Rows(), c.rows) << "powers of two are not resampled";
    EXPECT_EQ(bitmap.Pixels().Columns(), c.columns);
    // The count is checked fatally before the loop uses it to index the levels.
    ASSERT_EQ(bitmap.Levels().Size(), static_cast<int32_t>(c.levels.size()));
    for (uint32_t i = 0; i < c.levels.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "level " << i);
        const Array2D<T>& level = bitmap.Levels()[i];
        ASSERT_EQ(level.Rows(), c.levels[i][0]);
        ASSERT_EQ(level.Columns(), c.levels[i][1]);
        for (uint32_t r = 0; r < level.Rows(); ++r) {
            for (uint32_t col = 0; col < level.Columns(); ++col)
                EXPECT_EQ(ChannelOf(level.At(r, col), 0), kValue);
        }
    }
    // A constant image halves exactly, a single pixel included (paired with itself).
    EXPECT_EQ(bitmap.Average(), RGB(kValue / 256.0f, kValue / 256.0f, kValue / 256.0f));
}

TEST(BitmapPyramid, LevelShapesHalveEachSideDownToOne) {
    // The levels leave out both the image itself and the final single value, which becomes the
    // average; a longer side of 1 or 2 therefore has none, and 8 has two. A side that reaches 1
    // stays there while the other goes on halving, as in 64 x 256, where 1 x 4 is followed by 1 x
    // 2.
    const ShapeCase cases[] = {
        {1, 1, {}},
        {1, 2, {}},
        {2, 1, {}},
        {2, 2, {}},
        {1, 8, {{1, 2}, {1, 4}}},
        {8, 1, {{2, 1}, {4, 1}}},
        {1, 4, {{1, 2}}},
        {8, 8, {{2, 2}, {4, 4}}},
        {64, 256, {{1, 2}, {1, 4}, {2, 8}, {4, 16}, {8, 32}, {16, 64}, {32, 128}}},
        {256, 256, {{2, 2}, {4, 4}, {8, 8}, {16, 16}, {32, 32}, {64, 64}, {128, 128}}},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        CheckShapes<unsigned char>(c);
        CheckShapes<RGB8>(c);
    }
}

TEST(BitmapPyramid, LinesPairConsecutivePixels) {
    const uint8_t line[8] = {10, 30, 0, 255, 7, 8, 100, 51};
    // Pairs: floor((a + b) / 2); quadruples: floor(sum / 4); all exact in 16 bits.
    const uint8_t halves[4] = {20, 127, 7, 75};
    const uint8_t quarters[2] = {73, 41};
    // The sum is 461, so the mean is 57.625. Averaging the truncated quarter bytes 73 and 41 would
    // give 57, so this value shows that the fractions survive until the average is taken.
    const float mean = (10 + 30 + 0 + 255 + 7 + 8 + 100 + 51) / 8.0f;
    // The same pixels are laid out as a row and as a column; both must pair neighbours along the
    // line and give the same bytes in the same order.
    for (const bool isRow : {true, false}) {
        SCOPED_TRACE(isRow ? "1 x 8" : "8 x 1");
        Bitmap<unsigned char> bitmap;
        std::vector<std::array<uint8_t, 3>> pixels;
        for (uint8_t value : line)
            pixels.push_back({value, value, value});
        Fill(bitmap, isRow ? 1 : 8, isRow ? 8 : 1, pixels);
        bitmap.BuildPyramid(true, true, false);
        ASSERT_EQ(bitmap.Levels().Size(), 2);
        // Levels are stored from the smallest up, so the first halving is the last entry: index 1
        // holds 4 pixels and index 0 holds 2.
        const Array2D<unsigned char>& half = bitmap.Levels()[1];
        const Array2D<unsigned char>& quarter = bitmap.Levels()[0];
        ASSERT_EQ(half.Count(), 4u);
        ASSERT_EQ(quarter.Count(), 2u);
        EXPECT_EQ(half.Rows(), isRow ? 1u : 4u);
        EXPECT_EQ(quarter.Columns(), isRow ? 2u : 1u);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(half.Data()[k], halves[k]) << k;
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(quarter.Data()[k], quarters[k]) << k;
        EXPECT_FLOAT_EQ(bitmap.Average().g, mean / 256.0f);
    }
}

// One reduction takes 2 x 2 straight to a single value, so there is nothing to store as a level.
// Red sums to 11, giving 11 * 64 / 65536, which is the mean 2.75 divided by 256.
TEST(BitmapPyramid, TwoByTwoHasNoLevelsAndItsScaledSum) {
    Bitmap<RGB8> bitmap;
    Fill(bitmap, 2, 2, {{1, 200, 255}, {2, 201, 255}, {3, 202, 255}, {5, 203, 254}});
    bitmap.BuildPyramid(true, true, false);
    EXPECT_EQ(bitmap.Levels().Size(), 0);
    EXPECT_FLOAT_EQ(bitmap.Average().r, 11 * 64 * kWorkingScale);
    EXPECT_FLOAT_EQ(bitmap.Average().g, 806 * 64 * kWorkingScale);
    EXPECT_FLOAT_EQ(bitmap.Average().b, 1019 * 64 * kWorkingScale);
}

struct ResampleCase {
    uint32_t rows, columns;
    bool square;
    uint32_t expectedRows, expectedColumns;
};

// Blending equal values must return the same value, so a constant image has to come through
// resampling unchanged for any wrap flag, which leaves the size and the level count as the things
// to compare.
template <class T>
void CheckResample(const ResampleCase& c, uint8_t value, bool wrap) {
    Bitmap<T> bitmap;
    FillConstant(bitmap, c.rows, c.columns, value);
    // The address is kept for comparison and is not read through, since resampling may replace the
    // storage. It must be unchanged when the size already fits.
    const T* before = bitmap.Pixels().Data();
    bitmap.BuildPyramid(wrap, wrap, c.square);
    const Array2D<T>& pixels = bitmap.Pixels();
    ASSERT_EQ(pixels.Rows(), c.expectedRows);
    ASSERT_EQ(pixels.Columns(), c.expectedColumns);
    ASSERT_EQ(pixels.Count(), c.expectedRows * c.expectedColumns);
    EXPECT_EQ(pixels.RowPadding(), 0u);
    if (c.rows == c.expectedRows && c.columns == c.expectedColumns) {
        EXPECT_EQ(pixels.Data(), before) << "nothing to resample";
    }
    // Counts the differences and reports once; a 512 x 512 image could otherwise produce hundreds
    // of thousands of failure messages.
    uint32_t mismatches = 0;
    for (uint32_t k = 0; k < pixels.Count(); ++k) {
        for (int ch = 0; ch < kChannelCount<T>; ++ch)
            mismatches += ChannelOf(pixels.Data()[k], ch) != value;
    }
    EXPECT_EQ(mismatches, 0u);
    const uint32_t larger = std::max(c.expectedRows, c.expectedColumns);
    // bit_width(512) is 10, so a longer side of 512 has 8 levels. The formula needs a longer side
    // of at least 2, which the cases below meet.
    EXPECT_EQ(bitmap.Levels().Size(), static_cast<int32_t>(std::bit_width(larger)) - 2);
}

TEST(BitmapPyramid, SidesAreResampledToPowersOfTwo) {
    // Sides are rounded up: 200 becomes 256 and 300 becomes 512, while 1 stays 1. With square set,
    // both sides take the larger rounded one, so 1 x 5 becomes 8 x 8 and even 4 x 2, already made
    // of powers of two, becomes 4 x 4.
    const ResampleCase cases[] = {
        {200, 300, false, 256, 512}, {200, 300, true, 512, 512}, {3, 5, false, 4, 8},
        {1, 3, false, 1, 4},         {5, 1, false, 8, 1},        {128, 256, false, 128, 256},
        {4, 2, true, 4, 4},          {4, 4, true, 4, 4},         {1, 5, true, 8, 8},
    };
    for (const ResampleCase& c : cases) {
        for (const uint8_t value : {0, 1, 128, 255}) {
            for (const bool wrap : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.rows << " x " << c.columns << " square " << c.square << " value "
                             << int(value) << " wrap " << wrap);
                CheckResample<unsigned char>(c, value, wrap);
                CheckResample<RGB8>(c, value, wrap);
            }
        }
    }
}

TEST(BitmapPyramid, ResamplingSamplesTexelCentresWithTheWrapFlags) {
    // Three columns 0, 40, 200 resampled to four: centres at 0.125 ... 0.875 fall at texel
    // positions -0.125, 0.625, 1.375 and 2.125.
    struct Case {
        bool wrap;
        uint8_t expected[4];
    };
    // Inside, both modes agree: 0.625 * 40 = 25 and 40 + 0.375 * 160 = 100. At the edges, wrapping
    // mixes columns 2 and 0: 0.125 * 200 = 25 on the left and 0.875 * 200 = 175 on the right.
    const Case cases[] = {
        {false, {0, 25, 100, 200}},  // clamped at both edges
        {true, {25, 25, 100, 175}},  // the edges blend with the opposite side
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wrap ? "wrap" : "clamp");
        Bitmap<unsigned char> bitmap;
        Fill(bitmap, 1, 3, {{0, 0, 0}, {40, 40, 40}, {200, 200, 200}});
        // Called directly instead of through BuildPyramid, so the resampled pixels are tested
        // without any levels being built.
        bitmap.ResampleToPowerOfTwo(c.wrap, c.wrap, false);
        ASSERT_EQ(bitmap.Pixels().Columns(), 4u);
        for (uint32_t j = 0; j < 4; ++j)
            EXPECT_EQ(bitmap.Pixels().At(0, j), c.expected[j]) << j;
    }
}

TEST(BitmapPyramid, RebuildingSetsTheExactNewLevelCount) {
    Bitmap<RGB8> bitmap;
    // The first pyramid uses 90 and the later ones 17, so a level or an average left over from an
    // earlier build would show up as a wrong value.
    FillConstant(bitmap, 16, 16, 90);
    bitmap.BuildPyramid(true, true, false);
    ASSERT_EQ(bitmap.Levels().Size(), 3);

    struct Step {
        uint32_t rows, columns;
        int32_t levels;
    };
    // Smaller, single pixel, then larger than ever: the record array grows only then.
    const Step steps[] = {{4, 4, 1}, {1, 1, 0}, {1, 2, 0}, {4, 1, 1}, {32, 32, 4}, {8, 8, 2}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.rows << " x " << s.columns);
        FillConstant(bitmap, s.rows, s.columns, 17);
        bitmap.BuildPyramid(true, true, false);
        ASSERT_EQ(bitmap.Levels().Size(), s.levels);
        EXPECT_GE(bitmap.Levels().Capacity(), static_cast<uint32_t>(s.levels));
        for (int32_t i = 0; i < s.levels; ++i) {
            const Array2D<RGB8>& level = bitmap.Levels()[i];
            // Level i is the image halved (levels - i) times. For 32 x 32 with four levels, level
            // 0 is 32 >> 4 = 2 on a side and level 3 is 16. A side of 1 would shift to 0, so it is
            // held at 1, as for 4 x 1.
            EXPECT_EQ(level.Rows(), std::max(1u, s.rows >> (s.levels - i)));
            EXPECT_EQ(level.Columns(), std::max(1u, s.columns >> (s.levels - i)));
            EXPECT_EQ(level.Data()[0], RGB8(17, 17, 17));
        }
        EXPECT_FLOAT_EQ(bitmap.Average().b, 17.0f / 256.0f);
    }
}

TEST(BitmapPyramid, EmptyBitmapOnlyGetsABlackAverage) {
    // Starts from a filled bitmap with two levels, so that the later build on an empty image has
    // an earlier average to replace and earlier levels to leave alone.
    Bitmap<unsigned char> bitmap;
    FillConstant(bitmap, 8, 8, 50);
    bitmap.BuildPyramid(true, true, false);
    ASSERT_EQ(bitmap.Levels().Size(), 2);

    bitmap.Pixels().Reallocate(0);
    bitmap.Pixels().SetShape(0, 0);
    bitmap.BuildPyramid(true, true, false);
    EXPECT_EQ(bitmap.Average(), RGB());
    EXPECT_EQ(bitmap.Levels().Size(), 2) << "the levels are left as they are";

    Bitmap<RGB8> fresh;
    // The average is set to white first, so the black result must come from BuildPyramid, which
    // has to cope with a bitmap that never held pixels, even when a square size is requested.
    fresh.SetAverage({1, 1, 1});
    fresh.BuildPyramid(false, false, true);
    EXPECT_EQ(fresh.Average(), RGB());
    EXPECT_EQ(fresh.Levels().Size(), 0);
}

}  // namespace
}  // namespace vsdk
