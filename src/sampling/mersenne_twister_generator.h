// mersenne_twister_generator.h: the "Pure" generator over a private Mersenne Twister state.
// Each tracer and worker owns one, so its stream is reproducible and needs no lock.
#pragma once

#include "foundation/mersenne_twister.h"
#include "sampling/random_generator.h"

namespace vsdk {

/// The base generator's stream from a state of its own, seeded with 5489 when created.
class MersenneTwisterGenerator : public RandomGenerator {
  public:
    MersenneTwisterGenerator() { m_ownTwister = &m_state; }
    MersenneTwisterGenerator(const MersenneTwisterGenerator& other)
        : RandomGenerator(other), m_state(other.m_state) {
        m_ownTwister = &m_state;
    }
    MersenneTwisterGenerator& operator=(const MersenneTwisterGenerator& other) {
        RandomGenerator::operator=(other);
        m_state = other.m_state;
        return *this;
    }

    /// Reseeds this generator's own state only.
    bool Seed(uint32_t seed) override;
    /// Final: Draw below answers for this generator and every one derived from it.
    float NextFloat() final { return DrawOwn(*this, m_state); }

    /// generator.NextFloat(), the same value with the same queue and record list effects,
    /// inlined for a generator of its own twister.
    static float Draw(RandomGenerator& generator) {
        MersenneTwister* own = generator.m_ownTwister;
        return own != nullptr ? DrawOwn(generator, *own) : generator.NextFloat();
    }

  private:
    static float DrawOwn(RandomGenerator& generator, MersenneTwister& state) {
        float value;
        if (generator.PopQueued(value)) return value;
        return generator.Record(state.NextFloat());
    }

    MersenneTwister m_state;
};

}  // namespace vsdk
