// mersenne_twister_generator.cpp: reseeding the generator's own MT19937 state.
// Its draws are inline in the header, so that hot loops can take them without a call.
#include "sampling/mersenne_twister_generator.h"

namespace vsdk {

bool MersenneTwisterGenerator::Seed(uint32_t seed) {
    m_state.Seed(seed);
    return true;
}

}  // namespace vsdk
