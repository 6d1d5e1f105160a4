// halton_generator.h: the Halton sequence, one prime base per dimension ("Halton").
// The prime table is shared by every Halton generator of the process and only grows.
#pragma once

#include <cstdint>

#include "sampling/radical_inverse_generator.h"

namespace vsdk {

/// StartSample queues the radical inverses of the sample index in the bases 2, 3, 5, ...
/// Setup starts the index after the largest prime the shared table holds, so the start
/// depends on the largest Setup made so far in the process.
class HaltonGenerator : public RadicalInverseGenerator {
  public:
    static constexpr int kKind = 1;

    bool Setup(uint32_t dimensions) override;
    bool StartSample() override;
    int GetKind() const override;
};

}  // namespace vsdk
