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

    /// count calls of Draw whose values are not used, with the same queue, record list and
    /// state effects: a generator of its own twister that records nothing moves its index
    /// past the draws, twisting where they would.
    static void Skip(RandomGenerator& generator, uint32_t count) {
        MersenneTwister* own = generator.m_ownTwister;
        if (own == nullptr || generator.m_recordList != nullptr) {
            for (uint32_t i = 0; i < count; ++i)
                Draw(generator);
            return;
        }
        for (; count > 0 && !generator.m_queue.IsEmpty(); --count)
            generator.m_queue.PopFront();
        while (count > 0) {
            if (own->index >= MersenneTwister::kStateSize) own->Regenerate();
            const uint32_t left = MersenneTwister::kStateSize - own->index;
            const uint32_t taken = count < left ? count : left;
            own->index += taken;
            count -= taken;
        }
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
