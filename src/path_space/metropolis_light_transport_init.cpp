// metropolis_light_transport_init.cpp: the set-up of a render with its seed paths and the workers
// of a threaded render. The seed paths fix the brightness every splat is scaled by.
#include <algorithm>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/mersenne_twister.h"
#include "path_space/metropolis_light_transport.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

// Seed paths in one batch when the setting is kAutomaticSeedPaths; RunSeedPaths runs two batches,
// so 100000 paths are drawn in all.
constexpr uint32_t kDefaultSeedPaths = 50000;
/// Room in the sample lists, so that ordinary paths never grow them.
constexpr uint32_t kSampleListRoom = 300;
/// Path arrays are reserved for this many vertices at most; longer paths grow them.
constexpr uint32_t kMostReservedVertices = 1026;
constexpr uint32_t kReservedScratchHits = 16;
constexpr float kSpecularSurvivalCap = 0.96f;
/// Added to each strategy's share of the seed brightness so that none dies out.
constexpr float kStrategyShareFloor = 0.05f;
constexpr const char* kModuleName = MetropolisLightTransport::kName;

// Drops the samples of an earlier render but asks for no less than the present capacity, so
// preparing again does not give up room a long path has already gained.
void ReserveList(Array<PrimarySample>& list, uint32_t room) {
    list.SetSize(0);
    list.Resize(std::max(room, list.Capacity()), 0);
}

// The node arrays get one slot more than the vertex arrays because a subpath that leaves the scene
// ends in a node without a vertex.
void ReservePath(PathSample& path, uint32_t vertices) {
    ReserveSlots(path.eyePath, vertices);
    ReserveSlots(path.lightPath, vertices);
    ReserveSlots(path.eyeNodes, vertices + 1);
    ReserveSlots(path.lightNodes, vertices + 1);
}

}  // namespace

MetropolisRender::MetropolisRender(const MetropolisSettings& settings, PathSpaceControl& control)
    : PathSpaceRender(settings, control) {
    InstallGenerator();
}

// Readies one render: scene and generator first, then storage, engine settings and the start of
// the chain. With first null the render measures its own seed paths; otherwise it copies the chain
// of first, which must have been prepared already. The result is false when the average brightness
// is not above 0, because the weights in AcceptOrReject divide by it.
bool MetropolisRender::Prepare(const RenderWorld& world, uint32_t thread, int32_t extra,
                               const MetropolisRender* first) {
    Place(world, thread, extra);
    BindScene(first);
    InstallGenerator();
    ReserveList(m_eyeSamples, kSampleListRoom);
    ReserveList(m_lightSamples, kSampleListRoom);
    ReserveList(m_eyeSampleBackup, kSampleListRoom);
    ReserveList(m_lightSampleBackup, kSampleListRoom);
    ReserveList(m_redistributionSamples, kSampleListRoom);
    ReserveList(m_redistributionBackup, kSampleListRoom);
    // The sum is taken in 64 bits so that a huge depth cannot wrap round to a tiny reservation: a
    // depth of 10 gives 12 vertices, a depth of 4294967295 gives the cap of 1026.
    const auto vertices = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{m_maxRayTracingDepth} + 2, kMostReservedVertices));
    ReservePath(m_currentState, vertices);
    ReservePath(m_proposal, vertices);
    ReservePath(m_redistributionPath, vertices);
    ReserveSlots(m_engine.hitScratch, kReservedScratchHits);
    m_engine.NoteStorageOnThisThread();

    m_engine.maxDepth = m_maxRayTracingDepth;
    m_engine.threadIndex = m_threadIndex;
    // Seeding has to come before RunSeedPaths, which draws its paths from this generator.
    m_generator->Seed(StartingSeed());
    m_engine.randomPixel = true;
    m_engine.terminationInPdfs = true;
    m_engine.eyePathsOnly = !m_bidirectional;
    m_engine.connectToCamera = m_bidirectional;
    m_engine.walkSample.russianRoulette = false;
    m_engine.connectionSample.russianRoulette = false;
    m_engine.emissionRoulette = false;
    m_engine.walkSample.rouletteCap = m_engine.connectionSample.rouletteCap = m_liveProbability;
    m_engine.walkSample.specularRouletteCap = kSpecularSurvivalCap;
    m_engine.connectionSample.specularRouletteCap = kSpecularSurvivalCap;
    m_engine.emitterHitProbability = m_emitterHitProbability;
    m_engine.scatterInMedia = m_volumetricScattering;

    m_phase.store(kProgressiveWarmingUp, std::memory_order_relaxed);
    m_lastLargeStepTime = 0;
    m_chainTime = 0;
    // A brightness of 0 marks a chain without a lit state yet: AcceptOrReject does not splat such
    // a state and lets any lit proposal replace it.
    m_currentState.largeStep = m_proposal.largeStep = true;
    m_currentState.brightness = 0.0f;
    if (first != nullptr) {
        TakeOverChain(*first);
    } else {
        RunSeedPaths();
    }
    if (m_averageBrightness > 0.0f) return true;
    m_world.Log() << "Error: Zero average brightness - Metropolis light transport can not be "
                     "performed\n";
    return false;
}

// The probabilities are kept twice: GenerateBidirectionalProposal picks a strategy from the array,
// while the engine holds the same numbers for evaluating paths. Change them only through this
// method, or the choice and the weights would no longer agree.
void MetropolisRender::SetStrategyProbabilities(const float probabilities[3]) {
    std::copy(probabilities, probabilities + 3, m_strategyProbabilities);
    m_engine.unidirectionalStrategyProbability = probabilities[PathSample::kLightPointStrategy];
    m_engine.bidirectionalStrategyProbability = probabilities[PathSample::kBidirectionalStrategy];
    m_engine.lightTracingStrategyProbability = probabilities[PathSample::kLightTracingStrategy];
}

// Draws two equal batches of independent large steps. Their mean brightness becomes the scale of
// the render, one path drawn in proportion to its brightness becomes the start of the chain, and
// in the bidirectional form the brightness each strategy gathered decides how often it is chosen
// later.
void MetropolisRender::RunSeedPaths() {
    const float even[3] = {1.0f / 3, 1.0f / 3, 1.0f / 3};
    const float eyeOnly[3] = {1.0f, 0.0f, 0.0f};
    SetStrategyProbabilities(m_bidirectional ? even : eyeOnly);
    const uint32_t count =
        m_seedPaths == kAutomaticSeedPaths ? kDefaultSeedPaths : static_cast<uint32_t>(m_seedPaths);
    Array<PrimarySample> bestEye, bestLight;
    double total = 0.0, mean = 0.0, lastAverage = 0.0;
    double strategySums[3] = {0.0, 0.0, 0.0};
    double chosenSum = 0.0;
    // The choice draws from a stream of its own: the seed paths stay the ones drawn before.
    MersenneTwister chooser;
    chooser.Seed(StreamSeed(StartingSeed()));
    uint64_t pathCount = 0;
    for (uint32_t batch = 0; batch < 2; ++batch) {
        double sum = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            // A stop leaves an average of 1, so that Prepare succeeds instead of reporting a scene
            // without light.
            if (!m_runState.IsRunning()) {
                m_averageBrightness = 1.0f;
                return;
            }
            m_proposal.largeStep = true;
            if (m_bidirectional) {
                GenerateBidirectionalProposal();
            } else {
                GenerateEyePathProposal();
            }
            ++m_chainTime;
            const float brightness = m_proposal.brightness;
            sum += brightness;
            // The strategy is used as an array index, hence the range test.
            if (m_bidirectional && m_proposal.strategy >= 0 && m_proposal.strategy < 3) {
                strategySums[m_proposal.strategy] += brightness;
            }
            // The chain starts from a seed path drawn by its brightness, as the chain itself
            // visits them, rather than from the brightest one.
            chosenSum += brightness;
            // The sum already includes this path, so one pass draws in proportion to brightness
            // without storing the paths. With brightnesses 2 and then 6, the first is taken for
            // certain and the second replaces it with chance 6/8, leaving the first a chance of
            // 2/8. Black paths are never taken.
            if (brightness > 0.0f && chooser.NextFloat() * chosenSum < brightness) {
                m_currentState.CopyFrom(m_proposal);
                // The sample lists are kept along with the path because the next seed path
                // overwrites them, and small steps need the very samples that made the starting
                // state.
                bestEye = m_eyeSamples;
                bestLight = m_lightSamples;
            }
            // Seed paths are not accepted or rejected, so there is nothing to restore from the
            // backups.
            m_eyeSampleBackup.SetSize(0);
            m_lightSampleBackup.SetSize(0);
            // Each batch fills half of the range: the middle of the second one gives 0.25 + 0.5 =
            // 0.75.
            m_progress.store(0.5f * static_cast<float>(i) / static_cast<float>(count) +
                                 0.5f * static_cast<float>(batch),
                             std::memory_order_relaxed);
        }
        // With no seed paths nothing was measured: the average counts as 0.
        lastAverage = count > 0 ? sum / count : 0.0;
        m_averageBrightness = static_cast<float>(lastAverage);
        total += sum;
        pathCount += count;
        // Used for the reported error only. Batch averages of 4 and 6 give a mean of 5 and an
        // error of 1/6, logged as 16%.
        mean = batch == 0 ? lastAverage : (mean + lastAverage) / 2;
    }
    // Without light the second average is 0 and the error is not a number: report 0%.
    const double error = std::fabs(lastAverage - mean) / lastAverage;
    const double percent = std::isfinite(error) ? std::max(100.0 * error, 0.0) : 0.0;
    const double strategyTotal = strategySums[0] + strategySums[1] + strategySums[2];
    if (m_bidirectional && strategyTotal > 0.0 && std::isfinite(strategyTotal)) {
        float shares[3];
        float shareTotal = 0.0f;
        for (int k = 0; k < 3; ++k) {
            // Sums of 6, 3 and 1 become 0.65, 0.35 and 0.15 with the floor added. They then total
            // 1.15, so the division below brings them back to a sum of 1: about 0.57, 0.30 and
            // 0.13.
            shares[k] = static_cast<float>(strategySums[k] / strategyTotal) + kStrategyShareFloor;
            shareTotal += shares[k];
        }
        for (float& share : shares)
            share /= shareTotal;
        SetStrategyProbabilities(shares);
    }

    m_currentState.largeStep = true;
    for (PrimarySample& sample : bestEye)
        sample.time = m_lastLargeStepTime;
    for (PrimarySample& sample : bestLight)
        sample.time = m_lastLargeStepTime;
    // The seed loop moved the chain time on by one for each path. Time and samples are reset
    // together, so the chosen samples are exactly one step old when the chain starts.
    m_chainTime = m_lastLargeStepTime + 1;
    bestEye.CopyTo(m_eyeSamples, true);
    bestLight.CopyTo(m_lightSamples, true);
    m_averageBrightness = pathCount > 0 ? static_cast<float>(total / pathCount) : 0.0f;
    m_world.Log() << "Metropolis Light Transport: Found average brightness " << m_averageBrightness
                  << " (" << static_cast<uint32_t>(std::min(percent, 4294967295.0))
                  << "% error) using "
                  << static_cast<uint32_t>(std::min<uint64_t>(pathCount, UINT32_MAX))
                  << " seed paths\n";
}

// Starts a worker from the prepared state of another render instead of drawing seed paths again.
// Sharing the average brightness and the strategy probabilities matters most: splats of all
// workers go into one image and must be scaled alike.
void MetropolisRender::TakeOverChain(const MetropolisRender& master) {
    if (!m_runState.IsRunning()) return;
    m_lastLargeStepTime = master.m_lastLargeStepTime;
    m_currentState.CopyFrom(master.m_currentState);
    m_chainTime = m_lastLargeStepTime + 1;
    master.m_eyeSamples.CopyTo(m_eyeSamples, true);
    master.m_lightSamples.CopyTo(m_lightSamples, true);
    m_averageBrightness = master.m_averageBrightness;
    SetStrategyProbabilities(master.m_strategyProbabilities);
}

// Compares names, and a single empty handle or foreign tracer refuses the whole list; an empty
// list passes. Both initialisers test this before SetUpWorkers, so a mixed list is turned down
// before any worker is set up.
bool MetropolisLightTransport::AllOfThisTracer(const Array<Handle<RayTracer>>& workers) {
    for (const Handle<RayTracer>& worker : workers) {
        if (worker.IsEmpty() || !worker->GetName().Equals(kModuleName)) return false;
    }
    return true;
}

bool MetropolisLightTransport::InitializeWorkers(const Array<Handle<RayTracer>>& workers,
                                                 int32_t extra) {
    return AllOfThisTracer(workers) && SetUpWorkers(nullptr, workers, extra);
}

bool MetropolisLightTransport::InitializeWorkersInWorld(const RenderWorld& world,
                                                        const Array<Handle<RayTracer>>& workers,
                                                        int32_t extra) {
    return AllOfThisTracer(workers) && SetUpWorkers(&world, workers, extra);
}

}  // namespace vsdk
