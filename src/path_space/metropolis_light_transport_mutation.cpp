// metropolis_light_transport_mutation.cpp: proposals in the eye-path and bidirectional forms
// and the acceptance test with its expected-value weights.
#include <algorithm>
#include <cmath>

#include "path_space/metropolis_light_transport.h"

namespace vsdk {
namespace {

/// The redistribution limits that bound how many proposals reuse one light subpath.
constexpr uint32_t kLightPointReuseLimit = 2;
// Like its neighbours this is an index into m_redistributionLimits, not a limit itself. Entry 0 of
// that array bounds the splats of RedistributeSplat.
constexpr uint32_t kLightSubpathReuseLimit = 3;
constexpr uint32_t kLightTracingReuseLimit = 4;
/// A small step reuses the current light subpath with this probability.
constexpr float kReuseChance = 0.5f;

}  // namespace

// Helps a chain out of a state it has been stuck in. Past the limit the draw is raised to the
// power 2·excess², which pushes it towards 0 and makes acceptance likelier: 0.5 becomes 0.25 at
// one rejection over and about 0.004 at two over. The result is never negative, so a proposal with
// acceptance 0 is still refused.
float MetropolisRender::ForcedAcceptanceDraw(float u, uint32_t rejections, uint32_t limit) {
    if (rejections <= limit) return u;
    const double excess = static_cast<double>(rejections) - static_cast<double>(limit);
    return static_cast<float>(std::pow(static_cast<double>(u), 2.0 * excess * excess));
}

// Call this once m_proposal.largeStep is set and before any sample of the proposal is drawn, since
// it hands the generator the kind of step and its times.
void MetropolisRender::PrepareGenerator() {
    m_generator->BeginProposal(m_chainTime, m_lastLargeStepTime, m_proposal.largeStep);
}

// The walk obeys m_engine.maxDepth, which the caller must set beforehand.
void MetropolisRender::DrawEyeSubpath() {
    m_generator->SelectSamples(&m_eyeSamples, &m_eyeSampleBackup, 0);
    m_engine.GenerateEyeSubpath(m_proposal.x, m_proposal.y, m_proposal.eyePath,
                                m_proposal.eyeNodes);
}

// m_proposal is reused from step to step, so a path without a light part has to drop the one an
// earlier proposal left there.
void MetropolisRender::ClearLightSubpath() {
    m_proposal.lightPath.SetSize(0);
    m_proposal.lightNodes.SetSize(0);
}

// Decides whether light found by hitting an emitter counts as it is or is sampled through a light
// point instead. No sample is used up when the last vertex is not on an emitter.
MetropolisRender::EmitterChoice MetropolisRender::ChooseEmitterHit() {
    const Array<PathVertex>& eye = m_proposal.eyePath;
    if (eye.IsEmpty() || !OnEmitter(eye[static_cast<uint32_t>(eye.Size() - 1)])) {
        return EmitterChoice::kNone;
    }
    // The choice is a primary sample of the eye list, so small steps move it too.
    if (m_generator->NextFloat() < m_emitterHitProbability) {
        ClearLightSubpath();
        return EmitterChoice::kTaken;
    }
    return EmitterChoice::kDeclined;
}

// The random number is drawn only after the other conditions hold, so their order affects the
// random stream. A limit of 0 switches reuse off.
bool MetropolisRender::ReuseAllowed(uint32_t limitIndex) {
    return !m_proposal.largeStep && !m_currentState.lightPath.IsEmpty() &&
           m_currentState.lightReuseCount < m_redistributionLimits[limitIndex] &&
           m_generator->NextUniform() < kReuseChance;
}

void MetropolisRender::ReuseLightSubpath() {
    m_generator->SelectSamples(&m_lightSamples, &m_lightSampleBackup,
                               PrimarySampleGenerator::kKeepAll);
    // Steps through as many samples as the copied subpath once used, so that the sample list is
    // carried along although nothing is traced.
    for (uint32_t k = 0; k < m_currentState.lightSampleCount; ++k)
        m_generator->NextFloat();
    m_currentState.lightPath.CopyTo(m_proposal.lightPath, true);
    m_currentState.lightNodes.CopyTo(m_proposal.lightNodes, true);
    m_proposal.lightSampleCount = m_currentState.lightSampleCount;
    // The count goes up in both states: in the current one because it stays if the proposal is
    // rejected, in the proposal because it becomes current if accepted. Either way the limit keeps
    // holding.
    m_currentState.lightReuseCount += 1;
    m_proposal.lightReuseCount = m_currentState.lightReuseCount;
}

void MetropolisRender::DrawLightPoint(uint32_t limitIndex) {
    if (ReuseAllowed(limitIndex)) {
        ReuseLightSubpath();
        return;
    }
    // Depth 0 limits the walk to the point on the light. It stays set on return, so callers set
    // the depth again before they need longer paths.
    m_engine.maxDepth = 0;
    m_generator->SelectSamples(&m_lightSamples, &m_lightSampleBackup, 0);
    m_engine.GenerateLightSubpath(m_proposal.lightPath, m_proposal.lightNodes);
    m_proposal.lightSampleCount = m_generator->GetSampleIndex();
}

// Forms an eye subpath joined to at most one light point, then divides its colour by the
// probabilities of the random choices that led to it. MutationStep ignores the result and goes by
// m_proposal.brightness.
bool MetropolisRender::GenerateEyePathProposal() {
    PrepareGenerator();
    m_proposal.lightReuseCount = 0;
    m_engine.maxDepth = m_maxRayTracingDepth;
    DrawEyeSubpath();
    PathSample& p = m_proposal;
    // One node more than vertices means that the last ray left the scene, so there is no vertex to
    // join to a light.
    const bool escaped = p.eyeNodes.Size() > p.eyePath.Size();
    EmitterChoice choice = EmitterChoice::kNone;
    if (escaped) {
        ClearLightSubpath();
    } else {
        choice = ChooseEmitterHit();
        if (choice != EmitterChoice::kTaken) DrawLightPoint(kLightPointReuseLimit);
    }
    PathVertex* lightPoint = p.lightPath.IsEmpty() ? nullptr : &p.lightPath[0];
    const PathNode none;
    const PathNode& lightNode = p.lightNodes.IsEmpty() ? none : p.lightNodes[0];
    p.componentFlags = 0;
    if (!m_engine.EvaluateUnidirectionalPath(p.eyePath, p.eyeNodes, lightPoint, lightNode, p.colour,
                                             p.colour2, p.componentFlags)) {
        p.colour = RGB(0, 0, 0);
    }
    float factor = 1.0f;
    if (!escaped && !p.eyeNodes.IsEmpty()) {
        // Divides by the chance that the walk ended here: a survival of 0.75 gives a factor of 4.
        factor = 1.0f / (1.0f - p.eyeNodes[static_cast<uint32_t>(p.eyeNodes.Size() - 1)].survival);
    }
    // With a hit probability of 0.25, taking the hit multiplies by 4 and declining it by 1/0.75,
    // about 1.33, so the two outcomes together keep the right mean.
    if (choice == EmitterChoice::kTaken) factor /= m_emitterHitProbability;
    if (choice == EmitterChoice::kDeclined) factor /= 1.0f - m_emitterHitProbability;
    if (factor != 1.0f) {
        p.colour = p.colour * factor;
        p.colour2 = p.colour2 * factor;
    }
    return p.UpdateBrightness();
}

bool MetropolisRender::GenerateBidirectionalProposal() {
    PrepareGenerator();
    PathSample& p = m_proposal;
    int32_t strategy = m_currentState.strategy;
    if (p.largeStep) {
        const float u = m_generator->NextUniform();
        const float* q = m_strategyProbabilities;
        // Splits the unit range into three parts. With 0.2 for light tracing and 0.5 for
        // bidirectional, a draw of 0.1 picks the first, 0.6 the second and 0.9 the light point,
        // which takes whatever remains. Small steps skip this and stay with the strategy of the
        // current state.
        strategy =
            u < q[PathSample::kLightTracingStrategy] ? PathSample::kLightTracingStrategy
            : u < q[PathSample::kLightTracingStrategy] + q[PathSample::kBidirectionalStrategy]
                ? PathSample::kBidirectionalStrategy
                : PathSample::kLightPointStrategy;
    }
    p.strategy = strategy;
    p.lightReuseCount = 0;
    m_engine.maxDepth = m_maxRayTracingDepth;
    bool valid = true;
    if (strategy == PathSample::kLightPointStrategy) {
        DrawEyeSubpath();
        if (p.eyeNodes.Size() > p.eyePath.Size()) {
            ClearLightSubpath();
        } else if (ChooseEmitterHit() != EmitterChoice::kTaken) {
            DrawLightPoint(kLightPointReuseLimit);
        }
    } else if (strategy == PathSample::kBidirectionalStrategy) {
        DrawEyeSubpath();
        // An eye subpath that left the scene cannot be connected. The light arrays may then hold
        // an older subpath, which the test of valid before EvaluatePath keeps out.
        valid = p.eyeNodes.Size() == p.eyePath.Size();
        if (valid) {
            if (ReuseAllowed(kLightSubpathReuseLimit)) {
                ReuseLightSubpath();
            } else {
                m_generator->SelectSamples(&m_lightSamples, &m_lightSampleBackup, 0);
                m_engine.GenerateLightSubpath(p.lightPath, p.lightNodes);
                p.lightSampleCount = m_generator->GetSampleIndex();
            }
        }
    } else {
        uint32_t keep = 0;
        if (ReuseAllowed(kLightTracingReuseLimit)) {
            // The light point stays, the rest of the light subpath moves.
            keep = 1;
            m_currentState.lightReuseCount += 1;
            p.lightReuseCount = m_currentState.lightReuseCount;
        }
        m_generator->SelectSamples(&m_lightSamples, &m_lightSampleBackup, keep);
        m_engine.GenerateLightSubpath(p.lightPath, p.lightNodes);
        p.lightSampleCount = m_generator->GetSampleIndex();
        valid = p.lightNodes.Size() == p.lightPath.Size();
        // The order matters: the light subpath above needs the full depth, while the eye side is
        // cut to depth 0.
        m_engine.maxDepth = 0;
        DrawEyeSubpath();
    }
    m_engine.maxDepth = m_maxRayTracingDepth;
    if (valid && m_engine.EvaluatePath(p.eyePath, p.eyeNodes, p.lightPath, p.lightNodes, p.colour,
                                       p.x, p.y)) {
        p.colour = p.colour * (1.0f / m_engine.GetStrategyProbability(p.eyePath, p.eyeNodes,
                                                                      p.lightPath, p.lightNodes));
    } else {
        p.colour = RGB(0, 0, 0);
    }
    return p.UpdateBrightness();
}

void MetropolisRender::MutationStep(AccumulationBuffer& image, ChainState& state,
                                    float passFactor) {
    // AcceptOrReject works out the same probability for its weights, so the two expressions must
    // stay equal. Without an average every step is a large one.
    const float largeStepProbability = m_averageBrightness == 0.0f ? 1.0f : m_largeStepProbability;
    m_proposal.largeStep = m_generator->NextUniform() < largeStepProbability;
    if (m_bidirectional) {
        GenerateBidirectionalProposal();
    } else {
        GenerateEyePathProposal();
    }
    AcceptOrReject(image, state, passFactor);
}

void MetropolisRender::SplatState(AccumulationBuffer& image, PathSample& path, float weight,
                                  float passFactor, const Array<PrimarySample>* eyeSamples) {
    if (m_redistributionLimits[0] == 0 || m_bidirectional) {
        SplatPath(image, path, weight * passFactor);
    } else {
        RedistributeSplat(image, path, weight, passFactor, eyeSamples);
    }
}

// Credits both states at every step, the proposal with its acceptance a and the current state with
// 1 - a, so rejected proposals still add to the image. The weight of the current state gathers
// over its stay and is splatted once, when it is replaced.
void MetropolisRender::AcceptOrReject(AccumulationBuffer& image, ChainState& state,
                                      float passFactor) {
    const float largeStepProbability = m_averageBrightness == 0.0f ? 1.0f : m_largeStepProbability;
    const float proposed = m_proposal.brightness, current = m_currentState.brightness;
    // A lit proposal against a black state gives 1. Two black states give a value that is not a
    // number, which fails the test below; the weight it spoils is never splatted, because the
    // state is black, and is replaced on the next acceptance.
    const float a = std::min(proposed / current, 1.0f);
    // With an average of 1, a large step probability of 0.5, a proposal of 2 and a current state
    // of 4, a is 0.5. A small step then weighs 0.5/2.5 = 0.2, a large one 1.5/2.5 = 0.6, and the
    // current state gains 0.5/4.5, about 0.11.
    const float proposalWeight = (a + (m_proposal.largeStep ? 1.0f : 0.0f)) /
                                 (proposed / m_averageBrightness + largeStepProbability);
    state.currentWeight += (1.0f - a) / (current / m_averageBrightness + largeStepProbability);
    const float u = ForcedAcceptanceDraw(m_generator->NextUniform(), state.rejections,
                                         m_maxConsecutiveRejections);
    if (u < a) {
        if (current > 0.0f) {
            SplatState(image, m_currentState, state.currentWeight, passFactor, nullptr);
        }
        if (m_proposal.largeStep) m_lastLargeStepTime = m_chainTime;
        PathSample::Swap(m_currentState, m_proposal);
        // Running mean of the rejections between acceptances: a mean of 3 over 4 runs followed by
        // a run of 8 gives (12 + 8)/5 = 4.
        state.meanRun = (state.meanRun * state.runCount + state.rejections) / (state.runCount + 1);
        state.runCount += 1;
        m_acceptedInPass += 1;
        m_chainTime += 1;
        state.currentWeight = proposalWeight;
        state.rejections = 0;
    } else {
        if (proposed > 0.0f) {
            // The splat has to come before the samples are restored, since redistribution starts
            // from the proposal's own samples, still in m_eyeSamples here.
            SplatState(image, m_proposal, proposalWeight, passFactor, &m_eyeSamples);
        }
        m_eyeSampleBackup.CopyTo(m_eyeSamples, false);
        m_lightSampleBackup.CopyTo(m_lightSamples, false);
        state.rejections += 1;
    }
    m_eyeSampleBackup.SetSize(0);
    m_lightSampleBackup.SetSize(0);
}

}  // namespace vsdk
