// mersenne_twister_generator.h: the "Pure" generator over a private Mersenne Twister state.
// Each tracer and worker owns one, so its stream is reproducible and needs no lock.
#pragma once

#include "foundation/mersenne_twister.h"
#include "sampling/random_generator.h"

namespace vsdk {

/// The base generator's stream from a state of its own, seeded with 5489 when created.
class MersenneTwisterGenerator : public RandomGenerator {
  public:
    MersenneTwisterGenerator() = default;

    /// Reseeds this generator's own state only.
    bool Seed(uint32_t seed) override;
    float NextFloat() override;

  private:
    MersenneTwister m_state;
};

}  // namespace vsdk
