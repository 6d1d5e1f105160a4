// mersenne_twister_generator.cpp: draws from the generator's own MT19937 state.
// Queued values come first, as for every generator.
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {

bool MersenneTwisterGenerator::Seed(uint32_t seed) {
    m_state.Seed(seed);
    return true;
}

float MersenneTwisterGenerator::NextFloat() {
    float value;
    if (PopQueued(value)) return value;
    return Record(m_state.NextFloat());
}

}  // namespace vsdk
