// mersenne_twister.h: the MT19937 generator and the process-wide instance.
// Threads without a stream of their own share the process-wide generator under a lock.
#pragma once

#include <cstdint>
#include <mutex>

namespace vsdk {

/// MT19937 with the reference seeding, twist and tempering. A new generator is seeded with
/// 5489 and so produces the reference sequence (first word 3499211612).
struct MersenneTwister {
    static constexpr uint32_t kStateSize = 624;
    static constexpr uint32_t kDefaultSeed = 5489;

    uint32_t mt[kStateSize] = {};
    /// Word i of mt tempered and turned into its float draw: made for the whole state at each
    /// twist (and by Clear), so that a float draw is one load. Read only below index after a
    /// twist or Clear; Seed leaves it stale, as the next draw twists.
    float floats[kStateSize] = {};
    uint32_t index = 0;  // kStateSize or more: regenerate before the next draw
    uint8_t seeded = 0;

    MersenneTwister() {
        Seed(kDefaultSeed);
        seeded = 1;
    }

    void Clear() {
        mt[0] = 0;
        index = 0;
        seeded = 0;
        MakeFloats();
    }
    /// The reference initialisation by a 32-bit seed; the next draw regenerates.
    void Seed(uint32_t seed);
    /// The twist of all 624 words, and their floats; the index returns to 0.
    void Regenerate();
    /// floats from mt.
    void MakeFloats();

    /// The next tempered word.
    uint32_t NextWord() {
        if (index >= kStateSize) Regenerate();
        return Temper(mt[index++]);
    }
    /// The next word × 2^−32, rounded to float: in [0, 1], exactly 1 for the 128 largest
    /// words, so callers that index with floor(u·n) clamp the result.
    float NextFloat() {
        if (index >= kStateSize) Regenerate();
        return floats[index++];
    }
    /// NextFloat's value when no twist is due; false, drawing nothing, when one is. It calls
    /// nothing, so a caller's fast path needs no stack frame.
    bool NextFloatWithoutTwist(float& value) {
        if (index >= kStateSize) return false;
        value = floats[index++];
        return true;
    }

    static uint32_t Temper(uint32_t y) {
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
    static float WordToFloat(uint32_t word) {
        return static_cast<float>(static_cast<double>(word) * 2.3283064365386963e-10);
    }
    /// WordToFloat in single precision, which a loop over many words runs four or eight at a
    /// time: the word rounded to float and scaled by 2^-32, exactly (a power of two, far
    /// above the smallest normal float), is the rounded word × 2^-32 that WordToFloat gives.
    static float WordToFloatSingle(uint32_t word) { return static_cast<float>(word) * 0x1p-32f; }
};

class SharedMersenneTwister;

/// A render thread's own stream: while a scope lives, every draw and reseed the calling thread
/// makes through the process-wide generator goes to the scope's state, without a lock, and
/// other threads are not touched. Scopes nest; each restores the one it replaced.
class ThreadStreamScope {
  public:
    explicit ThreadStreamScope(uint32_t seed);
    ThreadStreamScope(const ThreadStreamScope&) = delete;
    ThreadStreamScope& operator=(const ThreadStreamScope&) = delete;
    ~ThreadStreamScope();

    /// Restarts the stream from seed (a worker does so per piece of work).
    void Seed(uint32_t seed) { m_state.Seed(seed); }

  private:
    MersenneTwister m_state;
    MersenneTwister* m_previous;
};

/// A thread that renders alone takes the process-wide sequence over while the lease lives:
/// its draws continue that sequence without a lock per draw, and the sequence goes on from
/// the last of them once the lease ends, so the numbers drawn are those the shared sequence
/// would have given. Draws other threads make meanwhile are lost. A thread with a stream of
/// its own keeps drawing from it, and the lease does nothing.
class SharedSequenceLease {
  public:
    SharedSequenceLease();
    SharedSequenceLease(const SharedSequenceLease&) = delete;
    SharedSequenceLease& operator=(const SharedSequenceLease&) = delete;
    ~SharedSequenceLease();

  private:
    MersenneTwister m_state;
    bool m_active = false;
};

/// The seed of the stream that key names (a worker, a tile): nearby keys give unrelated seeds.
uint32_t StreamSeed(uint64_t key);

/// The process-wide generator that sampling code shares across threads. A thread with a
/// stream scope draws from its own state; the others share one sequence under a lock (which
/// thread receives which number is not fixed).
class SharedMersenneTwister {
  public:
    uint32_t NextWord() {
        if (MersenneTwister* own = ThreadStream()) return own->NextWord();
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_generator.NextWord();
    }
    float NextFloat() { return MersenneTwister::WordToFloat(NextWord()); }
    /// Restarts the sequence from seed: the calling thread's own stream when it has one.
    void Seed(uint32_t seed) {
        if (MersenneTwister* own = ThreadStream()) {
            own->Seed(seed);
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_generator.Seed(seed);
    }

    /// The calling thread's own stream, or null.
    static MersenneTwister* ThreadStream() { return t_stream; }

  private:
    friend class ThreadStreamScope;
    friend class SharedSequenceLease;
    // Constant-initialised, so that reading it needs no per-access initialisation check.
    static constinit thread_local MersenneTwister* t_stream;

    std::mutex m_mutex;
    MersenneTwister m_generator;
};

/// The process-wide generator, seeded with 5489 on first use.
SharedMersenneTwister& GetProcessGenerator();

}  // namespace vsdk
