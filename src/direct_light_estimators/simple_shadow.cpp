// simple_shadow.cpp: the "Simple Shadow" module.
// Render threads only read the environment handle: Initialize fills an empty one.
#include "direct_light_estimators/simple_shadow.h"

#include <cmath>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "geometry/ray.h"
#include "interaction/hit_record.h"
#include "interaction/path_vertex.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/bsdf.h"
#include "scene/model.h"
#include "scene/render_world.h"

namespace vsdk {

namespace {

/// Diffuse, translucent, glossy reflection and glossy transmission.
constexpr int32_t kLitComponents = 30;

const Emitter& EmitterOf(const Light& light) {
    // The reading accessor: render threads must not create anything in the module.
    const Emittance& emittance = *light.emittance;
    return emittance.GetEmitter();
}

}  // namespace

SimpleShadow::SimpleShadow() {
    SetLabel(kName);
}

SimpleShadow::~SimpleShadow() = default;

const ParameterTable& SimpleShadow::GetParameterTable() const {
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {.name = "Enabled",
         .type = ParameterType::kBoolean,
         .help = "If true, then the simple shadow estimator is enabled.",
         .binding = BindAccessors<kSwitch, &SimpleShadow::IsEnabled, &SimpleShadow::SetEnabled>},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

bool SimpleShadow::InitializeInWorld(const RenderWorld& world) {
    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    return world.services != nullptr;
}

bool SimpleShadow::Shutdown() {
    m_environment.Reset();
    return true;
}

Ray SimpleShadow::ShadowSegment(const Point3D& x, const Point3D& l) {
    const Point3D d = l - x;
    const float length2 = LengthSquared(d);
    const Point3D delta = length2 > 1.0f ? d * (0.001f / std::sqrt(length2)) : d * 0.001f;
    return Ray::Segment(x + delta, l - delta);
}

bool SimpleShadow::Passes(const Light& light, const Ray& segment, uint32_t thread) const {
    const bool occluded = m_environment->IsOccluded(segment, thread);
    return light.negativeLight ? occluded : !occluded;
}

bool SimpleShadow::Estimate(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                            RandomGenerator*, uint32_t thread) const {
    // Never initialised: there is nothing to light with.
    if (m_environment.IsEmpty()) return false;
    const Array<Handle<Light>>& lights = m_environment->GetGatheredLights();
    if (lights.Size() == 0) return false;
    const Model& model = vertex.model ? *vertex.model : *Handle<Model>::Default();
    const BSDF& bsdf = ReadBSDF(model.material);
    HitRecord& hit = vertex.hit;
    const Point3D& p = hit.Point();
    const Point3D wo = hit.shadingFrame.InverseTransformVector(viewPoint - p);
    HitRecord lightHit = HitRecord::Default();
    RGB sum;
    bool found = false;
    for (const Handle<Light>& cell : lights) {
        const Light& light = *cell;
        if (!light.enabled) continue;
        const Point3D toLight = light.frame.translation - p;
        const Emitter& emitter = EmitterOf(light);
        const Point3D wi = hit.shadingFrame.InverseTransformVector(toLight);
        const Point3D e = light.frame.InverseTransformVector(-toLight);
        if (!bsdf.CanScatter(wo, hit, wi, kLitComponents)) continue;
        if (!emitter.Illuminates(lightHit, e)) continue;
        // From off the surface: a step along a grazing segment may meet the surface again.
        if (!light.shadowless && model.HasFlag(Model::kShadowReceiver) &&
            !Passes(light, m_environment->SegmentFrom(vertex, light.frame.translation, 0.001f),
                    thread))
            continue;
        RGB f, emitted;
        bsdf.Evaluate(wo, hit, wi, f, kLitComponents);
        emitter.EvaluateEmission(lightHit, e, emitted);
        sum += f * emitted * light.multiplier;
        found = true;
    }
    if (found) out = sum;
    return found;
}

bool SimpleShadow::EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator*,
                                    uint32_t thread) const {
    if (m_environment.IsEmpty()) return false;
    const Point3D& x = point.position;
    HitRecord lightHit = HitRecord::Default();
    RGB sum;
    bool found = false;
    for (const Handle<Light>& cell : m_environment->GetGatheredLights()) {
        const Light& light = *cell;
        if (!light.enabled) continue;
        const Emitter& emitter = EmitterOf(light);
        const Point3D e = light.frame.InverseTransformVector(x - light.frame.translation);
        if (!emitter.Illuminates(lightHit, e)) continue;
        if (!light.shadowless && !Passes(light, ShadowSegment(x, light.frame.translation), thread))
            continue;
        RGB emitted;
        emitter.EvaluateEmission(lightHit, e, emitted);
        sum += emitted * light.multiplier;
        found = true;
    }
    if (found) out = sum;
    return found;
}

}  // namespace vsdk
