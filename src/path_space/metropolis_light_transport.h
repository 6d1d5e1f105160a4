// metropolis_light_transport.h: the "Metropolis Light Transport" tracer, a Metropolis chain
// over paths in primary sample space on the path-space engine.
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/handle.h"
#include "path_space/path_sample.h"
#include "path_space/path_space_tracer.h"
#include "path_space/primary_sample_generator.h"

namespace vsdk {

class Kernel;

/// The Metropolis Light Transport tracer's parameters beyond the shared ones.
class MetropolisSettings : public PathSpaceSettings {
  public:
    static constexpr PathSpaceTraits kTraits{.what = "Metropolis light transport",
                                             .superSampling = 3,
                                             .imageFilename = "temp.jpg",
                                             .strictScene = true};
    static constexpr int32_t kAutomaticSeedPaths = -1;
    static constexpr uint32_t kRedistributionLimitCount = 5;

    const uint32_t* GetRedistributionLimits() const { return m_redistributionLimits; }

  protected:
    MetropolisSettings() : PathSpaceSettings(kTraits) {}

    int32_t m_filtering = 0;
    int32_t m_seedPaths = 50000;
    float m_maxMutationDistance = 0.02f;
    float m_liveProbability = 0.7f;
    bool m_bidirectional = true;
    bool m_volumetricScattering = false;
    uint32_t m_maxConsecutiveRejections = 200;
    float m_largeStepProbability = 0.2f;
    uint32_t m_redistributionLimits[kRedistributionLimitCount] = {128, 128, 512, 512, 512};
};

/// One render of a Metropolis Light Transport tracer: the engine, the chain (its current
/// state with its primary samples, the average brightness, the strategy probabilities and
/// the times), the splat buffer and the worker's scratch of each mutation (the proposal,
/// the sample backups and the redistribution's paths), all for the render's life. A
/// threaded render's workers each have one, made one after another on one thread and written
/// per mutation, so each starts on a cache line of its own.
class alignas(kCacheLineSize) MetropolisRender final : public PathSpaceRender<MetropolisSettings> {
  public:
    /// What one pass keeps between mutations.
    struct ChainState {
        /// The expected-value weight the current state has gathered.
        float currentWeight = 0.0f;
        /// Rejections since the last acceptance.
        uint32_t rejections = 0;
        /// The running mean of the rejection runs and how many it averages.
        double meanRun = 0.0;
        uint32_t runCount = 0;
    };

    /// A render with a generator of its own, installed in its engine and records.
    MetropolisRender(const MetropolisSettings& settings, PathSpaceControl& control);

    /// Sets the render up in world as worker thread (0 builds the environment) of a render
    /// whose first global index is extra, and starts the chain: from the seed paths, or for a
    /// later worker from first's chain. False when no light was found.
    bool Prepare(const RenderWorld& world, uint32_t thread, int32_t extra,
                 const MetropolisRender* first);
    /// Every pass of share on the calling thread, without a lock. False for a borrowed image
    /// smaller than the camera.
    bool Render(AccumulationBuffer& image, const PassShare& share);
    /// Every pass of share of the first passLimit, adding into the shared image under
    /// imageLock. The limit is the module's when the passes begin, as the share is.
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock, const PassShare& share,
                    uint32_t passLimit);
    /// Whether the run state lets the passes run.
    bool IsRunning() const { return m_runState.IsRunning(); }

    // The chain.
    /// Builds the proposal in the eye-path form; true when it carries light.
    bool GenerateEyePathProposal();
    /// Builds the proposal by one of the three bidirectional strategies.
    bool GenerateBidirectionalProposal();
    /// One mutation: a proposal, then AcceptOrReject.
    void MutationStep(AccumulationBuffer& image, ChainState& state, float passFactor);
    /// The acceptance test between the built proposal and the current state, splatting the
    /// one that leaves the chain with its expected-value weight times passFactor.
    void AcceptOrReject(AccumulationBuffer& image, ChainState& state, float passFactor);
    /// Adds weight × the path's colour at its pixel, or buffers it during a locked pass.
    /// A path at a non-finite position or an empty image adds nothing.
    void SplatPath(AccumulationBuffer& image, const PathSample& path, float weight);
    /// Spreads the energy w · f of path over a short chain of nearby eye prefixes; answers
    /// the number of splats made.
    uint32_t RedistributeSplat(AccumulationBuffer& image, PathSample& path, float w, float f,
                               const Array<PrimarySample>* eyeSamples);
    /// u raised to 2(j − limit)² once j rejections exceed limit, in double.
    static float ForcedAcceptanceDraw(float u, uint32_t rejections, uint32_t limit);

    PathSample& GetCurrentState() { return m_currentState; }
    PathSample& GetProposal() { return m_proposal; }
    PrimarySampleGenerator* GetGenerator() { return m_generator; }
    float GetAverageBrightness() const { return m_averageBrightness; }
    void SetAverageBrightness(float brightness) { m_averageBrightness = brightness; }
    uint32_t GetChainTime() const { return m_chainTime; }
    uint32_t GetLastLargeStepTime() const { return m_lastLargeStepTime; }
    const float* GetStrategyProbabilities() const { return m_strategyProbabilities; }
    Array<PrimarySample>& GetEyeSamples() { return m_eyeSamples; }
    Array<PrimarySample>& GetLightSamples() { return m_lightSamples; }
    uint32_t GetAcceptedInPass() const { return m_acceptedInPass; }

  private:
    /// What the emitter-hit choice of an eye subpath decided.
    enum class EmitterChoice { kNone, kTaken, kDeclined };

    /// A new generator bound to this render, installed in the engine and its records.
    void InstallGenerator();
    void RunSeedPaths();
    void TakeOverChain(const MetropolisRender& first);
    void SetStrategyProbabilities(const float probabilities[3]);
    bool RenderPasses(AccumulationBuffer& image, std::mutex* imageLock, const PassShare& share,
                      uint32_t passLimit);
    /// Moves the chain's paths and sample lists into the calling thread's heap, once per
    /// thread.
    void MoveBuffersToThisThread();
    /// Points the generator at the proposal's times and step kind.
    void PrepareGenerator();
    void DrawEyeSubpath();
    /// Ends the eye subpath on the emitter it reached, or declines that.
    EmitterChoice ChooseEmitterHit();
    /// The light point of the unidirectional strategy, reusing the current one when allowed
    /// by the redistribution limit at limitIndex.
    void DrawLightPoint(uint32_t limitIndex);
    /// Copies the current state's light subpath into the proposal, replaying its samples.
    void ReuseLightSubpath();
    bool ReuseAllowed(uint32_t limitIndex);
    void ClearLightSubpath();
    void SplatState(AccumulationBuffer& image, PathSample& path, float weight, float passFactor,
                    const Array<PrimarySample>* eyeSamples);

    // The chain.
    PathSample m_currentState;
    Array<PrimarySample> m_eyeSamples;
    Array<PrimarySample> m_lightSamples;
    float m_averageBrightness = 0.0f;
    float m_strategyProbabilities[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    uint32_t m_chainTime = 0;
    uint32_t m_lastLargeStepTime = 0;
    uint32_t m_acceptedTotal = 0;
    uint32_t m_rejectedTotal = 0;
    uint32_t m_mutationsInPass = 0;
    uint32_t m_acceptedInPass = 0;
    float m_emitterHitProbability = 0.96f;
    /// Owned by the engine's generator handle, which every draw of the engine goes through.
    PrimarySampleGenerator* m_generator = nullptr;

    // The worker's scratch of one mutation: the proposal and the samples it replaced, which
    // a rejection puts back.
    PathSample m_proposal;
    Array<PrimarySample> m_eyeSampleBackup;
    Array<PrimarySample> m_lightSampleBackup;
    // The worker's scratch of one energy redistribution.
    PathSample m_redistributionPath;
    Array<PrimarySample> m_redistributionSamples;
    Array<PrimarySample> m_redistributionBackup;
};

/// Parameters:
///   "Max Ray Tracing Depth"       Integer  100          walk steps after a subpath's start
///   "Max Iterations"              Integer  10000        passes (unsigned: −1 none)
///   "Linear Lightflow"            Boolean  true         reverse-correct colours under a gamma
///   "Seed Paths"                  Integer  50000        per batch; "Automatic" (−1) is 50000
///   "Large Step Probability"      Real     0.2          chance of an independent proposal
///   "Max Mutation Distance"       Real     0.02         half-width of a small step
///   "Live Probability"            Real     0.7          diffuse survival cap of the walks
///   "Max Consecutive Rejections"  Integer  200          then acceptance is driven closer
///   "Bidirectional"               Boolean  true         three strategies; off: eye paths
///   "Super Sampling"              String   "3x3"        "%ux%u" factors, neither 0
///   "Image Filename"              String   "temp.jpg"   thread 0 saves it after each pass
///   "Random Seed"                 Integer  "Automatic"  5489, which adds each worker's index
///   "Volumetric Scattering"       Boolean  false        not listed: eye walks scatter in media
///   "Filtering"                   String   "None"       not listed: stored only
///   "Redistribution"              Boolean  —            not listed, write only: reuse limits
/// Commands while running: "Stop Tracing" (at once), "Stop Tracing Next Pass".
/// Each worker of a threaded render runs its own clone, whose render has its own chain,
/// generator, lists and splats.
class MetropolisLightTransport final
    : public PathSpaceTracer<MetropolisLightTransport, MetropolisSettings, MetropolisRender>,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Metropolis Light Transport";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    MetropolisLightTransport();
    ~MetropolisLightTransport() override;

    /// A copy of the parameters.
    Handle<Module> Clone() const override;

    /// Worker 0 runs the seed paths, the others start from its chain; each in the world of
    /// its own context. False, with no worker set up, unless all are of this tracer.
    bool InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra) override;
    /// The same, every worker in world.
    bool InitializeWorkersInWorld(const RenderWorld& world, const Array<Handle<RayTracer>>& workers,
                                  int32_t extra) override;
    /// Initialize, every pass without a lock, Shutdown. False for a borrowed image smaller
    /// than the camera.
    bool Render(AccumulationBuffer& image) override;
    /// The same in world.
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;
    /// Every pass of one worker, adding into the shared image under imageLock.
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override;
    /// Worker 0 saves the shared image after each pass.
    bool ReadsPassImage() const override { return true; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// False unless every worker is of this tracer.
    static bool AllOfThisTracer(const Array<Handle<RayTracer>>& workers);

    // Copies are made by Clone only.
    MetropolisLightTransport(const MetropolisLightTransport&) = default;

    // The readings of "Seed Paths" (an Integer or "Automatic") and of the write-only
    // "Redistribution" switch.
    bool SeedPathsValue(ParameterValue& value) const;
    bool ReadSeedPaths(const ParameterValue& value);
    bool ReadRedistribution(const ParameterValue& value);
};

}  // namespace vsdk
