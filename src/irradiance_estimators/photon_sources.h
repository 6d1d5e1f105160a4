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

namespace vsdk {

class Emittance;
class Emitter;
class Environment;
class GeometryPrimitive;
class ParameterValue;
class GlobalSettings;
class Light;
class LogStream;
class RenderContext;
class Model;
class RandomGenerator;
struct PathVertex;
struct RGB;
struct ScatteringSample;

/// Bounces a shooter follows at most, whatever its "Max Photon Tracing Depth" asks: each
/// one holds a frame of the trace stack, and between white walls nothing else ends a path.
inline constexpr uint32_t kMaxTracingDepth = 1024;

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

/// The global settings of the context's scene; default settings are made when missing, and
/// the context supplies a default scene (without a context, the settings go in fallback).
GlobalSettings& ActiveSettings(RenderContext* context, Handle<GlobalSettings>& fallback);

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
