// halton_generator.h: the Halton sequence, one prime base per dimension ("Halton").
// The prime table is shared by every Halton generator of the process and only grows.
#pragma once

#include <cstdint>
#include <vector>

#include "sampling/random_generator.h"

namespace vsdk {

/// StartSample queues the radical inverses of the sample index in the bases 2, 3, 5, ...
/// Setup starts the index after the largest prime the shared table holds, so the start
/// depends on the largest Setup made so far in the process.
class HaltonGenerator : public RandomGenerator {
  public:
    static constexpr int kKind = 1;

    bool Setup(uint32_t dimensions) override;
    bool StartSample() override;
    int GetKind() const override;

  private:
    std::vector<float> m_values;
    std::vector<uint32_t> m_bases;  // the first primes, copied at Setup
    uint32_t m_sampleIndex = 0;
};

/// The radical inverse of n in base b, in single precision.
float RadicalInverse(uint32_t n, uint32_t base);

/// Grows table to at least count primes (2, 3, 5, ...), copies the first count into bases
/// and answers the start index of a sequence over it: the largest prime + 1, or 1 while
/// the table is empty.
uint32_t GrowPrimeTable(std::vector<uint32_t>& table, uint32_t count, std::vector<uint32_t>& bases);

}  // namespace vsdk
