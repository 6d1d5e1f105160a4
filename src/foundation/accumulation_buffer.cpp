// accumulation_buffer.cpp: sizing and normalising the rendered image.
// Normalising scales the whole storage, row padding included.
#include "foundation/accumulation_buffer.h"

#include "foundation/log_stream.h"
#include "foundation/zeroed_storage.h"

#include <cstdio>

namespace vsdk {

namespace {

/// Room for one refusal line with two sizes and the limit.
constexpr size_t kLineSize = 160;

}  // namespace

void AccumulationBuffer::Reset() {
    Reallocate(0);
    SetShape(0, 0, 0);
    weight = 1.0;
    superSamplingX = 1;
    superSamplingY = 1;
    valid = 0;
}

bool AccumulationBuffer::SizeForRender(uint32_t width, uint32_t height, uint32_t ssx, uint32_t ssy,
                                       LogStream* log) {
    const uint64_t pixels = uint64_t{width} * height;
    const bool tooLarge = pixels > kMaxImagePixels;
    if (tooLarge ||
        (!IsBorrowed() && Count() != pixels && !TryReallocate(static_cast<uint32_t>(pixels)))) {
        if (log != nullptr) {
            char line[kLineSize];
            if (tooLarge) {
                std::snprintf(line, sizeof line,
                              "Error: An image of %ux%u pixels is larger than the limit of %llu "
                              "pixels; nothing is rendered.\n",
                              width, height, static_cast<unsigned long long>(kMaxImagePixels));
            } else {
                std::snprintf(line, sizeof line,
                              "Error: Not enough memory for an image of %ux%u pixels; nothing "
                              "is rendered.\n",
                              width, height);
            }
            *log << line;
        }
        return false;
    }
    if (!IsBorrowed()) SetShape(height, width, 0);
    superSamplingX = ssx;
    superSamplingY = ssy;
    weight = 1.0;
    valid = 1;
    return true;
}

void AccumulationBuffer::ClearPixels(uint32_t width, uint32_t height) {
    width = width < Columns() ? width : Columns();
    height = height < Rows() ? height : Rows();
    const bool wholeStorage = !IsBorrowed() && RowPadding() == 0 && width == Columns() &&
                              height == Rows() && Count() == uint64_t{width} * height;
    if (wholeStorage) {
        ClearZeroed(Data(), size_t{Count()} * sizeof(RGB));
        return;
    }
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            Pixel(x, y) = RGB();
    }
}

void AccumulationBuffer::Normalize() {
    if (!(weight > 0.0)) {
        weight = 1.0;
        return;
    }
    if (weight == 1.0) return;
    const auto factor = static_cast<float>(1.0 / weight);
    RGB* pixels = Data();
    for (uint32_t i = 0; i < Count(); ++i)
        pixels[i] = ToFiniteRGB(pixels[i] * factor);
    weight = 1.0;
}

float AccumulationBuffer::RadianceScale() const {
    return weight == 0.0 ? 1.0f : static_cast<float>(1.0 / weight);
}

}  // namespace vsdk
