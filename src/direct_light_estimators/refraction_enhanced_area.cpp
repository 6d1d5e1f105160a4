// refraction_enhanced_area.cpp: direct light from emitting models (area lights).
// Fully visible uniform diffuse faces are integrated in closed form; the rest are sampled.
#include <cmath>

#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "foundation/math_constants.h"
#include "lights/emittance.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "sampling/random_generator.h"
#include "scene/model.h"
#include "scene/model_vertex.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

constexpr float kEndOffset = 0.001f;
constexpr double kMinNormalDouble = 2.2250738585072014e-308;
/// A sphere's model with more faces draws its frames from the shape, as its placed faces
/// would take much memory for what they save.
constexpr int kMostPlacedFaces = 1 << 16;

/// A point on an emitting model's surface with the hit record an environment hit there
/// would carry; the shading point's side of it in the caller's terms.
struct LightSample {
    Point3D point;
    /// point − P, in the hit's shading frame, and in the sample's frame reversed.
    Point3D toLight;
    Point3D wi;
    Point3D towardPoint;
};

/// Every light sample orthonormalizes its frame about the first axis; the axes depend on the
/// face alone, so they are made orthonormal once and the sample's call leaves them as they are.
void OrthonormalizeAxes(PlacedFace& face) {
    if (face.placed) face.frame.Orthonormalize(0);
}

/// Draws a point of element of the model's shape into hit; false when the acceptance
/// modifier rejects it.
[[gnu::always_inline]] inline bool DrawSample(const Model& model, const GeometryPrimitive& shape,
                                              int element, const PlacedFace* face,
                                              RandomGenerator& generator, const HitRecord& shading,
                                              HitRecord& hit, LightSample& sample) {
    // The draw gives the record the frame.
    const Transform frame = DrawElementPoint(model, shape, element, generator, hit, face);
    // No ray starts from the light's record (the shadow query ends at the scratch vertex),
    // so its ray origins are not computed.
    sample.point = frame.translation;
    sample.toLight = sample.point - shading.Point();
    sample.wi = shading.shadingFrame.InverseTransformVector(sample.toLight);
    sample.towardPoint = frame.InverseTransformVector(-sample.toLight);
    if (!model.acceptanceModifier.IsEmpty() && !model.acceptanceModifier->Apply(hit)) {
        return false;
    }
    return true;
}

/// The shadow ray's end: the light point moved toward the shaded point by 0.001, or by
/// 0.1 % of the distance when that is at most 1.
[[gnu::always_inline]] inline Point3D ShadowEnd(const Point3D& light, const Point3D& toLight) {
    const float lengthSquared = LengthSquared(toLight);
    return lengthSquared > 1.0f ? light - toLight * (kEndOffset / std::sqrt(lengthSquared))
                                : light - toLight * kEndOffset;
}

/// Whether a light direction lies on different sides of a bumped hit's two normals.
bool HiddenByBump(const HitRecord& hit, const Point3D& toLight) {
    return hit.normalPerturbed &&
           Dot(toLight, hit.shadingFrame.Column(2)) * Dot(toLight, hit.GeometricNormal()) < 0.0f;
}

/// The form factor from a point with unit normal n to a polygon: its projected solid angle
/// over π, by Lambert's edge sum.
double PolygonFormFactor(const Point3D* corners, int32_t count, const Point3D& p,
                         const Point3D& n) {
    struct V {
        double x, y, z;
    };
    auto unit = [&p](const Point3D& c) {
        V w{double(c.x) - p.x, double(c.y) - p.y, double(c.z) - p.z};
        const double l = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
        if (l >= kMinNormalDouble) w = {w.x / l, w.y / l, w.z / l};
        return w;
    };
    // The last corner starts the edge sum and ends it: its direction is made once.
    const V last = unit(corners[count - 1]);
    V previous = last;
    double sum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const V w = i + 1 == count ? last : unit(corners[i]);
        const V c{previous.y * w.z - previous.z * w.y, previous.z * w.x - previous.x * w.z,
                  previous.x * w.y - previous.y * w.x};
        const double lengthSquared = c.x * c.x + c.y * c.y + c.z * c.z;
        // The point lies in the plane of an edge: the face is seen edge-on.
        if (lengthSquared < 1e-12) return 0.0;
        const double dot = previous.x * w.x + previous.y * w.y + previous.z * w.z;
        sum += (n.x * c.x + n.y * c.y + n.z * c.z) * std::acos(std::min(dot, 1.0)) /
               std::sqrt(lengthSquared);
        previous = w;
    }
    return std::fabs(sum) / (2.0 * kPiDouble);
}

}  // namespace

uint32_t RefractionEnhanced::CountVisibilityTests(uint32_t n) {
    const double tests =
        n <= 15 ? std::floor(0.4 * n + 0.5) : std::floor(std::pow(n, 2.0 / 3.0) + 0.5);
    return tests < 1.0 ? 1 : static_cast<uint32_t>(tests);
}

void RefractionEnhanced::PlaceAreaLightFaces() {
    m_placedFaces.Reallocate(0);
    m_placedFaces.SetSize(0);
    m_sphereFaces.Reallocate(0);
    m_sphereFaces.SetSize(0);
    const auto meshOf = [](const Model& model) {
        return dynamic_cast<const MeshShape*>(model.surface->GetShape());
    };
    for (uint32_t i = 0; i < m_cache.Count(); ++i) {
        const CachedAreaFace& face = m_cache[i];
        PlacedFace placed;
        const MeshShape* mesh = meshOf(*face.model);
        if (mesh != nullptr && mesh->GetElementCount() > 0) {
            mesh->PlaceFace(mesh->GetElementCount() == 1 ? 0 : face.faceIndex, face.model->frame,
                            placed);
        }
        OrthonormalizeAxes(placed);
        m_placedFaces.Append(placed);
    }
    for (const AreaLightSphere& sphere : m_spheres) {
        const MeshShape* mesh = meshOf(*sphere.model);
        if (mesh == nullptr || mesh->GetElementCount() > kMostPlacedFaces) {
            m_sphereFaces.Append(-1);
            continue;
        }
        m_sphereFaces.Append(m_placedFaces.Size());
        for (int element = 0; element < mesh->GetElementCount(); ++element) {
            PlacedFace placed;
            mesh->PlaceFace(element, sphere.model->frame, placed);
            OrthonormalizeAxes(placed);
            m_placedFaces.Append(placed);
        }
    }
}

bool RefractionEnhanced::EstimateAreaLight(SurfacePoint& point, uint32_t sphereIndex,
                                           RGB& out) const {
    const AreaLightSphere& sphere = m_spheres[sphereIndex];
    const int32_t firstFace = m_sphereFaces[sphereIndex];
    const Model& model = *sphere.model;
    const GeometryPrimitive& shape = *model.surface->GetShape();
    const int elements = shape.GetElementCount();
    if (elements == 0) return false;
    const Emitter& emitter = EmitterOf(model.emittance);
    HitRecord& hit = point.vertex.hit;
    const uint32_t n = SampleCount(hit.Point(), sphere.centre, sphere.radius);
    const auto mask = static_cast<int32_t>(m_evaluationMask);
    PathVertex& to = point.scratch.to;
    HitRecord& lightHit = point.scratch.lightSample;
    LightSample sample;
    RGB sum;
    bool success = false;
    for (uint32_t i = 0; i < n; ++i) {
        int element = 0;
        if (elements >= 2) {
            element = sphere.element;
            if (element == -1) {
                // The remainder of the stratum draw becomes the next draw.
                const float k = point.generator.NextFloat() * float(elements);
                element = std::min(static_cast<int>(k), elements - 1);
                point.generator.GetQueue().PushFront(k - float(element));
            }
        }
        const float area = shape.GetElementTransformedArea(element, model.frame);
        if (!(area > 0.0f)) continue;
        const PlacedFace* face =
            firstFace >= 0 ? &m_placedFaces[static_cast<uint32_t>(firstFace + element)] : nullptr;
        if (!DrawSample(model, shape, element, face, point.generator, hit, lightHit, sample)) {
            continue;
        }
        if (!point.bsdf.CanScatter(point.wo, hit, sample.wi, mask)) continue;
        if (!emitter.Illuminates(lightHit, sample.towardPoint)) continue;
        RGB t(1, 1, 1);
        PlaceVertexAt(to, ShadowEnd(sample.point, sample.toLight));
        if (!TraceShadowTransmittance(point.environment, point.source, to, t, m_pseudoCaustics,
                                      point.thread)) {
            continue;
        }
        RGB f, emitted;
        point.bsdf.Evaluate(point.wo, hit, sample.wi, f, mask);
        emitter.EvaluateEmission(lightHit, sample.towardPoint, emitted);
        sum += f * emitted * t * (float(elements) * area);
        success = true;
    }
    if (!success) return false;
    out = sum / float(n);
    return true;
}

bool RefractionEnhanced::EstimateCachedAreaFace(SurfacePoint& point, uint32_t faceIndex,
                                                RGB& out) const {
    const CachedAreaFace& face = m_cache[faceIndex];
    const Model& model = *face.model;
    const GeometryPrimitive& shape = *model.surface->GetShape();
    if (shape.GetElementCount() == 0) return false;
    const Emitter& emitter = EmitterOf(model.emittance);
    HitRecord& hit = point.vertex.hit;
    const Point3D& p = hit.Point();
    out = RGB();
    RGB t0(1, 1, 1);
    const uint32_t n = SampleCount(p, face.centroid, face.boundingRadius);
    const uint32_t m = VisibilityTests(n);
    const FaceVisibility visibility = m_cache.ClassifyVisibility(
        point.environment, point.generator, faceIndex, point.source, m, m_pseudoCaustics,
        m_pseudoTranslucencies, point.scratch.facePoint, point.thread, &point.facePair);
    if (visibility == FaceVisibility::BackFacing || visibility == FaceVisibility::Occluded) {
        return false;
    }
    const auto mask = static_cast<int32_t>(m_evaluationMask);
    PathVertex& to = point.scratch.to;
    const bool shadowRays = visibility == FaceVisibility::Mixed;
    int32_t samplingMask = mask;
    bool success = false;
    if (!shadowRays) {
        if (m_volumeTransfer) {
            PlaceVertexAt(to, ShadowEnd(face.centroid, face.centroid - p));
            if (!TraceShadowTransmittance(point.environment, point.source, to, t0, m_pseudoCaustics,
                                          point.thread)) {
                return false;
            }
        }
        RGB intensity;
        if (emitter.GetEmitterKind() == EmitterKind::kDiffuse && emitter.IsUniform() &&
            emitter.GetIntensity(point.LightHit(), intensity)) {
            const Point3D normal = hit.shadingFrame.Column(2);
            // Diffuse when the face lies on the viewer's side of the shading plane.
            const bool faceInFront = Dot(face.centroid - p, normal) > 0.0f;
            const int32_t component = faceInFront == (hit.frontSide != 0)
                                          ? ScatteringComponent::kDiffuse
                                          : ScatteringComponent::kTranslucent;
            RGB color;
            if ((component & mask) != 0 &&
                point.bsdf.GetComponentColor(point.wo, hit, color, component)) {
                const double phi = PolygonFormFactor(face.vertices, face.vertexCount, p, normal);
                out = t0 * color * intensity * static_cast<float>(phi);
                success = true;
                samplingMask = mask & (ScatteringComponent::kGlossyReflection |
                                       ScatteringComponent::kGlossyTransmission);
            }
            if ((point.activeComponents & mask &
                 (ScatteringComponent::kGlossyReflection |
                  ScatteringComponent::kGlossyTransmission)) == 0) {
                return success;
            }
        }
    }
    const bool single = shape.GetElementCount() == 1;
    // A single face without area gives no sample (the mean still divides by n).
    const uint32_t draws = single && !(shape.GetElementArea(0) > 0.0f) ? 0 : n;
    const int element = single ? 0 : face.faceIndex;
    const PlacedFace& placed = m_placedFaces[faceIndex];
    // Read only after a draw has written it whole.
    HitRecord& lightHit = point.scratch.lightSample;
    LightSample sample;
    RGB sum;
    for (uint32_t i = 0; i < draws; ++i) {
        if (!DrawSample(model, shape, element, &placed, point.generator, hit, lightHit, sample)) {
            continue;
        }
        if (HiddenByBump(hit, sample.toLight)) continue;
        RGB t = t0;
        if (shadowRays) {
            if (!point.bsdf.CanScatter(point.wo, hit, sample.wi, mask)) continue;
            if (!emitter.Illuminates(lightHit, sample.towardPoint)) continue;
            t = RGB(1, 1, 1);
            PlaceVertexAt(to, ShadowEnd(sample.point, sample.toLight));
            if (!TraceShadowTransmittance(point.environment, point.source, to, t, m_pseudoCaustics,
                                          point.thread)) {
                continue;
            }
        }
        RGB f, emitted;
        if (point.bsdf.Evaluate(point.wo, hit, sample.wi, f, samplingMask) == 0) continue;
        if (!emitter.EvaluateEmission(lightHit, sample.towardPoint, emitted) && !shadowRays) {
            continue;
        }
        sum += f * emitted * t * face.area;
        success = true;
    }
    if (!success) return false;
    out += sum / float(n);
    return true;
}

}  // namespace vsdk
