// path_space_engine_densities.cpp: the area densities with which either side of a joined path
// would have generated a vertex, bridging specular chains as one straight segment.
#include <cfloat>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "interiors/interior.h"
#include "materials/material.h"
#include "path_space/path_space_engine.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {
namespace {

constexpr float kMinSquaredDistance = 0.00001f;

const Point3D& PositionOf(const PathVertex& v) {
    return v.hit.Point();
}

Point3D NormalOf(const PathVertex& v) {
    return v.hit.GeometricNormal();
}

/// |v·n_Y| / |v|³ for the joining vector v arriving at Y, the squared length floored.
float JoiningFactor(const Point3D& v, const PathVertex& target) {
    const float m = std::max(LengthSquared(v), kMinSquaredDistance);
    return std::fabs(Dot(v, NormalOf(target))) / (std::sqrt(m) * m);
}

/// |u·n_Y| / d² for the unit direction u from source to target.
float StepFactor(const Point3D& u, const PathVertex& target, const PathVertex& source) {
    return std::fabs(Dot(u, NormalOf(target))) /
           std::max(LengthSquared(PositionOf(target) - PositionOf(source)), kMinSquaredDistance);
}

/// Walks down one subpath from vertex i toward its start through the stored forward
/// densities; index ends at the source. A non-perspective camera's segment counts 1.
float ChainDown(int64_t& index, int64_t i, const Array<PathVertex>& vertices,
                const Array<PathNode>& nodes, bool cameraRule) {
    if (i == 0) {
        index = -1;
        return nodes[0].misPdf;
    }
    float p = 1.0f, distance = 0.0f;
    bool cosine = true;
    for (int64_t k = i;; --k) {
        const auto current = static_cast<uint32_t>(k);
        const PathNode& step = nodes[current];
        if (cosine) p *= std::fabs(Dot(step.direction, NormalOf(vertices[current])));
        distance += Length(PositionOf(vertices[current]) - PositionOf(vertices[current - 1]));
        if (cameraRule && k == 1) distance = 1.0f;
        p *= step.misPdf;
        index = k - 1;
        if (!step.IsSpecular() || k == 1) break;
        cosine = !step.IsPassThrough();
    }
    return p / std::max(distance * distance, kMinSquaredDistance);
}

/// The density with which the other side reaches vertex from of a subpath whose last vertex
/// is end: its walk runs backward from the end, atEnd giving the density of the scattering at
/// the end vertex itself and the nodes' reverse densities those further down, one segment
/// and further through each specular vertex it crosses. index (the vertex's place in the
/// joined path) steps down once per segment and ends at the source.
template <class AtEnd>
float ChainBack(int64_t& index, int64_t from, int64_t end, const Array<PathVertex>& vertices,
                const Array<PathNode>& nodes, const AtEnd& atEnd) {
    if (from == end - 1) {
        --index;
        const PathVertex& last = vertices[static_cast<uint32_t>(end)];
        return atEnd() * StepFactor(nodes[static_cast<uint32_t>(end)].direction,
                                    vertices[static_cast<uint32_t>(from)], last);
    }
    float p = nodes[static_cast<uint32_t>(from + 2)].reversePdf;
    float distance = 0.0f;
    bool cosine = true;
    for (int64_t k = from;; ++k) {
        const auto current = static_cast<uint32_t>(k);
        if (cosine) p *= std::fabs(Dot(nodes[current + 1].direction, NormalOf(vertices[current])));
        distance += Length(PositionOf(vertices[current]) - PositionOf(vertices[current + 1]));
        --index;
        if (k + 1 == end) break;
        const PathNode& next = nodes[current + 2];
        if (!next.IsSpecular()) break;
        cosine = !next.IsPassThrough();
        p *= k + 1 == end - 1 ? atEnd() : nodes[current + 3].reversePdf;
    }
    return p / std::max(distance * distance, kMinSquaredDistance);
}

}  // namespace

float PathSpaceEngine::ScatteringDensity(const PathVertex& x, const Point3D& a, const Point3D& c,
                                         bool lightSide) {
    walkSample.lightTransport = lightSide;
    const float la = Length(a), lc = Length(c);
    const Point3D arrival = la >= FLT_MIN ? a / la : a;
    const Point3D continuation = lc >= FLT_MIN ? c / lc : c;
    if (x.medium != nullptr) return x.medium->GetPhasePDF(arrival, continuation);
    const BSDF& bsdf = BSDFOf(x);
    HitRecord& hit = const_cast<HitRecord&>(x.hit);
    return bsdf.GetPDF(hit.shadingFrame.InverseTransformVector(arrival), hit, walkSample,
                       hit.shadingFrame.InverseTransformVector(continuation), false);
}

float PathSpaceEngine::EyeSideDensity(int64_t& index, int64_t eyeEnd, int64_t lightEnd,
                                      const Array<PathVertex>& eye, const Array<PathNode>& eyeNodes,
                                      const Array<PathVertex>& light,
                                      const Array<PathNode>& lightNodes) {
    const int64_t i = index;
    const auto hiddenStart = [&](int64_t j) {
        return j == 0 && lightNodes[0].kind != PathNode::kVisibleLightPoint;
    };
    const auto none = [&index]() {
        index = -1;
        return 0.0f;
    };
    if (i <= eyeEnd) return ChainDown(index, i, eye, eyeNodes, !perspectiveCamera);
    if (lightEnd < 0) return none();
    const PathVertex& l = light[static_cast<uint32_t>(lightEnd)];
    if (i == eyeEnd + 1) {
        if (hiddenStart(lightEnd)) return none();
        index = eyeEnd;
        if (eyeEnd == -1) return 1.0f;
        const PathVertex& x = eye[static_cast<uint32_t>(eyeEnd)];
        const Point3D v = PositionOf(l) - PositionOf(x);
        if (eyeEnd == 0) {
            if (lightEnd == 0) return none();
            float part = 0.0f;
            if (perspectiveCamera) {
                part = JoiningFactor(v, l);
            } else {
                const float length = Length(v);
                part = std::fabs(Dot(length >= FLT_MIN ? v / length : v, NormalOf(l)));
            }
            return CameraOf().GetDirectionDensity(PositionOf(l)) * part;
        }
        const Point3D arrival = -eyeNodes[static_cast<uint32_t>(eyeEnd)].direction;
        return ScatteringDensity(x, arrival, v, false) * JoiningFactor(v, l);
    }
    const int64_t j = eyeEnd + lightEnd + 1 - i;
    if (hiddenStart(j)) return none();
    if (eyeEnd == -1) return none();
    const PathVertex& x = eye[static_cast<uint32_t>(eyeEnd)];
    const Point3D toLightStart = -lightNodes[static_cast<uint32_t>(lightEnd)].direction;
    // The density at the light end, arriving from the eye side.
    const auto atLightEnd = [&]() {
        return ScatteringDensity(l, PositionOf(x) - PositionOf(l), toLightStart, false);
    };
    index = i;
    return ChainBack(index, j, lightEnd, light, lightNodes, atLightEnd);
}

float PathSpaceEngine::LightSideDensity(int64_t& index, int64_t eyeEnd, int64_t lightEnd,
                                        const Array<PathVertex>& eye,
                                        const Array<PathNode>& eyeNodes,
                                        const Array<PathVertex>& light,
                                        const Array<PathNode>& lightNodes) {
    const int64_t i = index;
    const auto none = [&index]() {
        index = -1;
        return 0.0f;
    };
    if (i <= lightEnd) return ChainDown(index, i, light, lightNodes, false);
    if (eyeEnd < 0) return none();
    const PathVertex& x = eye[static_cast<uint32_t>(eyeEnd)];
    const LightSampler& sampler = *lightSampler;
    if (i == lightEnd + 1) {
        if (eyeEnd == 0) return none();
        index = lightEnd;
        if (lightEnd == -1) return sampler.GetLightPointPdf(x);
        const PathVertex& l = light[static_cast<uint32_t>(lightEnd)];
        const Point3D v = PositionOf(x) - PositionOf(l);
        if (lightEnd == 0)
            return sampler.GetEmissionPdf(l, v, emissionSample) * JoiningFactor(v, x);
        const Point3D arrival = -lightNodes[static_cast<uint32_t>(lightEnd)].direction;
        return ScatteringDensity(l, arrival, v, true) * JoiningFactor(v, x);
    }
    const int64_t e = eyeEnd + lightEnd + 1 - i;
    if (e == 0) return none();
    const Point3D toEyeStart = -eyeNodes[static_cast<uint32_t>(eyeEnd)].direction;
    // The density at the eye end, arriving from the light side.
    const auto atEyeEnd = [&]() {
        if (lightEnd == -1) return sampler.GetEmissionPdf(x, toEyeStart, emissionSample);
        return ScatteringDensity(x,
                                 PositionOf(light[static_cast<uint32_t>(lightEnd)]) - PositionOf(x),
                                 toEyeStart, true);
    };
    index = i;
    return ChainBack(index, e, eyeEnd, eye, eyeNodes, atEyeEnd);
}

}  // namespace vsdk
