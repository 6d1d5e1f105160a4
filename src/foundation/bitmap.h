// bitmap.h: texture images (grey, RGB8, float RGB) with mip-map look-ups, and the first
// reduction of a pyramid. Look-ups only read and are safe from many threads at once.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/array.h"
#include "foundation/array2d.h"
#include "foundation/point2d.h"
#include "foundation/rgb.h"

namespace vsdk {

/// One pixel of a 16-bit reduction: each channel is 256 times the 8-bit scale.
struct RGB16 {
    uint16_t r, g, b;
};

/// An 8-bit image (T = unsigned char for grey, RGB8 for colour) used as a texture: the base
/// pixels, an optional pyramid of 8-bit levels and the mean colour in 0..1.
///
/// Texture coordinates: u runs over the columns, v over the rows, v = 0 is row 0 (the top
/// line of the picture). Texel centres lie at (i + 0.5) / n. Each axis either wraps or
/// clamps. Non-finite coordinates and a NaN footprint read as 0.
///
/// With levels the pyramid invariants hold: the base's dimensions are powers of two,
/// levels[size - 1] is the base halved in each dimension (a dimension at 1 stays 1), each
/// level is the one above it halved, levels[0] is the last with larger dimension 2, and the
/// average stands for the final 1 × 1 level.
template <class T>
class Bitmap {
    static_assert(std::is_same_v<T, unsigned char> || std::is_same_v<T, RGB8>,
                  "8-bit bitmaps hold grey bytes or RGB8 pixels; Bitmap<RGB> is the float one");

  public:
    /// A bilinear value of one image: a float for grey, an RGB for colour.
    using Sample = std::conditional_t<std::is_same_v<T, unsigned char>, float, RGB>;

    Bitmap() = default;

    Array2D<T>& Pixels() { return m_pixels; }
    const Array2D<T>& Pixels() const { return m_pixels; }
    /// The pyramid, smallest level first; Size() is the level count.
    Array<Array2D<T>>& Levels() { return m_levels; }
    const Array<Array2D<T>>& Levels() const { return m_levels; }
    /// The mean colour in 0..1; a grey bitmap holds its mean in all three channels.
    RGB& Average() { return m_average; }
    const RGB& Average() const { return m_average; }
    void SetAverage(const RGB& average) { m_average = average; }

    /// The colour at uv in 0..1 (grey in all three channels). footprint is the area the
    /// look-up covers as a fraction of the image's area; it picks the two pyramid levels to
    /// blend when interpolate is set and the bitmap has levels.
    RGB Lookup(const Point2D& uv, bool interpolate, float footprint, bool wrapU, bool wrapV) const;

    /// Bilinear value of an image of any size, scaled to 0..1; 0 for an image without
    /// elements.
    static Sample SampleBilinear(const Array2D<T>& image, const Point2D& uv, bool wrapU,
                                 bool wrapV);
    /// Bilinear value of a pyramid level (power-of-two dimensions) on the 0..255 scale; 0
    /// for a level without elements.
    static void SampleLevel(const Array2D<T>& level, const Point2D& uv, bool wrapU, bool wrapV,
                            Sample& out);

    // Pyramid construction (bitmap_pyramid.cpp).
    /// Resamples to power-of-two sides, builds the levels and sets the average; a bitmap
    /// without pixels only gets a black average.
    void BuildPyramid(bool wrapU, bool wrapV, bool square);
    /// Replaces the pixels by a bilinear resampling to the next powers of two (with square,
    /// both sides the larger one) unless they already are.
    void ResampleToPowerOfTwo(bool wrapU, bool wrapV, bool square);
    /// Fills target with a bilinear resampling of the pixels to rows × columns, compactly;
    /// a borrowed target keeps its storage and shape.
    void ResampleInto(Array2D<T>& target, uint32_t rows, uint32_t columns, bool wrapU,
                      bool wrapV) const;

  private:
    Array2D<T> m_pixels;
    // Declared after the pixels so that the levels are destroyed first.
    Array<Array2D<T>> m_levels;
    RGB m_average;
};

/// The float bitmap of a high-dynamic-range image: no pyramid, values not limited, plus the
/// mean and the largest value of each channel (at least 0).
template <>
class Bitmap<RGB> {
  public:
    Bitmap() = default;

    Array2D<RGB>& Pixels() { return m_pixels; }
    const Array2D<RGB>& Pixels() const { return m_pixels; }
    RGB& Average() { return m_average; }
    const RGB& Average() const { return m_average; }
    void SetAverage(const RGB& average) { m_average = average; }
    RGB& Maximum() { return m_maximum; }
    const RGB& Maximum() const { return m_maximum; }
    void SetMaximum(const RGB& maximum) { m_maximum = maximum; }

    /// The colour at uv as stored; the footprint is ignored (there is no pyramid).
    RGB Lookup(const Point2D& uv, bool interpolate, float footprint, bool wrapU, bool wrapV) const;

    /// Bilinear value of an image of any size, as stored; black for an image without
    /// elements.
    static RGB SampleBilinear(const Array2D<RGB>& image, const Point2D& uv, bool wrapU, bool wrapV);

  private:
    Array2D<RGB> m_pixels;
    RGB m_average;
    RGB m_maximum;
};

/// Halves an 8-bit grey image into 16-bit values (sum of each 2 × 2 block shifted left by
/// 6); an odd last row or column is dropped, a one-row or one-column source goes to the
/// line form. An owned destination takes the new shape (storage replaced when the element
/// count differs); a borrowed one keeps its storage and shape. Destination values with no
/// source block are 0.
void DownsampleGrey8(const Array2D<unsigned char>& source, Array2D<uint16_t>& destination);
/// The line form: value k is (s[2k] + s[2k + 1]) shifted left by 7, over max(1, n / 2)
/// values over the samples in order (an odd last one is dropped); a source of a single pixel
/// pairs that pixel with itself.
void DownsampleGrey8Line(const Array2D<unsigned char>& source, Array2D<uint16_t>& destination);
/// DownsampleGrey8 for each channel of a colour image.
void DownsampleRGB8(const Array2D<RGB8>& source, Array2D<RGB16>& destination);
/// DownsampleGrey8Line for each channel of a colour image.
void DownsampleRGB8Line(const Array2D<RGB8>& source, Array2D<RGB16>& destination);

}  // namespace vsdk
