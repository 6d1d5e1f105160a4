// photon_sources.cpp: the photon shooters' sources: sky disc, emitting points, omni cones.
// Shared by Photon Mapping and Density Estimation, which shoot the same way.
#include "irradiance_estimators/photon_sources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "geometry/geometry_primitive.h"
#include "interaction/path_vertex.h"
#include "lights/emittance.h"
#include "modifiers/hit_modifier.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {

const Emitter& EmitterOf(const Handle<Emittance>& cell) {
    const Emittance& emittance = *cell;
    return emittance.GetEmitter();
}

bool SkyIsSource(const GlobalSettings& settings) {
    return !settings.GetSkyPortalFlag() && SkyEmits(settings);
}

GlobalSettings& ActiveSettings(RenderContext* context, Handle<GlobalSettings>& fallback) {
    if (!context) {
        EnsureGlobalSettings(fallback);
        return *fallback;
    }
    // An empty cell is reported before the render's default scene takes its place.
    context->GetActiveScene();
    Handle<GlobalSettings>& cell = context->GetRenderScene()->globalSettings;
    EnsureGlobalSettings(cell);
    return *cell;
}

SkyDisc SkyDisc::Around(const Point3D& min, const Point3D& max) {
    SkyDisc disc;
    disc.centre = (min + max) * 0.5f;
    disc.radius = 0.5f * Length(max - min);
    disc.distance = 2.0f * disc.radius;
    disc.power = disc.radius * kShootingTwoPi * disc.radius * kShootingPi;
    return disc;
}

Point3D SkyDisc::DrawDirection(const GlobalSettings& settings, RandomGenerator& generator) {
    // Drawn about the sky's +z and taken to world space as the sky lookup expects.
    const Transform& skyFrame = settings.GetSkyFrame();
    Point3D d = skyFrame.TransformVector(SampleUniformHemisphere(generator));
    if (skyFrame.type >= Transform::kOrthogonal) d = Normalize(d);
    return d;
}

Ray SkyDisc::PhotonRay(const Point3D& d, float u1, float u2) const {
    const Transform frame = Transform::FromOriginAndDirection(centre, d);
    const float rho = radius * std::sqrt(u1);
    const float phi = kShootingTwoPi * u2;
    const Point3D origin = centre + frame.Column(0) * (rho * std::cos(phi)) +
                           frame.Column(1) * (rho * std::sin(phi)) + d * distance;
    return Ray::FromOrigin(origin, -d);
}

bool DrawEmittingPoint(const Model& model, const GeometryPrimitive& shape, int32_t elements,
                       RandomGenerator& generator, HitRecord& hit, float& area) {
    int32_t element = 0;
    if (elements > 1) {
        // The remainder of the choice is the point's first coordinate.
        const float x = static_cast<float>(elements) * generator.NextFloat();
        element = std::min(static_cast<int32_t>(std::max(x, 0.0f)), elements - 1);
        generator.GetQueue().PushFront(x - static_cast<float>(element));
    }
    area = shape.GetElementTransformedArea(element, model.frame);
    if (!(area > 0.0f)) return false;
    SurfaceParameters parameters;
    parameters.v = generator.NextFloat();
    parameters.u = generator.NextFloat();
    parameters.element = element;
    parameters.flags = 0;
    Transform frame = shape.GetTransformedFrameAtParameter(parameters, model.frame, nullptr);
    frame.Orthonormalize(0);
    hit = HitRecord::Default();
    hit.shape = const_cast<GeometryPrimitive*>(&shape);
    hit.modelFrame = model.frame;
    hit.element = element;
    hit.parameters = parameters;
    hit.parametersValid = 1;
    hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    RecordEmittingPoint(frame, hit);
    return model.acceptanceModifier.IsEmpty() || model.acceptanceModifier->Apply(hit);
}

OmniCone OmniCone::Toward(const Point3D& p, const Point3D& min, const Point3D& max) {
    OmniCone cone;
    const Point3D centre = (min + max) * 0.5f;
    cone.frame = Transform::FromOriginAndDirection(p, centre - p);
    const Point3D axis = cone.frame.Column(2);
    for (int corner = 0; corner < 8; ++corner) {
        const Point3D c{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y,
                        (corner & 4) ? max.z : min.z};
        const double ux = double{c.x} - p.x, uy = double{c.y} - p.y, uz = double{c.z} - p.z;
        const double length = std::sqrt(ux * ux + uy * uy + uz * uz);
        const double scale = length >= DBL_MIN ? 1.0 / length : 1.0;
        const auto cosine = static_cast<float>((ux * axis.x + uy * axis.y + uz * axis.z) * scale);
        cone.cosMin = std::min(cone.cosMin, cosine);
        const Point3D q = cone.frame.InverseTransformPoint(c);
        cone.radiusSquared = std::max(cone.radiusSquared, q.x * q.x + q.y * q.y);
    }
    return cone;
}

float OmniCone::Theta() const {
    return static_cast<float>(std::acos(cosMin));
}

float OmniCone::SolidAngle() const {
    return (1.0f - cosMin) * kShootingTwoPi;
}

}  // namespace vsdk
