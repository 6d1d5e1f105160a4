// path_space_engine_connect.cpp: joining eye and light subpaths with power-heuristic weights.
// Densities are cumulative per vertex, so each weight is one pass over the techniques.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "environments/path_medium.h"
#include "foundation/accumulation_buffer.h"
#include "geometry/ray.h"
#include "interiors/interior.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "path_space/path_space_engine.h"
#include "path_space/splat_buffer.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {
namespace {

constexpr int32_t kCameraComponents = ScatteringComponent::kDirectLightMask;
constexpr int32_t kJoinComponents =
    ScatteringComponent::kVolumeScattering | ScatteringComponent::kDirectLightMask;

/// The joined path of eye vertices 0 … t and light vertices s … 0 (x0 … xN).
struct JoinedPath {
    int64_t t, s, n;
    const Array<PathVertex>& eye;
    Array<PathNode>& eyeNodes;
    const Array<PathVertex>& light;
    Array<PathNode>& lightNodes;

    const PathVertex& Vertex(int64_t k) const {
        return k <= t ? eye[static_cast<uint32_t>(k)] : light[static_cast<uint32_t>(n - k)];
    }
    PathNode& Node(int64_t k) const {
        return k <= t ? eyeNodes[static_cast<uint32_t>(k)]
                      : lightNodes[static_cast<uint32_t>(n - k)];
    }
    /// The node in light order m.
    PathNode& LightOrderNode(int64_t m) const { return Node(n - m); }
};

bool UsableDensity(float r) {
    return r >= FLT_MIN;
}

/// Continues one side's cumulative densities (side) over the nodes first … last in that
/// side's order: each is its source's times the step density; from the first unusable step
/// on, every later node reads zero.
template <class StepDensity, class NodeAt>
void ExtendAcrossJoin(int64_t first, int64_t last, WideDensity PathNode::*side,
                      const StepDensity& density, const NodeAt& nodeAt) {
    for (int64_t k = first; k <= last; ++k) {
        int64_t index = k;
        const float r = density(index);
        if (!UsableDensity(r)) {
            for (int64_t m = k; m <= last; ++m)
                nodeAt(m).*side = WideDensity();
            return;
        }
        nodeAt(k).*side = (index < 0 ? WideDensity(1.0) : nodeAt(index).*side) * r;
    }
}

}  // namespace

float ScatteringProbability(const PathVertex& x, const Point3D& toward, ScatteringSample& record,
                            bool lightSide) {
    record.lightTransport = lightSide;
    const Point3D w = toward - x.hit.Point();
    if (x.medium != nullptr) return x.medium->GetScatteringProbability(w, x.hit.Point(), record);
    const BSDF& bsdf = BSDFOf(x);
    HitRecord& hit = const_cast<HitRecord&>(x.hit);
    return bsdf.GetScatteringProbability(hit.shadingFrame.InverseTransformVector(w), hit, record);
}

bool OnEmitter(const PathVertex& x) {
    if (x.medium != nullptr || x.model == nullptr || x.model->emittance.IsEmpty()) return false;
    const Emittance& emittance = *x.model->emittance;
    return !emittance.GetEmitter().IsBlack();
}

void PathSpaceEngine::ComputeAreaPdfs(const Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                      const Array<PathVertex>& light, Array<PathNode>& lightNodes) {
    const int64_t eyeEnd = eye.Size() - 1, lightEnd = light.Size() - 1;
    for (int64_t k = 0; k <= eyeEnd; ++k) {
        int64_t index = k;
        const float r = EyeSideDensity(index, eyeEnd, -1, eye, eyeNodes, light, lightNodes);
        eyeNodes[static_cast<uint32_t>(k)].eyeAreaPdf =
            (index < 0 ? WideDensity(1.0) : eyeNodes[static_cast<uint32_t>(index)].eyeAreaPdf) * r;
    }
    for (int64_t k = 0; k <= lightEnd; ++k) {
        int64_t index = k;
        const float r = LightSideDensity(index, -1, lightEnd, eye, eyeNodes, light, lightNodes);
        lightNodes[static_cast<uint32_t>(k)].lightAreaPdf =
            (index < 0 ? WideDensity(1.0) : lightNodes[static_cast<uint32_t>(index)].lightAreaPdf) *
            r;
    }
}

void PathSpaceEngine::ComputeCrossPdfs(int64_t t, const Array<PathVertex>& eye,
                                       Array<PathNode>& eyeNodes, int64_t s,
                                       const Array<PathVertex>& light,
                                       Array<PathNode>& lightNodes) {
    const JoinedPath path{t, s, t + s + 1, eye, eyeNodes, light, lightNodes};
    ExtendAcrossJoin(
        t + 1, path.n, &PathNode::eyeAreaPdf,
        [&](int64_t& index) {
            return EyeSideDensity(index, t, s, eye, eyeNodes, light, lightNodes);
        },
        [&](int64_t k) -> PathNode& { return path.Node(k); });
    ExtendAcrossJoin(
        s + 1, path.n, &PathNode::lightAreaPdf,
        [&](int64_t& index) {
            return LightSideDensity(index, t, s, eye, eyeNodes, light, lightNodes);
        },
        [&](int64_t m) -> PathNode& { return path.LightOrderNode(m); });
}

WideDensity PathSpaceEngine::GetTechniquePdf(int64_t i, int64_t t, const Array<PathVertex>& eye,
                                             const Array<PathNode>& eyeNodes, int64_t s,
                                             const Array<PathVertex>& light,
                                             const Array<PathNode>& lightNodes) {
    const int64_t n = t + s + 1;
    auto& mutableEye = const_cast<Array<PathNode>&>(eyeNodes);
    auto& mutableLight = const_cast<Array<PathNode>&>(lightNodes);
    const JoinedPath path{t, s, s == -1 ? t : n, eye, mutableEye, light, mutableLight};
    const int64_t last = path.n;
    const WideDensity none;
    if (i < 0 || i > int64_t{maxDepth} || (i == 0 && !connectToCamera)) return none;
    if (i == last && s != -1 && lightNodes[0].kind != PathNode::kVisibleLightPoint) return none;
    // The node that records the sampling made at x_k, or null.
    const auto samplingAt = [&](int64_t k) -> const PathNode* {
        if (k < t) return &eyeNodes[static_cast<uint32_t>(k + 1)];
        if (k > t + 1 && k <= last && last - k + 1 <= s) {
            return &lightNodes[static_cast<uint32_t>(last - k + 1)];
        }
        return nullptr;
    };
    if (const PathNode* at = samplingAt(i); at != nullptr && at->IsSpecular()) return none;
    int64_t j = i + 1;
    const PathNode* record = samplingAt(j);
    while (record != nullptr && record->kind == PathNode::kScatteredRay &&
           (record->components & ScatteringComponent::kStraightTransmission) != 0) {
        record = samplingAt(++j);
    }
    if (record != nullptr && record->IsSpecular()) return none;
    if (last - j + 1 > int64_t{maxDepth} + 1) return none;
    const WideDensity one(1.0);
    WideDensity p =
        (i > last ? one : path.Node(i).eyeAreaPdf) * (j > last ? one : path.Node(j).lightAreaPdf);
    if (!terminationInPdfs || p.IsZero()) return p;

    const PathVertex& xi = path.Vertex(i);
    if (i != 0) {
        p = p *
            (1.0f - ScatteringProbability(xi, path.Vertex(i - 1).hit.Point(), walkSample, false));
    }
    float factor = 1.0f;
    if (j == last) {
        factor = unidirectionalStrategyProbability;
        if (OnEmitter(xi)) factor *= 1.0f - emitterHitProbability;
    } else if (j == last + 1) {
        factor = unidirectionalStrategyProbability;
        if (OnEmitter(xi)) factor *= emitterHitProbability;
    } else {
        factor = i == 0 ? lightTracingStrategyProbability : bidirectionalStrategyProbability;
        const PathVertex& xj = path.Vertex(j);
        factor *=
            1.0f - ScatteringProbability(xj, path.Vertex(j + 1).hit.Point(), walkSample, true);
    }
    return p * factor;
}

bool PathSpaceEngine::JoinCamera(Array<PathVertex>& eye, Array<PathNode>& eyeNodes, int64_t s,
                                 Array<PathVertex>& light, Array<PathNode>& lightNodes,
                                 RGB& contribution, Point2D& image) {
    PathVertex& cameraVertex = eye[0];
    HitRecord& cameraHit = cameraVertex.hit;
    const PathVertex& lightVertex = light[static_cast<uint32_t>(s)];
    if (!cameraHit.localPointValid) {
        cameraHit.localPoint = cameraHit.modelFrame.InverseTransformPoint(cameraHit.Point());
        cameraHit.localPointValid = 1;
    }
    const Camera& view = CameraOf();
    if (!view.ProjectThroughLens(lightVertex.hit.Point(), cameraHit.localPoint, image)) {
        return false;
    }
    if (!(image.x >= 0.0f) || !(image.y >= 0.0f)) return false;
    if (!(std::floor(image.y) < static_cast<float>(cameraHeight)) ||
        !(std::floor(image.x) < static_cast<float>(cameraWidth))) {
        return false;
    }
    contribution = RGB(0, 0, 0);
    cameraHit.shadingFrame.translation = cameraHit.localPoint;
    const bool joined = ConnectVertices(0, eye, eyeNodes, s, light, lightNodes, contribution);
    cameraHit.shadingFrame.translation = cameraHit.geometricFrame.translation;
    if (!joined) return false;
    float factor = view.GetDirectionDensity(lightVertex.hit.Point()) * splatScale;
    if (perspectiveCamera) factor /= LengthSquared(lightVertex.hit.Point() - cameraHit.Point());
    contribution = contribution * factor * eyeNodes[0].throughput *
                   lightNodes[static_cast<uint32_t>(s)].throughput;
    return true;
}

bool PathSpaceEngine::ConnectVertices(int64_t t, Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                      int64_t s, Array<PathVertex>& light,
                                      Array<PathNode>& lightNodes, RGB& contribution) {
    // Eye paths alone join only their light point, each join unweighted.
    WideDensity pt;
    if (!eyePathsOnly) {
        ComputeCrossPdfs(t, eye, eyeNodes, s, light, lightNodes);
        pt = GetTechniquePdf(t, t, eye, eyeNodes, s, light, lightNodes);
        if (pt.IsZero()) return false;
    } else if (s != 0) {
        return false;
    }

    PathVertex& e = eye[static_cast<uint32_t>(t)];
    PathVertex& l = light[static_cast<uint32_t>(s)];
    const PathNode& lightNode = lightNodes[static_cast<uint32_t>(s)];
    if (t == 0) {
        const Point3D wo = -lightNode.direction;
        const Point3D wi = e.hit.Point() - l.hit.Point();
        if (l.medium != nullptr) {
            if (l.medium->EvaluateScattering(wo, l.hit.Point(), wi, contribution,
                                             kCameraComponents) == 0) {
                return false;
            }
        } else {
            const BSDF& bsdf = BSDFOf(l);
            const Transform& frame = l.hit.shadingFrame;
            if (bsdf.Evaluate(frame.InverseTransformVector(wo), l.hit,
                              frame.InverseTransformVector(wi), contribution,
                              kCameraComponents) == 0) {
                return false;
            }
        }
    } else if (EvaluateConnectionScattering(e, l, contribution, kJoinComponents) == 0) {
        return false;
    }

    float g = 1.0f;
    if (s >= 1) {
        const Point3D& w = lightNode.direction;
        const Point3D c = e.hit.Point() - l.hit.Point();
        const Point3D ns = l.hit.GeometricNormal(), nh = l.hit.shadingFrame.Column(2);
        const float a = Dot(w, ns), b = Dot(w, nh), d = Dot(c, ns), h = Dot(c, nh);
        if (a * b <= 0.0f || d * h <= 0.0f) return false;
        g = (b * d) / (a * h);
        if (!(g > 0.0f)) return false;
    }
    RGB transmittance(1, 1, 1);
    float passProduct = 1.0f;
    if (!TraceConnectionThroughSurfaces(e, l, EnvironmentOf(), transmittance, connectionSample,
                                        passProduct, hitScratch, threadIndex)) {
        return false;
    }
    if (useGlobalMedium) {
        transmittance =
            transmittance * GetMediumTransmittanceThroughHits(SettingsOf(), e, l, hitScratch);
    }
    contribution = contribution * transmittance * g;

    if (eyePathsOnly) return true;
    // The power heuristic over the ratios π·p_i / p_t, never over the densities themselves.
    const int64_t n = t + s + 1;
    double sum = 0.0;
    for (int64_t i = 0; i <= n; ++i) {
        if (i == t) continue;
        const double ratio =
            passProduct *
            WideDensity::Ratio(GetTechniquePdf(i, t, eye, eyeNodes, s, light, lightNodes), pt);
        sum += ratio * ratio;
    }
    const auto weight = static_cast<float>(1.0 / (sum + 1.0));
    if (!(weight > 0.0f)) return false;
    contribution = contribution * weight;
    return true;
}

float PathSpaceEngine::GetEmitterHitWeight(int64_t t, Array<PathVertex>& eye,
                                           Array<PathNode>& eyeNodes, int64_t s,
                                           Array<PathVertex>& light, Array<PathNode>& lightNodes) {
    ComputeCrossPdfs(t, eye, eyeNodes, s, light, lightNodes);
    const WideDensity pt = GetTechniquePdf(t, t, eye, eyeNodes, s, light, lightNodes);
    if (pt.IsZero()) return 0.0f;
    double sum = 0.0;
    for (int64_t i = 0; i < t; ++i) {
        const double ratio =
            WideDensity::Ratio(GetTechniquePdf(i, t, eye, eyeNodes, s, light, lightNodes), pt);
        sum += ratio * ratio;
    }
    return static_cast<float>(1.0 / (1.0 + sum));
}

bool PathSpaceEngine::EmitterHitRadiance(PathVertex& vertex, RGB& radiance) const {
    if (vertex.medium != nullptr || vertex.model == nullptr || vertex.model->emittance.IsEmpty()) {
        return false;
    }
    const Emittance& emittance = *vertex.model->emittance;
    const Emitter& emitter = emittance.GetEmitter();
    if (emitter.IsBlack()) return false;
    const Point3D v =
        vertex.hit.shadingFrame.InverseTransformVector(vertex.hit.rayOrigin - vertex.hit.Point());
    return emitter.EvaluateScaledEmission(vertex.hit, v, radiance);
}

RGB PathSpaceEngine::ConnectSubpaths(Array<PathVertex>& eye, Array<PathNode>& eyeNodes,
                                     Array<PathVertex>& light, Array<PathNode>& lightNodes,
                                     uint32_t firstEye, uint32_t eyeLimit) {
    RGB result(0, 0, 0);
    if (!eyePathsOnly) ComputeAreaPdfs(eye, eyeNodes, light, lightNodes);
    const auto eyeCount = static_cast<uint32_t>(eye.Size());
    const auto lightCount = static_cast<int64_t>(light.Size());
    const uint32_t tEnd = std::min(eyeCount, eyeLimit);
    for (uint32_t t = firstEye; t < tEnd; ++t) {
        const int64_t first = t == 0 ? 1 : 0;
        int64_t limit = std::min(int64_t{maxDepth} - int64_t{t} + 1, lightCount);
        if (eyePathsOnly) limit = std::min<int64_t>(lightCount, 1);
        if (t != 0 || connectToCamera) {
            for (int64_t s = first; s < limit; ++s) {
                PathNode& lightNode = lightNodes[static_cast<uint32_t>(s)];
                RGB contribution(0, 0, 0);
                if (t != 0) {
                    if (ConnectVertices(t, eye, eyeNodes, s, light, lightNodes, contribution)) {
                        result += contribution * eyeNodes[t].throughput * lightNode.throughput;
                    }
                    continue;
                }
                Point2D image{0, 0};
                if (!JoinCamera(eye, eyeNodes, s, light, lightNodes, contribution, image)) continue;
                const auto column = static_cast<uint32_t>(image.x);
                const auto row = static_cast<uint32_t>(image.y);
                if (splatBuffer != nullptr) {
                    splatBuffer->Add(static_cast<int32_t>(column), static_cast<int32_t>(row),
                                     contribution);
                } else if (splatImage != nullptr && row < splatImage->Height() &&
                           column < splatImage->Width()) {
                    AddSaturated(splatImage->Pixel(column, row), contribution);
                }
            }
        }
        if (t >= 2) {
            RGB radiance(0, 0, 0);
            if (EmitterHitRadiance(eye[t], radiance)) {
                bool chooses = false;
                for (uint32_t k = 2; k <= t; ++k)
                    chooses = chooses || !eyeNodes[k].IsSpecular();
                const float w =
                    chooses ? GetEmitterHitWeight(t, eye, eyeNodes, -1, light, lightNodes) : 1.0f;
                const float crop = EyePathCrop(eyeNodes, t);
                if (w * crop > 0.0f) result += eyeNodes[t].throughput * radiance * (w * crop);
            }
        }
    }
    if (firstEye <= 1 && tEnd >= 2) {
        RGB radiance(0, 0, 0);
        if (EmitterHitRadiance(eye[1], radiance)) result += eyeNodes[1].throughput * radiance;
    }
    if (eyeNodes.Size() == eye.Size() + 1 && eyeCount <= tEnd) {
        RGB contribution, factor;
        if (EvaluateEscapedPath(eye, eyeNodes, contribution, factor)) result += contribution;
    }
    return result;
}

}  // namespace vsdk
