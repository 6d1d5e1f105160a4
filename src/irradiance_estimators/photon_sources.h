// photon_sources.h: where photon shooters start their photons: the sky disc, points on
// emitting models, light frames and the cone an omni light outside the scene aims into.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/math_constants.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/ray.h"
#include "interaction/hit_record.h"
#include "interaction/path_vertex.h"

namespace vsdk {

class Emittance;
class Emitter;
class Environment;
class GeometryPrimitive;
class ParameterValue;
class GlobalSettings;
class Light;
class LogStream;
struct RenderWorld;
class Model;
class RandomGenerator;
struct RGB;
struct ScatteringSample;
struct EmissionSample;

/// Bounces a shooter follows at most, whatever its "Max Photon Tracing Depth" asks: each
/// one holds a frame of the trace stack, and between white walls nothing else ends a path.
inline constexpr uint32_t kMaxTracingDepth = 1024;
/// The shooting bar: this many ticks, a bar every eighth.
inline constexpr uint32_t kShootingBarTicks = 40;
/// Scattered and emitted photons start this far along their direction from the point.
inline constexpr float kPhotonScatterOffset = 0.001f;
/// A far omni light whose cone is narrower than this shoots parallel to the cone's axis,
/// from a disc across the bounds.
inline constexpr float kNarrowOmniCone = 0.998f;
/// The seed of the stream every shooting draws on its thread, so that a render repeats.
inline constexpr uint32_t kPhotonShootingSeed = 5489;

/// What one shooting pass of a photon shooter keeps: the scene it shoots into, its log, how
/// many sources of each kind shoot, the ticks of the bar written so far, and the vertex each
/// photon's first hit is found into.
struct PhotonShootingPass {
    PhotonShootingPass(const Environment& into, LogStream& to) : environment(into), log(to) {}

    const Environment& environment;
    LogStream& log;
    uint32_t sky = 0;
    uint32_t models = 0;
    uint32_t lights = 0;
    uint32_t ticks = 0;
    PathVertex vertex;
};

const Emitter& EmitterOf(const Handle<Emittance>& cell);

/// The scattering record photons are traced with: light transport, importance sampled, one
/// diffuse and translucent sample, no glossy ones, three dispersion samples, every
/// component but forced glossy sampling, and random as the generator.
ScatteringSample PhotonScattering(RandomGenerator* random);

/// Reads a count of photons or bounces (any value, by GetInteger) into count; a negative one
/// is refused with "Warning: <estimator> "<name>" can not be negative".
bool ReadPhotonCount(const ParameterValue& value, const char* estimator, const char* name,
                     LogStream& log, uint32_t& count);

/// Whether the scene's sky sends photons: a sky background that is not black, with no sky
/// portal taking its place.
bool SkyIsSource(const GlobalSettings& settings);

/// The global settings of the world's scene; default settings are made when missing. A world
/// without a scene reports it, and its default settings go in fallback.
GlobalSettings& ActiveSettings(const RenderWorld& world, Handle<GlobalSettings>& fallback);

/// The disc across the scene bounds that sky photons start from, 2R out along their
/// direction, and the power a photon of unit radiance carries (2π²R²).
struct SkyDisc {
    Point3D centre{0, 0, 0};
    float radius = 0.0f;
    float distance = 0.0f;
    float power = 0.0f;

    static SkyDisc Around(const Point3D& min, const Point3D& max);
    /// A sky direction drawn uniformly about the sky frame's zenith, in world space.
    static Point3D DrawDirection(const GlobalSettings& settings, RandomGenerator& generator);
    /// The ray toward the scene for direction d through the disc point of u1, u2.
    Ray PhotonRay(const Point3D& d, float u1, float u2) const;
    /// One sky photon: a direction from generator, then its disc point from the process
    /// generator. False (and the disc point not drawn) where the sky is black that way; else
    /// ray and the power the photon carries.
    bool DrawPhoton(const GlobalSettings& settings, RandomGenerator& generator, Ray& ray,
                    RGB& power) const;
};

/// A point drawn on an emitting model: the element chosen by the generator's first number
/// (its remainder becomes the point's first coordinate), then the point. False when the
/// element has no area or the model's acceptance modifier refuses the point.
bool DrawEmittingPoint(const Model& model, const GeometryPrimitive& shape, int32_t elements,
                       RandomGenerator& generator, HitRecord& hit, float& area);

/// The gathered models of environment whose emittance is a light source, in list order.
Array<const Model*> EmittingModels(const Environment& environment);

/// Logs that a "Max Photon Tracing Depth" of maxDepth is cut to kMaxTracingDepth bounces,
/// when it is; estimator names the shooter ("Photon Mapping").
void WarnOfTracingDepth(LogStream& log, const char* estimator, uint32_t maxDepth);

/// The photon ray leaving an emitting point of shading frame along local (the emitter's
/// frame): it starts offset along its direction, a whole offset when the direction is
/// longer than 1, and runs to the point plus the direction.
Ray EmittedRay(const Transform& frame, const Point3D& local, float offset);

/// The first hit of a photon ray on thread 0, into vertex made afresh; false on a miss.
bool FindPhotonHit(const Environment& environment, const Ray& ray, PathVertex& vertex);

/// One photon leaving an emitting model: a point drawn on one of its elements (into
/// pass.vertex's hit) and a direction from its emitter. False when the point or the direction
/// is refused; else ray and power (the emitter's power times the element count and the
/// element's area) are the photon's.
bool EmitFromModelPoint(PhotonShootingPass& pass, const Model& model,
                        const GeometryPrimitive& shape, int32_t elements,
                        RandomGenerator& generator, EmissionSample& emission, Ray& ray, RGB& power);

/// An omni light's intensity at record times its multiplier; false when it is black or
/// when the emitter gives none ("Warning: Can not retrieve omni light ... nominal radiance!").
bool OmniIntensity(const Light& light, const Emitter& emitter, HitRecord& record, LogStream& log,
                   RGB& intensity);

/// The cone from an omni light at p that holds the scene bounds.
struct OmniCone {
    /// z toward the bounds' centre.
    Transform frame;
    /// The smallest cosine of a corner's direction against the axis.
    float cosMin = 0.99999999f;
    /// The largest squared distance of a corner from the axis.
    float radiusSquared = 0.00001f;

    static OmniCone Toward(const Point3D& p, const Point3D& min, const Point3D& max);
    float Theta() const;
    /// The solid angle (1 − cos θ)·2π.
    float SolidAngle() const;
};

}  // namespace vsdk
