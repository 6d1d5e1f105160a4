// photon_sources.cpp: the photon shooters' sources: sky disc, emitting points, omni cones.
// Shared by Photon Mapping and Density Estimation, which shoot the same way.
#include "irradiance_estimators/photon_sources.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/mersenne_twister.h"
#include "geometry/geometry_primitive.h"
#include "interaction/path_vertex.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/bsdf.h"
#include "modifiers/hit_modifier.h"
#include "sampling/direction_sampling.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

ScatteringSample PhotonScattering(RandomGenerator* random) {
    constexpr int32_t kPhotonComponents = static_cast<int32_t>(0xFFFFFBFFu);
    constexpr uint32_t kDispersionSamples = 3;
    ScatteringSample sample;
    sample.componentMask = kPhotonComponents;
    sample.importanceSampling = true;
    sample.tracerOption1 = false;
    sample.tracerOption2 = true;
    sample.russianRoulette = false;
    sample.lightTransport = true;
    sample.reversePdfs = false;
    sample.diffuseSamples = 1;
    sample.glossySamples = 0;
    sample.translucentSamples = 1;
    sample.glossyTransmissionSamples = 0;
    sample.dispersionSamples = kDispersionSamples;
    sample.random = random;
    return sample;
}

bool ReadPhotonCount(const ParameterValue& value, const char* estimator, const char* name,
                     LogStream& log, uint32_t& count) {
    // A negative count would mean billions of photons or bounces.
    const int32_t number = value.GetInteger();
    if (number < 0) {
        log << "Warning: " << estimator << " \"" << name << "\" can not be negative\n";
        return false;
    }
    count = static_cast<uint32_t>(number);
    return true;
}

const Emitter& EmitterOf(const Handle<Emittance>& cell) {
    const Emittance& emittance = *cell;
    return emittance.GetEmitter();
}

bool SkyIsSource(const GlobalSettings& settings) {
    return !settings.GetSkyPortalFlag() && SkyEmits(settings);
}

GlobalSettings& ActiveSettings(const RenderWorld& world, Handle<GlobalSettings>& fallback) {
    if (world.scene.IsEmpty()) {
        world.ReportEmpty(WorldCell::kScene);
        EnsureGlobalSettings(fallback);
        return *fallback;
    }
    Handle<GlobalSettings>& cell = world.scene->globalSettings;
    EnsureGlobalSettings(cell);
    return *cell;
}

SkyDisc SkyDisc::Around(const Point3D& min, const Point3D& max) {
    SkyDisc disc;
    disc.centre = (min + max) * 0.5f;
    disc.radius = 0.5f * Length(max - min);
    disc.distance = 2.0f * disc.radius;
    disc.power = disc.radius * kTwoPi * disc.radius * kPi;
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
    const float phi = kTwoPi * u2;
    const Point3D origin = centre + frame.Column(0) * (rho * std::cos(phi)) +
                           frame.Column(1) * (rho * std::sin(phi)) + d * distance;
    return Ray::FromOrigin(origin, -d);
}

bool SkyDisc::DrawPhoton(const GlobalSettings& settings, RandomGenerator& generator, Ray& ray,
                         RGB& photonPower) const {
    const Point3D d = DrawDirection(settings, generator);
    const RGB sky = settings.GetSkyRadiance(d);
    if (sky.IsBlack()) return false;
    SharedMersenneTwister& process = GetProcessGenerator();
    const float u1 = process.NextFloat();
    const float u2 = process.NextFloat();
    ray = PhotonRay(d, u1, u2);
    photonPower = sky * power;
    return true;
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
    RecordEmittingPoint(DrawElementPoint(model, shape, element, generator, hit), hit);
    return model.acceptanceModifier.IsEmpty() || model.acceptanceModifier->Apply(hit);
}

bool EmitFromModelPoint(PhotonShootingPass& pass, const Model& model,
                        const GeometryPrimitive& shape, int32_t elements,
                        RandomGenerator& generator, EmissionSample& emission, Ray& ray,
                        RGB& power) {
    HitRecord& hit = pass.vertex.hit;
    float area = 0.0f;
    if (!DrawEmittingPoint(model, shape, elements, generator, hit, area)) return false;
    Point3D local;
    if (!EmitterOf(model.emittance).SampleEmission(hit, emission, local, power)) return false;
    ray = EmittedRay(hit.shadingFrame, local, kPhotonScatterOffset);
    power = power * (static_cast<float>(elements) * area);
    return true;
}

Array<const Model*> EmittingModels(const Environment& environment) {
    Array<const Model*> emitting;
    for (const Handle<Model>& cell : environment.GetGatheredModels()) {
        const Model& model = *cell;
        if (!model.emittance.IsEmpty() && EmitterOf(model.emittance).IsLightSource())
            emitting.Append(&model);
    }
    return emitting;
}

void WarnOfTracingDepth(LogStream& log, const char* estimator, uint32_t maxDepth) {
    if (maxDepth <= kMaxTracingDepth) return;
    log << "Warning: " << estimator << " \"Max Photon Tracing Depth\" " << maxDepth
        << " is more than " << kMaxTracingDepth << "; photons stop after " << kMaxTracingDepth
        << " bounces\n";
}

Ray EmittedRay(const Transform& frame, const Point3D& local, float offset) {
    const Point3D d = frame.TransformVector(local);
    const float length = Length(d);
    const float s = length <= 1.0f ? offset : offset / length;
    const Point3D p = frame.translation;
    Ray ray = Ray::FromOrigin(p + d * s, d);
    ray.end = p + d;
    ray.direction = ray.end - ray.origin;
    return ray;
}

bool FindPhotonHit(const Environment& environment, const Ray& ray, PathVertex& vertex) {
    vertex = PathVertex();
    vertex.hit = HitRecord::Default();
    return environment.IntersectNearest(ray, vertex, 0);
}

bool OmniIntensity(const Light& light, const Emitter& emitter, HitRecord& record, LogStream& log,
                   RGB& intensity) {
    if (!emitter.GetIntensity(record, intensity)) {
        log << "Warning: Can not retrieve omni light \"" << light.GetLabel()
            << "\" nominal radiance!\n";
        return false;
    }
    intensity = intensity * light.multiplier;
    return !intensity.IsBlack();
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
    return (1.0f - cosMin) * kTwoPi;
}

}  // namespace vsdk
