// accumulation_buffer.cpp: sizing and normalising the rendered image.
// Normalising scales the whole storage, row padding included.
#include "foundation/accumulation_buffer.h"

namespace vsdk {

void AccumulationBuffer::Reset() {
    Reallocate(0);
    SetShape(0, 0, 0);
    weight = 1.0;
    superSamplingX = 1;
    superSamplingY = 1;
    valid = 0;
}

void AccumulationBuffer::SizeForRender(uint32_t width, uint32_t height, uint32_t ssx,
                                       uint32_t ssy) {
    if (!IsBorrowed()) {
        if (Count() != width * height) Reallocate(width * height);
        SetShape(height, width, 0);
    }
    superSamplingX = ssx;
    superSamplingY = ssy;
    weight = 1.0;
    valid = 1;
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
        pixels[i] *= factor;
    weight = 1.0;
}

float AccumulationBuffer::RadianceScale() const {
    return weight == 0.0 ? 1.0f : static_cast<float>(1.0 / weight);
}

}  // namespace vsdk
