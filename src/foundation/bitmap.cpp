// bitmap.cpp: texel addressing, bilinear and mip-blended look-ups, 16-bit reductions.
// Every float-to-index conversion sees a finite value in [0, n + 1]: coordinates are cleaned
// first.
#include "foundation/bitmap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vsdk {

namespace {

/// 1/255 as the samplers scale 8-bit values.
constexpr float kByteScale = 0.003921569f;
/// 1/ln 4 held as a float: the base-4 logarithm picks the pyramid level.
constexpr float kInverseLn4 = static_cast<float>(1.0 / (2.0 * std::numbers::ln2));
constexpr float kByteMaximum = 255.0f;

/// The two texels of a bilinear pair and the weight of the second.
struct Taps {
    uint32_t first;
    uint32_t second;
    float weight;
};

/// The position of coordinate t in [0, 1] along one axis. NaN, and an infinity under wrap
/// (which has no fractional part), read as 0: they would otherwise become an undefined index.
/// Clamp takes infinities to their edge like any other out-of-range value.
float AxisFraction(float t, bool wrap) {
    if (std::isnan(t) || (wrap && std::isinf(t))) t = 0.0f;
    float f;
    if (wrap) {
        // Negative whole numbers give 1, which selects the same texels as 0.
        f = t >= 0.0f ? t - std::trunc(t) : t - std::trunc(t - 1.0f);
    } else {
        f = t < 0.0f ? 0.0f : std::min(t, 1.0f);
    }
    // Guards against rounding in t - 1 only; the wrap above keeps f in [0, 1] otherwise.
    return std::clamp(f, 0.0f, 1.0f);
}

/// Truncates x in [0, n + 1] to an index; 64 bits so that no image width can overflow it.
uint64_t Truncate(float x) {
    return static_cast<uint64_t>(x);
}

uint32_t NearestTexel(float t, uint32_t n, bool wrap) {
    const uint64_t k = Truncate(AxisFraction(t, wrap) * static_cast<float>(n));
    return static_cast<uint32_t>(wrap ? k % n : std::min<uint64_t>(k, n - 1));
}

/// The bilinear pair of an axis of n texels; mask wraps with n - 1 (power-of-two levels)
/// instead of a modulo.
Taps BilinearTaps(float t, uint32_t n, bool wrap, bool mask) {
    const float x = AxisFraction(t, wrap) * static_cast<float>(n) + 0.5f;
    const uint64_t k = Truncate(x);
    const float weight = x - static_cast<float>(k);
    if (wrap) {
        const auto second = static_cast<uint32_t>(mask ? k & (n - 1) : k % n);
        return {second == 0 ? n - 1 : second - 1, second, weight};
    }
    const auto second = static_cast<uint32_t>(std::min<uint64_t>(k, n - 1));
    const auto first = static_cast<uint32_t>(k == 0 ? 0 : std::min<uint64_t>(k - 1, n - 1));
    return {first, second, weight};
}

float Channels(unsigned char grey) {
    return static_cast<float>(grey);
}
RGB Channels(const RGB8& pixel) {
    return {static_cast<float>(pixel.r), static_cast<float>(pixel.g), static_cast<float>(pixel.b)};
}
RGB Channels(const RGB& pixel) {
    return pixel;
}

RGB AsRGB(float grey) {
    return {grey, grey, grey};
}
RGB AsRGB(const RGB& colour) {
    return colour;
}

template <class T>
bool HasElements(const Array2D<T>& image) {
    return image.Data() != nullptr && image.Rows() != 0 && image.Columns() != 0;
}

/// The weighted sum of the four texels around uv, in the pixel type's own scale; the image
/// must have elements.
template <class T>
auto Bilinear(const Array2D<T>& image, const Point2D& uv, bool wrapU, bool wrapV, bool mask) {
    const Taps u = BilinearTaps(uv.x, image.Columns(), wrapU, mask);
    const Taps v = BilinearTaps(uv.y, image.Rows(), wrapV, mask);
    const float wu = u.weight;
    const float wv = v.weight;
    return Channels(image.At(v.first, u.first)) * ((1.0f - wv) * (1.0f - wu)) +
           Channels(image.At(v.second, u.first)) * (wv * (1.0f - wu)) +
           Channels(image.At(v.first, u.second)) * ((1.0f - wv) * wu) +
           Channels(image.At(v.second, u.second)) * (wv * wu);
}

template <class T>
auto Nearest(const Array2D<T>& image, const Point2D& uv, bool wrapU, bool wrapV) {
    return Channels(image.At(NearestTexel(uv.y, image.Rows(), wrapV),
                             NearestTexel(uv.x, image.Columns(), wrapU)));
}

template <class T>
float PixelCount(const Array2D<T>& image) {
    return static_cast<float>(image.Rows()) * static_cast<float>(image.Columns());
}

/// An owned destination takes the shape rows × columns, with new storage only when the
/// element count changes; a borrowed one keeps its storage and shape.
template <class P>
void ShapeDestination(Array2D<P>& destination, uint32_t rows, uint32_t columns) {
    if (destination.IsBorrowed()) return;
    if (destination.Count() != rows * columns) destination.Reallocate(rows * columns);
    destination.SetShape(rows, columns);
}

uint16_t Sum4(unsigned a, unsigned b, unsigned c, unsigned d) {
    return static_cast<uint16_t>((a + b + c + d) << 6);
}
uint16_t Sum2(unsigned a, unsigned b) {
    return static_cast<uint16_t>((a + b) << 7);
}

uint16_t Block(unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
    return Sum4(a, b, c, d);
}
RGB16 Block(const RGB8& a, const RGB8& b, const RGB8& c, const RGB8& d) {
    return {Sum4(a.r, b.r, c.r, d.r), Sum4(a.g, b.g, c.g, d.g), Sum4(a.b, b.b, c.b, d.b)};
}
uint16_t Pair(unsigned char a, unsigned char b) {
    return Sum2(a, b);
}
RGB16 Pair(const RGB8& a, const RGB8& b) {
    return {Sum2(a.r, b.r), Sum2(a.g, b.g), Sum2(a.b, b.b)};
}

template <class S, class D>
void DownsampleLine(const Array2D<S>& source, Array2D<D>& destination) {
    ShapeDestination(destination, std::max(1u, source.Rows() / 2),
                     std::max(1u, source.Columns() / 2));
    // A line has one row or one column: sample i lies at (i, 0) or (0, i).
    const bool isRow = source.Rows() == 1;
    const uint32_t sampleCount = isRow ? source.Columns() : source.Rows();
    const auto sample = [&](uint32_t i) -> const S& {
        return isRow ? source.At(0, i) : source.At(i, 0);
    };
    const uint32_t count = destination.Rows() * destination.Columns();
    D* values = destination.Data();
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t i = 2 * k;
        if (i >= sampleCount) {
            values[k] = D{};
        } else {
            // A source of one pixel has no second sample: the pixel stands in for it.
            values[k] = Pair(sample(i), sample(i + 1 < sampleCount ? i + 1 : i));
        }
    }
}

template <class S, class D>
void DownsampleBlocks(const Array2D<S>& source, Array2D<D>& destination) {
    if (source.Rows() == 1 || source.Columns() == 1) {
        DownsampleLine(source, destination);
        return;
    }
    ShapeDestination(destination, source.Rows() / 2, source.Columns() / 2);
    for (uint32_t i = 0; i < destination.Rows(); ++i) {
        for (uint32_t j = 0; j < destination.Columns(); ++j) {
            const uint32_t r = 2 * i;
            const uint32_t c = 2 * j;
            // Only a borrowed destination larger than the halved source reaches this.
            if (r + 1 >= source.Rows() || c + 1 >= source.Columns()) {
                destination.At(i, j) = D{};
                continue;
            }
            destination.At(i, j) = Block(source.At(r, c), source.At(r, c + 1), source.At(r + 1, c),
                                         source.At(r + 1, c + 1));
        }
    }
}

}  // namespace

template <class T>
RGB Bitmap<T>::Lookup(const Point2D& uv, bool interpolate, float footprint, bool wrapU,
                      bool wrapV) const {
    if (!HasElements(m_pixels)) return {};
    if (!interpolate) return AsRGB(Nearest(m_pixels, uv, wrapU, wrapV)) * kByteScale;
    const int32_t size = m_levels.Size();
    if (size <= 0) return AsRGB(SampleBilinear(m_pixels, uv, wrapU, wrapV));

    if (std::isnan(footprint)) footprint = 0.0f;
    if (footprint >= 1.0f) return m_average;
    const float covered = PixelCount(m_pixels) * footprint;
    Sample value;
    if (covered <= 1.0f) {
        SampleLevel(m_pixels, uv, wrapU, wrapV, value);
        return AsRGB(value) * kByteScale;
    }

    // covered < pixel count, so the level lies in [0, size]; clamping only guards rounding.
    const double whole = std::trunc(std::log(static_cast<double>(covered)) * kInverseLn4);
    const int32_t level =
        whole > 0.0 ? static_cast<int32_t>(std::min(whole, static_cast<double>(size))) : 0;
    const int32_t coarse = std::max(size - 1 - level, -1);

    RGB coarseValue = m_average;
    float coarseCount = 1.0f;
    float coarseScale = 1.0f;
    if (coarse >= 0) {
        const Array2D<T>& image = m_levels[static_cast<uint32_t>(coarse)];
        SampleLevel(image, uv, wrapU, wrapV, value);
        coarseValue = AsRGB(value);
        coarseCount = PixelCount(image);
        coarseScale = kByteMaximum;
    }
    const Array2D<T>& fine =
        coarse + 1 == size ? m_pixels : m_levels[static_cast<uint32_t>(coarse + 1)];
    SampleLevel(fine, uv, wrapU, wrapV, value);
    const RGB fineValue = AsRGB(value);
    const float fineCount = PixelCount(fine);
    const float span = fineCount - coarseCount;
    if (span <= 0.0f) return fineValue * kByteScale;

    // Linear in the footprint: the finer level alone at 1 / fineCount, the coarser alone at
    // 1 / coarseCount.
    const float coarseWeight = coarseCount * (footprint * fineCount - 1.0f) / (coarseScale * span);
    const float fineWeight = fineCount * (1.0f - footprint * coarseCount) / (kByteMaximum * span);
    return coarseValue * coarseWeight + fineValue * fineWeight;
}

template <class T>
typename Bitmap<T>::Sample Bitmap<T>::SampleBilinear(const Array2D<T>& image, const Point2D& uv,
                                                     bool wrapU, bool wrapV) {
    if (!HasElements(image)) return Sample{};
    return Bilinear(image, uv, wrapU, wrapV, false) * kByteScale;
}

template <class T>
void Bitmap<T>::SampleLevel(const Array2D<T>& level, const Point2D& uv, bool wrapU, bool wrapV,
                            Sample& out) {
    out = HasElements(level) ? Bilinear(level, uv, wrapU, wrapV, true) : Sample{};
}

template class Bitmap<unsigned char>;
template class Bitmap<RGB8>;

RGB Bitmap<RGB>::Lookup(const Point2D& uv, bool interpolate, float /*footprint*/, bool wrapU,
                        bool wrapV) const {
    if (!HasElements(m_pixels)) return {};
    if (!interpolate) return Nearest(m_pixels, uv, wrapU, wrapV);
    return SampleBilinear(m_pixels, uv, wrapU, wrapV);
}

RGB Bitmap<RGB>::SampleBilinear(const Array2D<RGB>& image, const Point2D& uv, bool wrapU,
                                bool wrapV) {
    if (!HasElements(image)) return {};
    return Bilinear(image, uv, wrapU, wrapV, false);
}

void DownsampleGrey8(const Array2D<unsigned char>& source, Array2D<uint16_t>& destination) {
    DownsampleBlocks(source, destination);
}

void DownsampleGrey8Line(const Array2D<unsigned char>& source, Array2D<uint16_t>& destination) {
    DownsampleLine(source, destination);
}

void DownsampleRGB8(const Array2D<RGB8>& source, Array2D<RGB16>& destination) {
    DownsampleBlocks(source, destination);
}

void DownsampleRGB8Line(const Array2D<RGB8>& source, Array2D<RGB16>& destination) {
    DownsampleLine(source, destination);
}

}  // namespace vsdk
