// radical_inverse_generator.h: the part the Halton and Hammersley generators share.
// Each queues the radical inverses of one running sample index, one prime base per coordinate.
#pragma once

#include <cstdint>
#include <vector>

#include "sampling/random_generator.h"

namespace vsdk {

/// A generator whose points continue the radical inverses of a sample index in the first
/// primes 2, 3, 5, ...; the index starts after the largest prime its prime table holds.
class RadicalInverseGenerator : public RandomGenerator {
  protected:
    /// Takes the first count primes of table (grown to count primes first) as the
    /// bases and starts the sample index after the table's largest prime.
    void SetupBases(std::vector<uint32_t>& table, uint32_t count);
    /// Queues the radical inverses of the sample index in every base, then advances it.
    void QueueRadicalInverses(Deque<float>& queue);

  private:
    std::vector<float> m_values;
    std::vector<uint32_t> m_bases;  // the first primes, copied at set-up
    uint32_t m_sampleIndex = 0;
};

/// The radical inverse of n in base b, in single precision.
float RadicalInverse(uint32_t n, uint32_t base);

}  // namespace vsdk
