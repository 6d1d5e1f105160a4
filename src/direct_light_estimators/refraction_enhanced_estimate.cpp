// refraction_enhanced_estimate.cpp: direct light at surface points from the light sources.
// Cheap tests come before any shadow ray; soft shadows sample the light's disk or sphere.
#include <algorithm>
#include <cfloat>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "sampling/direction_sampling.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {

namespace {

/// The adaptive soft shadow takes its second pass when the first pass's values spread
/// more than this share of their sum's luminance.
constexpr double kSpreadThreshold = 0.05;

// In double precision, as the spread test compares it.
double LuminanceOf(const RGB& c) {
    return double(kLuminanceRed) * c.r + double(kLuminanceGreen) * c.g +
           double(kLuminanceBlue) * c.b;
}

}  // namespace

bool RefractionEnhanced::Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                  RandomGenerator* generator, uint32_t thread) const {
    ShadowScratch* scratch = ScratchOf(thread);
    if (scratch == nullptr) return false;
    const Model& model = vertex.model ? *vertex.model : *Handle<Model>::Default();
    const BSDF& bsdf = ReadBSDF(model.material);
    const int32_t active = bsdf.GetActiveComponents();
    if ((active & static_cast<int32_t>(m_evaluationMask)) == 0) return false;

    const Point3D wo =
        vertex.hit.shadingFrame.InverseTransformVector(viewPoint - vertex.hit.Point());
    SurfacePoint point{*m_environment,
                       vertex,
                       model,
                       bsdf,
                       active,
                       viewPoint,
                       wo,
                       *scratch,
                       generator ? *generator : scratch->generator,
                       thread};
    Environment::PrepareSegmentSource(vertex, point.source);
    RGB sum;
    for (const Handle<Light>& light : point.environment.GetGatheredLights())
        sum += LightContribution(point, *light);

    RGB area;
    if (m_optimizedAreaLights) {
        const Point3D& p = vertex.hit.Point();
        Point3D normal = vertex.hit.shadingFrame.Column(2);
        if (Dot(viewPoint - p, normal) <= 0.0f) normal = -normal;
        const auto mask = static_cast<int32_t>(m_evaluationMask);
        for (uint32_t j = 0; j < m_cache.Count(); ++j) {
            const CachedAreaFace& face = m_cache[j];
            if (face.model.Get() == &model) continue;
            if (!face.twoSided && face.plane.GetSignedDistance(p) < 0.0f) continue;
            // Faces wholly behind the tangent plane light only transmitting components,
            // faces wholly in front only reflecting ones.
            const float offset = Dot(p - face.centroid, normal);
            if (offset >= face.boundingRadius &&
                (active & mask &
                 (ScatteringComponent::kTranslucent | ScatteringComponent::kGlossyTransmission)) ==
                    0) {
                continue;
            }
            if (offset <= -face.boundingRadius &&
                (active & mask &
                 (ScatteringComponent::kDiffuse | ScatteringComponent::kGlossyReflection)) == 0) {
                continue;
            }
            if (EstimateCachedAreaFace(point, j, area)) sum += area;
        }
    } else {
        for (uint32_t j = 0; j < static_cast<uint32_t>(m_spheres.Size()); ++j) {
            if (EstimateAreaLight(point, j, area)) sum += area;
        }
    }
    if (sum.IsBlack()) return false;
    out = sum;
    return true;
}

RGB RefractionEnhanced::LightContribution(SurfacePoint& point, const Light& light) const {
    if (!light.enabled) return {};
    if (m_accurateSoftShadows && light.softShadow) return EstimateSphereLight(point, light);
    HitRecord& hit = point.vertex.hit;
    const Point3D& position = light.frame.translation;
    const Point3D d = position - hit.Point();
    const Emitter& emitter = EmitterOf(light.emittance);
    const Point3D wi = hit.shadingFrame.InverseTransformVector(d);
    Transform frame = light.frame;
    frame.Orthonormalize(2);
    const Point3D towardPoint = frame.InverseTransformVector(-d);
    const auto mask = static_cast<int32_t>(m_evaluationMask);
    if (!point.bsdf.CanScatter(point.wo, hit, wi, mask)) return {};
    // A light on different sides of the shading and geometric normals (bump maps) is hidden.
    if (hit.normalPerturbed &&
        Dot(d, hit.shadingFrame.Column(2)) * Dot(d, hit.GeometricNormal()) < 0.0f) {
        return {};
    }
    if (!emitter.Illuminates(point.LightHit(), towardPoint)) return {};
    const bool caustics =
        m_pseudoCaustics && light.causticPhotons && point.model.HasFlag(Model::kCausticsReceiver);
    RGB t(1, 1, 1);
    const float radius = light.softShadow ? light.radius : 0.0f;
    if (light.negativeLight) {
        // A negative light adds light in proportion to the shadow.
        LightVisibility(point, position, t, light.shadowColor, caustics, radius);
        if (t == RGB(1, 1, 1)) return {};
        t = RGB(1, 1, 1) - t;
    } else if (!light.shadowless && point.model.HasFlag(Model::kShadowReceiver)) {
        if (!LightVisibility(point, position, t, light.shadowColor, caustics, radius)) return {};
    }
    RGB f, emitted;
    point.bsdf.Evaluate(point.wo, hit, wi, f, mask);
    emitter.EvaluateEmission(point.LightHit(), towardPoint, emitted);
    return f * emitted * t * light.multiplier;
}

bool RefractionEnhanced::LightVisibility(SurfacePoint& point, const Point3D& position,
                                         RGB& transmittance, const RGB& shadowColor, bool caustics,
                                         float radius) const {
    PathVertex& to = point.scratch.to;
    if (!(radius > 0.0f)) {
        PlaceVertexAt(to, position);
        if (TraceShadowTransmittance(point.environment, point.source, to, transmittance, caustics,
                                     point.thread)) {
            return true;
        }
        transmittance = shadowColor;
        return !shadowColor.IsBlack();
    }
    const Point3D& p = point.vertex.hit.Point();
    const float r2 = radius * radius;
    const float s = r2 / (LengthSquared(p - position) + r2);
    const Transform disk = Transform::FromOriginAndDirection(position, p - position);
    const Point3D axisX = disk.Column(0), axisY = disk.Column(1);
    // One shadow ray to a disk point drawn by SampleDisk; blocked adds one per stopped ray.
    auto sample = [&](uint32_t& blocked) {
        const Point2D q = SampleDisk(point.generator, radius);
        PlaceVertexAt(to, position + axisX * q.x + axisY * q.y);
        RGB value(1, 1, 1);
        if (!TraceShadowTransmittance(point.environment, point.source, to, value, caustics,
                                      point.thread)) {
            value = shadowColor;
            ++blocked;
        }
        return value;
    };
    const float ns = static_cast<float>(m_rayDensity) * s;
    RGB sum;
    uint32_t count = 0;
    uint32_t blocked = 0;
    if (!m_optimizedAreaLights) {
        count = static_cast<uint32_t>(std::sqrt(ns)) + 1;
        for (uint32_t i = 0; i < count; ++i)
            sum += sample(blocked);
    } else {
        // An l × l grid over (angle, squared radius): the last rows first, the rest only
        // where the first pass disagrees with itself.
        auto l = static_cast<uint32_t>(std::sqrt(std::sqrt(ns)) + 0.5f);
        uint32_t h = 0;
        if (l == 0) {
            l = 1;
            count = 1;
        } else {
            count = l * l;
            h = l / 2;
        }
        const uint32_t rows = h == 0 ? 1 : 2 * h;
        const uint32_t first = l * rows;
        const uint32_t start = count - first;
        Deque<float>& queue = point.generator.GetQueue();
        auto stratum = [&](uint32_t i, uint32_t& stopped) {
            const float a = (point.generator.NextFloat() + float(i % l)) / float(l);
            const float b = (point.generator.NextFloat() + float(i / l)) / float(l);
            queue.PushFront(b);
            queue.PushFront(a);
            return sample(stopped);
        };
        RGB low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (uint32_t i = start; i < count; ++i) {
            const RGB value = stratum(i, blocked);
            sum += value;
            for (int c = 0; c < 3; ++c) {
                low[c] = std::min(low[c], value[c]);
                high[c] = std::max(high[c], value[c]);
            }
        }
        const bool penumbra = blocked > 0 && blocked < first;
        if (penumbra || LuminanceOf(high - low) > kSpreadThreshold * LuminanceOf(sum)) {
            uint32_t ignored = 0;
            for (uint32_t i = 0; i < start; ++i)
                sum += stratum(i, ignored);
        } else {
            count = first;
        }
    }
    transmittance = sum / float(count);
    return !sum.IsBlack();
}

RGB RefractionEnhanced::EstimateSphereLight(SurfacePoint& point, const Light& light) const {
    HitRecord& hit = point.vertex.hit;
    const Point3D& p = hit.Point();
    const Point3D& position = light.frame.translation;
    Transform frame = light.frame;
    frame.Orthonormalize(2);
    const uint32_t count = SampleCount(p, position, light.radius);
    const bool caustics =
        m_pseudoCaustics && light.causticPhotons && point.model.HasFlag(Model::kCausticsReceiver);
    const Emitter& emitter = EmitterOf(light.emittance);
    const auto mask = static_cast<int32_t>(m_evaluationMask);
    PathVertex& to = point.scratch.to;
    RGB sum;
    for (uint32_t i = 0; i < count; ++i) {
        const Point3D q = position + SampleSphere(point.generator, light.radius);
        const Point3D toLight = q - p;
        const Point3D wi = hit.shadingFrame.InverseTransformVector(toLight);
        const Point3D towardPoint = frame.InverseTransformVector(-toLight);
        RGB f, emitted;
        if (point.bsdf.Evaluate(point.wo, hit, wi, f, mask) == 0) continue;
        if (!emitter.EvaluateEmission(point.LightHit(), towardPoint, emitted)) continue;
        RGB t(1, 1, 1);
        PlaceVertexAt(to, q);
        if (!TraceShadowTransmittance(point.environment, point.source, to, t, caustics,
                                      point.thread)) {
            t = light.shadowColor;
        }
        if (light.negativeLight) t = RGB(1, 1, 1) - t;
        sum += f * emitted * t;
    }
    return sum * (light.multiplier / float(count));
}

}  // namespace vsdk
