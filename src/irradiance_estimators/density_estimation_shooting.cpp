// density_estimation_shooting.cpp: Density Estimation's Initialize: the estimation pass,
// the mesh detail, the meshes, the main pass and the irradiance build. One thread only.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <ctime>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/mersenne_twister.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/density_mesh.h"
#include "irradiance_estimators/photon_sources.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "sampling/direction_sampling.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_world.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

/// The estimation pass: a tenth of the photons, within these limits.
constexpr uint32_t kMinEstimationPhotons = 100;
constexpr uint32_t kMaxEstimationPhotons = 10000;
/// The automatic detail: 3% of the mesh area per √(direct hits), at least 1 cm.
constexpr float kDetailAreaShare = 0.03f;
constexpr float kMinAutomaticDetail = 0.01f;
/// Bounce levels: the sky's photons count as indirect light, emitting models' as direct.
constexpr float kSkyLevel = 2.0f;
constexpr float kEmittingModelLevel = 0.99f;
/// Glossy or specular bounces that make a caustic photon; the diffuse, translucent and
/// glossy bits that make a bounce count as one level.
constexpr uint32_t kCausticBounces = 0x78;
constexpr uint32_t kScatteringBounces = 0xE0;
constexpr uint32_t kSpecularReflection = 0x20;

/// Set once the caustic map refused a photon during this Initialize.
std::atomic<bool>& CausticWarned() {
    static std::atomic<bool> warned{false};
    return warned;
}

bool HasDiffuse(const Model& model) {
    return (ReadBSDF(model.material).GetActiveComponents() & ScatteringComponent::kDiffuse) != 0;
}

const GeometryPrimitive* ShapeOf(const Model& model) {
    return model.surface.IsEmpty() ? nullptr : model.surface->GetShape();
}

bool IsMesh(const GeometryPrimitive* shape) {
    return shape != nullptr && shape->GetShapeType() == ShapeType::kMesh;
}

bool IsInside(const Point3D& p, const Point3D& min, const Point3D& max) {
    return p.x >= min.x && p.y >= min.y && p.z >= min.z && p.x <= max.x && p.y <= max.y &&
           p.z <= max.z;
}

/// Lights that shoot photons: enabled, global photons on, an emitter that is not black.
bool ShootsPhotons(const Light& light) {
    return light.enabled && light.globalPhotons && !light.emittance.IsEmpty() &&
           !EmitterOf(light.emittance).IsBlack();
}

}  // namespace

/// The sources and bar of one shooting pass, and the photons each source shoots in it.
struct DensityEstimation::ShootingPass : PhotonShootingPass {
    uint32_t count = 0;
    /// The fraction a caustic shooting started over from, and the span left to it.
    double progressBase = 0.0;
    double progressSpan = 1.0;

    /// The fraction of the pass done after photon done of source before.
    float Fraction(uint32_t before, uint32_t done) const {
        const double total = static_cast<double>(count) * (sky + lights + models);
        return static_cast<float>(
            progressBase + progressSpan * ((static_cast<double>(before) * count + done) / total));
    }
};

bool DensityEstimation::InitializeInWorld(const RenderWorld& world) {
    m_shootingLog = &world.Log();
    LogStream& log = *m_shootingLog;
    if (m_initialized) {
        log << "Warning: Density estimation already initialized.\n";
        return false;
    }
    m_initialized = true;
    m_shooting.store(true, std::memory_order_relaxed);
    Handle<GlobalSettings> fallback;
    GlobalSettings& settings = ActiveSettings(world, fallback);
    m_volumeTransfer = settings.GetComputeVolumeTransfer();
    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    CausticWarned().store(false, std::memory_order_relaxed);
    if (IsLocked()) {
        // The kept meshes and caustic map serve: nothing is shooting.
        m_shooting.store(false, std::memory_order_relaxed);
        return true;
    }
    m_settings = &settings;
    // Every shooting draws the same stream, whatever was drawn before it in the process.
    ThreadStreamScope stream(kPhotonShootingSeed);
    m_firstGenerator.StartSample();
    m_secondGenerator.StartSample();

    m_causticMap.Init(0);
    m_tally.Begin(m_samplesPerLight);
    WarnOfTracingDepth(log, "Density Estimation", m_maxDepth);
    WarnOfBranching(log);
    m_phase.store(1, std::memory_order_relaxed);
    m_progress.store(0.0f, std::memory_order_relaxed);
    PrepareMeshes();

    m_directEstimationHits = 0;
    m_estimating = true;
    // Never more than the whole budget, so the main pass cannot go below zero.
    const uint32_t estimation =
        std::min(std::clamp(m_samplesPerLight / 10, kMinEstimationPhotons, kMaxEstimationPhotons),
                 m_samplesPerLight);
    if (IsShooting()) ShootPhotons(estimation);
    if (IsShooting()) {
        CreateMeshes(estimation > 0
                         ? static_cast<float>(m_samplesPerLight) / static_cast<float>(estimation)
                         : 1.0f);
    }
    if (IsShooting()) {
        for (const StoredPhotonHit& hit : m_estimationHits) {
            const uint32_t cell = hit.cellCode / 2;
            if (cell < static_cast<uint32_t>(m_meshes.Size()))
                ReadStore(m_meshes[cell]).DepositStoredHit(hit);
        }
    }
    m_estimationHits.clear();
    m_estimationHits.shrink_to_fit();
    m_estimating = false;
    m_phase.store(2, std::memory_order_relaxed);
    m_progress.store(0.0f, std::memory_order_relaxed);
    if (IsShooting()) ShootPhotons(m_samplesPerLight - estimation);
    // A caustic map that filled holds the photons of fewer shots than were asked for.
    m_tally.Rescale(m_causticMap);
    m_phase.store(3, std::memory_order_relaxed);
    m_progress.store(0.0f, std::memory_order_relaxed);
    if (IsShooting()) BuildMeshes();
    if (!IsShooting()) {
        // A stopped Initialize leaves no estimate behind.
        ResizeMeshList(0);
        m_causticMap.Init(0);
    }
    m_settings = nullptr;
    m_phase.store(0, std::memory_order_relaxed);
    m_progress.store(0.0f, std::memory_order_relaxed);
    m_shooting.store(false, std::memory_order_relaxed);
    return true;
}

void DensityEstimation::WarnOfBranching(LogStream& log) const {
    // Each sample of a vertex goes on to a vertex of its own: a photon may draw
    // b + b² + ... + b^depth samples, b being the samples one vertex takes.
    const double branches =
        static_cast<double>(m_scattering.diffuseSamples) + m_scattering.glossySamples;
    const uint32_t depth = std::min(m_maxDepth, kMaxTracingDepth);
    double samples = 0.0;
    double level = 1.0;
    for (uint32_t k = 0; k < depth && samples <= kMaxSamplesPerPhoton; ++k) {
        level *= branches;
        samples += level;
    }
    if (samples <= kMaxSamplesPerPhoton) return;
    log << "Warning: Density Estimation \"Diffuse Samples\" " << m_scattering.diffuseSamples
        << " and \"Specular Samples\" " << m_scattering.glossySamples << " over " << depth
        << " bounces ask for more than " << kMaxSamplesPerPhoton
        << " scattering samples per photon; each photon stops after " << kMaxSamplesPerPhoton
        << "\n";
}

void DensityEstimation::PrepareMeshes() {
    m_estimationHits.clear();
    const Array<Handle<Model>>& models = m_environment->GetGatheredModels();
    ResizeMeshList(static_cast<uint32_t>(models.Size()));
    m_boundsMin = Point3D{0, 0, 0};
    m_boundsMax = Point3D{0, 0, 0};
    m_environment->GetBounds(m_boundsMin, m_boundsMax);
    for (int32_t i = 0; i < models.Size(); ++i) {
        const Model& model = *models[static_cast<uint32_t>(i)];
        if (IsMesh(ShapeOf(model)) && HasDiffuse(model))
            m_meshes[static_cast<uint32_t>(i)] = Handle<DensityStore>(new DensityMesh());
    }
}

void DensityEstimation::AdvanceProgressBar(uint32_t& ticks, float fraction) {
    m_progress.store(fraction, std::memory_order_relaxed);
    const float scaled = static_cast<float>(kShootingBarTicks) * fraction;
    const uint32_t target =
        scaled > 0.0f
            ? static_cast<uint32_t>(std::min(scaled, static_cast<float>(kShootingBarTicks)))
            : 0;
    LogStream& log = *m_shootingLog;
    for (; ticks < target; ++ticks)
        log << (ticks % 8 == 7 ? "|" : "o");
}

void DensityEstimation::ShootPhotons(uint32_t count) {
    const Environment& environment = *m_environment;
    ShootingPass pass{{environment, *m_shootingLog}, count};
    pass.log << (m_estimating ? "Mesh Estimation : |" : "Photon Shooting : |");
    const std::time_t start = std::time(nullptr);
    m_progress.store(0.0f, std::memory_order_relaxed);
    m_cutPhotons = 0;

    const Array<const Model*> emitting = EmittingModels(environment);
    pass.models = static_cast<uint32_t>(emitting.Size());
    for (const Handle<Light>& cell : environment.GetGatheredLights()) {
        if (ShootsPhotons(*cell)) ++pass.lights;
    }
    pass.sky = m_sampleSky && SkyIsSource(*m_settings) ? 1 : 0;
    // The sources whose photons may be caustics: how many, and the shooting order's end at
    // the last of them.
    uint32_t causticCount = 0;
    uint32_t causticSources = 0;
    if (m_caustics) {
        causticCount = pass.models;
        if (pass.models > 0) causticSources = pass.sky + pass.models;
        uint32_t shooting = 0;
        for (const Handle<Light>& cell : environment.GetGatheredLights()) {
            const Light& light = *cell;
            if (!ShootsPhotons(light) || !(light.multiplier > 0.0f)) continue;
            ++shooting;
            if (!light.causticPhotons) continue;
            ++causticCount;
            causticSources = pass.sky + pass.models + shooting;
        }
    }
    // A map filled in the estimation pass has kept none of the main pass's caustics.
    const bool filledEstimating = m_tally.IsFull();
    const auto shootSources = [&] {
        if (pass.sky != 0) ShootSky(pass, *m_settings);
        for (uint32_t m = 0; m < pass.models; ++m)
            ShootEmittingModel(pass, *emitting[m], m);
        uint32_t shooting = 0;
        for (const Handle<Light>& cell : environment.GetGatheredLights()) {
            const Light& light = *cell;
            if (!ShootsPhotons(light) || !(light.multiplier > 0.0f)) continue;
            ShootLight(pass, light, shooting++);
        }
    };
    shootSources();
    // A caustic map that reached its bound before the last caustic source shot holds little or
    // none of the later sources' caustics: the caustics alone are shot again, the meshes
    // keeping what they took, each source stopping at its share of the room left.
    const bool early =
        m_tally.FilledBefore(causticSources) || (filledEstimating && causticCount > 1);
    if (!m_estimating && IsShooting() && early &&
        m_causticMap.GetStoredCount() >= m_causticMap.GetStoreLimit()) {
        m_causticMap.Init(0);
        m_tally.Begin(m_samplesPerLight, causticSources);
        pass.count = m_samplesPerLight;
        pass.progressBase = m_progress.load(std::memory_order_relaxed);
        pass.progressSpan = 1.0 - pass.progressBase;
        m_causticsOnly = true;
        shootSources();
        m_causticsOnly = false;
    }

    AdvanceProgressBar(pass.ticks, 1.0f);
    const std::time_t end = std::time(nullptr);
    pass.log << " (" << static_cast<uint32_t>(end - start) << " seconds)\n";
    if (m_cutPhotons > 0) {
        pass.log << "Warning: Density Estimation: " << m_cutPhotons << " photons drew "
                 << kMaxSamplesPerPhoton
                 << " scattering samples and were cut short; their further light is lost\n";
    }
}

void DensityEstimation::ShootSky(ShootingPass& pass, GlobalSettings& settings) {
    // The sky's photons are never caustics.
    if (m_causticsOnly) return;
    const SkyDisc disc = SkyDisc::Around(m_boundsMin, m_boundsMax);
    m_tally.StartRun(0, m_causticMap);
    for (uint32_t j = 1; j <= pass.count && IsShooting() && !CausticRunEnded(); ++j) {
        m_tally.Emit();
        Ray ray;
        RGB power;
        if (!disc.DrawPhoton(settings, m_firstGenerator, ray, power)) continue;
        if (FindPhotonHit(pass.environment, ray, pass.vertex)) {
            if (m_volumeTransfer)
                settings.TransferFromHit(pass.vertex, ray.origin, &power, nullptr, nullptr, 0);
            m_causticPhoton = false;
            TracePhoton(ray, pass.vertex, power, 0.0f, kSkyLevel, 0, 0);
        }
        AdvanceProgressBar(pass.ticks, pass.Fraction(0, j));
    }
}

void DensityEstimation::ShootEmittingModel(ShootingPass& pass, const Model& model, uint32_t index) {
    const GeometryPrimitive* shape = ShapeOf(model);
    const int32_t elements = shape ? shape->GetElementCount() : 0;
    if (elements <= 0) return;
    m_tally.StartRun(pass.sky + index, m_causticMap);
    for (uint32_t k = 1; k <= pass.count && IsShooting() && !CausticRunEnded(); ++k) {
        m_tally.Emit();
        Ray ray;
        RGB power;
        if (!EmitFromModelPoint(pass, model, *shape, elements, m_secondGenerator, m_emission, ray,
                                power))
            continue;
        if (FindPhotonHit(pass.environment, ray, pass.vertex)) {
            if (m_volumeTransfer)
                m_settings->TransferFromHit(pass.vertex, ray.origin, &power, nullptr, nullptr, 0);
            m_causticPhoton = m_caustics;
            TracePhoton(ray, pass.vertex, power, 0.0f, kEmittingModelLevel, 0, 0);
        }
        AdvanceProgressBar(pass.ticks, pass.Fraction(pass.sky + index, k));
    }
}

void DensityEstimation::ShootLight(ShootingPass& pass, const Light& light, uint32_t index) {
    const Emitter& emitter = EmitterOf(light.emittance);
    const Point3D p = light.frame.translation;
    HitRecord record = HitRecord::Default();
    RecordEmittingPoint(light.frame, record);
    if (m_causticsOnly && !light.causticPhotons) return;
    if (!IsInside(p, m_boundsMin, m_boundsMax) && emitter.GetEmitterKind() == EmitterKind::kOmni) {
        ShootOmniCone(pass, light, emitter, record, index);
        return;
    }
    const uint32_t before = pass.sky + index + pass.models;
    m_tally.StartRun(before, m_causticMap);
    for (uint32_t i = 1; i <= pass.count && IsShooting() && !CausticRunEnded(); ++i) {
        m_tally.Emit();
        Point3D local;
        RGB power;
        if (emitter.SampleEmission(record, m_emission, local, power)) {
            const Ray ray = Ray::FromOrigin(p, light.frame.TransformVector(local));
            if (FindPhotonHit(pass.environment, ray, pass.vertex)) {
                const Point3D v = pass.vertex.hit.Point() - p;
                power =
                    power * (emitter.AttenuationOfVector(v) * LengthSquared(v) * light.multiplier);
                if (power.IsBlack()) continue;
                if (m_volumeTransfer)
                    m_settings->TransferFromHit(pass.vertex, p, &power, nullptr, nullptr, 0);
                m_causticPhoton = m_caustics && light.causticPhotons;
                TracePhoton(ray, pass.vertex, power, 0.0f, 0.0f, 0, 0);
            }
        }
        AdvanceProgressBar(pass.ticks, pass.Fraction(before, i));
    }
}

void DensityEstimation::ShootOmniCone(ShootingPass& pass, const Light& light,
                                      const Emitter& emitter, HitRecord& record, uint32_t index) {
    const Point3D p = light.frame.translation;
    const Point3D centre = (m_boundsMin + m_boundsMax) * 0.5f;
    const OmniCone cone = OmniCone::Toward(p, m_boundsMin, m_boundsMax);
    const Transform& frame = cone.frame;
    const Point3D axis = frame.Column(2);
    const float rho = std::sqrt(cone.radiusSquared);
    const float solidAngle = cone.SolidAngle();
    const auto capSize = static_cast<float>(1.0 - std::cos(double{cone.Theta()}));
    const bool narrow = cone.cosMin > kNarrowOmniCone;
    RGB intensity;
    if (!OmniIntensity(light, emitter, record, pass.log, intensity)) return;
    const uint32_t before = pass.sky + index + pass.models;
    SharedMersenneTwister& process = GetProcessGenerator();
    m_tally.StartRun(before, m_causticMap);
    for (uint32_t i = 1; i <= pass.count && IsShooting() && !CausticRunEnded(); ++i) {
        m_tally.Emit();
        Point3D d;
        float density = 0.0f, weight = 0.0f;
        if (narrow) {
            // Aimed at a disc across the bounds: the density of the direction it gives.
            const float u1 = process.NextFloat();
            const float u2 = process.NextFloat();
            const float r = rho * std::sqrt(u1);
            const Point3D q = centre + frame.Column(0) * (r * std::cos(kTwoPi * u2)) +
                              frame.Column(1) * (r * std::sin(kTwoPi * u2));
            d = q - p;
            const float length = Length(d);
            density = length / Dot(d, axis) * (length * length) / (kPi * cone.radiusSquared);
            weight = 1.0f / density;
        } else {
            d = frame.TransformVector(SampleSphericalCap(m_secondGenerator, capSize));
            density = 1.0f / solidAngle;
            weight = solidAngle;
        }
        const Ray ray = Ray::FromOrigin(p, d);
        if (FindPhotonHit(pass.environment, ray, pass.vertex)) {
            const Point3D v = pass.vertex.hit.Point() - p;
            RGB power = intensity * (emitter.AttenuationOfVector(v) * LengthSquared(v) * weight);
            if (m_volumeTransfer)
                m_settings->TransferFromHit(pass.vertex, p, &power, nullptr, nullptr, 0);
            m_causticPhoton = m_caustics && light.causticPhotons;
            TracePhoton(ray, pass.vertex, power, density, 0.0f, 0, 0);
        }
        AdvanceProgressBar(pass.ticks, pass.Fraction(before, i));
    }
}

void DensityEstimation::DepositAndPush(const Ray& ray, const PathVertex& vertex, const RGB& power,
                                       float density, float level, uint32_t mask, uint32_t depth) {
    static const Handle<Material> noMaterial;
    const HitRecord& hit = vertex.hit;
    const BSDF& bsdf = ReadBSDF(vertex.model ? vertex.model->material : noMaterial);
    const int32_t index = vertex.modelIndex;
    const bool meshed =
        index >= 0 && index < m_meshes.Size() && !m_meshes[static_cast<uint32_t>(index)].IsEmpty();
    // The first hits measure how densely the photons fall, deposited or not: the mesh detail
    // follows them, so that more photons give a finer mesh with "Direct Lighting" off too.
    if (m_estimating && depth == 0 && meshed) ++m_directEstimationHits;
    // "Direct Lighting" off leaves the first hits to the direct-light estimator, which samples
    // the lights and emitting models but not the sky: the sky's first hits are kept.
    if (m_directLighting || depth > 0 || level >= kSkyLevel) {
        if (m_causticPhoton && (mask & kCausticBounces) != 0 && vertex.model &&
            vertex.model->HasFlag(Model::kCausticsReceiver) &&
            (bsdf.GetActiveComponents() & ScatteringComponent::kDiffuse) != 0 && power.r >= 0.0f &&
            power.g >= 0.0f && power.b >= 0.0f) {
            const RGB stored = power * (1.0f / static_cast<float>(m_samplesPerLight));
            const Point3D direction = Normalize(ray.direction);
            const float sum = stored.r + stored.g + stored.b;
            bool kept = false;
            if (sum >= 0.0f && std::isfinite(sum)) {
                if (m_tally.Takes(m_causticMap))
                    kept = m_causticMap.Store(stored, hit.Point(), direction);
                // A refusing map (or a source holding its share) takes nothing more: what it
                // holds is then scaled to the photons shot until now, and a later photon
                // would belong to none of them.
                if (!kept) m_tally.MarkFull();
            }
            if (!kept && !CausticWarned().exchange(true, std::memory_order_relaxed)) {
                *m_shootingLog << "Warning: Caustic photon map is full - this will probably result "
                                  "in dim or missing caustics!\n";
            }
        }
        if (meshed && !m_causticsOnly) {
            DensityStore& store = *m_meshes[static_cast<uint32_t>(index)];
            if (m_estimating) {
                const Point3D& p = hit.Point();
                m_estimationHits.push_back(
                    {{p.x, p.y, p.z},
                     {power.r, power.g, power.b},
                     level,
                     2 * static_cast<uint32_t>(index) + (hit.frontSide ? 1u : 0u),
                     hit.element});
            } else {
                const Point3D incoming =
                    hit.shadingFrame.InverseTransformVector(ray.origin - hit.Point());
                PhotonHit deposit;
                deposit.power = power;
                deposit.emissionDensity = density;
                deposit.level = level;
                deposit.wholeLevel = static_cast<uint16_t>(std::max(level, 0.0f));
                deposit.modelFrame = &hit.modelFrame;
                deposit.hitFrame = &hit.shadingFrame;
                deposit.bsdf = &bsdf;
                deposit.incoming = &incoming;
                deposit.front = incoming.z > 0.0f;
                store.DepositPhoton(deposit, hit.element);
            }
        }
    }
    if (depth >= std::min(m_maxDepth, kMaxTracingDepth)) return;
    TraceFrame& frame = m_stack.emplace_back();
    frame.vertex = vertex;
    frame.bsdf = &bsdf;
    frame.wo = hit.shadingFrame.InverseTransformVector(-ray.direction);
    frame.power = power;
    frame.density = density;
    frame.level = level;
    frame.depth = depth;
    frame.cursor = 0;
}

void DensityEstimation::TracePhoton(const Ray& ray, const PathVertex& vertex, const RGB& power,
                                    float density, float level, uint32_t mask, uint32_t depth) {
    m_stack.clear();
    DepositAndPush(ray, vertex, power, density, level, mask, depth);
    const Environment& environment = *m_environment;
    PathVertex next;
    uint32_t samplesLeft = kMaxSamplesPerPhoton;
    // One photon may branch for long: a stop is seen at every sample.
    while (!m_stack.empty() && IsShooting()) {
        TraceFrame& frame = m_stack.back();
        if (frame.cursor == -1) {
            m_stack.pop_back();
            continue;
        }
        if (samplesLeft == 0) {
            if (!m_causticsOnly) ++m_cutPhotons;
            break;
        }
        --samplesLeft;
        // Each vertex keeps its own place in its component sequence.
        m_scattering.sampleIndex = frame.cursor;
        m_scattering.channelWeights = &frame.power;
        Point3D wi;
        RGB weight;
        const bool sampled =
            frame.bsdf->SampleComponent(frame.wo, frame.vertex.hit, m_scattering, wi, weight);
        frame.cursor = m_scattering.sampleIndex;
        if (!sampled) continue;
        RGB scattered = frame.power * weight;
        const Ray out = Ray::FromOrigin(frame.vertex.hit.Point(),
                                        frame.vertex.hit.shadingFrame.TransformVector(wi));
        // A hit rewrites all of next and a miss leaves it unread: no reset per bounce.
        if (!environment.IntersectNearestOffset(frame.vertex, out, next, 0, kPhotonScatterOffset))
            continue;
        if (m_volumeTransfer)
            m_settings->TransferBetweenHits(next, frame.vertex, &scattered, nullptr, nullptr, 0);
        const auto bits = static_cast<uint32_t>(m_scattering.sampledComponents);
        const float step = (bits & kScatteringBounces) == 0    ? 1.0f
                           : (bits & kSpecularReflection) != 0 ? 0.5f
                                                               : 0.0f;
        const float nextLevel = frame.level + step;
        const float nextDensity = frame.density;
        const uint32_t nextDepth = frame.depth + 1;
        // May grow the stack: frame is not used after this.
        DepositAndPush(out, next, scattered, nextDensity, nextLevel, bits, nextDepth);
    }
}

bool DensityEstimation::CreateMeshes(float ratio) {
    const Array<Handle<Model>>& models = m_environment->GetGatheredModels();
    float area = 0.0f;
    for (int32_t i = 0; i < models.Size() && i < m_meshes.Size(); ++i) {
        if (m_meshes[static_cast<uint32_t>(i)].IsEmpty()) continue;
        const Model& model = *models[static_cast<uint32_t>(i)];
        area += ShapeOf(model)->GetTransformedArea(model.frame);
    }
    const float base = area > 0.0f ? kDetailAreaShare * area : kDetailAreaShare;
    const float hits = std::sqrt(static_cast<float>(m_directEstimationHits));
    const float factor = hits > 1.0f ? hits : 1.0f;
    float detail = std::sqrt(base / (ratio * factor));
    if (m_meshDetail > 0.0f) {
        detail = m_meshDetail;
    } else if (detail < kMinAutomaticDetail) {
        detail = kMinAutomaticDetail;
    }
    SetMeshDetail(detail);
    LogStream& log = *m_shootingLog;
    log << "Density Estimation: Using " << FormatGeneral(detail)
        << "m detail in mesh generation.\n";
    for (int32_t i = 0; i < m_meshes.Size(); ++i) {
        Handle<DensityStore>& cell = m_meshes[static_cast<uint32_t>(i)];
        const Model& model = *models[static_cast<uint32_t>(i)];
        const GeometryPrimitive* shape = ShapeOf(model);
        if (!IsMesh(shape)) {
            log << "Warning: Surface " << i << " is not a mesh\n";
            cell.Reset();
        } else if (HasDiffuse(model)) {
            cell = Handle<DensityStore>(new DensityMesh(model.frame, *shape, detail));
        } else {
            cell.Reset();
        }
    }
    return true;
}

bool DensityEstimation::BuildMeshes() {
    LogStream& log = *m_shootingLog;
    log << "Building Meshes : |";
    const std::time_t start = std::time(nullptr);
    uint32_t ticks = 0;
    const auto photons = static_cast<float>(m_samplesPerLight);
    const Transform identity = Transform::Identity(Transform::kIdentity);
    const int32_t size = m_meshes.Size();
    for (int32_t i = 0; i < size && IsShooting(); ++i) {
        const Handle<DensityStore>& cell = m_meshes[static_cast<uint32_t>(i)];
        if (cell.IsEmpty()) continue;
        cell->ComputeIrradiance(identity, photons, &m_shooting);
        AdvanceProgressBar(ticks, static_cast<float>(i + 1) / static_cast<float>(size));
    }
    AdvanceProgressBar(ticks, 1.0f);
    log << " (" << static_cast<uint32_t>(std::time(nullptr) - start) << " seconds)\n";
    if (IsShooting()) m_causticMap.Balance();
    return true;
}

}  // namespace vsdk
