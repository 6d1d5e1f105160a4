// primary_sample_generator.h: the random numbers of a Metropolis chain, served from lists.
// The lists belong to the tracer; the generator backs up every entry a proposal changes.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/mersenne_twister.h"
#include "sampling/random_generator.h"

namespace vsdk {

/// One random number of a path and the chain time at which it was last brought up to date.
struct PrimarySample {
    float value = 0.0f;
    uint32_t time = 0;
};

/// Serves the k-th draw of a subpath from entry k of the selected sample list, bringing the
/// entry up to date lazily: a large step replaces it by a fresh uniform, a small step
/// perturbs it once for this proposal and once for every accepted step it missed. The state
/// an entry had before this proposal's change goes to the backup list, so the k-th backup
/// record belongs to entry k and a rejection copies the list back (Array::CopyTo). Fresh
/// uniforms and the tracer's own decisions draw from the generator's own MT19937, never
/// from the process-wide one. One generator per tracer copy; no locking. Its list cursor and
/// twister are written on every draw, so it keeps cache lines of its own: the workers' copies
/// are all made on the thread that sets the render up, next to each other's data.
class alignas(kCacheLineSize) PrimarySampleGenerator final : public RandomGenerator {
  public:
    /// The keep count that replays every entry unchanged.
    static constexpr uint32_t kKeepAll = 0xFFFFFFFFu;

    /// Seeded with 5489; distance is the half-width of one small step.
    explicit PrimarySampleGenerator(float mutationDistance);

    /// Reseeds the generator's own twister only.
    bool Seed(uint32_t seed) override;
    /// A queued value (not recorded), else the next entry of the selected list (recorded).
    float NextFloat() override;

    /// A uniform straight from the own twister, for the tracer's step and acceptance
    /// decisions; it does not touch the lists.
    float NextUniform() { return m_twister.NextFloat(); }

    /// Configures the proposal about to be built: the chain's time, the time of the last
    /// accepted large step (never later than chainTime) and whether it is a large step.
    /// The sample index returns to 0.
    void BeginProposal(uint32_t chainTime, uint32_t lastLargeStepTime, bool largeStep);
    /// Points the next draws at samples and its backup list (neither borrowed), from entry
    /// 0; entries below keepCount keep their values.
    void SelectSamples(Array<PrimarySample>* samples, Array<PrimarySample>* backup,
                       uint32_t keepCount);
    /// Entries of the selected list served since SelectSamples.
    uint32_t GetSampleIndex() const { return m_sampleIndex; }
    float GetMutationDistance() const { return m_mutationDistance; }
    void SetMutationDistance(float distance) { m_mutationDistance = distance; }

  private:
    float SampleStep();
    void Perturb(PrimarySample& entry);

    MersenneTwister m_twister;
    Array<PrimarySample>* m_backup = nullptr;
    Array<PrimarySample>* m_samples = nullptr;
    float m_mutationDistance;
    uint32_t m_sampleIndex = 0;
    uint32_t m_chainTime = 0;
    uint32_t m_lastLargeStepTime = 0;
    uint32_t m_minimumTime = 0;
    uint32_t m_maximumTime = 0;
    uint32_t m_keepCount = 0;
    bool m_largeStep = false;
};

}  // namespace vsdk
