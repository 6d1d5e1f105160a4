// hammersley_generator.h: the Hammersley point set of a known size ("Hammersley").
// Its prime table is shared by every Hammersley generator of the process.
#pragma once

#include <cstdint>
#include "sampling/radical_inverse_generator.h"

namespace vsdk {

/// Point i of N is ((i + 0.5)/N, radical inverses of the sample index in 2, 3, ...).
/// StartSample after the N-th point queues (i + 0.5)/N alone and answers false.
class HammersleyGenerator : public RadicalInverseGenerator {
  public:
    static constexpr int kKind = 2;

    bool Setup(uint32_t dimensions) override;
    bool SetSampleCount(uint32_t count) override;
    bool StartSample() override;
    int GetKind() const override;

  private:
    uint32_t m_sampleCount = 0;
    uint32_t m_sampleNumber = 0;
};

}  // namespace vsdk
