// latin_hypercube_generator.h: stratum midpoints in random order per dimension
// ("Latin Hypercube"). The order is drawn from the process-wide Mersenne Twister.
#pragma once

#include <cstdint>
#include <vector>

#include "sampling/random_generator.h"

namespace vsdk {

/// Over a batch of N points every coordinate takes each midpoint (t + 0.5)/N once; the
/// first coordinate in order. SetSampleCount follows every Setup and starts a batch;
/// StartSample after the N-th point queues (i + 0.5)/N alone and answers false.
class LatinHypercubeGenerator : public RandomGenerator {
  public:
    static constexpr int kKind = 4;

    bool Setup(uint32_t dimensions) override;
    bool SetSampleCount(uint32_t count) override;
    bool StartSample() override;
    int GetKind() const override;

  private:
    // The strata not yet used in this batch, one list per dimension after the first.
    std::vector<std::vector<uint32_t>> m_strata;
    uint32_t m_sampleCount = 0;
    uint32_t m_sampleNumber = 0;
};

}  // namespace vsdk
