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
/// Each worker of a threaded render runs its own clone: chain, generator, lists, splats.
/// The clones are made one after another on one thread and written per mutation, so each
/// starts on a cache line of its own.
class alignas(kCacheLineSize) MetropolisLightTransport final
    : public PathSpaceTracer<MetropolisLightTransport> {
  public:
    static constexpr const char* kName = "Metropolis Light Transport";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static constexpr PathSpaceTraits kTraits{.what = "Metropolis light transport",
                                             .superSampling = 3,
                                             .imageFilename = "temp.jpg",
                                             .strictScene = true};
    /// The kernel entry point: answers whether a kernel was given. Each module belongs to
    /// the kernel that made or adopted it.
    static bool SetModuleKernel(Kernel* kernel) { return kernel != nullptr; }

    static constexpr int32_t kAutomaticSeedPaths = -1;
    static constexpr uint32_t kRedistributionLimitCount = 5;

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

    MetropolisLightTransport();
    ~MetropolisLightTransport() override;

    /// A copy of every setting, flag and list, with a fresh engine part and generator.
    Handle<Module> Clone() const override;

    /// thread is the worker index (0 builds the environment), extra the first global index;
    /// runs the seed paths. False when they find no light.
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override;
    /// Worker 0 runs the seed paths, the others start from its brightest one; each in the
    /// world of its own context.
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
    const uint32_t* GetRedistributionLimits() const { return m_redistributionLimits; }
    Array<PrimarySample>& GetEyeSamples() { return m_eyeSamples; }
    Array<PrimarySample>& GetLightSamples() { return m_lightSamples; }
    uint32_t GetAcceptedInPass() const { return m_acceptedInPass; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Sets the workers up in world, or each in its own context's world when null.
    bool SetUpWorkers(const RenderWorld* world, const Array<Handle<RayTracer>>& workers,
                      int32_t extra);
    /// What the emitter-hit choice of an eye subpath decided.
    enum class EmitterChoice { kNone, kTaken, kDeclined };

    // Copies are made by Clone only.
    MetropolisLightTransport(const MetropolisLightTransport&) = default;

    // The readings of "Seed Paths" (an Integer or "Automatic") and of the write-only
    // "Redistribution" switch.
    bool SeedPathsValue(ParameterValue& value) const;
    bool ReadSeedPaths(const ParameterValue& value);
    bool ReadRedistribution(const ParameterValue& value);

    /// A new generator bound to this tracer, installed in the engine and its records.
    void InstallGenerator();
    void Prepare() override;
    void RunSeedPaths();
    void TakeOverChain(const MetropolisLightTransport& master);
    void SetStrategyProbabilities(const float probabilities[3]);
    bool RenderPasses(AccumulationBuffer& image, std::mutex* imageLock);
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

    // Settings.
    int32_t m_filtering = 0;
    int32_t m_seedPaths = 50000;
    float m_maxMutationDistance = 0.02f;
    float m_liveProbability = 0.7f;
    bool m_bidirectional = true;
    bool m_volumetricScattering = false;
    uint32_t m_maxConsecutiveRejections = 200;
    float m_largeStepProbability = 0.2f;
    uint32_t m_redistributionLimits[kRedistributionLimitCount] = {128, 128, 512, 512, 512};
    float m_strategyProbabilities[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    float m_emitterHitProbability = 0.96f;

    // Run state.
    const MetropolisLightTransport* m_masterWorker = nullptr;

    // The chain.
    PathSample m_currentState;
    PathSample m_proposal;
    float m_averageBrightness = 0.0f;
    uint32_t m_chainTime = 0;
    uint32_t m_lastLargeStepTime = 0;
    uint32_t m_acceptedTotal = 0;
    uint32_t m_rejectedTotal = 0;
    uint32_t m_mutationsInPass = 0;
    uint32_t m_acceptedInPass = 0;
    /// Owned by the engine's generator handle, which every draw of the engine goes through.
    PrimarySampleGenerator* m_generator = nullptr;
    Array<PrimarySample> m_eyeSampleBackup;
    Array<PrimarySample> m_lightSampleBackup;
    Array<PrimarySample> m_eyeSamples;
    Array<PrimarySample> m_lightSamples;

    // Energy redistribution.
    PathSample m_redistributionPath;
    Array<PrimarySample> m_redistributionSamples;
    Array<PrimarySample> m_redistributionBackup;
};

}  // namespace vsdk
