// accumulation_buffer.h: the rendered image, pixel sums of radiance and their weight.
// Radiance is pixel / weight; the threaded renderers add sums and weights of partial images.
#pragma once

#include <cstdint>

#include "foundation/array2d.h"
#include "foundation/rgb.h"

namespace vsdk {

class LogStream;

/// The largest image a camera takes and a render sizes for: 2^28 pixels (3 GB of sums) and
/// at most kMaxImageSide pixels on either side of the camera's resolution. Pixel indices
/// stay well inside 32 bits.
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 28;
constexpr uint32_t kMaxImageSide = 65536;

/// Float RGB pixel sums (rows = height, columns = width), the weight the sums are divided
/// by, the super-sampling factors the image was rendered with, and a flag set once a ray
/// tracer has sized the buffer for a render.
class AccumulationBuffer : public Array2D<RGB> {
  public:
    double weight = 1.0;
    uint32_t superSamplingX = 1;
    uint32_t superSamplingY = 1;
    uint8_t valid = 0;

    uint32_t Width() const { return Columns(); }
    uint32_t Height() const { return Rows(); }
    RGB& Pixel(uint32_t x, uint32_t y) { return At(y, x); }
    const RGB& Pixel(uint32_t x, uint32_t y) const { return At(y, x); }

    /// Back to the state of a buffer that holds no rendered image.
    void Reset();
    /// Sizes the buffer for a render of width × height stored pixels (the output size times
    /// the super-sampling factors): new black storage when the pixel count changes (a
    /// borrowed buffer keeps its storage and dimensions), weight 1, valid. False, with one
    /// "Error: " line on log (when given) and the buffer as it was, for more than
    /// kMaxImagePixels pixels or when the memory cannot be had.
    bool SizeForRender(uint32_t width, uint32_t height, uint32_t ssx, uint32_t ssy,
                       LogStream* log = nullptr);
    /// Makes the first height rows of width pixels black (clipped to the image). When they
    /// are the whole of owned storage, its pages go back to the system and read black again
    /// on their next use: a clear costs no pass over a large image. Storage stays in place.
    void ClearPixels(uint32_t width, uint32_t height);
    /// Divides the sums by the weight; the weight becomes 1. A quotient beyond the float
    /// range is the largest float of its sign.
    void Normalize();
    /// The factor that turns the sums into radiance: 1 / weight, or 1 for weight 0.
    float RadianceScale() const;
};

}  // namespace vsdk
