// splat_buffer.cpp: merging a worker's splats and weight steps into the shared image.
// Weight steps are added one at a time, so the image weight is the sum it would be if each
// had gone in when it was made.
#include "path_space/splat_buffer.h"

#include "foundation/accumulation_buffer.h"

namespace vsdk {

void SplatBuffer::Start(AccumulationBuffer& image, std::mutex& lock) {
    if (m_splats.Count() != kCapacity) m_splats.Reallocate(kCapacity);
    m_image = &image;
    m_lock = &lock;
    m_count = 0;
    m_weightSteps = 0;
}

void SplatBuffer::Stop() {
    m_image = nullptr;
    m_lock = nullptr;
    m_count = 0;
    m_weightSteps = 0;
}

void SplatBuffer::Add(int32_t column, int32_t row, const RGB& color) {
    if (m_lock == nullptr || m_count >= m_splats.Count()) return;
    Splat& splat = m_splats[m_count];
    splat.column = column;
    splat.row = row;
    splat.color = color;
    if (++m_count < kMergeCount) return;
    if (m_count >= kCapacity) {
        Merge();
        return;
    }
    std::unique_lock<std::mutex> lock(*m_lock, std::try_to_lock);
    if (lock.owns_lock()) MergeLocked();
}

void SplatBuffer::AddWeight(double step) {
    if (m_lock == nullptr) return;
    // Steps are kept as a count of one value; a different value first sends the old ones.
    if (m_weightSteps > 0 && step != m_weightStep) Merge();
    m_weightStep = step;
    ++m_weightSteps;
}

void SplatBuffer::Merge() {
    if (m_lock == nullptr || (m_count == 0 && m_weightSteps == 0)) return;
    std::lock_guard<std::mutex> lock(*m_lock);
    MergeLocked();
}

void SplatBuffer::MergeLocked() {
    if (m_image == nullptr) return;
    AccumulationBuffer& image = *m_image;
    for (; m_weightSteps > 0; --m_weightSteps)
        image.weight += m_weightStep;
    for (uint32_t i = 0; i < m_count; ++i) {
        const Splat& splat = m_splats[i];
        const auto column = static_cast<uint32_t>(splat.column);
        const auto row = static_cast<uint32_t>(splat.row);
        if (row < image.Height() && column < image.Width()) {
            AddSaturated(image.Pixel(column, row), splat.color);
        }
    }
    m_count = 0;
}

void SplatBuffer::Abandon() {
    m_count = 0;
    Merge();
}

void KeepMeanOfPasses(AccumulationBuffer& image, uint32_t width, uint32_t height, uint32_t pass) {
    if (pass == 0) return;
    const float keep = static_cast<float>(pass) / static_cast<float>(uint64_t{pass} + 1);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x)
            image.Pixel(x, y) *= keep;
    }
}

}  // namespace vsdk
