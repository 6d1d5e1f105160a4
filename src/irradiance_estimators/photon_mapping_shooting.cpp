// photon_mapping_shooting.cpp: Photon Mapping's Initialize: shooting and tracing photons.
// Runs on the initialising thread alone; only the shooting flag is read across threads.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/mersenne_twister.h"
#include "geometry/ray.h"
#include "irradiance_estimators/photon_mapping.h"
#include "irradiance_estimators/photon_sources.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "modifiers/hit_modifier.h"
#include "sampling/direction_sampling.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

/// The lights whose photons go into the global map, in shooting order.
bool ShootsGlobalPhotons(const Light& light) {
    return light.enabled && light.globalPhotons && light.multiplier > 0.0f;
}

}  // namespace

/// The counts and bar of one Initialize.
struct PhotonMapping::ShootingPass : PhotonShootingPass {
    /// The progress a shooting started over from, and the span left to it.
    double progressBase = 0.0;
    double progressSpan = 1.0;
};

bool PhotonMapping::InitializeInWorld(const RenderWorld& world) {
    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    m_shootingLog = &world.Log();
    if (IsLocked()) return true;

    // Every shooting draws the same stream, whatever was drawn before it in the process.
    ThreadStreamScope stream(kPhotonShootingSeed);
    m_firstGenerator.StartSample();
    m_secondGenerator.StartSample();
    m_scattering = PhotonScattering(&m_secondGenerator);
    m_emission.cosineWeighted = true;
    m_emission.random = &m_secondGenerator;

    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    const Environment& environment = *m_environment;
    m_boundsMin = Point3D{0, 0, 0};
    m_boundsMax = Point3D{0, 0, 0};
    environment.GetBounds(m_boundsMin, m_boundsMax);
    m_photonMap.Init(0);
    m_mapFull = false;
    m_mapWarned = false;
    m_tally.Begin(m_samplesPerLight);

    ShootingPass pass{{environment, *m_shootingLog}};
    WarnOfTracingDepth(pass.log, "Photon Mapping", m_maxDepth);
    pass.log << "Photon Shooting : |";
    const std::time_t start = std::time(nullptr);
    m_progress.store(0.0f, std::memory_order_relaxed);
    m_shooting.store(true, std::memory_order_relaxed);

    const Array<const Model*> emitting = EmittingModels(environment);
    pass.models = static_cast<uint32_t>(emitting.Size());
    uint32_t shotLights = 0;
    for (const Handle<Light>& cell : environment.GetGatheredLights()) {
        const Light& light = *cell;
        if (light.enabled && light.globalPhotons) ++pass.lights;
        if (ShootsGlobalPhotons(light)) ++shotLights;
    }

    Handle<GlobalSettings> fallback;
    GlobalSettings& settings = ActiveSettings(world, fallback);
    pass.sky = SkyIsSource(settings) ? 1 : 0;
    const auto shootSources = [&] {
        if (pass.sky != 0) {
            // The direct-light estimators do not sample the sky: its first hits stay unmarked.
            m_firstHitFlags = 0;
            ShootSky(pass, settings);
        }
        m_firstHitFlags = kDirectPhoton | kEmitterPhoton;
        for (uint32_t m = 0; m < pass.models; ++m)
            ShootEmittingModel(pass, *emitting[m], m);
        m_firstHitFlags = kDirectPhoton;
        uint32_t shooting = 0;
        for (const Handle<Light>& cell : environment.GetGatheredLights()) {
            const Light& light = *cell;
            if (ShootsGlobalPhotons(light)) ShootLight(pass, light, shooting++);
        }
    };
    shootSources();
    // A map that reached its bound before the last source ran holds nothing of the sources
    // after: the shooting starts over, each source stopping at its share of the room left.
    const uint32_t sources = pass.sky + pass.models + shotLights;
    if (IsShooting() && m_tally.FilledBefore(sources) &&
        m_photonMap.GetStoredCount() >= m_photonMap.GetStoreLimit()) {
        stream.Seed(kPhotonShootingSeed);
        m_firstGenerator.StartSample();
        m_secondGenerator.StartSample();
        m_scattering = PhotonScattering(&m_secondGenerator);
        m_photonMap.Init(0);
        m_mapFull = false;
        m_tally.Begin(m_samplesPerLight, sources);
        pass.progressBase = m_progress.load(std::memory_order_relaxed);
        pass.progressSpan = 1.0 - pass.progressBase;
        shootSources();
    }

    m_progress.store(1.0f, std::memory_order_relaxed);
    WriteBarTo(pass, kShootingBarTicks);
    const std::time_t end = std::time(nullptr);
    m_tally.Rescale(m_photonMap);
    m_photonMap.Balance();
    pass.log << " (" << static_cast<uint32_t>(end - start) << " seconds)\n";
    m_shooting.store(false, std::memory_order_relaxed);
    return true;
}

void PhotonMapping::WriteBarTo(ShootingPass& pass, uint32_t ticks) {
    for (; pass.ticks < std::min(ticks, kShootingBarTicks); ++pass.ticks)
        pass.log << (pass.ticks % 8 == 7 ? "|" : "o");
}

void PhotonMapping::UpdateProgress(ShootingPass& pass, uint32_t done, uint32_t before) {
    const double samples = m_samplesPerLight;
    const double sources = pass.sky + pass.lights + pass.models;
    const auto progress = static_cast<float>(
        pass.progressBase + pass.progressSpan * ((done + before * samples) / (samples * sources)));
    m_progress.store(progress, std::memory_order_relaxed);
    const float ticks = std::floor(static_cast<float>(kShootingBarTicks) * progress);
    WriteBarTo(pass, ticks > 0.0f ? static_cast<uint32_t>(std::min(ticks, 40.0f)) : 0);
}

void PhotonMapping::ShootSky(ShootingPass& pass, const GlobalSettings& settings) {
    if (m_samplesPerLight == 0 || !IsShooting() || m_mapFull) return;
    const SkyDisc disc = SkyDisc::Around(m_boundsMin, m_boundsMax);
    m_tally.StartRun(0, m_photonMap);
    for (uint32_t j = 0; j < m_samplesPerLight && IsShooting() && !m_tally.IsRunFull(); ++j) {
        m_tally.Emit();
        Ray ray;
        RGB power;
        if (!disc.DrawPhoton(settings, m_secondGenerator, ray, power)) continue;
        if (FindPhotonHit(pass.environment, ray, pass.vertex))
            TracePhoton(ray, pass.vertex, pass.environment, power, 0);
        UpdateProgress(pass, j + 1, 0);
    }
}

void PhotonMapping::ShootEmittingModel(ShootingPass& pass, const Model& model, uint32_t index) {
    const GeometryPrimitive* shape = model.surface->GetShape();
    const int32_t elements = shape ? shape->GetElementCount() : 0;
    if (elements <= 0 || m_samplesPerLight == 0 || !IsShooting() || m_mapFull) return;
    m_tally.StartRun(pass.sky + index, m_photonMap);
    for (uint32_t k = 0; k < m_samplesPerLight && IsShooting() && !m_tally.IsRunFull(); ++k) {
        m_tally.Emit();
        Ray ray;
        RGB power;
        if (!EmitFromModelPoint(pass, model, *shape, elements, m_firstGenerator, m_emission, ray,
                                power))
            continue;
        if (FindPhotonHit(pass.environment, ray, pass.vertex))
            TracePhoton(ray, pass.vertex, pass.environment, power, 0);
        UpdateProgress(pass, k + 1, pass.sky + index);
    }
}

void PhotonMapping::ShootLight(ShootingPass& pass, const Light& light, uint32_t index) {
    const Emitter& emitter = EmitterOf(light.emittance);
    const Point3D p = light.frame.translation;
    HitRecord record = HitRecord::Default();
    RecordEmittingPoint(light.frame, record);
    const bool outside = p.x < m_boundsMin.x || p.y < m_boundsMin.y || p.z < m_boundsMin.z ||
                         p.x > m_boundsMax.x || p.y > m_boundsMax.y || p.z > m_boundsMax.z;
    if (outside && emitter.GetEmitterKind() == EmitterKind::kOmni) {
        ShootOmniCone(pass, light, emitter, record, index);
        return;
    }
    if (m_samplesPerLight == 0 || !IsShooting() || m_mapFull) return;
    const uint32_t before = pass.sky + pass.models + index;
    m_tally.StartRun(before, m_photonMap);
    for (uint32_t k = 0; k < m_samplesPerLight && IsShooting() && !m_tally.IsRunFull(); ++k) {
        m_tally.Emit();
        Point3D local;
        RGB power;
        if (!emitter.SampleEmission(record, m_emission, local, power)) {
            UpdateProgress(pass, k + 1, before);
            continue;
        }
        const Ray ray = Ray::FromOrigin(p, light.frame.TransformVector(local));
        if (!FindPhotonHit(pass.environment, ray, pass.vertex)) {
            UpdateProgress(pass, k + 1, before);
            continue;
        }
        const Point3D w = pass.vertex.hit.Point() - p;
        power = power * (emitter.AttenuationOfVector(w) * LengthSquared(w) * light.multiplier);
        if (power.IsBlack()) continue;
        TracePhoton(ray, pass.vertex, pass.environment, power, 0);
        UpdateProgress(pass, k + 1, before);
    }
}

void PhotonMapping::ShootOmniCone(ShootingPass& pass, const Light& light, const Emitter& emitter,
                                  HitRecord& record, uint32_t index) {
    const Point3D p = light.frame.translation;
    const Point3D centre = (m_boundsMin + m_boundsMax) * 0.5f;
    const OmniCone cone = OmniCone::Toward(p, m_boundsMin, m_boundsMax);
    const Transform& frame = cone.frame;
    const Point3D axis = frame.Column(2);
    const float cosMin = cone.cosMin;
    const float theta = cone.Theta();
    const float r = std::sqrt(cone.radiusSquared);
    const float solidAngle = cone.SolidAngle();
    const auto capSize = static_cast<float>(1.0 - std::cos(double{theta}));
    const bool narrow = cosMin > kNarrowOmniCone;
    const Point3D discCentre = centre - axis * (2.0f * r);

    // Only the cone's share of the light is shot: its photons may fall that much lower.
    const float brightness = m_terminatingBrightness;
    m_terminatingBrightness = brightness * (1.0f - cosMin) * 0.5f;
    struct Restore {
        float& cell;
        float value;
        ~Restore() { cell = value; }
    } restore{m_terminatingBrightness, brightness};

    RGB intensity;
    if (!OmniIntensity(light, emitter, record, pass.log, intensity) || m_samplesPerLight == 0 ||
        !IsShooting() || m_mapFull)
        return;
    const uint32_t before = pass.sky + pass.models + index;
    SharedMersenneTwister& process = GetProcessGenerator();
    m_tally.StartRun(before, m_photonMap);
    for (uint32_t k = 0; k < m_samplesPerLight && IsShooting() && !m_tally.IsRunFull(); ++k) {
        m_tally.Emit();
        Ray ray;
        if (narrow) {
            const float u1 = process.NextFloat();
            const float u2 = process.NextFloat();
            const float rho = r * std::sqrt(u1);
            const float phi = kTwoPi * u2;
            const Point3D origin = discCentre + frame.Column(0) * (rho * std::cos(phi)) +
                                   frame.Column(1) * (rho * std::sin(phi));
            ray = Ray::FromOrigin(origin, axis);
        } else {
            const Point3D local = SampleSphericalCap(m_firstGenerator, capSize);
            ray = Ray::FromOrigin(p, frame.TransformVector(local));
        }
        if (FindPhotonHit(pass.environment, ray, pass.vertex)) {
            const Point3D w = pass.vertex.hit.Point() - p;
            const float factor = emitter.AttenuationOfVector(w) * LengthSquared(w) * solidAngle;
            TracePhoton(ray, pass.vertex, pass.environment, intensity * factor, 0);
        }
        UpdateProgress(pass, k + 1, before);
    }
}

bool PhotonMapping::StorePhoton(const Ray& ray, const PathVertex& vertex, const RGB& power,
                                uint32_t depth) {
    if (m_mapFull || m_tally.IsRunFull()) return false;
    const RGB stored = power * (1.0f / static_cast<float>(m_samplesPerLight));
    Point3D direction = ray.direction;
    const float length = Length(direction);
    if (length >= FLT_MIN) direction = direction / length;
    const float sum = stored.r + stored.g + stored.b;
    // A photon that would poison the sums is not kept, but it still scatters.
    const uint8_t flags = depth == 0 ? m_firstHitFlags : 0;
    if (sum >= 0.0f && std::isfinite(sum)) {
        if (!m_tally.Takes(m_photonMap)) {
            // The source holds its share of a shared map: the next source goes on.
            m_tally.MarkFull();
            return false;
        }
        if (!m_photonMap.Store(stored, vertex.hit.Point(), direction, flags)) {
            // The map is at its bound (or memory is out): more photons would only be dropped.
            // The photons stored so far are scaled to those shot before Balance.
            m_mapFull = true;
            m_tally.MarkFull();
            if (!m_mapWarned) {
                m_mapWarned = true;
                *m_shootingLog
                    << "Warning: Global photon map is full (" << m_photonMap.GetStoredCount()
                    << " photons) - shooting stops early, which will probably result in dim "
                       "indirect light!\n";
            }
            return false;
        }
    }
    return depth < std::min(m_maxDepth, kMaxTracingDepth);
}

void PhotonMapping::BeginScattering(TraceFrame& frame, const Ray& ray, const RGB& power,
                                    uint32_t depth) const {
    static const Handle<Material> noMaterial;
    const PathVertex& vertex = frame.vertex;
    frame.bsdf = &ReadBSDF(vertex.model ? vertex.model->material : noMaterial);
    frame.wo = vertex.hit.shadingFrame.InverseTransformVector(-ray.direction);
    frame.power = power;
    frame.depth = depth;
    frame.cursor = 0;
}

void PhotonMapping::TracePhoton(const Ray& ray, const PathVertex& vertex,
                                const Environment& environment, const RGB& power, uint32_t depth) {
    m_stack.clear();
    if (!StorePhoton(ray, vertex, power, depth)) return;
    m_stack.emplace_back().vertex = vertex;
    BeginScattering(m_stack.back(), ray, power, depth);
    while (!m_stack.empty()) {
        const size_t top = m_stack.size() - 1;
        TraceFrame* frame = &m_stack[top];
        if (frame->cursor == -1) {
            m_stack.pop_back();
            continue;
        }
        // Each vertex keeps its own place in its component sequence, so every component
        // of every vertex is followed, not only the first one whose path went on.
        m_scattering.sampleIndex = frame->cursor;
        m_scattering.channelWeights = &frame->power;
        Point3D wi;
        RGB weight;
        const bool sampled =
            frame->bsdf->SampleComponent(frame->wo, frame->vertex.hit, m_scattering, wi, weight);
        frame->cursor = m_scattering.sampleIndex;
        if (!sampled) continue;
        RGB scattered = frame->power * weight;
        // Below the cut-off a photon goes on at the cut-off's brightness by the matching
        // chance: what the dim photons carry stays right on average, so a dim lamp keeps its
        // long paths and the map stays proportional to the light's power.
        const float brightness = Luminance(scattered);
        if (!(brightness >= m_terminatingBrightness)) {
            if (!(brightness > 0.0f) ||
                GetProcessGenerator().NextFloat() * m_terminatingBrightness >= brightness)
                continue;
            scattered = scattered * (m_terminatingBrightness / brightness);
        }
        const Ray out = Ray::FromOrigin(frame->vertex.hit.Point(),
                                        frame->vertex.hit.shadingFrame.TransformVector(wi));
        const uint32_t nextDepth = frame->depth + 1;
        // The next hit is found straight into a new top frame (a default vertex), so the
        // hit record is never copied; growing the stack may move the frames.
        m_stack.emplace_back();
        frame = &m_stack[top];
        TraceFrame& next = m_stack.back();
        if (!environment.IntersectNearestOffset(frame->vertex, out, next.vertex, 0,
                                                kPhotonScatterOffset) ||
            !StorePhoton(out, next.vertex, scattered, nextDepth)) {
            m_stack.pop_back();
            continue;
        }
        BeginScattering(next, out, scattered, nextDepth);
    }
}

}  // namespace vsdk
