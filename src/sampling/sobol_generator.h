// sobol_generator.h: the Sobol sequence of Bratley and Fox in up to 40 dimensions ("Sobol").
// Gray-code order: each point costs one XOR per coordinate.
#pragma once

#include <cstdint>

#include "sampling/random_generator.h"

namespace vsdk {

/// 31-bit Sobol points; the origin is never produced (the first point is (0.5, 0.5, ...)).
/// Setup clamps the dimensions to 40 and refuses 0; StartSample answers false after
/// 2^31 − 1 points.
class SobolGenerator : public RandomGenerator {
  public:
    static constexpr int kKind = 3;
    static constexpr uint32_t kMaxDimensions = 40;
    static constexpr uint32_t kBits = 31;

    bool Setup(uint32_t dimensions) override;
    bool StartSample() override;
    int GetKind() const override;

    /// The direction number of bit k and dimension j, after scaling.
    uint32_t GetDirection(uint32_t k, uint32_t j) const { return m_directions[k][j]; }

  private:
    uint32_t m_dimensions = 0;
    uint32_t m_counter = 0;
    uint32_t m_last[kMaxDimensions] = {};
    uint32_t m_directions[kBits][kMaxDimensions] = {};
};

}  // namespace vsdk
