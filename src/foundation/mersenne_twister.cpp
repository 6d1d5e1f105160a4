// mersenne_twister.cpp: MT19937 seeding and twist; the render threads' own streams.
// Constants are those of the reference generator (Matsumoto and Nishimura, 1998).
#include "foundation/mersenne_twister.h"

#include "foundation/processor_features.h"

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

namespace {

// Each word's float, tempered and converted exactly.
[[gnu::always_inline]] inline void ConvertWords(const uint32_t* mt, float* floats) {
    for (uint32_t i = 0; i < MersenneTwister::kStateSize; ++i)
        floats[i] = MersenneTwister::WordToFloatSingle(MersenneTwister::Temper(mt[i]));
}

// The twist of all words and their floats, compiled once for the baseline and once wide: the
// same integer operations and exact conversions, so both copies give the same state.
[[gnu::always_inline]] inline void TwistAndConvert(uint32_t* mt, float* floats) {
    constexpr uint32_t n = MersenneTwister::kStateSize;
    // Word i mixes words i and i + 1 into word i + 397, indices taken round the state; the
    // three runs below wrap without a remainder per word. Words past the end read those
    // already regenerated, as in the reference order.
    const auto twist = [](uint32_t word, uint32_t next, uint32_t middle) {
        const uint32_t y = (word & kUpperMask) | (next & kLowerMask);
        return middle ^ (y >> 1) ^ ((y & 1u) ? kMatrix : 0u);
    };
    uint32_t i = 0;
    for (; i < n - kMiddle; ++i)
        mt[i] = twist(mt[i], mt[i + 1], mt[i + kMiddle]);
    for (; i < n - 1; ++i)
        mt[i] = twist(mt[i], mt[i + 1], mt[i + kMiddle - n]);
    mt[n - 1] = twist(mt[n - 1], mt[0], mt[kMiddle - 1]);
    ConvertWords(mt, floats);
}

void TwistAndConvertBaseline(uint32_t* mt, float* floats) {
    TwistAndConvert(mt, floats);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] void TwistAndConvertWide(uint32_t* mt, float* floats) {
    TwistAndConvert(mt, floats);
}
#endif

}  // namespace

void MersenneTwister::Regenerate() {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse()) {
        TwistAndConvertWide(mt, floats);
        index = 0;
        return;
    }
#endif
    TwistAndConvertBaseline(mt, floats);
    index = 0;
}

void MersenneTwister::MakeFloats() {
    ConvertWords(mt, floats);
}

constinit thread_local MersenneTwister* SharedMersenneTwister::t_stream = nullptr;

ThreadStreamScope::ThreadStreamScope(uint32_t seed) : m_previous(SharedMersenneTwister::t_stream) {
    m_state.Seed(seed);
    SharedMersenneTwister::t_stream = &m_state;
}

ThreadStreamScope::~ThreadStreamScope() {
    SharedMersenneTwister::t_stream = m_previous;
}

SharedSequenceLease::SharedSequenceLease() {
    if (SharedMersenneTwister::t_stream != nullptr) return;
    SharedMersenneTwister& shared = GetProcessGenerator();
    {
        std::lock_guard<std::mutex> lock(shared.m_mutex);
        m_state = shared.m_generator;
    }
    SharedMersenneTwister::t_stream = &m_state;
    m_active = true;
}

SharedSequenceLease::~SharedSequenceLease() {
    if (!m_active) return;
    SharedMersenneTwister::t_stream = nullptr;
    SharedMersenneTwister& shared = GetProcessGenerator();
    std::lock_guard<std::mutex> lock(shared.m_mutex);
    shared.m_generator = m_state;
}

uint32_t StreamSeed(uint64_t key) {
    // The splitmix64 finaliser.
    uint64_t z = key + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

SharedMersenneTwister& GetProcessGenerator() {
    static SharedMersenneTwister* const generator = new SharedMersenneTwister();
    return *generator;
}

}  // namespace vsdk
