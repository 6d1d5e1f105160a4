// hammersley_generator.cpp: the Hammersley generator.
// The first coordinate is the stratum centre; the others continue a Halton-like sequence.
#include "sampling/hammersley_generator.h"

#include <vector>

namespace vsdk {

namespace {
std::vector<uint32_t> g_hammersleyPrimes;
}  // namespace

bool HammersleyGenerator::Setup(uint32_t dimensions) {
    const uint32_t bases = dimensions > 0 ? dimensions - 1 : 0;
    SetupBases(g_hammersleyPrimes, bases);
    return true;
}

bool HammersleyGenerator::SetSampleCount(uint32_t count) {
    m_sampleCount = count;
    m_sampleNumber = 0;
    return true;
}

bool HammersleyGenerator::StartSample() {
    Deque<float>& queue = GetQueue();
    queue.Clear();
    queue.PushBack((static_cast<float>(m_sampleNumber) + 0.5f) / static_cast<float>(m_sampleCount));
    const uint32_t previous = m_sampleNumber++;
    if (previous >= m_sampleCount) return false;
    QueueRadicalInverses(queue);
    return true;
}

int HammersleyGenerator::GetKind() const {
    return kKind;
}

}  // namespace vsdk
