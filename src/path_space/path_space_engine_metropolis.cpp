// path_space_engine_metropolis.cpp: single-technique paths of the Metropolis tracer and the
// densities of the strategy that built them, shared with the joins' weights.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/environment.h"
#include "path_space/light_sampler.h"
#include "environments/path_medium.h"
#include "path_space/path_space_engine.h"
#include "scene/global_settings.h"

namespace vsdk {
namespace {

constexpr float kMinSquaredDistance = 0.00001f;
constexpr int32_t kJoinComponents =
    ScatteringComponent::kVolumeScattering | ScatteringComponent::kDirectLightMask;

/// An eye path that ended on a vertex has as many nodes as vertices; one that escaped one
/// node more.
bool Escaped(const Array<PathVertex>& vertices, const Array<PathNode>& nodes) {
    return nodes.Size() > vertices.Size();
}

}  // namespace

bool PathSpaceEngine::EvaluatePath(Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                   Array<PathVertex>& light, Array<PathNode>& lightNodes,
                                   RGB& contribution, float& column, float& row) {
    const int64_t n = eye.Size();
    if (light.Size() != lightNodes.Size() || n == 0) return false;
    if (eyeNodes.Size() == n) {
        const int64_t t = n - 1;
        const auto last = static_cast<uint32_t>(t);
        if (light.IsEmpty()) {
            if (t == 0 || !EmitterHitRadiance(eye[last], contribution)) return false;
            contribution = contribution * eyeNodes[last].throughput;
            bool chooses = false;
            for (uint32_t k = 2; k <= last; ++k)
                chooses = chooses || !eyeNodes[k].IsSpecular();
            if (!chooses) return true;
            if (!eyePathsOnly) ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
            contribution =
                contribution * GetEmitterHitWeight(t, eye, eyeNodes, -1, light, lightNodes);
            return true;
        }
        const int64_t s = light.Size() - 1;
        if (t == 0) {
            if (!connectToCamera) return false;
            if (!eyePathsOnly) ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
            Point2D image{0, 0};
            if (!JoinCamera(eye, eyeNodes, s, light, lightNodes, contribution, image)) return false;
            column = image.x;
            row = image.y;
            return true;
        }
        if (!eyePathsOnly) ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
        if (!ConnectVertices(t, eye, eyeNodes, s, light, lightNodes, contribution)) return false;
        contribution = contribution * eyeNodes[last].throughput *
                       lightNodes[static_cast<uint32_t>(s)].throughput;
        return true;
    }
    if (eyeNodes.Size() == n + 1 && light.IsEmpty()) {
        RGB factor;
        return EvaluateEscapedPath(eye, eyeNodes, contribution, factor);
    }
    return false;
}

bool PathSpaceEngine::EvaluateUnidirectionalPath(Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                                 PathVertex* lightPoint, const PathNode& lightNode,
                                                 RGB& result, RGB& contribution,
                                                 uint32_t& components) {
    if (eye.IsEmpty()) return false;
    if (Escaped(eye, eyeNodes)) {
        if (lightPoint != nullptr) return false;
        return EvaluateEscapedPath(eye, eyeNodes, result, contribution);
    }
    const int64_t t = eye.Size() - 1;
    PathVertex& x = eye[static_cast<uint32_t>(t)];
    const RGB& eyeThroughput = eyeNodes[static_cast<uint32_t>(eyeNodes.Size() - 1)].throughput;
    if (lightPoint == nullptr) {
        if (!EmitterHitRadiance(x, contribution)) return false;
        contribution = contribution * GetUnidirectionalHitWeight(t, eye, eyeNodes);
        result = eyeThroughput * contribution;
        return true;
    }
    const int32_t flags =
        EvaluateConnectionScattering(x, *lightPoint, contribution, kJoinComponents);
    if (flags == 0) return false;
    components = static_cast<uint32_t>(flags);
    RGB transmittance(0, 0, 0);
    float passDensity = 1.0f;
    if (!TraceConnectionThroughSurfaces(x, *lightPoint, EnvironmentOf(), transmittance,
                                        connectionSample, passDensity, hitScratch, threadIndex)) {
        return false;
    }
    // A light point on a visible emitter could also have been reached by the eye walk.
    if (lightNode.kind == PathNode::kVisibleLightPoint) {
        transmittance =
            transmittance * (1.0f - GetLightHitWeight(t, eye, *lightPoint, passDensity));
    }
    if (useGlobalMedium) {
        transmittance = transmittance *
                        GetMediumTransmittanceThroughHits(SettingsOf(), x, *lightPoint, hitScratch);
    }
    contribution = contribution * transmittance * lightNode.throughput;
    result = eyeThroughput * contribution;
    return true;
}

float PathSpaceEngine::GetStrategyProbability(const Array<PathVertex>& eye,
                                              const Array<PathNode>& eyeNodes,
                                              const Array<PathVertex>& light,
                                              const Array<PathNode>& lightNodes) {
    if (Escaped(eye, eyeNodes)) return unidirectionalStrategyProbability;
    const bool walked = eye.Size() >= 2;
    const float eyeStop =
        walked ? 1.0f - eyeNodes[static_cast<uint32_t>(eyeNodes.Size() - 1)].survival : 1.0f;
    const bool onEmitter = !eye.IsEmpty() && OnEmitter(eye[static_cast<uint32_t>(eye.Size() - 1)]);
    if (light.Size() == 1) {
        return eyeStop * unidirectionalStrategyProbability *
               (onEmitter ? 1.0f - emitterHitProbability : 1.0f);
    }
    if (light.IsEmpty()) {
        return eyeStop * unidirectionalStrategyProbability *
               (onEmitter ? emitterHitProbability : 1.0f);
    }
    const float lightStop =
        lightNodes.IsEmpty()
            ? 1.0f
            : 1.0f - lightNodes[static_cast<uint32_t>(lightNodes.Size() - 1)].survival;
    return lightStop * eyeStop *
           (walked ? bidirectionalStrategyProbability : lightTracingStrategyProbability);
}

float PathSpaceEngine::GetLightHitWeight(int64_t k, const Array<PathVertex>& eye,
                                         const PathVertex& lightPoint, float passDensity) {
    if (k < 1 || k >= eye.Size()) return 0.0f;
    const PathVertex& v = eye[static_cast<uint32_t>(k)];
    const PathVertex& w = eye[static_cast<uint32_t>(k - 1)];
    const Point3D d = lightPoint.hit.Point() - v.hit.Point();
    const float squared = std::max(LengthSquared(d), kMinSquaredDistance);
    const float cosine =
        lightPoint.medium != nullptr ? 1.0f : std::fabs(Dot(d, lightPoint.hit.GeometricNormal()));
    const float toArea = cosine / (std::sqrt(squared) * squared);
    const float scatterDensity =
        toArea * ScatteringDensity(v, w.hit.Point() - v.hit.Point(), d, false);
    float lightDensity = lightSampler->GetLightPointPdf(lightPoint);
    float hitDensity = scatterDensity * passDensity;
    if (terminationInPdfs) {
        lightDensity *= 1.0f - ScatteringProbability(v, w.hit.Point(), walkSample, false);
        if (OnEmitter(v)) lightDensity *= 1.0f - emitterHitProbability;
        hitDensity *= (1.0f - ScatteringProbability(lightPoint, v.hit.Point(), walkSample, false)) *
                      emitterHitProbability;
    }
    if (!(hitDensity > FLT_MIN)) return 0.0f;
    const float ratio = lightDensity / hitDensity;
    return 1.0f / (ratio * ratio + 1.0f);
}

float PathSpaceEngine::GetUnidirectionalHitWeight(int64_t t, const Array<PathVertex>& eye,
                                                  const Array<PathNode>& eyeNodes) {
    if (t < 2) return 1.0f;
    int64_t j = t;
    float passDensity = 1.0f;
    while ((eyeNodes[static_cast<uint32_t>(j)].components &
            ScatteringComponent::kStraightTransmission) != 0) {
        passDensity *= eyeNodes[static_cast<uint32_t>(j)].pdf;
        if (--j < 2) return 1.0f;
    }
    if (eyeNodes[static_cast<uint32_t>(j)].IsSpecular()) return 1.0f;
    return GetLightHitWeight(j - 1, eye, eye[static_cast<uint32_t>(t)], passDensity);
}

}  // namespace vsdk
