// splat_buffer.h: one worker's splats and weight steps on their way into the image that the
// workers of a threaded render share under one lock.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/array.h"
#include "foundation/rgb.h"
#include "path_space/path_space_engine.h"

namespace vsdk {

class AccumulationBuffer;

/// Pixel splats and additions to the image weight, merged into the shared image in the
/// order they were made. Once kMergeCount splats wait, each further one merges them if the
/// lock happens to be free: a worker that finds it taken goes on sampling instead of
/// sleeping on it, and waits for it only when kCapacity splats wait or when asked to
/// (Merge, Abandon). Without a lock the buffer drops what it is given.
class SplatBuffer {
  public:
    /// Splats waiting before a merge is tried.
    static constexpr uint32_t kMergeCount = 1024;
    /// Splats waiting before the worker waits for the lock: room for what it makes while
    /// another worker merges.
    static constexpr uint32_t kCapacity = 2 * kMergeCount;

    SplatBuffer() = default;
    /// A copy starts unaimed and empty: what waits belongs to the original's image, and its
    /// storage is made by the thread that starts it, away from the other workers' data.
    SplatBuffer(const SplatBuffer&) {}
    SplatBuffer& operator=(const SplatBuffer& other) {
        if (this != &other) Stop();
        return *this;
    }

    /// Aims the buffer at image under lock (the storage is made once) and drops anything
    /// still waiting from before.
    void Start(AccumulationBuffer& image, std::mutex& lock);
    /// Lets go of the image and lock, dropping anything waiting.
    void Stop();
    /// Whether the buffer is aimed at an image (between Start and Stop).
    bool IsStarted() const { return m_lock != nullptr; }
    /// Queues color for the pixel (column, row); positions outside the image are dropped
    /// at the merge.
    void Add(int32_t column, int32_t row, const RGB& color);
    /// Queues the addition of step to the image weight.
    void AddWeight(double step);
    /// Waits for the lock and merges everything waiting.
    void Merge();
    /// Merges everything waiting; the caller holds the lock.
    void MergeLocked();
    /// Keeps the weight steps (the lock is waited for if there are any) and drops the
    /// splats: what a stop in the middle of a pass leaves behind.
    void Abandon();

  private:
    AccumulationBuffer* m_image = nullptr;
    std::mutex* m_lock = nullptr;
    FixedArray<Splat> m_splats;
    uint32_t m_count = 0;
    double m_weightStep = 0.0;
    uint32_t m_weightSteps = 0;
};

/// Runs a worker's passes() with buffer aimed at the shared image under lock. Afterwards what
/// a stop in the middle of a pass left waiting is abandoned (its weight steps kept, its
/// splats dropped) and the buffer lets go; answers what passes() answered.
template <class Passes>
bool RunSplatPasses(SplatBuffer& buffer, AccumulationBuffer& image, std::mutex& lock,
                    Passes passes) {
    buffer.Start(image, lock);
    const bool result = passes();
    buffer.Abandon();
    buffer.Stop();
    return result;
}

/// Keeps a progressive render's image the mean of its passes: before pass (from 0) adds
/// its samples at 1/(pass + 1), the width × height pixels already there are scaled by
/// pass/(pass + 1). Nothing changes before the first pass.
void KeepMeanOfPasses(AccumulationBuffer& image, uint32_t width, uint32_t height, uint32_t pass);

}  // namespace vsdk
