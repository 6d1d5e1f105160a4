// radical_inverse_generator.cpp: radical inverses, the prime tables and the shared point step.
// The tables grow under one lock, so generators may be set up on several threads.
#include "sampling/radical_inverse_generator.h"

#include <cmath>
#include <mutex>

namespace vsdk {

namespace {

std::mutex g_primeMutex;

bool IsPrime(uint32_t q) {
    if (q <= 1) return false;
    const auto limit = static_cast<uint32_t>(std::sqrt(static_cast<double>(q)) + 0.1);
    if (limit < 2) return true;
    if (q % 2 == 0) return false;
    for (uint32_t d = 3; d <= limit; ++d) {
        if (q % d == 0) return false;
    }
    return true;
}

/// Grows table to at least count primes (2, 3, 5, ...), copies the first count into bases
/// and answers the start index of a sequence over it: the largest prime + 1, or 1 while
/// the table is empty.
uint32_t GrowPrimeTable(std::vector<uint32_t>& table, uint32_t count,
                        std::vector<uint32_t>& bases) {
    std::lock_guard<std::mutex> lock(g_primeMutex);
    while (table.size() < count) {
        uint32_t q = table.empty() ? 2 : table.back() + 1;
        while (!IsPrime(q))
            ++q;
        table.push_back(q);
    }
    bases.assign(table.begin(), table.begin() + count);
    // An empty table has no largest prime: such a sequence starts at index 1.
    return table.empty() ? 1 : table.back() + 1;
}

}  // namespace

float RadicalInverse(uint32_t n, uint32_t base) {
    const float inverse = 1.0f / static_cast<float>(base);
    float f = inverse;
    float sum = 0.0f;
    while (n != 0) {
        const uint32_t digit = n % base;
        if (digit != 0) sum += static_cast<float>(digit) * f;
        f *= inverse;
        n /= base;
    }
    return sum;
}

void RadicalInverseGenerator::SetupBases(std::vector<uint32_t>& table, uint32_t count) {
    m_values.assign(count, 0.0f);
    m_sampleIndex = GrowPrimeTable(table, count, m_bases);
}

void RadicalInverseGenerator::QueueRadicalInverses(Deque<float>& queue) {
    for (uint32_t j = 0; j < m_values.size(); ++j) {
        m_values[j] = RadicalInverse(m_sampleIndex, m_bases[j]);
    }
    ++m_sampleIndex;
    for (const float value : m_values)
        queue.PushBack(value);
}

}  // namespace vsdk
