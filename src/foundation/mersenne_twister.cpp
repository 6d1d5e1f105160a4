// mersenne_twister.cpp: MT19937 seeding and twist.
// Constants are those of the reference generator (Matsumoto and Nishimura, 1998).
#include "foundation/mersenne_twister.h"

namespace vsdk {

namespace {
constexpr uint32_t kMiddle = 397;
constexpr uint32_t kMatrix = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
constexpr uint32_t kSeedMultiplier = 1812433253u;
}  // namespace

void MersenneTwister::Seed(uint32_t seed) {
    mt[0] = seed;
    for (uint32_t i = 1; i < kStateSize; ++i) {
        mt[i] = kSeedMultiplier * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i;
    }
    index = kStateSize;
}

void MersenneTwister::Regenerate() {
    for (uint32_t i = 0; i < kStateSize; ++i) {
        const uint32_t y = (mt[i] & kUpperMask) | (mt[(i + 1) % kStateSize] & kLowerMask);
        mt[i] = mt[(i + kMiddle) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    }
    index = 0;
}

SharedMersenneTwister& GetProcessGenerator() {
    static SharedMersenneTwister* const generator = new SharedMersenneTwister();
    return *generator;
}

}  // namespace vsdk
