// latin_hypercube_generator.cpp: the Latin Hypercube generator.
// A drawn stratum is swapped with the list's last entry and removed.
#include "sampling/latin_hypercube_generator.h"

#include <algorithm>
#include <cmath>

#include "foundation/mersenne_twister.h"

namespace vsdk {

bool LatinHypercubeGenerator::Setup(uint32_t dimensions) {
    m_strata.assign(dimensions > 0 ? dimensions - 1 : 0, {});
    return true;
}

bool LatinHypercubeGenerator::SetSampleCount(uint32_t count) {
    for (std::vector<uint32_t>& strata : m_strata) {
        strata.resize(count);
        for (uint32_t t = 0; t < count; ++t)
            strata[t] = t;
    }
    m_sampleCount = count;
    m_sampleNumber = 0;
    return true;
}

bool LatinHypercubeGenerator::StartSample() {
    Deque<float>& queue = GetQueue();
    queue.Clear();
    const float n = static_cast<float>(m_sampleCount);
    queue.PushBack((static_cast<float>(m_sampleNumber) + 0.5f) / n);
    if (m_sampleNumber >= m_sampleCount) {
        ++m_sampleNumber;
        return false;
    }
    const uint32_t left = m_sampleCount - m_sampleNumber;
    for (std::vector<uint32_t>& strata : m_strata) {
        const float u = GetProcessGenerator().NextFloat();
        auto k = static_cast<uint32_t>(std::floor(std::max(u * static_cast<float>(left), 0.0f)));
        if (k >= left) k = left - 1;  // a draw of exactly 1
        queue.PushBack((static_cast<float>(strata[k]) + 0.5f) / n);
        strata[k] = strata.back();
        strata.pop_back();
    }
    ++m_sampleNumber;
    return true;
}

int LatinHypercubeGenerator::GetKind() const {
    return kKind;
}

}  // namespace vsdk
