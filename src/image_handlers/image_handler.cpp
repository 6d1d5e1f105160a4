// image_handler.cpp: the defaults of the image handler kind, above all the 8-bit conversion.
// Super-sampled images are reduced by a box average or a Mitchell-Netravali family cubic;
// the display encoding applies to the reduced linear value, just before rounding.
#include "image_handlers/image_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vsdk {

namespace {

constexpr float kByteScale = 255.0f;
constexpr float kRounding = 0.5f;

/// The cubic filters reach two output pixels: squared normalised radii below 4 have weight.
constexpr float kFilterSquaredSupport = 4.0f;

constexpr int32_t kMitchellFilter = 1;
constexpr int32_t kCatmullRomFilter = 2;
constexpr float kMitchellB = 1.0f / 3.0f;
constexpr float kMitchellC = 1.0f / 3.0f;
constexpr float kCatmullRomB = 0.0f;
constexpr float kCatmullRomC = 0.5f;

constexpr const char* kCannotSaveReason = "the image handler writes no files";

/// v on the 0..255 scale as a byte: rounded half up, at most 255; NaN and v <= 0 give 0.
uint8_t ToByte(float v) {
    if (!(v > 0.0f)) return 0;
    const float rounded = v + kRounding;
    return rounded >= kByteScale ? static_cast<uint8_t>(kByteScale) : static_cast<uint8_t>(rounded);
}

/// x clamped to 0..1; NaN gives 0.
float Clamp01(float x) {
    if (!(x > 0.0f)) return 0.0f;
    return x < 1.0f ? x : 1.0f;
}

RGB Clamp01(const RGB& c) {
    return {Clamp01(c.r), Clamp01(c.g), Clamp01(c.b)};
}

// The sRGB transfer curve: a line near black, a 1/2.4 power with offset above.
constexpr double kSrgbLinearLimit = 0.0031308;
constexpr double kSrgbLinearSlope = 12.92;
constexpr double kSrgbScale = 1.055;
constexpr double kSrgbOffset = 0.055;
constexpr double kSrgbExponent = 1.0 / 2.4;

/// A channel on the 0..255 linear scale as the byte stored for the encoding.
class ByteEncoder {
  public:
    explicit ByteEncoder(DisplayEncoding encoding) : m_srgb(encoding == DisplayEncoding::kSrgb) {}

    uint8_t operator()(float scaled) const {
        if (!m_srgb) return ToByte(scaled);
        return ToByte(EncodeSrgb(scaled / kByteScale) * kByteScale);
    }
    RGB8 operator()(const RGB& scaled) const {
        return RGB8((*this)(scaled.r), (*this)(scaled.g), (*this)(scaled.b));
    }

  private:
    bool m_srgb;
};

/// The source rows of a conversion, scaled to radiance and colour-mapped. Without a map and
/// with a unit scale the image is read in place; otherwise each row is converted once into a
/// ring of rows that slides down the image (the rows an output row needs form one contiguous
/// run no longer than the ring, and output rows are made top to bottom).
class SourceRows {
  public:
    SourceRows(const AccumulationBuffer& image, float scale, ColorMap map, uint32_t ringRows)
        : m_image(image), m_scale(scale), m_map(map), m_inPlace(map == nullptr && scale == 1.0f) {
        if (!m_inPlace) {
            m_ring.resize(size_t(ringRows) * image.Width());
            m_heldRow.assign(ringRows, std::numeric_limits<uint32_t>::max());
        }
    }

    const RGB* Row(uint32_t y) {
        if (m_inPlace) return &m_image.At(y, 0);
        const uint32_t slot = y % static_cast<uint32_t>(m_heldRow.size());
        RGB* row = m_ring.data() + size_t(slot) * m_image.Width();
        if (m_heldRow[slot] != y) {
            for (uint32_t x = 0; x < m_image.Width(); ++x) {
                const RGB radiance = m_image.At(y, x) * m_scale;
                row[x] = m_map ? m_map(radiance) : radiance;
            }
            m_heldRow[slot] = y;
        }
        return row;
    }

  private:
    const AccumulationBuffer& m_image;
    float m_scale;
    ColorMap m_map;
    bool m_inPlace;
    std::vector<RGB> m_ring;
    std::vector<uint32_t> m_heldRow;
};

/// The unnormalised Mitchell-Netravali cubic at radius r (< 2); the factor 1/6 cancels in
/// the normalisation by the sum of the weights.
float CubicWeight(float r, float b, float c) {
    const float r2 = r * r;
    const float r3 = r2 * r;
    if (r < 1.0f)
        return (12.0f - 9.0f * b - 6.0f * c) * r3 + (12.0f * b + 6.0f * c - 18.0f) * r2 +
               (6.0f - 2.0f * b);
    return (-b - 6.0f * c) * r3 + (6.0f * b + 30.0f * c) * r2 + (-12.0f * b - 48.0f * c) * r +
           (8.0f * b + 24.0f * c);
}

/// The filter weights by (|row offset|, |column offset|) in source pixels, and the window
/// radii within which weights are non-zero.
struct FilterTable {
    std::vector<float> weights;
    uint32_t columns = 0;
    uint32_t radiusX = 0;
    uint32_t radiusY = 0;

    float At(uint32_t j, uint32_t k) const { return weights[size_t(j) * columns + k]; }
};

FilterTable MakeFilterTable(uint32_t sx, uint32_t sy, float b, float c) {
    FilterTable table;
    table.columns = sx / 2 + 2 * sx + 1;
    const uint32_t rows = sy / 2 + 2 * sy + 1;
    table.weights.assign(size_t(rows) * table.columns, 0.0f);
    const float invSx2 = 1.0f / static_cast<float>(uint64_t(sx) * sx);
    const float invSy2 = 1.0f / static_cast<float>(uint64_t(sy) * sy);
    uint32_t lastK = 0;
    uint32_t lastJ = 0;
    for (uint32_t j = 0; j < rows; ++j) {
        for (uint32_t k = 0; k < table.columns; ++k) {
            const float t = static_cast<float>(uint64_t(k) * k) * invSx2 +
                            static_cast<float>(uint64_t(j) * j) * invSy2;
            if (t < kFilterSquaredSupport) {
                table.weights[size_t(j) * table.columns + k] = CubicWeight(std::sqrt(t), b, c);
                lastK = std::max(lastK, k);
                lastJ = std::max(lastJ, j);
            }
        }
    }
    // The window never reaches past the table, whatever float rounding does at t = 4.
    table.radiusX = std::min(lastK + 1, table.columns - 1);
    table.radiusY = std::min(lastJ + 1, rows - 1);
    return table;
}

}  // namespace

float EncodeSrgb(float linear) {
    const double v = Clamp01(linear);
    if (v <= kSrgbLinearLimit) return static_cast<float>(kSrgbLinearSlope * v);
    return static_cast<float>(kSrgbScale * std::pow(v, kSrgbExponent) - kSrgbOffset);
}

ImageHandler::ImageHandler() = default;
ImageHandler::~ImageHandler() = default;
bool ImageHandler::CanLoad() const {
    return false;
}
bool ImageHandler::CanSave() const {
    return false;
}
bool ImageHandler::IsHighDynamicRange(const String&) const {
    return false;
}

bool ImageHandler::LoadBitmapWithAlpha(const String&, Array2D<RGB8>&, Array2D<unsigned char>&) {
    return false;
}

bool ImageHandler::LoadBitmap(const String&, Array2D<RGB8>&) {
    return false;
}
bool ImageHandler::LoadFloatImage(const String&, Array2D<RGB>&) {
    return false;
}
bool ImageHandler::CanSaveFile(const String&, String& reason) const {
    if (CanSave()) return true;
    reason = kCannotSaveReason;
    return false;
}

bool ImageHandler::SaveBitmap(const String&, const Array2D<RGB8>&) {
    return false;
}

void ImageHandler::TakeSavedSettings(const ImageHandler&) {}

bool ImageHandler::SaveImage(const String& file, const AccumulationBuffer& image, ColorMap map,
                             int32_t filterMode, bool) {
    Array2D<RGB8> bitmap;
    if (!GetBitmap(image, bitmap, map, filterMode)) return false;
    return SaveBitmap(file, bitmap);
}

RGB ImageHandler::MapColor(const RGB& color, float scale, float exponent) const {
    RGB mapped;
    for (int i = 0; i < 3; ++i) {
        const float x = color[i];
        if (x <= 0.0f) {
            mapped[i] = 0.0f;
            continue;
        }
        const float v =
            exponent == 1.0f
                ? scale * x
                : static_cast<float>(double(scale) * std::pow(double(x), double(exponent)));
        mapped[i] = v < 1.0f ? v : 1.0f;
    }
    return mapped;
}

bool ImageHandler::GetBitmap(const AccumulationBuffer& image, Array2D<RGB8>& out, ColorMap map,
                             int32_t filterMode) {
    return MakeBitmap(image, out, map, filterMode, DisplayEncoding::kLinear);
}

bool ImageHandler::MakeBitmap(const AccumulationBuffer& image, Array2D<RGB8>& out, ColorMap map,
                              int32_t filterMode, DisplayEncoding encoding) {
    const ByteEncoder encode(encoding);
    if (image.valid == 0 || !StorageCoversShape(image)) return false;
    const float scale = image.RadianceScale();
    const uint32_t sx = image.superSamplingX;
    const uint32_t sy = image.superSamplingY;
    const bool superSampled = uint64_t(sx) * sy > 1;
    const uint32_t rows = superSampled ? image.Height() / sy : image.Height();
    const uint32_t columns = superSampled ? image.Width() / sx : image.Width();

    if (!out.IsBorrowed()) {
        if (out.Count() != rows * columns) out.Reallocate(rows * columns);
        // No padding: the storage holds exactly rows × columns pixels.
        out.SetShape(rows, columns, 0);
    }
    // A borrowed output of another size is filled where it overlaps the result, and never
    // past its storage.
    const uint32_t outColumns = std::min(out.Columns(), columns);
    const uint32_t outRows = std::min({out.Rows(), rows, RowsThatFit(out, outColumns)});

    if (!superSampled) {
        SourceRows source(image, scale, map, 1);
        for (uint32_t r = 0; r < outRows; ++r) {
            const RGB* row = source.Row(r);
            for (uint32_t c = 0; c < outColumns; ++c) {
                out.At(r, c) = encode(row[c] * kByteScale);
            }
        }
        return true;
    }

    if (filterMode != kMitchellFilter && filterMode != kCatmullRomFilter) {
        const float factor = kByteScale / static_cast<float>(uint64_t(sx) * sy);
        SourceRows source(image, scale, map, sy);
        for (uint32_t r = 0; r < outRows; ++r) {
            for (uint32_t c = 0; c < outColumns; ++c) {
                RGB sum;
                for (uint32_t j = 0; j < sy; ++j) {
                    const RGB* row = source.Row(r * sy + j) + size_t(c) * sx;
                    for (uint32_t i = 0; i < sx; ++i)
                        sum += Clamp01(row[i]);
                }
                out.At(r, c) = encode(sum * factor);
            }
        }
        return true;
    }

    const bool mitchell = filterMode == kMitchellFilter;
    const FilterTable table = MakeFilterTable(sx, sy, mitchell ? kMitchellB : kCatmullRomB,
                                              mitchell ? kMitchellC : kCatmullRomC);
    const auto rx = static_cast<int64_t>(table.radiusX);
    const auto ry = static_cast<int64_t>(table.radiusY);
    const auto height = static_cast<int64_t>(image.Height());
    const auto width = static_cast<int64_t>(image.Width());
    SourceRows source(image, scale, map, 2 * table.radiusY + 1);
    for (uint32_t r = 0; r < outRows; ++r) {
        const int64_t cy = int64_t(r) * sy + sy / 2;
        const int64_t firstY = std::max<int64_t>(cy - ry, 0);
        const int64_t lastY = std::min<int64_t>(cy + ry, height - 1);
        for (uint32_t c = 0; c < outColumns; ++c) {
            const int64_t cx = int64_t(c) * sx + sx / 2;
            const int64_t firstX = std::max<int64_t>(cx - rx, 0);
            const int64_t lastX = std::min<int64_t>(cx + rx, width - 1);
            float weightSum = 0.0f;
            RGB sum;
            for (int64_t y = firstY; y <= lastY; ++y) {
                const RGB* row = source.Row(static_cast<uint32_t>(y));
                const auto j = static_cast<uint32_t>(y > cy ? y - cy : cy - y);
                for (int64_t x = firstX; x <= lastX; ++x) {
                    const auto k = static_cast<uint32_t>(x > cx ? x - cx : cx - x);
                    const float w = table.At(j, k);
                    weightSum += w;
                    sum += Clamp01(row[x]) * w;
                }
            }
            // The centre tap always lies inside the image, so the sum is positive; the test
            // only keeps a degenerate table from dividing by zero.
            const float factor = weightSum > 0.0f ? kByteScale / weightSum : 0.0f;
            // Negative sums (the cubic's lobes) give 0 in either encoding.
            out.At(r, c) = encode(sum * factor);
        }
    }
    return true;
}

}  // namespace vsdk
