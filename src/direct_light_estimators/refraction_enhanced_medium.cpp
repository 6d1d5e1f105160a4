// refraction_enhanced_medium.cpp: direct light at points inside a participating medium.
// The surface light loop without a scattering function; cached faces emit from their centroids.
#include "direct_light_estimators/refraction_enhanced.h"
#include "environments/environment.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "sampling/direction_sampling.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {

namespace {

/// Makes the thread's from vertex stand for a medium point: at the point, on a stand-in
/// model carrying the point's medium. The medium reference is dropped by the caller.
void PlaceMediumPoint(ShadowScratch& scratch, const MediumPoint& point) {
    Model& model = *scratch.mediumModel;
    model.interior = point.medium;
    scratch.from.model = &model;
    HitRecord& hit = scratch.from.hit;
    hit.shadingFrame.translation = point.position;
    hit.geometricFrame.translation = point.position;
    hit.frontOrigin = point.position;
    hit.backOrigin = point.position;
    if (hit.shadingFrame.type < Transform::kOrthonormal) {
        hit.shadingFrame.type = Transform::kOrthonormal;
    }
}

}  // namespace

bool RefractionEnhanced::EstimateInMedium(const MediumPoint& point, RGB& out,
                                          RandomGenerator* generator, uint32_t thread) const {
    ShadowScratch* scratch = ScratchOf(thread);
    if (scratch == nullptr) return false;
    RandomGenerator& random = generator ? *generator : scratch->generator;
    const Environment& environment = *m_environment;
    HitRecord lightHit = HitRecord::Default();
    PlaceMediumPoint(*scratch, point);
    const Point3D& p = point.position;
    RGB sum;
    for (const Handle<Light>& cell : environment.GetGatheredLights()) {
        const Light& light = *cell;
        if (!light.enabled) continue;
        if (m_accurateSoftShadows && light.softShadow) {
            sum += EstimateSphereLightInMedium(point, *scratch, random, light, thread);
            continue;
        }
        const Point3D& position = light.frame.translation;
        const Emitter& emitter = EmitterOf(light.emittance);
        Transform frame = light.frame;
        frame.Orthonormalize(2);
        const Point3D towardPoint = frame.InverseTransformVector(p - position);
        if (!emitter.Illuminates(lightHit, towardPoint)) continue;
        const bool caustics = m_pseudoCaustics && light.causticPhotons;
        RGB t(1, 1, 1);
        if (light.negativeLight || !light.shadowless) {
            PlaceVertexAt(scratch->to, position);
            const bool open = TraceShadowTransmittance(environment, scratch->from, scratch->to, t,
                                                       caustics, thread);
            if (light.negativeLight) {
                if (t == RGB(1, 1, 1)) continue;
                t = RGB(1, 1, 1) - t;
            } else if (!open) {
                continue;
            }
        }
        RGB emitted;
        emitter.EvaluateEmission(lightHit, towardPoint, emitted);
        sum += emitted * t * light.multiplier;
    }
    for (uint32_t j = 0; j < m_cache.Count(); ++j) {
        const CachedAreaFace& face = m_cache[j];
        const Emitter& emitter = EmitterOf(face.model->emittance);
        // The plane's frame takes world vectors into the face frame.
        const Point3D fromFace = face.plane.GetFrame().TransformVector(p - face.centroid);
        RGB t(1, 1, 1);
        PlaceVertexAt(scratch->to, face.centroid);
        if (!TraceShadowTransmittance(environment, scratch->from, scratch->to, t, m_pseudoCaustics,
                                      thread)) {
            continue;
        }
        RGB emitted;
        if (emitter.EvaluateEmission(lightHit, fromFace, emitted)) sum += emitted * t * face.area;
    }
    scratch->mediumModel->interior.Reset();
    if (sum.IsBlack()) return false;
    out = sum;
    return true;
}

RGB RefractionEnhanced::EstimateSphereLightInMedium(const MediumPoint& point,
                                                    ShadowScratch& scratch,
                                                    RandomGenerator& generator, const Light& light,
                                                    uint32_t thread) const {
    const Point3D& p = point.position;
    const Point3D& position = light.frame.translation;
    Transform frame = light.frame;
    frame.Orthonormalize(2);
    const uint32_t count = SampleCount(p, position, light.radius);
    const bool caustics = m_pseudoCaustics && light.causticPhotons;
    const Emitter& emitter = EmitterOf(light.emittance);
    HitRecord lightHit = HitRecord::Default();
    RGB sum;
    for (uint32_t i = 0; i < count; ++i) {
        const Point3D q = position + SampleSphere(generator, light.radius);
        RGB emitted;
        if (!emitter.EvaluateEmission(lightHit, frame.InverseTransformVector(p - q), emitted)) {
            continue;
        }
        RGB t(1, 1, 1);
        PlaceVertexAt(scratch.to, q);
        if (!TraceShadowTransmittance(*m_environment, scratch.from, scratch.to, t, caustics,
                                      thread)) {
            t = light.shadowColor;
        }
        if (light.negativeLight) t = RGB(1, 1, 1) - t;
        sum += emitted * t;
    }
    return sum * (light.multiplier / float(count));
}

}  // namespace vsdk
