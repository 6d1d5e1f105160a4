// test_bitmap.cpp: Array2D assignment; bitmap addressing, look-ups and 16-bit reductions.
// Bilinear values are checked against an independent GL_LINEAR (REPEAT / CLAMP_TO_EDGE) model.
#include "foundation/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vsdk {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Calls texel(r, c) row after row and converts what it returns to T on assignment, so a lambda
// that returns the plain int 255 also fills a byte image. Writing through At keeps the helper
// independent of how the rows are laid out.
template <class T, class F>
Array2D<T> MakeImage(uint32_t rows, uint32_t columns, F texel) {
    Array2D<T> image;
    image.Resize2D(rows, columns);
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < columns; ++c)
            image.At(r, c) = texel(r, c);
    }
    return image;
}

// Red and green stay within a byte for the 3 x 5 and 4 x 4 images built here: at r = 2, c = 4 red
// is 120 + 52 = 172 and green is 250 - 160 - 14 = 76. Blue is reduced modulo 256, so the same
// texel gets 2 * 4 * 37 + 11 = 307, stored as 51.
RGB8 ColourTexel(uint32_t r, uint32_t c) {
    return {static_cast<uint8_t>(r * 60 + c * 13), static_cast<uint8_t>(250 - c * 40 - r * 7),
            static_cast<uint8_t>((r * c * 37 + 11) % 256)};
}

void ExpectRGBNear(const RGB& actual, const RGB& expected, float tolerance) {
    EXPECT_NEAR(actual.r, expected.r, tolerance);
    EXPECT_NEAR(actual.g, expected.g, tolerance);
    EXPECT_NEAR(actual.b, expected.b, tolerance);
}

// GL_LINEAR: texel centres at (i + 0.5) / n, neighbours floor(t n - 0.5) and the next one,
// wrapped (REPEAT) or clamped to the edge texels (CLAMP_TO_EDGE).
struct RefTaps {
    int first, second;
    double weight;
};

// For t = 0 and n = 4, x is -0.5, so the lower neighbour is -1 and the weight 0.5. REPEAT turns
// the pair -1, 0 into 3, 0; CLAMP_TO_EDGE turns it into 0, 0.
RefTaps GlLinearTaps(double t, int n, bool repeat) {
    const double x = t * n - 0.5;
    // floor, not a cast: truncation would turn -0.5 into 0 and make the weight -0.5, outside the
    // 0..1 range the blend relies on.
    const double lower = std::floor(x);
    // The remainder of a negative int is negative or zero in C++, hence the second step: -1 % 4 is
    // -1, adding 4 gives 3, and the last % brings results of n or more back into range.
    const auto fix = [&](int i) { return repeat ? ((i % n) + n) % n : std::clamp(i, 0, n - 1); };
    const int i = static_cast<int>(lower);
    return {fix(i), fix(i + 1), x - lower};
}

// Blends along u within two rows, then along v between them. The texel callback takes (row,
// column), so v is paired with rows and u with columns. The work is done in double to keep the
// reference more precise than the float results it is compared with.
template <class F>
double GlLinear(F texel, int rows, int columns, double u, double v, bool wrapU, bool wrapV) {
    const RefTaps tu = GlLinearTaps(u, columns, wrapU);
    const RefTaps tv = GlLinearTaps(v, rows, wrapV);
    const double top =
        (1 - tu.weight) * texel(tv.first, tu.first) + tu.weight * texel(tv.first, tu.second);
    const double bottom =
        (1 - tu.weight) * texel(tv.second, tu.first) + tu.weight * texel(tv.second, tu.second);
    return (1 - tv.weight) * top + tv.weight * bottom;
}

// Byte channels come back on their raw 0..255 scale, so the callers of the reference divide by 255
// where they compare with a Lookup or SampleBilinear result.
double Channel(const RGB8& pixel, int k) {
    return k == 0 ? pixel.r : k == 1 ? pixel.g : pixel.b;
}
double Channel(const RGB& pixel, int k) {
    return pixel[k];
}

// Runs the scalar reference once per channel. The Channel overload chosen by T supplies the value,
// and the result keeps the image's own scale: 0..255 for RGB8, the stored floats for RGB.
template <class T>
RGB GlLinearRGB(const Array2D<T>& image, double u, double v, bool wrapU, bool wrapV) {
    RGB result;
    for (int k = 0; k < 3; ++k) {
        const auto texel = [&](int r, int c) { return Channel(image.At(r, c), k); };
        result[k] = static_cast<float>(
            GlLinear(texel, int(image.Rows()), int(image.Columns()), u, v, wrapU, wrapV));
    }
    return result;
}

// The view reads the target's own storage, which assignment must not free before copying.
TEST(Array2D, AssigningAViewOfItsOwnStorageCopiesTheOldValues) {
    struct Case {
        uint32_t rows, columns, padding;
        std::vector<float> expected;
    };
    // The 2 x 2 source holds 1, 2, 3, 4. The first view runs over the end of row 0 and reads 1, 2,
    // 3; the second takes one column and skips one value after it, so it reads 1 and 3.
    for (const Case& k : {Case{1, 3, 0, {1, 2, 3}}, Case{2, 1, 1, {1, 3}}}) {
        SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns << " + " << k.padding);
        Array2D<float> a = MakeImage<float>(
            2, 2, [](uint32_t r, uint32_t c) { return static_cast<float>(r * 2 + c + 1); });
        a = Array2D<float>::View(a.Data(), k.rows, k.columns, k.padding);
        // The target must end up owning a packed copy: not borrowed, with the view's shape, and
        // without the view's padding.
        EXPECT_FALSE(a.IsBorrowed());
        EXPECT_EQ(a.Rows(), k.rows);
        EXPECT_EQ(a.Columns(), k.columns);
        EXPECT_EQ(a.RowPadding(), 0u);
        // Fatal on mismatch, because the next line builds a vector from Count() elements and
        // compares it as a whole.
        ASSERT_EQ(a.Count(), k.expected.size());
        EXPECT_EQ(std::vector<float>(a.Data(), a.Data() + a.Count()), k.expected);
    }
}

TEST(Bitmap, EmptyBitmapLooksUpBlack) {
    const Bitmap<unsigned char> grey;
    const Bitmap<RGB8> colour;
    const Bitmap<RGB> hdr;
    // Both look-up modes are tried with a non-zero footprint, and the wrap flags differ from type
    // to type, so the black result has to hold whatever route the arguments select.
    for (bool interpolate : {false, true}) {
        SCOPED_TRACE(interpolate);
        EXPECT_EQ(grey.Lookup({0.5f, 0.5f}, interpolate, 0.1f, true, false), RGB{});
        EXPECT_EQ(colour.Lookup({0.5f, 0.5f}, interpolate, 0.1f, false, true), RGB{});
        EXPECT_EQ(hdr.Lookup({0.5f, 0.5f}, interpolate, 0.1f, true, true), RGB{});
    }
    EXPECT_EQ(hdr.Average(), RGB{});
    EXPECT_EQ(hdr.Maximum(), RGB{});
    EXPECT_EQ(colour.Levels().Size(), 0);

    EXPECT_EQ(Bitmap<unsigned char>::SampleBilinear({}, {0.5f, 0.5f}, true, true), 0.0f);
    EXPECT_EQ(Bitmap<RGB8>::SampleBilinear({}, {0.5f, 0.5f}, true, true), RGB{});
    EXPECT_EQ(Bitmap<RGB>::SampleBilinear({}, {0.5f, 0.5f}, true, true), RGB{});
    // The output starts at 7 so that the check fails if SampleLevel returns without writing it; on
    // an empty image it must store 0.
    float grey8 = 7.0f;
    Bitmap<unsigned char>::SampleLevel({}, {0.5f, 0.5f}, false, false, grey8);
    EXPECT_EQ(grey8, 0.0f);
    RGB colour8(7, 7, 7);
    Bitmap<RGB8>::SampleLevel({}, {0.5f, 0.5f}, false, false, colour8);
    EXPECT_EQ(colour8, RGB{});
}

// The row holds 10, 20, 30, 40. At u = 1 the nearest index is 1 * 4 = 4, one past the end, and the
// bilinear position is 3.5 with neighbours 3 and 4; both must settle on column 3, giving 40.
TEST(Bitmap, ClampSelectsEdgeColumns) {
    Bitmap<unsigned char> bitmap;
    bitmap.Pixels() = MakeImage<unsigned char>(
        1, 4, [](uint32_t, uint32_t c) { return static_cast<unsigned char>(10 * (c + 1)); });
    struct Case {
        float u;
        bool interpolate;
        float expected;
    };
    for (const Case& k : {Case{1.0f, false, 40}, Case{1.0f, true, 40}, Case{-3.0f, false, 10},
                          Case{-3.0f, true, 10}, Case{7.5f, true, 40}}) {
        SCOPED_TRACE(testing::Message() << "u " << k.u << " interpolate " << k.interpolate);
        const RGB got = bitmap.Lookup({k.u, 0.5f}, k.interpolate, 0.0f, false, false);
        ExpectRGBNear(got, RGB(k.expected, k.expected, k.expected) / 255.0f, 1e-6f);
    }
}

TEST(Bitmap, WrapRepeatsCoordinates) {
    Bitmap<RGB8> bitmap;
    bitmap.Pixels() = MakeImage<RGB8>(3, 5, ColourTexel);
    struct Case {
        float t, same;
    };
    // These coordinates and their equivalents are exact in binary floating point, so removing the
    // whole part loses nothing. Negative values count up from the next lower integer: -0.25
    // becomes 0.75, and the whole numbers -1 and -2 become 0.
    for (const Case& k : {Case{1.25f, 0.25f}, Case{-0.25f, 0.75f}, Case{-1.0f, 0.0f},
                          Case{3.5f, 0.5f}, Case{-2.0f, 0.0f}}) {
        for (bool interpolate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "t " << k.t << " interpolate " << interpolate);
            // Moves one axis at a time and holds the other at a plain in-range value, so a failure
            // points to the axis whose wrapping differs.
            ExpectRGBNear(bitmap.Lookup({k.t, 0.4f}, interpolate, 0.0f, true, true),
                          bitmap.Lookup({k.same, 0.4f}, interpolate, 0.0f, true, true), 1e-6f);
            ExpectRGBNear(bitmap.Lookup({0.3f, k.t}, interpolate, 0.0f, true, true),
                          bitmap.Lookup({0.3f, k.same}, interpolate, 0.0f, true, true), 1e-6f);
        }
    }
}

// At u = 0 the position is 0 * 4 - 0.5 = -0.5, halfway between the wrapped column 3 (60) and
// column 0 (0), which gives 30. Both rows are equal, so v has no influence on the result.
TEST(Bitmap, BilinearWrapAtZeroMixesLastAndFirstColumns) {
    const float columns[4] = {0, 100, 200, 60};
    const auto column = [&](uint32_t, uint32_t c) { return columns[c]; };
    const float expected = (60.0f + 0.0f) / 2;

    Bitmap<unsigned char> grey;
    grey.Pixels() = MakeImage<unsigned char>(
        2, 4, [&](uint32_t r, uint32_t c) { return static_cast<unsigned char>(column(r, c)); });
    ExpectRGBNear(grey.Lookup({0.0f, 0.25f}, true, 0.0f, true, false),
                  RGB(expected, expected, expected) / 255.0f, 1e-6f);
    float level = 0;
    // SampleLevel leaves bytes on the 0..255 scale, so it yields 30 here where Lookup yields 30 /
    // 255.
    Bitmap<unsigned char>::SampleLevel(grey.Pixels(), {0.0f, 0.25f}, true, true, level);
    EXPECT_FLOAT_EQ(level, expected);

    Bitmap<RGB> hdr;
    // Green is twice red and blue is constant, which shows that float pixels are blended per
    // channel and are not divided by 255.
    hdr.Pixels() = MakeImage<RGB>(
        2, 4, [&](uint32_t r, uint32_t c) { return RGB(column(r, c), 2 * column(r, c), 0.5f); });
    ExpectRGBNear(hdr.Lookup({0.0f, 0.25f}, true, 0.0f, true, false),
                  RGB(expected, 2 * expected, 0.5f), 1e-4f);
}

TEST(Bitmap, BilinearMatchesGlLinearReference) {
    const Array2D<RGB8> colour = MakeImage<RGB8>(3, 5, ColourTexel);
    const Array2D<RGB> hdr = MakeImage<RGB>(3, 5, [](uint32_t r, uint32_t c) {
        return RGB(0.5f * r + 3.0f * c, 10.0f - r * c, 0.25f * (r + c));
    });
    const Array2D<unsigned char> level = MakeImage<unsigned char>(
        4, 4, [](uint32_t r, uint32_t c) { return static_cast<unsigned char>(r * 70 + c * 9); });

    struct Case {
        float u, v;
    };
    // The cases cover interior points, the exact borders 0 and 1, points outside the image on both
    // sides, and points near a corner where wrapping and clamping pick different neighbours.
    for (const Case& k : {Case{0.5f, 0.5f}, Case{0.1f, 0.37f}, Case{0.9f, 0.62f}, Case{0.0f, 1.0f},
                          Case{1.6f, -0.3f}, Case{-2.2f, 3.7f}, Case{0.03f, 0.97f}}) {
        // Bit 0 of flags is the wrap along u and bit 1 the wrap along v, so the four values cover
        // each combination, including those where the axes differ.
        for (int flags = 0; flags < 4; ++flags) {
            const bool wrapU = flags & 1;
            const bool wrapV = flags & 2;
            SCOPED_TRACE(testing::Message()
                         << "uv " << k.u << "," << k.v << " wrap " << wrapU << wrapV);
            // Tolerances follow the scale of the values: 1e-5 for bytes brought to 0..1, 1e-4 for
            // floats that reach 12, and 1e-3 for grey levels on the 0..255 scale.
            ExpectRGBNear(Bitmap<RGB8>::SampleBilinear(colour, {k.u, k.v}, wrapU, wrapV),
                          GlLinearRGB(colour, k.u, k.v, wrapU, wrapV) / 255.0f, 1e-5f);
            ExpectRGBNear(Bitmap<RGB>::SampleBilinear(hdr, {k.u, k.v}, wrapU, wrapV),
                          GlLinearRGB(hdr, k.u, k.v, wrapU, wrapV), 1e-4f);
            float grey = 0;
            Bitmap<unsigned char>::SampleLevel(level, {k.u, k.v}, wrapU, wrapV, grey);
            const double reference = GlLinear([&](int r, int c) { return double(level.At(r, c)); },
                                              4, 4, k.u, k.v, wrapU, wrapV);
            EXPECT_NEAR(grey, reference, 1e-3);
            EXPECT_NEAR(Bitmap<unsigned char>::SampleBilinear(level, {k.u, k.v}, wrapU, wrapV),
                        reference / 255.0, 1e-5);
        }
    }
}

// NaN reads as 0 everywhere and infinities read as 0 under wrap; clamp takes them to the edge.
TEST(Bitmap, NonFiniteCoordinatesPickDefinedTexels) {
    Bitmap<unsigned char> bitmap;
    bitmap.Pixels() = MakeImage<unsigned char>(
        4, 4, [](uint32_t r, uint32_t c) { return static_cast<unsigned char>(r * 50 + c * 12); });
    // same is the finite coordinate that must give exactly the result of t; the comparisons below
    // use EXPECT_EQ without a tolerance.
    struct Case {
        float t;
        bool wrap;
        float same;
    };
    // A float of magnitude 1e30 has no fractional part, so it wraps to 0 like any whole number,
    // and clamping sends it to the edge on its side. It also lies far outside the range of int, so
    // converting it to an index before wrapping or clamping would be undefined.
    for (const Case& k :
         {Case{kNaN, true, 0}, Case{kNaN, false, 0}, Case{kInf, true, 0}, Case{kInf, false, 1},
          Case{-kInf, true, 0}, Case{-kInf, false, 0}, Case{1e30f, true, 0}, Case{1e30f, false, 1},
          Case{-1e30f, true, 0}, Case{-1e30f, false, 0}}) {
        for (bool interpolate : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "t " << k.t << " wrap " << k.wrap << " interpolate " << interpolate);
            EXPECT_EQ(bitmap.Lookup({k.t, 0.3f}, interpolate, 0.0f, k.wrap, k.wrap),
                      bitmap.Lookup({k.same, 0.3f}, interpolate, 0.0f, k.wrap, k.wrap));
            EXPECT_EQ(bitmap.Lookup({0.6f, k.t}, interpolate, 0.0f, k.wrap, k.wrap),
                      bitmap.Lookup({0.6f, k.same}, interpolate, 0.0f, k.wrap, k.wrap));
        }
        // The two outputs start with different values, so the comparison cannot pass if
        // SampleLevel leaves both unwritten.
        float level = -1;
        float same = -2;
        Bitmap<unsigned char>::SampleLevel(bitmap.Pixels(), {k.t, k.t}, k.wrap, k.wrap, level);
        Bitmap<unsigned char>::SampleLevel(bitmap.Pixels(), {k.same, k.same}, k.wrap, k.wrap, same);
        EXPECT_EQ(level, same);
    }
}

// A 4 × 4 base with its one level (2 × 2) and average: size = log2(4) - 1 = 1.
Bitmap<RGB8> MakePyramidBitmap() {
    Bitmap<RGB8> bitmap;
    bitmap.Pixels() = MakeImage<RGB8>(4, 4, ColourTexel);
    // The level and the average are set by hand, not by BuildPyramid, and are not means of the
    // base. The first base block has a red mean of 36.5 while the level holds 100 there, so a
    // blend that takes the wrong source gives a visibly different colour.
    bitmap.Levels().Initialize(1, 0);
    bitmap.Levels()[0] = MakeImage<RGB8>(2, 2, [](uint32_t r, uint32_t c) {
        return RGB8(static_cast<uint8_t>(100 + r * 30), static_cast<uint8_t>(50 + c * 40),
                    static_cast<uint8_t>(200 - r * 20 - c * 10));
    });
    bitmap.SetAverage({0.2f, 0.5f, 0.8f});
    return bitmap;
}

TEST(Bitmap, FootprintBlendsNeighbouringPyramidLevels) {
    const Bitmap<RGB8> bitmap = MakePyramidBitmap();
    const Point2D uv(0.3f, 0.8f);
    const bool wrapU = true;
    // The v flag matters on the level: 0.8 * 2 - 0.5 = 1.1 has neighbours 1 and 2, and clamping
    // keeps both in row 1 while wrapping would mix in a tenth of row 0. The flags must therefore
    // reach the coarser level too.
    const bool wrapV = false;
    const RGB base = GlLinearRGB(bitmap.Pixels(), uv.x, uv.y, wrapU, wrapV) / 255.0f;
    const RGB level = GlLinearRGB(bitmap.Levels()[0], uv.x, uv.y, wrapU, wrapV) / 255.0f;
    const RGB average = bitmap.Average();

    // The weights move linearly with the footprint between 1 / (texels of the finer level)
    // and 1 / (texels of the coarser one): base 16, level 4, average 1.
    struct Case {
        float footprint, base, level, average;
    };
    // At 2/16 the footprint is (2 - 1) / (4 - 1) = 1/3 of the way from base to level. At 8/16 it
    // is (8 - 4) / (16 - 4) = 1/3 of the way from level to average. Zero, negative and NaN
    // footprints stay on the base; those of 1 or more, infinity included, give the plain average.
    for (const Case& k : {Case{0.0f, 1, 0, 0}, Case{-1.0f, 1, 0, 0}, Case{kNaN, 1, 0, 0},
                          Case{1.0f / 16, 1, 0, 0}, Case{2.0f / 16, 2.0f / 3, 1.0f / 3, 0},
                          Case{4.0f / 16, 0, 1, 0}, Case{8.0f / 16, 0, 2.0f / 3, 1.0f / 3},
                          Case{1.0f, 0, 0, 1}, Case{5.0f, 0, 0, 1}, Case{kInf, 0, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << "footprint " << k.footprint);
        const RGB expected = base * k.base + level * k.level + average * k.average;
        ExpectRGBNear(bitmap.Lookup(uv, true, k.footprint, wrapU, wrapV), expected, 1e-5f);
    }
}

TEST(Bitmap, NearestIgnoresPyramidAndFootprint) {
    const Bitmap<RGB8> bitmap = MakePyramidBitmap();
    // With interpolation on, these footprints would select the base, the level, a blend of level
    // and average, and the average alone; the nearest look-up must return the same base texel for
    // all of them.
    for (float footprint : {0.0f, 0.25f, 0.5f, 1.0f}) {
        SCOPED_TRACE(footprint);
        // u = 0.3 and v = 0.8 fall in column 1 and row 3.
        const RGB8 texel = ColourTexel(3, 1);
        ExpectRGBNear(bitmap.Lookup({0.3f, 0.8f}, false, footprint, true, true),
                      RGB(texel.r, texel.g, texel.b) / 255.0f, 1e-6f);
    }
}

TEST(Bitmap, FloatBitmapIgnoresFootprint) {
    Bitmap<RGB> bitmap;
    bitmap.Pixels() = MakeImage<RGB>(
        2, 2, [](uint32_t r, uint32_t c) { return RGB(4.0f * r + c, 100.0f + r, 0.5f * c); });
    // u = 0.75 falls in column 1 and v = 0.25 in row 0. The green value of 100 comes back
    // unscaled, since float pixels are not limited to 0..1.
    const RGB atTexel = bitmap.Lookup({0.75f, 0.25f}, false, 0.0f, true, true);
    EXPECT_EQ(atTexel, RGB(1.0f, 100.0f, 0.5f));
    const RGB reference = bitmap.Lookup({0.4f, 0.7f}, true, 0.0f, true, true);
    // This bitmap has no levels and no average set, so a footprint that had an effect would change
    // the colour. The results are compared for exact equality, NaN and infinity included.
    for (float footprint : {1e-3f, 0.25f, 1.0f, 10.0f, kNaN, kInf}) {
        SCOPED_TRACE(footprint);
        EXPECT_EQ(bitmap.Lookup({0.4f, 0.7f}, true, footprint, true, true), reference);
    }
}

TEST(Downsample, Grey8SumsTwoByTwoBlocksAndDropsOddEdges) {
    // 3 rows, 5 columns holding 1..15 row after row.
    const Array2D<unsigned char> source = MakeImage<unsigned char>(
        3, 5, [](uint32_t r, uint32_t c) { return static_cast<unsigned char>(r * 5 + c + 1); });
    Array2D<uint16_t> destination;
    // The destination owns its storage and starts with the wrong shape; the reduction must reshape
    // it to half of each side rounded down, here 1 x 2.
    destination.Resize2D(3, 3);
    DownsampleGrey8(source, destination);
    ASSERT_EQ(destination.Rows(), 1u);
    ASSERT_EQ(destination.Columns(), 2u);
    EXPECT_EQ(destination.Count(), 2u);
    // A sum of four bytes times 64 is their mean times 256: 16 * 64 = 1024 = 4 * 256. The third
    // row and the fifth column have no partner and take no part.
    EXPECT_EQ(destination.At(0, 0), (1 + 2 + 6 + 7) * 64);
    EXPECT_EQ(destination.At(0, 1), (3 + 4 + 8 + 9) * 64);
}

// A line sums pairs, so the factor is 128 to reach the same mean times 256: (10 + 20) * 128 = 3840
// = 15 * 256. An odd last pixel is dropped, except that a single pixel is paired with itself.
TEST(Downsample, Grey8LineHalvesOneRowOrColumn) {
    const unsigned char values[4] = {10, 20, 30, 40};
    struct Case {
        uint32_t rows, columns, outRows, outColumns;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {1, 4, 1, 2, {(10 + 20) * 128, (30 + 40) * 128}},
        {4, 1, 2, 1, {(10 + 20) * 128, (30 + 40) * 128}},
        {1, 3, 1, 1, {(10 + 20) * 128}},
        {1, 1, 1, 1, {(10 + 10) * 128}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns);
        // One of r and c is 0 in these shapes, so r + c walks along the line whichever way it
        // runs.
        const Array2D<unsigned char> source = MakeImage<unsigned char>(
            k.rows, k.columns, [&](uint32_t r, uint32_t c) { return values[r + c]; });
        // The block reduction must give the same result as the line function when one side of the
        // source is 1, where no 2 x 2 block exists.
        for (bool viaBlocks : {false, true}) {
            Array2D<uint16_t> destination;
            if (viaBlocks) {
                DownsampleGrey8(source, destination);
            } else {
                DownsampleGrey8Line(source, destination);
            }
            ASSERT_EQ(destination.Rows(), k.outRows);
            ASSERT_EQ(destination.Columns(), k.outColumns);
            for (uint32_t i = 0; i < k.expected.size(); ++i) {
                EXPECT_EQ(destination.Data()[i], k.expected[i]);
            }
        }
    }
}

TEST(Downsample, FullWhiteGives65280Everywhere) {
    struct Case {
        uint32_t rows, columns;
    };
    for (const Case& k : {Case{4, 4}, Case{3, 5}, Case{1, 4}, Case{5, 1}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << k.rows << " x " << k.columns);
        Array2D<uint16_t> grey;
        DownsampleGrey8(
            MakeImage<unsigned char>(k.rows, k.columns, [](uint32_t, uint32_t) { return 255; }),
            grey);
        Array2D<RGB16> colour;
        DownsampleRGB8(MakeImage<RGB8>(k.rows, k.columns,
                                       [](uint32_t, uint32_t) { return RGB8(255, 255, 255); }),
                       colour);
        // Rejects an empty result, for which the loop below would check nothing and still pass.
        ASSERT_GT(grey.Rows() * grey.Columns(), 0u);
        ASSERT_EQ(colour.Rows() * colour.Columns(), grey.Rows() * grey.Columns());
        for (uint32_t i = 0; i < grey.Rows() * grey.Columns(); ++i) {
            EXPECT_EQ(grey.Data()[i], 65280);
            EXPECT_EQ(colour.Data()[i].r, 65280);
            EXPECT_EQ(colour.Data()[i].g, 65280);
            EXPECT_EQ(colour.Data()[i].b, 65280);
        }
    }
}

TEST(Downsample, RGB8KeepsChannelsApart) {
    // Red differs in each pixel, green depends on the row alone and blue on the column alone, so
    // swapped channels or a mix-up of rows and columns would change the sums.
    const Array2D<RGB8> square = MakeImage<RGB8>(2, 2, [](uint32_t r, uint32_t c) {
        return RGB8(static_cast<uint8_t>(1 + r * 2 + c), static_cast<uint8_t>(10 * (r + 1)),
                    static_cast<uint8_t>(c * 100));
    });
    Array2D<RGB16> block;
    DownsampleRGB8(square, block);
    ASSERT_EQ(block.Rows(), 1u);
    ASSERT_EQ(block.Columns(), 1u);
    EXPECT_EQ(block.At(0, 0).r, (1 + 2 + 3 + 4) * 64);
    EXPECT_EQ(block.At(0, 0).g, (10 + 10 + 20 + 20) * 64);
    EXPECT_EQ(block.At(0, 0).b, (0 + 100 + 0 + 100) * 64);

    const Array2D<RGB8> pixel =
        MakeImage<RGB8>(1, 1, [](uint32_t, uint32_t) { return RGB8(1, 2, 3); });
    Array2D<RGB16> line;
    DownsampleRGB8Line(pixel, line);
    ASSERT_EQ(line.Rows() * line.Columns(), 1u);
    // The lone pixel is paired with itself, so each channel is doubled before the factor 128: red
    // is (1 + 1) * 128 = 256.
    EXPECT_EQ(line.At(0, 0).r, 2 * 128);
    EXPECT_EQ(line.At(0, 0).g, 4 * 128);
    EXPECT_EQ(line.At(0, 0).b, 6 * 128);
}

TEST(Downsample, BorrowedDestinationKeepsItsStorageAndShape) {
    uint16_t storage[3] = {7, 7, 7};
    // A borrowed destination is not reshaped. The 4 x 4 source would fill 2 x 2 in an owned one,
    // but here the 1 x 3 view stays and the result is fitted to it.
    Array2D<uint16_t> destination = Array2D<uint16_t>::View(storage, 1, 3);
    DownsampleGrey8(MakeImage<unsigned char>(4, 4, [](uint32_t, uint32_t) { return 255; }),
                    destination);
    EXPECT_TRUE(destination.IsBorrowed());
    EXPECT_EQ(destination.Data(), storage);
    EXPECT_EQ(destination.Rows(), 1u);
    EXPECT_EQ(destination.Columns(), 3u);
    // The storage started at 7, so these checks also show that the elements were written,
    // including the last one, which must be cleared to 0.
    EXPECT_EQ(storage[0], 65280);
    EXPECT_EQ(storage[1], 65280);
    // Column 2 would need source columns 4 and 5, which a 4-column source lacks.
    EXPECT_EQ(storage[2], 0);
}

}  // namespace
}  // namespace vsdk
