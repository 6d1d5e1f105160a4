// final_gatherer_setup.cpp: gatherer set-up against the scene, levels, caches and estimates.
// Gatherer 0 weighs the scene and writes the messages; the others copy its set-up.
#include <cmath>
#include <mutex>
#include <utility>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/math_constants.h"
#include "foundation/shared_cell.h"
#include "irradiance_estimators/final_gatherer.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "materials/material.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/render_context.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

constexpr const char* kPrefix = "Final Gathering: ";
/// The module whose gatherers these are: never its own secondary estimator.
constexpr const char* kDiffuseInterreflection = "Diffuse Interreflection";
// Given to SetMinimumRecordSize when PrepareCaches builds fresh caches; kept caches return before
// that call.
constexpr float kFreshRecordSize = 0.005f;
// With an accuracy of zero the first depth gathers at each point, but deeper depths would multiply
// that cost, so they use a cache starting from this value.
constexpr float kPerfectDeepAccuracy = 0.1f;

// A parameter that is absent or not Boolean counts as false, so modules that do not know the name
// can be asked as well.
bool ReadsTrue(Module& module, const char* name) {
    ParameterValue value;
    return module.GetParameter(name, value, nullptr) &&
           value.GetType() == ParameterType::kBoolean && value.GetBoolean();
}

// The test is a plain function pointer, so the lambdas passed in cannot capture; word carries the
// one value they may need. An environment without models gives false.
bool AnyModel(const Environment& environment, bool (*test)(const Model&, uint32_t), uint32_t word) {
    for (const Handle<Model>& cell : environment.GetGatheredModels()) {
        if (!cell.IsEmpty() && test(*cell, word)) return true;
    }
    return false;
}

}  // namespace

// Tries the rounded-down and next-higher factors and keeps the product nearest to n. For n = 100,
// s = 5.64 gives a = 5 and b = 17; the products are 85, 102, 90 and 108, so 17 by 6 wins.
void ChooseStrata(uint32_t n, uint32_t& phiStrata, uint32_t& thetaStrata) {
    const float s = std::sqrt(static_cast<float>(n) * kInversePi);
    const auto a = static_cast<uint32_t>(std::max(s, 0.0f));
    const auto b = static_cast<uint32_t>(std::max(s * kPi, 0.0f));
    const uint32_t candidates[4][2] = {{b, a}, {b, a + 1}, {b + 1, a}, {b + 1, a + 1}};
    // A negative value means nothing has been chosen yet, so the first candidate is taken whatever
    // its error. On a tie the earlier candidate stays.
    double best = -1.0;
    for (const auto& candidate : candidates) {
        const double difference =
            static_cast<double>(n) - static_cast<double>(candidate[0]) * candidate[1];
        const double error = difference * difference;
        if (best < 0.0 || error < best) {
            best = error;
            phiStrata = candidate[0];
            thetaStrata = candidate[1];
        }
    }
}

FinalGatherer::FinalGatherer() {
    // Continuation follows just the specular and straight components; diffuse light at the hits
    // comes from the deeper gathers and the secondary estimator.
    m_specularSample.componentMask = static_cast<int32_t>(
        ScatteringComponent::kSpecularReflection | ScatteringComponent::kSpecularRefraction |
        ScatteringComponent::kStraightTransmission);
    // The pointer starts at the gatherer's own generator, so it is not null even before a caller
    // brings one.
    random = &m_ownGenerator;
}

FinalGatherer::~FinalGatherer() = default;

Handle<IrradianceEstimator> FinalGatherer::CopySecondaryEstimator() const {
    return CopySharedCell(m_secondaryLock, m_secondary);
}

// Takes the first listed estimator whose label matches. An empty or unmatched name leaves the
// gatherer without a secondary, which the rest of the set-up accepts.
void FinalGatherer::ResolveSecondaryEstimator(const RenderWorld& world, LogStream& log) {
    Handle<IrradianceEstimator> found;
    if (!settings.secondaryEstimatorName.IsEmpty()) {
        for (Handle<IrradianceEstimator>& cell : settings.context->IrradianceEstimators()) {
            if (cell.IsEmpty()) continue;
            // Naming a final-gathering estimator would re-enter a gather from inside it.
            if (cell->GetName() == kDiffuseInterreflection) continue;
            if (!cell->MatchesLabel(settings.secondaryEstimatorName)) continue;
            found = cell;
            break;
        }
    }
    // Swapped in under the lock and before it is initialised, so a stop or progress poll from
    // another thread can already reach it during a long set-up.
    ReplaceSharedCell(m_secondaryLock, m_secondary, std::move(found));
    if (m_secondary.IsEmpty()) return;
    log << kPrefix << "Using secondary irradiance estimator " << m_secondary->GetLabel() << "\n";
    // The estimator is shared by the gatherers, so gatherer 0 alone sets it up; Shutdown follows
    // the same rule.
    if (thread == 0) {
        m_secondary->SetRenderContext(settings.context);
        m_secondary->InitializeInWorld(world);
    }
    // Both would bring the same direct light at the last depth. Clearing the switch here also
    // makes Gather leave out the flags that tell the secondary to skip that light; sampling at
    // shallower depths is unaffected.
    if (m_effective.lastLevelLightSampling && ReadsTrue(*m_secondary, "Direct Lighting")) {
        log << kPrefix
            << "Avoiding last level light sampling (secondary estimator direct lighting).\n";
        m_effective.lastLevelLightSampling = false;
    }
}

// Order matters throughout: the secondary estimator is resolved before the caustics test that asks
// it, and the depths are settled before the levels and caches that are counted from them.
bool FinalGatherer::Initialize(const RenderWorld& world) {
    if (m_initialized) return false;
    // Set before the test for services, so after that early false a Shutdown is still needed
    // before another attempt. Shutdown copes with the null context by using the default log.
    m_initialized = true;
    m_gatherings = m_interpolations = 0;
    settings.context = world.services;
    if (world.services == nullptr) return false;
    LogStream& log = world.Log();
    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    // A world without a scene gathers under default settings.
    m_globalSettings =
        world.scene.IsEmpty() ? Handle<GlobalSettings>() : world.scene->globalSettings;
    world.ReportEmpty(WorldCell::kDirectLightEstimator);
    m_directLight = world.directLightEstimator;
    // Render threads only read these: the null modules are made here.
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    if (m_directLight.IsEmpty())
        m_directLight = Handle<DirectLightEstimator>(new DirectLightEstimator());
    EnsureGlobalSettings(m_globalSettings);
    const GlobalSettings& global = *m_globalSettings;
    const Environment& environment = *m_environment;
    m_ambientColor = global.GetAmbientLight();
    m_backgroundColor = global.GetBackgroundColor();

    // Starts from the defaults, so that nothing decided for an earlier world remains.
    m_effective = Effective();
    m_effective.withoutDirectFlags = WithoutDirectFlags(m_directLight.Get());
    m_effective.ambientLighting = settings.ambientLighting && !m_ambientColor.IsBlack();
    const int32_t type = global.GetBackgroundType();
    const bool portal = global.GetSkyPortalFlag();
    // Whether a ray that misses can bring light depends on the sky type: a plain colour or a sky's
    // ambient colour must not be black, a physical sky counts as lit, and other types as dark. The
    // range test below relies on the order of the enumerators.
    bool backgroundLit = false;
    if (type == GlobalSettings::kSkyColor) {
        backgroundLit = !m_backgroundColor.IsBlack();
    } else if (type >= GlobalSettings::kSkyProbe && type <= GlobalSettings::kSphericalSky) {
        backgroundLit = !global.GetSkyAmbientColor().IsBlack();
    } else if (type == GlobalSettings::kPhysicalSky) {
        backgroundLit = true;
    }
    m_effective.background =
        settings.background && !portal && backgroundLit && global.GetSkyIntensity() != 0.0f;
    // Lets BackgroundRadiance answer with the stored colour, as a plain sky colour does not vary
    // with direction.
    m_effective.constantBackground = !portal && type == GlobalSettings::kSkyColor;

    // Zero switches ApplyPixelReuse off, and it stays so when no pixel reuse is asked for or the
    // camera is not perspective.
    m_focalLengthInPixels = 0.0f;
    if (settings.minimumPixelReuse > 0.0f || settings.maximumPixelReuse > 0.0f) {
        // A camera the world was given by default is found silently, as a camera in the cell.
        if (world.camera.IsEmpty()) world.ReportEmpty(WorldCell::kCamera);
        const Handle<Camera> cell =
            world.camera.IsEmpty() ? Handle<Camera>(new Camera()) : world.camera;
        const Camera& camera = *cell;
        float filmWidth = 0, filmHeight = 0, focalLength = 0;
        camera.GetFilmSize(filmWidth, filmHeight, focalLength);
        m_cameraFrame = camera.GetFrame();
        if (camera.IsPerspective() && camera.GetWidth() > 0 && camera.GetHeight() > 0) {
            const float pixelWidth = filmWidth / static_cast<float>(camera.GetWidth());
            const float pixelHeight = filmHeight / static_cast<float>(camera.GetHeight());
            // Divides by the geometric mean of the pixel sides, so pixels need not be square. A 36
            // by 24 film at 360 by 240 pixels has sides of 0.1, and a focal length of 50 becomes
            // 500 pixels.
            m_focalLengthInPixels =
                std::sqrt(focalLength * focalLength / (pixelHeight * pixelWidth));
            // A film size of zero divides by zero; pixel reuse is then switched off instead of
            // passing an infinity on.
            if (!std::isfinite(m_focalLengthInPixels)) m_focalLengthInPixels = 0.0f;
        }
    }
    // The models are searched only if the ambient colour and the setting leave something to add.
    // Without a material that takes ambient light, the pass in Gather is skipped.
    if (m_effective.ambientLighting) {
        m_effective.ambientLighting = AnyModel(
            environment,
            [](const Model& model, uint32_t) {
                // Some materials bind an ambient channel without listing it as active.
                const BSDF& bsdf = ReadBSDF(model.material);
                return (bsdf.GetActiveComponents() & ScatteringComponent::kAmbient) != 0 ||
                       !bsdf.GetComponentEvaluator(ScatteringComponent::kAmbient).IsEmpty();
            },
            0);
    }
    // Both switches are set before the secondary is resolved, because that step may clear the
    // last-level one.
    m_effective.lightSampling = m_effective.lastLevelLightSampling = settings.lightSampling;
    m_effective.secondaryFinalGathering = settings.secondaryFinalGathering;
    ResolveSecondaryEstimator(world, log);

    // Depths beyond these would make rays >> k undefined and recursions without end.
    m_maxGatheringDepth = std::min(settings.maxGatheringDepth, kMaxDepth);
    m_maxTracingDepth = std::min(settings.maxTracingDepth, kMaxDepth);
    if (!m_effective.lightSampling && m_maxTracingDepth > 1) {
        log << kPrefix << "Switching to 1 max gathering depth (no light sampling).\n";
        m_maxTracingDepth = 1;
    }
    // If no enabled model has a component in the tracing mask, a depth of zero spares Gather the
    // material test at its hits.
    if (m_maxTracingDepth != 0 &&
        !AnyModel(
            environment,
            [](const Model& model, uint32_t mask) {
                return model.HasFlag(Model::kEnabled) &&
                       (static_cast<uint32_t>(ReadBSDF(model.material).GetActiveComponents()) &
                        mask) != 0;
            },
            settings.tracingMask)) {
        log << kPrefix << "Switching to 0 max tracing depth (no mirror / glasses in the scene).\n";
        m_maxTracingDepth = 0;
    }
    m_effective.caustics = settings.caustics;
    // Estimate calls the secondary for caustics without testing the handle, and relies on this
    // check having cleared the switch when there is none.
    if (m_effective.caustics && (m_secondary.IsEmpty() || !ReadsTrue(*m_secondary, "Caustics"))) {
        log << kPrefix << "Unsupported caustics sampling by secondary estimator.\n";
        m_effective.caustics = false;
    }
    // At zero accuracy the first depth neither looks up nor stores records, so gradient mode is
    // turned off and the plain trees serve the deeper depths.
    m_effective.gradients = settings.gradients && settings.accuracy != 0.0f;
    if (settings.rays > kMaxRays) {
        log << "Warning: Final Gathering Rays above " << kMaxRays << " taken as " << kMaxRays
            << ".\n";
    }
    // The levels come first, since PrepareCaches takes the number of caches from them.
    SetupLevels();
    PrepareCaches();
    return true;
}

// Takes over gatherer 0's decisions without searching the scene or logging again, so gatherer 0
// must have finished Initialize. The cache handles are copied, which makes records stored by one
// gatherer available to the others; the level buffers are built anew.
bool FinalGatherer::CopySetup(const FinalGatherer& first) {
    if (m_initialized) return false;
    m_initialized = true;
    settings = first.settings;
    m_environment = first.m_environment;
    ReplaceSharedCell(m_secondaryLock, m_secondary, first.m_secondary);
    m_directLight = first.m_directLight;
    m_globalSettings = first.m_globalSettings;
    m_effective = first.m_effective;
    m_backgroundColor = first.m_backgroundColor;
    m_ambientColor = first.m_ambientColor;
    m_maxGatheringDepth = first.m_maxGatheringDepth;
    m_maxTracingDepth = first.m_maxTracingDepth;
    m_cameraFrame = first.m_cameraFrame;
    m_focalLengthInPixels = first.m_focalLengthInPixels;
    m_gatherings = first.m_gatherings;
    m_interpolations = first.m_interpolations;
    caches = first.caches;
    SetupLevels();
    return true;
}

// Secondary final gathering needs one level beyond the regular depths: a maximum depth of 2 then
// gives levels 0, 1 and 2, and level 2 serves the near hits of level 1.
void FinalGatherer::SetupLevels() {
    const uint32_t count = m_maxGatheringDepth + (m_effective.secondaryFinalGathering ? 1 : 0);
    m_levels.resize(count);
    for (uint32_t k = 0; k < count; ++k)
        SetupLevel(k);
}

void FinalGatherer::SetupLevel(uint32_t k) {
    GatherLevel& level = m_levels[k];
    // The tolerance doubles with depth, as errors there matter less after another bounce: 0.5
    // becomes 0.5, 1 and 2. An accuracy of zero gives 0, 0.1, 0.2 and 0.4.
    level.accuracy = settings.accuracy == 0.0f && k > 0
                         ? kPerfectDeepAccuracy * std::ldexp(1.0f, static_cast<int>(k) - 1)
                         : settings.accuracy * std::ldexp(1.0f, static_cast<int>(k));
    // The ray count halves with depth: 100, 50, 25, 12, 6, and then 3, which is raised to 4. The
    // test on k avoids a shift by the full width of the type, which is undefined.
    uint32_t rays = k < 32 ? std::min(settings.rays, kMaxRays) >> k : 0;
    if (rays <= 3) rays = 4;
    ChooseStrata(rays, level.phiStrata, level.thetaStrata);
    // The product of the strata replaces the requested count, so that each cell has exactly one
    // ray: 100 requested rays become 17 by 6, which is 102.
    level.rayCount = level.phiStrata * level.thetaStrata;
    level.rayWeight = kTwoPi / static_cast<float>(level.rayCount);
    level.Resize(level.rayCount);
}

void FinalGatherer::PrepareCaches() {
    const uint32_t count = static_cast<uint32_t>(m_levels.size());
    Point3D min{0, 0, 0}, max{0, 0, 0};
    // Without bounds from the environment the box shrinks to the origin, so the trees still start
    // from defined values.
    if (!m_environment->GetBounds(min, max)) min = max = Point3D{0, 0, 0};
    const bool gradient = m_effective.gradients;
    // Only the tree for the current mode gets its box; lookups and insertions use that one.
    const auto fresh = [&] {
        Handle<IrradianceCache> cache(new IrradianceCache());
        if (gradient) {
            cache->gradientRoot.ResetBox(min, max);
        } else {
            cache->plainRoot.ResetBox(min, max);
        }
        return cache;
    };
    if (keepCaches) {
        // Kept caches stay, but every depth needs one, and shapes read from a file get the
        // octants of the cube a fresh tree would have.
        for (Handle<IrradianceCache>& cell : caches) {
            if (cell.IsEmpty()) cell = fresh();
            // Caches already boxed, such as those kept from the previous render, are passed over,
            // so their octants and records are not disturbed.
            if (!cell->needsBoxes) continue;
            CacheCube(min, max, cell->plainRoot.boxMin, cell->plainRoot.boxMax);
            cell->plainRoot.AssignOctantBoxes();
            CacheCube(min, max, cell->gradientRoot.boxMin, cell->gradientRoot.boxMax);
            cell->needsBoxes = false;
        }
        // Adds caches for missing depths; a list longer than the level count keeps its surplus.
        while (caches.size() < count)
            caches.push_back(fresh());
        return;
    }
    caches.clear();
    for (uint32_t k = 0; k < count; ++k)
        caches.push_back(fresh());
    SetMinimumRecordSize(gradient, kFreshRecordSize);
}

RGB FinalGatherer::EstimateIrradiance(const Point3D& position, const Point3D& normal,
                                      bool caustics) {
    return Estimate(Transform::FromOriginAndDirection(position, normal), caustics);
}

// With a perturbed normal the gather runs about that normal, and the result is then reduced by how
// far it leans from the frame's own axis.
RGB FinalGatherer::EstimateAtHit(const Point3D& viewpoint, const PathVertex& hit, bool caustics) {
    const Transform frame = MakeQueryFrame(viewpoint, hit);
    float a = 1.0f;
    if (hit.hit.normalPerturbed) {
        a = Dot(hit.hit.shadingNormal, hit.hit.shadingFrame.Column(2));
        // A perturbed normal at a right angle or more to that axis gets black, which also spares
        // the gather.
        if (a <= 0.0f) return RGB();
    }
    RGB irradiance = Estimate(frame, caustics);
    // Fades the light smoothly to zero as the normal tilts away: a cosine of 0.96 keeps 0.8 of it,
    // 0.75 keeps 0.5, and 1 leaves it unchanged.
    if (a < 1.0f) irradiance *= 1.0f - std::sqrt(1.0f - a);
    return irradiance;
}

// Entry point for depth 0: a cached value if one fits, otherwise a new gather. Caustics are added
// afterwards and so are not part of the stored records; they must be asked for again at each
// point.
RGB FinalGatherer::Estimate(const Transform& frame, bool caustics) {
    RGB irradiance;
    if (m_maxGatheringDepth > 0 && !m_levels.empty()) {
        const float accuracy = m_levels[0].accuracy;
        const IrradianceCache* cache = CacheAt(0);
        if (accuracy == 0.0f) {
            irradiance = Gather(frame, 0);
            ++m_gatherings;
        } else {
            float diagnostic = 0.0f;
            if (cache != nullptr && LookUp(*cache, frame, accuracy, irradiance)) {
                ++m_interpolations;
            } else {
                irradiance = Gather(frame, 0);
                ++m_gatherings;
                diagnostic = 1.0f;
            }
            // Replaces the light with white where a gather ran and black where the cache answered,
            // which shows where records lie. The record itself has already been stored with its
            // real irradiance.
            if (settings.gatheringDiagnostics) irradiance = RGB(diagnostic, diagnostic, diagnostic);
        }
    }
    if (caustics && m_effective.caustics) {
        RGB out;
        if (m_secondary->EstimateIrradiance(frame.translation, frame.Column(2), out, 2, random,
                                            thread))
            irradiance += out;
    }
    return irradiance;
}

// A second call returns false and changes nothing. The caches are not cleared here, so a later
// Initialize can go on with them if they are to be kept.
bool FinalGatherer::Shutdown() {
    if (!m_initialized) return false;
    m_initialized = false;
    m_environment.Reset();
    m_directLight.Reset();
    m_globalSettings.Reset();
    if (!m_secondary.IsEmpty()) {
        // The other gatherers hold the same estimator, so they just drop their handles.
        if (thread == 0) m_secondary->Shutdown();
        ReplaceSharedCell(m_secondaryLock, m_secondary, Handle<IrradianceEstimator>());
    }
    m_levels.clear();
    // Clearing alone would keep the vector's own storage; this asks for that to be released too.
    m_levels.shrink_to_fit();
    // Statistics are written once, by gatherer 0, from counters that the shutdown leaves in place.
    if (thread != 0) return true;
    WriteStatistics(settings.context != nullptr ? settings.context->GetLog()
                                                : DefaultObject<LogStream>());
    return true;
}

}  // namespace vsdk
