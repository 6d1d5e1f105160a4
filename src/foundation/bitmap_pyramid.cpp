// bitmap_pyramid.cpp: power-of-two resampling and the mip-map pyramid of 8-bit bitmaps.
// Levels are halved from one 16-bit working image (value × 256) so truncation never compounds.
#include "foundation/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace vsdk {

namespace {

constexpr float kByteMaximum = 255.0f;
constexpr unsigned char kFullByte = 255;
constexpr float kRounding = 0.5f;
constexpr float kTexelCentre = 0.5f;
/// A 16-bit working value is 256 times the byte scale; its high byte is the level's byte.
constexpr unsigned kHighByteShift = 8;
constexpr float kWorkingScale = 1.0f / 65536.0f;
constexpr unsigned kBlockShift = 2;
constexpr unsigned kPairShift = 1;

/// Zero counts as a power of two: a side of 0 is never resized.
bool IsPowerOfTwo(uint32_t value) {
    return (value & (value - 1)) == 0;
}

/// A resampled channel in 0..1 as a byte, rounded; above 1 saturates, negative and NaN give 0.
unsigned char ToByte(float value) {
    if (value > 1.0f) return kFullByte;
    const float scaled = value * kByteMaximum + kRounding;
    return scaled > 0.0f ? static_cast<unsigned char>(scaled) : 0;
}
RGB8 ToByte(const RGB& value) {
    return {ToByte(value.r), ToByte(value.g), ToByte(value.b)};
}

/// The 16-bit working pixel of each 8-bit pixel type.
template <class T>
struct WorkingPixel;
template <>
struct WorkingPixel<unsigned char> {
    using type = uint16_t;
};
template <>
struct WorkingPixel<RGB8> {
    using type = RGB16;
};

void Downsample(const Array2D<unsigned char>& source, Array2D<uint16_t>& destination) {
    DownsampleGrey8(source, destination);
}
void Downsample(const Array2D<RGB8>& source, Array2D<RGB16>& destination) {
    DownsampleRGB8(source, destination);
}

// Sums are formed in 32 bits: four 16-bit values need 18.
uint16_t Block(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return static_cast<uint16_t>((a + b + c + d) >> kBlockShift);
}
RGB16 Block(const RGB16& a, const RGB16& b, const RGB16& c, const RGB16& d) {
    return {Block(a.r, b.r, c.r, d.r), Block(a.g, b.g, c.g, d.g), Block(a.b, b.b, c.b, d.b)};
}
uint16_t Pair(uint32_t a, uint32_t b) {
    return static_cast<uint16_t>((a + b) >> kPairShift);
}
RGB16 Pair(const RGB16& a, const RGB16& b) {
    return {Pair(a.r, b.r), Pair(a.g, b.g), Pair(a.b, b.b)};
}

unsigned char HighByte(uint16_t value) {
    return static_cast<unsigned char>(value >> kHighByteShift);
}
RGB8 HighByte(const RGB16& value) {
    return {HighByte(value.r), HighByte(value.g), HighByte(value.b)};
}

RGB AverageOf(uint16_t value) {
    const float grey = static_cast<float>(value) * kWorkingScale;
    return {grey, grey, grey};
}
RGB AverageOf(const RGB16& value) {
    return {static_cast<float>(value.r) * kWorkingScale,
            static_cast<float>(value.g) * kWorkingScale,
            static_cast<float>(value.b) * kWorkingScale};
}

/// Halves a compact working image of columns × rows in place: 2 × 2 blocks while both sides
/// can halve, else consecutive pairs of the image taken as one line. Each output lies at or
/// below the first value it reads, so the in-place writes never clobber pending input.
template <class W>
void Halve16(W* values, uint32_t columns, uint32_t rows) {
    const uint32_t halfColumns = columns / 2;
    const uint32_t halfRows = rows / 2;
    if (halfColumns >= 1 && halfRows >= 1) {
        for (uint32_t i = 0; i < halfRows; ++i) {
            const W* top = values + 2 * i * columns;
            const W* bottom = top + columns;
            for (uint32_t j = 0; j < halfColumns; ++j) {
                values[i * halfColumns + j] =
                    Block(top[2 * j], top[2 * j + 1], bottom[2 * j], bottom[2 * j + 1]);
            }
        }
        return;
    }
    // A single value has no partner and stays as it is.
    const uint32_t pairs = columns * rows / 2;
    for (uint32_t k = 0; k < pairs; ++k)
        values[k] = Pair(values[2 * k], values[2 * k + 1]);
}

/// An owned array takes the shape rows × columns (new storage only when the count changes);
/// a borrowed one is written in place as it is.
template <class P>
void ShapeOwned(Array2D<P>& array, uint32_t rows, uint32_t columns) {
    if (array.IsBorrowed()) return;
    if (array.Count() != rows * columns) array.Reallocate(rows * columns);
    array.SetShape(rows, columns);
}

}  // namespace

template <class T>
void Bitmap<T>::BuildPyramid(bool wrapU, bool wrapV, bool square) {
    if (m_pixels.Data() == nullptr || m_pixels.Rows() == 0 || m_pixels.Columns() == 0) {
        m_average = RGB();
        return;
    }
    ResampleToPowerOfTwo(wrapU, wrapV, square);

    // floor(log2 larger) - 1 levels; a single pixel has none, and says so rather than keep
    // the count of an earlier pyramid that its levels no longer match.
    const uint32_t larger = std::max(m_pixels.Rows(), m_pixels.Columns());
    const uint32_t count = larger >= 2 ? static_cast<uint32_t>(std::bit_width(larger)) - 2 : 0;
    if (m_levels.Capacity() < count) m_levels.Resize(count, 0);
    m_levels.SetSize(static_cast<int32_t>(count));

    using W = typename WorkingPixel<T>::type;
    Array2D<W> working;
    Downsample(m_pixels, working);
    W* values = working.Data();
    uint32_t rows = working.Rows();
    uint32_t columns = working.Columns();
    for (uint32_t i = 0; i < count; ++i) {
        Array2D<T>& level = m_levels[count - 1 - i];
        ShapeOwned(level, rows, columns);
        const uint32_t levelRows = std::min(rows, level.Rows());
        const uint32_t levelColumns = std::min(columns, level.Columns());
        for (uint32_t r = 0; r < levelRows; ++r) {
            for (uint32_t c = 0; c < levelColumns; ++c)
                level.At(r, c) = HighByte(values[r * columns + c]);
        }
        Halve16(values, columns, rows);
        columns = std::max(1u, columns / 2);
        rows = std::max(1u, rows / 2);
    }
    // After the last level the working image is the 1 × 1 level the average stands for.
    m_average = AverageOf(values[0]);
}

template <class T>
void Bitmap<T>::ResampleToPowerOfTwo(bool wrapU, bool wrapV, bool square) {
    uint32_t rows = m_pixels.Rows();
    uint32_t columns = m_pixels.Columns();
    if (IsPowerOfTwo(rows) && IsPowerOfTwo(columns) && (!square || rows == columns)) return;
    if (!IsPowerOfTwo(rows)) rows = std::bit_ceil(rows);
    if (!IsPowerOfTwo(columns)) columns = std::bit_ceil(columns);
    if (square) rows = columns = std::max(rows, columns);

    Array2D<T> resampled;
    ResampleInto(resampled, rows, columns, wrapU, wrapV);
    // Moving in keeps a borrowed pixel view safe: it is overwritten only when large enough.
    m_pixels = std::move(resampled);
}

template <class T>
void Bitmap<T>::ResampleInto(Array2D<T>& target, uint32_t rows, uint32_t columns, bool wrapU,
                             bool wrapV) const {
    ShapeOwned(target, rows, columns);
    T* out = target.Data();
    const uint32_t limit = std::min(target.Count(), rows * columns);
    for (uint32_t k = 0; k < limit; ++k) {
        const uint32_t i = k / columns;
        const uint32_t j = k % columns;
        const Point2D uv((static_cast<float>(j) + kTexelCentre) / static_cast<float>(columns),
                         (static_cast<float>(i) + kTexelCentre) / static_cast<float>(rows));
        out[k] = ToByte(SampleBilinear(m_pixels, uv, wrapU, wrapV));
    }
}

template void Bitmap<unsigned char>::BuildPyramid(bool, bool, bool);
template void Bitmap<RGB8>::BuildPyramid(bool, bool, bool);
template void Bitmap<unsigned char>::ResampleToPowerOfTwo(bool, bool, bool);
template void Bitmap<RGB8>::ResampleToPowerOfTwo(bool, bool, bool);
template void Bitmap<unsigned char>::ResampleInto(Array2D<unsigned char>&, uint32_t, uint32_t, bool,
                                                  bool) const;
template void Bitmap<RGB8>::ResampleInto(Array2D<RGB8>&, uint32_t, uint32_t, bool, bool) const;

}  // namespace vsdk
