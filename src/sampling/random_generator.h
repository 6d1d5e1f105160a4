// random_generator.h: the interface of every source of random numbers, itself the "Pure" one.
// The base draws from the process-wide Mersenne Twister: reseeding it reseeds every base user.
#pragma once

#include <cstdint>

#include "sampling/deque.h"

namespace vsdk {

struct MersenneTwister;

/// One float in [0, 1] per NextFloat call (exactly 1 for the largest words: consumers that
/// index with floor(u·n) clamp). Queued values come first: quasi-random generators queue
/// the coordinates of their next sample point, and consumers push prepared values back to
/// the front so that the next draw, whoever takes it, returns them. Fresh draws (never
/// queued ones) are appended to the record list when one is set. A generator and its queue
/// belong to one thread.
class RandomGenerator {
  public:
    RandomGenerator() = default;
    // A copy keeps its own state's address: the source's belongs to the source.
    RandomGenerator(const RandomGenerator& other)
        : m_queue(other.m_queue), m_recordList(other.m_recordList) {}
    RandomGenerator& operator=(const RandomGenerator& other) {
        m_queue = other.m_queue;
        m_recordList = other.m_recordList;
        return *this;
    }
    virtual ~RandomGenerator();

    /// Prepares for points of the given number of dimensions; the base does nothing.
    virtual bool Setup(uint32_t dimensions);
    /// Announces how many samples follow; the base does nothing.
    virtual bool SetSampleCount(uint32_t count);
    /// Begins a sample: the base discards queued values (the capacity stays).
    virtual bool StartSample();
    /// Appends every fresh draw to list from now on (not owned); null stops recording.
    virtual void SetRecordList(Deque<float>* list);
    /// The base reseeds the process-wide state, changing the stream of every base user.
    virtual bool Seed(uint32_t seed);
    /// 0 for the pseudo-random generators; the quasi-random ones have codes of their own.
    virtual int GetKind() const;
    /// A queued value, else a fresh draw.
    virtual float NextFloat();
    /// Always 0.
    virtual int Reserved() const;

    /// The queue of values waiting to be returned, for consumers that push values back.
    Deque<float>& GetQueue() { return m_queue; }
    Deque<float>* GetRecordList() const { return m_recordList; }

  protected:
    /// Takes the first queued value, if any, into value.
    bool PopQueued(float& value) {
        if (m_queue.IsEmpty()) return false;
        value = m_queue.PopFront();
        return true;
    }
    /// Appends a fresh draw to the record list, if set, and returns it.
    float Record(float value) {
        if (m_recordList) m_recordList->PushBack(value);
        return value;
    }

  private:
    friend class MersenneTwisterGenerator;

    /// A fresh draw from own (the process-wide generator when null), recorded.
    float DrawAndRecord(MersenneTwister* own);

    Deque<float> m_queue;
    Deque<float>* m_recordList = nullptr;
    /// The state a generator of its own twister draws from, so that a hot loop can draw
    /// without the virtual call; null for every other generator.
    MersenneTwister* m_ownTwister = nullptr;
};

}  // namespace vsdk
