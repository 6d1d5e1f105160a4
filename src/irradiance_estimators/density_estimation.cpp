// density_estimation.cpp: the "Density Estimation" module: parameters, commands, life cycle
// and estimates. Estimates only read the stores and the caustic map's per-thread records.
#include "irradiance_estimators/density_estimation.h"

#include <string>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "irradiance_estimators/cache_file.h"
#include "irradiance_estimators/photon_sources.h"
#include "scene/model.h"
#include "scene/render_context.h"

namespace vsdk {

namespace {

constexpr const char* kBuildShaders = "Build Shaders";

// Indexed directly by m_phase in GetProgress, with no range check, so a new phase needs its text
// here before it is stored. Entry 0 is the idle state: an empty text, for which the progress reads
// 0.
constexpr const char* kPhaseNames[] = {"", "Initializing Meshes", "Shooting Photons",
                                       "Building Meshes"};

/// The photon record's component bits the switches act on.
constexpr int32_t kTraceDiffusers = 0x02;
constexpr int32_t kTraceSpecularities = 0x08;
constexpr int32_t kTraceReflections = 0x20;
// Two component bits moved by one switch. The setter sets or clears both together, while the
// getter reports true as soon as either is set: a mask of 0x40 alone reads as on, and switching
// off clears 0xC0.
constexpr int32_t kTraceRefractions = 0x40 | 0x80;
// The wavelength count stored when the Boolean "Dispersion Samples" is switched on; off stores 0.
// The getter reads back only whether the count differs from 0.
constexpr uint32_t kDispersionSamples = 3;

// Choice words for the help row "./Final Gathering/Accuracy". That row has type kEmpty, so no
// value is ever stored from them here.
constexpr const char* kAccuracyWords[] = {"Low", "Medium", "High", "Very High", "Perfect"};

// Row numbers of kParameters in GetParameterTable, which the two unbound accessors compare with
// IndexOf. The order must match the table row for row, bound rows included: a row inserted before
// "Max Photon Tracing Depth" without an enumerator here would shift it to 4, and its name would
// then be answered as kTerminatingBrightness. The six help-only rows come after the last
// enumerator and need none.
enum ParameterIndex : int32_t {
    kEnabled,
    kDirectLighting,
    kMeshDetail,
    kMaxDepth,
    kTerminatingBrightness,
    kSamplesPerLight,
    kSampleSky,
    kCaustics,
    kCausticCount,
    kDiffuseSamples,
    kSpecularSamples,
    kDispersion,
    kReflections,
    kRefractions,
    kImportanceSampling,
    kRussianRoulette,
    kDiffusers,
    kSpecularities,
    kGatheringCaustics,
    kGatheringCausticCount,
};

/// The sixteen listed parameters, the four accepted but unlisted paths, then six names
/// whose help the module answers although it has no such parameter.

}  // namespace

// Both the scattering settings and the emission settings are given the address of this object's
// own m_firstGenerator. They draw from one random sequence, and m_emission must not be used after
// this object is gone or be copied to another one without pointing it at that object's generator.
DensityEstimation::DensityEstimation() {
    SetLabel(kName);
    ResetScattering();
    m_emission.cosineWeighted = true;
    m_emission.random = &m_firstGenerator;
    m_causticMap.Init(0);
}

DensityEstimation::~DensityEstimation() = default;

// Replaces the whole settings object, so the sample counts, the component mask, importance
// sampling and Russian roulette all fall back to the defaults of PhotonScattering. Values set
// through SetUnboundParameter are lost unless the caller puts them back.
void DensityEstimation::ResetScattering() {
    m_scattering = PhotonScattering(&m_firstGenerator);
}

// Gives the list one slot per mesh. The count has to fit an int32_t, because the list size is
// signed. A slot may still hold an empty handle afterwards, which is why EstimateAtHit tests each
// cell before using it.
void DensityEstimation::ResizeMeshList(uint32_t count) {
    // Lowered before the list changes, so that GetCommandNames can tell whether there are cells
    // from this flag alone and need not touch m_meshes during the reallocation. The relaxed order
    // publishes nothing but the flag: seeing true does not entitle another thread to read the
    // list.
    m_hasMeshCells.store(false, std::memory_order_relaxed);
    m_meshes.Reallocate(count);
    m_meshes.SetSize(static_cast<int32_t>(count));
    // Depends on the count only, so an empty scene leaves the flag down, and a raised flag says
    // that slots exist, not that they are filled.
    m_hasMeshCells.store(count > 0, std::memory_order_relaxed);
}

namespace {

constexpr ParameterSpec kEnabledParameter{
    "Enabled", ParameterType::kBoolean,
    "If true, then density estimation is enabled. Note that the technique has to be "
    "active if used as irradiance estimator."};
constexpr ParameterSpec kDirectLightingParameter{
    "Direct Lighting", ParameterType::kBoolean,
    "If true, then the samples directly from the light sources will be included in the "
    "irradiance estimation. Tip: If this value is true, then it is logical to disable the "
    "active direct light estimator for avoiding computing the same factor twice."};
constexpr ParameterSpec kMeshDetailParameter{
    "Mesh Detail", ParameterType::kReal,
    "When mesh subdivision is on, the meshes are subdivided until this threshold (in "
    "meters) is reached. The smaller this threshold is, the more details will be "
    "caught in the mesh maps but be carefull as this leads to more memory demanding "
    "and noisy meshing."};
constexpr ParameterSpec kTerminatingBrightnessParameter{
    "Terminating Brightness", ParameterType::kReal,
    "If the traced photon has energy less than this threshold then tracing stops and "
    "immediatelly the next photon is processed."};
constexpr ParameterSpec kSampleSkyParameter{
    "Sample Sky", ParameterType::kBoolean,
    "If true, the sky is considered also as a light source, emitting photons. In order to "
    "sample the sky, the background should have been setup in a sky mode. Note, that "
    "caustics are not supported from the sky source."};
constexpr ParameterSpec kCausticsParameter{"Caustics", ParameterType::kBoolean, ""};
// The floor of 0 is repeated in the "./Final Gathering/Caustic Count" row, since both rows write
// m_causticCount and a bound on one name would not cover the other.
constexpr ParameterSpec kCausticCountParameter =
    AtLeast({"Caustic Count", ParameterType::kInteger, ""}, 0);
// A second path to m_caustics, the same member that "Caustics" is bound to: setting either name
// changes what both report. The closing false keeps the path out of the listing while it is still
// accepted.
constexpr ParameterSpec kFinalGatheringCausticsParameter{
    "./Final Gathering/Caustics",
    ParameterType::kBoolean,
    "Caustics are high density areas on diffuse surfaces caused by reflection or "
    "refraction (or more generally light focusing / concentration). In case of "
    "gathering, caustics have to be computed using a separate detailed map which "
    "increases substancially the computation time.",
    {},
    {},
    false};
constexpr ParameterSpec kFinalGatheringCausticCountParameter =
    AtLeast({"./Final Gathering/Caustic Count",
             ParameterType::kInteger,
             "The maximum number of caustic photons to use for caustics estimation. The higher the "
             "number the more blurred the caustics will appear. Values between 30-1000 may be "
             "logical depending on the total photons shot.",
             {},
             {},
             false},
            0);

}  // namespace

// Rows wrapped in Bound read and write their member or accessor pair directly. Typed rows without
// a binding are served by GetUnboundParameter and SetUnboundParameter, because they need a
// conversion, touch two fields or change bits of a mask. Rows of type kEmpty carry help text only.
const ParameterTable& DensityEstimation::GetParameterTable() const {
    using T = DensityEstimation;
    using enum ParameterRule;
    // The position of a row is its identity in ParameterIndex, so rows may be added, moved or
    // removed only together with their enumerators.
    static constexpr ParameterSpec kParameters[] = {
        Bound(kEnabledParameter, BindAccessors<kSwitch, &T::IsEnabled, &T::SetEnabled>),
        Bound(kDirectLightingParameter, BindMember<kSwitch, &T::m_directLighting>),
        Bound(kMeshDetailParameter, BindMember<kReal, &T::m_meshDetail>),
        // The two photon counts refuse negative numbers themselves, with a warning of their own.
        {"Max Photon Tracing Depth", ParameterType::kInteger,
         "This is the maximum depth that a photon can reach after it leaves a light. Note than max "
         "depth equal to 0 makes no sense because a photon can not leave the light source, so the "
         "minimum value for this parameter is 1."},
        Bound(kTerminatingBrightnessParameter, BindMember<kReal, &T::m_terminatingBrightness>),
        {"Samples per Light", ParameterType::kInteger,
         "Enter the number of samples taken on each light. For each sample then, a tracing in the "
         "scene begins and the energy carried by this photon is unloaded on the surfaces."},
        Bound(kSampleSkyParameter, BindMember<kSwitch, &T::m_sampleSky>),
        Bound(kCausticsParameter, BindMember<kSwitch, &T::m_caustics>),
        Bound(kCausticCountParameter, BindMember<kInteger, &T::m_causticCount>),
        AtLeast({"./Sampling Criteria/Diffuse Samples", ParameterType::kInteger,
                 "The number of samples taken on the diffuse and tranclucent lobe. Tip: If this "
                 "value is greater than 1, then tracing a ray will easily lead to combinational "
                 "explosion. It is better to estimate diffuse factor using an irradiance "
                 "estimator."},
                0),
        AtLeast({"./Sampling Criteria/Specular Samples", ParameterType::kInteger,
                 "The number of samples taken on the specular lobe. This involves tracing "
                 "specularities, i.e. fuzzy reflections and fuzzy refractions."},
                0),
        {"./Sampling Criteria/Dispersion Samples", ParameterType::kBoolean,
         "This number indicates the number of wavelengths sampled for a material with chromatic "
         "dispersion."},
        {"./Sampling Criteria/Trace Reflections", ParameterType::kBoolean,
         "If true, reflections will be traced."},
        {"./Sampling Criteria/Trace Refractions", ParameterType::kBoolean,
         "If true, refractions and transparencies will be traced."},
        {"./Sampling Criteria/Importance Sampling", ParameterType::kBoolean,
         "If true, the photon is bounced according to the local reflectance criteria."},
        {"./Sampling Criteria/Russian Roulette", ParameterType::kBoolean,
         "If true, the photon may be stopped due to small reflectiveness."},
        {"./Sampling Criteria/Trace Diffusers", ParameterType::kBoolean, "", {}, {}, false},
        {"./Sampling Criteria/Trace Specularities", ParameterType::kBoolean, "", {}, {}, false},
        Bound(kFinalGatheringCausticsParameter, BindMember<kSwitch, &T::m_caustics>),
        Bound(kFinalGatheringCausticCountParameter, BindMember<kInteger, &T::m_causticCount>),
        {"Final Gathering",
         ParameterType::kEmpty,
         "If true, then an extra gathering step will be computed on demand for refining the "
         "irradiance estimation. This gathering step can be executed by either software or "
         "hardware "
         "method but in anyway slows down the estimation. The two parameters that affect the "
         "quality / speed are the \"Rays\" and \"Accuracy\".",
         {},
         {},
         false},
        {"Mesh Subdivision",
         ParameterType::kEmpty,
         "If true, then the triangular meshes will be subdivided for better irradiance estimation. "
         "This is good especially when final gathering is not used.",
         {},
         {},
         false},
        {"./Final Gathering/Final Gathering Rays",
         ParameterType::kEmpty,
         "The number of gathering rays used for irradiance estimation (on demand). In case "
         "hardware "
         "rendering is true, this number corresponds to the cells of a face of the hemicube. "
         "Otherwise (i.e. in software rendering) it corresponds to the number of rays sent to the "
         "hemisphere of an intersection.",
         {},
         {},
         false},
        {"./Final Gathering/Accuracy",
         ParameterType::kEmpty,
         "Gathering does not take place on every intersection because simply this would take way "
         "too much time. With this parameter (set between 0 and 1) you can balance the gatherings "
         "/ "
         "interpolation ratio in a scene. The lower this number, the more gatherings will be made "
         "resulting in a more accurate rendering.",
         kAccuracyWords,
         {},
         false},
        {"./Final Gathering/Hardware Rendering",
         ParameterType::kEmpty,
         "If true, then hardware rendering (i.e. GPU drawing using OpenGL calls) is enabled. "
         "Hardware rendering is much faster and usually transforms noise artifacts (present in a "
         "software gathering) into banding artifacts.",
         {},
         {},
         false},
        {"./Final Gathering/Crop Intensity (HR)",
         ParameterType::kEmpty,
         "Banding or noise artifacts are more intense when the light intensity is big. By limiting "
         "the intensity that a diffuser may receive these artifacts can be reduced. Of course, "
         "doing so, will reduce the lighting in the scene (the solution will be strongly biased).",
         {},
         {},
         false},
    };
    // Static because the function hands out a reference, which has to stay valid after the return;
    // all instances share this one table.
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}
bool DensityEstimation::IsInitialized() const {
    return m_initialized;
}

// Succeeds once per initialization: a second call finds the flag down, logs the warning and
// returns false. Only the flag and the environment handle are given up here; the mesh stores, the
// caustic map and the cache lock stay as they are.
bool DensityEstimation::Shutdown() {
    if (!m_initialized) {
        Log() << "Warning: Density estimation not properly initialized.\n";
        return false;
    }
    m_initialized = false;
    m_environment.Reset();
    return true;
}

// Phase and progress are two separate relaxed loads, so a poll during a phase change may pair the
// old phase with the new fraction; the result is fit for display, not for synchronization. In
// phase 0 the answer is 0 whatever m_progress still holds from the last run. A null phase pointer
// skips the text.
float DensityEstimation::GetProgress(String* phase) {
    const int32_t current = m_phase.load(std::memory_order_relaxed);
    if (phase) *phase = kPhaseNames[current];
    return current == 0 ? 0.0f : m_progress.load(std::memory_order_relaxed);
}

Array<String> DensityEstimation::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    // Read once and reused, so that one list cannot offer both stopping and loading if the
    // shooting ends between the two tests.
    const bool shooting = IsShooting();
    if (shooting) names.Append(kStopShootingCommand);
    // Lock and reset are two sides of one toggle: exactly one of them is offered, depending on the
    // current lock.
    names.Append(IsLocked() ? kResetCacheCommand : kLockCacheCommand);
    if (!shooting) {
        names.Append(kLoadCacheCommand);
        names.Append(kSaveCacheCommand);
    }
    if (m_hasMeshCells.load(std::memory_order_relaxed)) names.Append(kBuildShaders);
    return names;
}

// Commands without an argument are compared whole. Saving and loading carry a base name in the
// same text, so they are recognized by their first ten characters only after the whole comparisons
// have failed. Unrecognized text returns false.
bool DensityEstimation::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command == kStopShootingCommand) return Stop();
    // Only lifts the lock; no stored photon data is cleared at this point.
    if (command == kResetCacheCommand) {
        m_locked.store(false);
        return true;
    }
    if (command == kLockCacheCommand) {
        m_locked.store(true);
        return true;
    }
    // A local copy that must outlive the calls below, because CacheBaseName returns a pointer into
    // it. For "Save Cache: room" the word is "Save Cache" and the pointer starts at index 12,
    // giving "room"; a bare "Save Cache" has 10 characters and gives null, which SaveCache and
    // LoadCache receive as it is.
    const std::string text = command.CStr();
    const std::string word = CacheCommandWord(text);
    if (word == kSaveCacheCommand) return SaveCache(CacheBaseName(text));
    if (word == kLoadCacheCommand) {
        // The lock is set only after a successful load; on failure this function returns false
        // without touching it.
        if (!LoadCache(CacheBaseName(text))) return false;
        m_locked.store(true);
        return true;
    }
    return false;
}

// Answers for the rows that have no binding; any other row ends in the default and returns false
// with value untouched. Counts are kept unsigned and cast to the signed type that the parameter
// carries.
bool DensityEstimation::GetUnboundParameter(const String& name, ParameterValue& value,
                                            ModuleGroup*) {
    const int32_t mask = m_scattering.componentMask;
    switch (GetParameterTable().IndexOf(name)) {
        case kMaxDepth:
            value = ParameterValue::Integer(static_cast<int32_t>(m_maxDepth));
            return true;
        case kSamplesPerLight:
            value = ParameterValue::Integer(static_cast<int32_t>(m_samplesPerLight));
            return true;
        // One field answers for two: SetUnboundParameter keeps translucentSamples equal to
        // diffuseSamples, and glossyTransmissionSamples equal to glossySamples. Code that sets
        // just one of a pair would make the reported number incomplete.
        case kDiffuseSamples:
            value = ParameterValue::Integer(static_cast<int32_t>(m_scattering.diffuseSamples));
            return true;
        case kSpecularSamples:
            value = ParameterValue::Integer(static_cast<int32_t>(m_scattering.glossySamples));
            return true;
        case kDispersion:
            value = ParameterValue::Boolean(m_scattering.dispersionSamples != 0);
            return true;
        case kReflections:
            value = ParameterValue::Boolean((mask & kTraceReflections) != 0);
            return true;
        case kRefractions:
            value = ParameterValue::Boolean((mask & kTraceRefractions) != 0);
            return true;
        case kImportanceSampling:
            value = ParameterValue::Boolean(m_scattering.importanceSampling);
            return true;
        case kRussianRoulette:
            value = ParameterValue::Boolean(m_scattering.russianRoulette);
            return true;
        case kDiffusers:
            value = ParameterValue::Boolean((mask & kTraceDiffusers) != 0);
            return true;
        case kSpecularities:
            value = ParameterValue::Boolean((mask & kTraceSpecularities) != 0);
            return true;
        default:
            return false;
    }
}

bool DensityEstimation::SetUnboundParameter(const String& name, const ParameterValue& value,
                                            ModuleGroup*) {
    const int32_t index = GetParameterTable().IndexOf(name);
    // Changes the given bits and leaves the other components alone. With a mask of 0x22, switching
    // reflections (0x20) off leaves 0x02, and switching them on again restores 0x22.
    auto setBits = [&](int32_t bits) {
        int32_t& mask = m_scattering.componentMask;
        mask = ReadSwitch(value) ? (mask | bits) : (mask & ~bits);
        return true;
    };
    switch (index) {
        case kMaxDepth:
        case kSamplesPerLight:
            // The conditional yields the chosen member itself, not a copy, so ReadPhotonCount
            // stores straight into it. This works only while both members have the same type.
            return ReadPhotonCount(value, kName, name.CStr(), Log(),
                                   index == kMaxDepth ? m_maxDepth : m_samplesPerLight);
        case kDiffuseSamples:
        case kSpecularSamples: {
            int32_t samples = 0;
            // A value that cannot be read as an integer leaves both counts of the pair unchanged.
            // The casts below rely on the floor of 0 given in the table, since -1 would turn into
            // 4294967295 samples.
            if (!ReadAnyInteger(value, samples)) return false;
            if (index == kDiffuseSamples) {
                m_scattering.diffuseSamples = static_cast<uint32_t>(samples);
                m_scattering.translucentSamples = m_scattering.diffuseSamples;
            } else {
                m_scattering.glossySamples = static_cast<uint32_t>(samples);
                m_scattering.glossyTransmissionSamples = m_scattering.glossySamples;
            }
            return true;
        }
        case kDispersion:
            m_scattering.dispersionSamples = ReadSwitch(value) ? kDispersionSamples : 0;
            return true;
        case kReflections:
            return setBits(kTraceReflections);
        case kRefractions:
            return setBits(kTraceRefractions);
        case kImportanceSampling:
            m_scattering.importanceSampling = ReadSwitch(value);
            return true;
        case kRussianRoulette:
            m_scattering.russianRoulette = ReadSwitch(value);
            return true;
        case kDiffusers:
            return setBits(kTraceDiffusers);
        case kSpecularities:
            return setBits(kTraceSpecularities);
        default:
            return false;
    }
}

// Adds up to two parts, chosen by flags: bit 1 takes the diffuse estimate of the hit mesh's store,
// bit 2 the caustic map's estimate. False is returned only for a record without an element, and
// then out is not written. A mesh without a store gives black and true, so true does not mean that
// light was found.
bool DensityEstimation::EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                      uint32_t flags, RandomGenerator*, uint32_t thread) {
    HitRecord& hit = vertex.hit;
    if (hit.element == -1) return false;
    out = RGB();
    // The index is tested on both sides before the unsigned cast, as a negative one would become a
    // huge position. With 5 slots, the indices -1 and 5 both end here, before the caustic part as
    // well.
    if (vertex.modelIndex < 0 || vertex.modelIndex >= m_meshes.Size()) return true;
    const Handle<DensityStore>& cell = m_meshes[static_cast<uint32_t>(vertex.modelIndex)];
    if (cell.IsEmpty()) return true;
    // Static so that a vertex without a model still passes a handle that outlives the statement; a
    // temporary would be gone while bsdf may still refer to something reached through it.
    static const Handle<Material> noMaterial;
    const BSDF& bsdf = ReadBSDF(vertex.model ? vertex.model->material : noMaterial);
    // Points from the surface to the viewer and is not normalized: its length is the distance to
    // viewPoint.
    const Point3D toViewer = viewPoint - hit.Point();
    if ((flags & 1) != 0) {
        out = out + cell->Estimate(bsdf, hit, hit.shadingFrame, toViewer, hit.element,
                                   ScatteringComponent::kDiffuse,
                                   (flags & kEstimateWithoutDirect) != 0);
    }
    if ((flags & 2) != 0 && m_caustics) {
        // The BSDF colour is asked for in the shading frame, so the direction is taken into local
        // space here, whereas the normal for the map query below stays in world space.
        const Point3D wo = hit.shadingFrame.InverseTransformVector(toViewer);
        RGB color;
        if (bsdf.GetComponentColor(wo, hit, color, ScatteringComponent::kDiffuse)) {
            Point3D normal = hit.shadingFrame.Column(2);
            // Turns the normal to the viewer's side, so that a surface seen from behind gathers
            // the caustic photons for the side that is seen.
            if (Dot(toViewer, normal) < 0.0f) normal = -normal;
            RGB irradiance;
            m_causticMap.IrradianceEstimate(irradiance, hit.Point(), normal, m_causticCount,
                                            thread);
            // Turns irradiance into the radiance leaving a diffuse surface, colour times
            // irradiance over π: a colour of 0.5 under an irradiance of π adds 0.5.
            out = out + color * irradiance * kInversePi;
        }
    }
    return true;
}

// Reports the caustic map's irradiance alone; the mesh stores are not consulted, since a bare
// position names no mesh. Unlike in EstimateAtHit, the result is not multiplied by a surface
// colour or by 1/π, and the normal is used as given, so the caller picks the side. With caustics
// off it returns false and leaves out unwritten.
bool DensityEstimation::EstimateIrradiance(const Point3D& position, const Point3D& normal, RGB& out,
                                           uint32_t, RandomGenerator*, uint32_t thread) {
    if (!m_caustics) return false;
    m_causticMap.IrradianceEstimate(out, position, normal, m_causticCount, thread);
    return true;
}

// The caustic map keeps its query records per thread, so the thread numbers passed to
// EstimateAtHit and EstimateIrradiance have to lie below this count, and calls running at the same
// time need different numbers.
void DensityEstimation::SetThreadCount(uint32_t count) {
    PhotonMap::SetThreadCount(count);
}

}  // namespace vsdk
