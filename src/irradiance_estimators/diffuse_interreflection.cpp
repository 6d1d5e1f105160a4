// diffuse_interreflection.cpp: the "Diffuse Interreflection" module: parameters, commands,
// life cycle and the cache file. Every estimate goes to the gatherer of the calling thread.
#include "irradiance_estimators/diffuse_interreflection.h"

#include <cstdio>
#include <string>

#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "irradiance_estimators/cache_file.h"
#include "materials/material.h"
#include "scene/model.h"
#include "scene/render_context.h"
#include "scene/render_world.h"

namespace vsdk {

namespace {

constexpr const char* kDefaultCacheFile = "irradiance.cch";
constexpr const char* kCacheExtension = ".cch";

// The words and the values below are parallel arrays: ReadAccuracy finds a word's index here and
// takes the value at that index, so "High" (index 2) gives 0.1. Insert, remove or reorder entries
// in both together.
constexpr const char* kAccuracyWords[] = {"Low", "Medium", "High", "Very High", "Perfect"};
constexpr float kAccuracyValues[] = {0.5f, 0.25f, 0.1f, 0.05f, 0.0f};

/// The one parameter whose options the module answers itself.
constexpr const char* kSecondaryEstimator = "Secondary Estimator";

/// The tracing-mask bits of the four "./Tracing Criteria/" switches.
constexpr uint32_t kTracingBits[] = {8 | 16, 128, 32, 64};

// The extension is appended without looking at the name, so callers pass a base name: "room"
// becomes "room.cch". A null name selects the default file, which already has its extension.
std::string CacheFileName(const char* name) {
    return name != nullptr ? std::string(name) + kCacheExtension : std::string(kDefaultCacheFile);
}

}  // namespace

// These assignments set only this object's own fields. They reach a gatherer when
// InitializeInWorld copies the GatherSettings part of the module, so a parameter changed before
// that call replaces the default.
DiffuseInterreflection::DiffuseInterreflection() {
    SetLabel(kName);
    // The module's defaults where they differ from the gatherer's.
    ambientLighting = false;
    // By the parameter's own text, zero turns the cropping off, so the module starts with it on.
    radianceLimit = 1.0f;
    minimumPixelReuse = 1.0f;
    rays = 100;
    // This equals the value of the word "Low", the coarsest of the presets.
    accuracy = 0.5f;
}

DiffuseInterreflection::~DiffuseInterreflection() = default;

namespace {

constexpr ParameterSpec kEnabledParameter{
    "Enabled", ParameterType::kBoolean,
    "If true, then diffuse interreflection is enabled. Note that the technique has to "
    "be active if used as irradiance estimator."};
// The counts take no negative number.
constexpr ParameterSpec kMaxRecursionDepthParameter =
    AtLeast({"Max Recursion Depth", ParameterType::kInteger,
             "The maximum depth for diffuse factor estimation. This depth corresponds to the "
             "nodes of tracing a ray from an intersection between diffuse surfaces. Obviously, "
             "a 0 depth will give zero diffuse estimation. Usually, a value of 2 is enough for "
             "a big part of diffuse-diffuse light interaction."},
            0);
constexpr ParameterSpec kMaxRayTracingDepthParameter =
    AtLeast({"Max Ray Tracing Depth", ParameterType::kInteger,
             "The maximum depth for mirror reflection/refraction/transparency tracing. This depth "
             "corresponds to bouncing on mirrors and inside glass objects until reaching a "
             "completely diffuse surface. Of course, the bigger this value is the more will slow "
             "down the process. Logical values are 0 (for diffuse only environments) and 2-5 for "
             "environments containing mirrors or/and glasses."},
            0);
// The lower bound of 0 is inclusive, as it is for the two depths: AtLeast wraps the specification
// at compile time and the field itself carries no check.
constexpr ParameterSpec kFinalGatheringRaysParameter =
    AtLeast({"Final Gathering Rays", ParameterType::kInteger,
             "The number of gathering rays used to make the estimation for an intersection. "
             "The more rays the better the estimation will be, but this will also increase the "
             "rendering time."},
            0);
constexpr ParameterSpec kLightSamplingParameter{
    "Light Sampling", ParameterType::kBoolean,
    "If true, then for each intersection, during tracing a ray between diffuse "
    "surfaces, the radiance coming from explicit light sources is computed. Otherwise, "
    "only the directly hit ambient surfaces are used in the irradiance estimation."};
constexpr ParameterSpec kAmbientLightingParameter{
    "Ambient Lighting", ParameterType::kBoolean,
    "If true, then the ambient materials are considered to be light sources and if "
    "hit, their reflectance is used as emitted radiance."};
// The type is real, yet the specification also lists the preset words. ReadAccuracy is the half
// that accepts both forms, so a new word needs an entry in kAccuracyValues too.
constexpr ParameterSpec kAccuracyParameter{
    "Accuracy", ParameterType::kReal,
    "Gathering does not take place on every intersection because simply this would "
    "take way too much time. With this parameter (set between 0 and 1) you can balance "
    "the gatherings / interpolation ratio in a scene. The lower this number, the more "
    "gatherings will be made resulting in a more accurate rendering.",
    kAccuracyWords};
constexpr ParameterSpec kMinimumPixelReuseParameter{
    "Minimum Pixel Reuse", ParameterType::kReal,
    "A positive value that sets the minimum distance in the image space where an "
    "irradiance cache will be used even if not originally applicable."};
constexpr ParameterSpec kMaximumPixelReuseParameter{
    "Maximum Pixel Reuse", ParameterType::kReal,
    "A positive value that sets the maximum distance in the image space where an "
    "irradiance cache will be used even if not originally applicable."};
constexpr ParameterSpec kRadianceLimitParameter{
    "Radiance Limit", ParameterType::kReal,
    "A positive value to limit the incoming radiance - in this way strong flashes can be "
    "excluded. If this value is zero, then this cropping does not take place. A value "
    "different than zero, may introduce strong bias in the rendered image depending on the "
    "overall lighting conditions."};
constexpr ParameterSpec kIrradianceGradientsParameter{
    "Irradiance Gradients", ParameterType::kBoolean,
    "If true, an estimation of the change of irradiance with respect to "
    "translation/rotation will be computed for smoother interpolation."};
constexpr ParameterSpec kGatheringDiagnosticsParameter{
    "Gathering Diagnostics", ParameterType::kBoolean,
    "If enabled, the pixels where gathering is performed will be white, while the "
    "rest (where interpolation occurs) will be black."};
constexpr ParameterSpec kSecondaryFinalGatheringParameter{
    "Secondary Final Gathering", ParameterType::kBoolean,
    "If true, a secondary final gathering will be performed only on \"nearby\" "
    "surfaces. These surfaces are determined based on the given threshold."};
constexpr ParameterSpec kSecondaryFinalGatheringThresholdParameter{
    "Secondary Final Gathering Threshold", ParameterType::kReal,
    "The threshold that determines whether a secondary final gathering process will "
    "take place giving increasing visual quality near corners and intersecting "
    "surfaces."};
// The name comes from the shared constant because GetParameterOptions compares against the same
// one; a separate literal here could drift and lose the list of estimators.
constexpr ParameterSpec kSecondaryEstimatorParameter{
    kSecondaryEstimator, ParameterType::kString,
    "This string identifies a second irradiance estimator (like photon mapping) that can "
    "be used as additional irradiance gatherer. Note that the estimator must exist in the "
    "irradiance estimator list."};
// This switch and the three after it have no field of their own. They are bound to bits of
// tracingMask, and this one covers two bits at once: 8 | 16 = 24.
constexpr ParameterSpec kTraceSpecularitiesParameter{"./Tracing Criteria/Trace Specularities",
                                                     ParameterType::kBoolean, ""};
constexpr ParameterSpec kTraceTransparenciesParameter{"./Tracing Criteria/Trace Transparencies",
                                                      ParameterType::kBoolean, ""};
constexpr ParameterSpec kTraceReflectionsParameter{"./Tracing Criteria/Trace Reflections",
                                                   ParameterType::kBoolean, ""};
constexpr ParameterSpec kTraceRefractionsParameter{"./Tracing Criteria/Trace Refractions",
                                                   ParameterType::kBoolean, ""};

}  // namespace

// Pairs each specification with a way to reach its value: a direct member, a getter and setter, a
// pair of value functions that can convert or refuse, or bits of a mask. The bindings name members
// of the class and not of one object, so all instances share a single table.
const ParameterTable& DiffuseInterreflection::GetParameterTable() const {
    using enum ParameterRule;
    using T = DiffuseInterreflection;
    // The tracing entries index kTracingBits by position, so the order of that array must match
    // the order of the four specifications used here.
    static constexpr ParameterSpec kParameters[] = {
        Bound(kEnabledParameter, BindAccessors<kSwitch, &T::IsEnabled, &T::SetEnabled>),
        Bound(kMaxRecursionDepthParameter, BindMember<kInteger, &T::maxGatheringDepth, T>),
        Bound(kMaxRayTracingDepthParameter, BindMember<kInteger, &T::maxTracingDepth, T>),
        Bound(kFinalGatheringRaysParameter, BindMember<kInteger, &T::rays, T>),
        Bound(kLightSamplingParameter, BindMember<kSwitch, &T::lightSampling, T>),
        Bound(kAmbientLightingParameter, BindMember<kSwitch, &T::ambientLighting, T>),
        Bound(kAccuracyParameter, BindValue<&T::AccuracyValue, &T::ReadAccuracy>),
        Bound(kMinimumPixelReuseParameter,
              BindValue<&T::MinimumPixelReuseValue, &T::AcceptPixelReuse>),
        Bound(kMaximumPixelReuseParameter,
              BindValue<&T::MaximumPixelReuseValue, &T::AcceptPixelReuse>),
        Bound(kRadianceLimitParameter, BindMember<kReal, &T::radianceLimit, T>),
        Bound(kIrradianceGradientsParameter, BindMember<kSwitch, &T::gradients, T>),
        Bound(kGatheringDiagnosticsParameter, BindMember<kSwitch, &T::gatheringDiagnostics, T>),
        Bound(kSecondaryFinalGatheringParameter,
              BindMember<kSwitch, &T::secondaryFinalGathering, T>),
        Bound(kSecondaryFinalGatheringThresholdParameter,
              BindMember<kReal, &T::secondaryThreshold, T>),
        Bound(kSecondaryEstimatorParameter, BindMember<kText, &T::secondaryEstimatorName, T>),
        Bound(kTraceSpecularitiesParameter, BindMaskBits<&T::tracingMask, kTracingBits[0], T>),
        Bound(kTraceTransparenciesParameter, BindMaskBits<&T::tracingMask, kTracingBits[1], T>),
        Bound(kTraceReflectionsParameter, BindMaskBits<&T::tracingMask, kTracingBits[2], T>),
        Bound(kTraceRefractionsParameter, BindMaskBits<&T::tracingMask, kTracingBits[3], T>),
    };
    // The table must be static because a reference to it is returned.
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}
bool DiffuseInterreflection::IsInitialized() const {
    return m_initialized;
}
// Only records the number. Gatherers are built from it in RebuildGatherers, so a change made while
// the module is initialised adds or removes none until the next initialisation.
void DiffuseInterreflection::SetThreadCount(uint32_t count) {
    m_threadCount = count;
}

// Reports the number even when the accuracy was set by word: after "Very High" the value read back
// is 0.05.
bool DiffuseInterreflection::AccuracyValue(ParameterValue& value) const {
    value = ParameterValue::Real(accuracy);
    return true;
}

// Takes a real as given, or translates a preset word through the parallel arrays: "Medium" is
// index 1 and becomes 0.25. Another type or an unknown word returns false and leaves the accuracy
// as it was.
bool DiffuseInterreflection::ReadAccuracy(const ParameterValue& value) {
    if (value.GetType() == ParameterType::kReal) {
        accuracy = value.GetReal();
        return true;
    }
    if (value.GetType() != ParameterType::kString) return false;
    const int32_t word = FindName(value.GetString(), kAccuracyWords);
    if (word < 0) return false;
    accuracy = kAccuracyValues[word];
    return true;
}

bool DiffuseInterreflection::MinimumPixelReuseValue(ParameterValue& value) const {
    value = ParameterValue::Real(minimumPixelReuse);
    return true;
}

bool DiffuseInterreflection::MaximumPixelReuseValue(ParameterValue& value) const {
    value = ParameterValue::Real(maximumPixelReuse);
    return true;
}

// Serves both pixel reuse parameters. It reports success without storing the value, so both fields
// keep what they hold; InitializeInWorld gives the gatherer fixed values for them in any case.
bool DiffuseInterreflection::AcceptPixelReuse(const ParameterValue&) {
    return true;
}

Array<ParameterValue> DiffuseInterreflection::GetParameterOptions(const String& name,
                                                                  ModuleGroup* context) {
    // Options for the other parameters come from the base class; this one depends on which
    // estimators the world holds at the time of the call.
    if (!name.Equals(kSecondaryEstimator)) return TabledModule::GetParameterOptions(name, context);
    Array<ParameterValue> options;
    options.Append(ParameterValue(String()));
    RenderContext* world = Context();
    // Outside a world there are no estimators to list, so the first entry is the whole answer.
    if (world == nullptr) return options;
    for (const Handle<IrradianceEstimator>& cell : world->IrradianceEstimators()) {
        // The module must not be offered as its own secondary estimator. The test compares
        // addresses, not labels, so a different estimator that shares this label is still listed.
        if (cell.Get() == this) continue;
        options.Append(ParameterValue(cell->GetLabel()));
    }
    return options;
}

Array<String> DiffuseInterreflection::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    // One slot toggles with the lock: an unlocked module offers to lock, a locked one offers the
    // reset, which also unlocks.
    names.Append(m_cacheLock ? kResetCacheCommand : kLockCacheCommand);
    names.Append(kLoadCacheCommand);
    names.Append(kSaveCacheCommand);
    return names;
}

// Lock and reset match the whole command, while save and load carry a file name and are split
// first. A command that is already satisfied still returns true; false means an unknown command or
// a failed save or load.
bool DiffuseInterreflection::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command == kLockCacheCommand) {
        if (!m_cacheLock) LockCache(true);
        return true;
    }
    if (command == kResetCacheCommand) {
        // The test matters because LockCache(false) clears the caches: a reset sent to an unlocked
        // module leaves them alone.
        if (m_cacheLock) LockCache(false);
        return true;
    }
    const std::string text = command.CStr();
    const std::string word = CacheCommandWord(text);
    if (word == kSaveCacheCommand) return SaveCache(CacheBaseName(text));
    // Locking after the load is what lets the loaded records survive the next initialisation,
    // since RebuildGatherers carries caches over only under the lock. A failed load stops at the
    // && and leaves the lock as it was.
    if (word == kLoadCacheCommand) return LoadCache(CacheBaseName(text)) && LockCache(true);
    return false;
}

// Sets the lock on the module and on the gatherers that exist now; unlocking also empties their
// caches. The result is true in both directions, so it can end the load expression in
// ExecuteCommand.
bool DiffuseInterreflection::LockCache(bool lock) {
    m_cacheLock = lock;
    for (std::unique_ptr<FinalGatherer>& gatherer : m_gatherers) {
        gatherer->keepCaches = lock;
        if (!lock) gatherer->caches.clear();
    }
    return true;
}

bool DiffuseInterreflection::SaveCache(const char* name) {
    LogStream& log = Log();
    // The test also protects the access to m_gatherers[0] below. Shutdown leaves the gatherers in
    // place, so a save still works after it.
    if (m_gatherers.empty()) {
        log << "Error: No irradiance cache to save; the estimator was not initialised.\n";
        return false;
    }
    const std::string path = CacheFileName(name);
    FilePointer file(OpenFile(path.c_str(), "wb"));
    if (!file) {
        log << "Error: Can not open irradiance cache file " << path.c_str() << " for writing.\n";
        return false;
    }
    // The first gatherer's list is the one written. LoadCache is the counterpart and hands the
    // list it reads to all gatherers.
    const std::string bytes = WriteCacheShapes(m_gatherers[0]->caches);
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // Buffered bytes may reach the disk only at fclose, so its result is checked as well as the
    // count from fwrite. release() takes the file out of the FilePointer so that it is not closed
    // twice; after a short write the || stops first and the FilePointer keeps it.
    if (!written || std::fclose(file.release()) != 0) {
        log << "Error: Could not write irradiance cache file " << path.c_str() << ".\n";
        return false;
    }
    return true;
}

bool DiffuseInterreflection::LoadCache(const char* name) {
    LogStream& log = Log();
    const std::string path = CacheFileName(name);
    bool warned = false;
    // warned tells whether OpenCacheFile has already logged the reason, so a failure is not
    // reported a second time below.
    FilePointer file(OpenCacheFile(path, "Irradiance cache file", log, &warned));
    if (!file) {
        if (!warned) log << "Error: Can not open irradiance cache file " << path.c_str() << ".\n";
        return false;
    }
    const std::string bytes = ReadRestOfFile(file.get());
    // Parsing goes into a local list, so a file that can not be read leaves the gatherers' present
    // caches untouched.
    CacheList loaded;
    if (!ReadCacheShapes(bytes, path.c_str(), loaded, log)) return false;
    // A cache may be loaded before the module is initialised. This gatherer then only holds the
    // list until RebuildGatherers copies it from m_gatherers[0] into the new set. It is created
    // ahead of the lock, which covers just the change to the vector.
    if (m_gatherers.empty()) {
        auto first = std::make_unique<FinalGatherer>();
        const std::lock_guard<std::mutex> guard(m_gatherersLock);
        m_gatherers.push_back(std::move(first));
    }
    for (std::unique_ptr<FinalGatherer>& gatherer : m_gatherers)
        gatherer->caches = loaded;
    return true;
}

// Builds one fresh gatherer per thread and swaps the set in. Under the cache lock the first old
// gatherer's caches go to all new ones; otherwise they start empty. Seeds depend only on the index
// (5491 for thread 2), so each rebuild starts from the same seeds.
void DiffuseInterreflection::RebuildGatherers() {
    const bool carry = m_cacheLock && !m_gatherers.empty();
    // Copied before the swap, because the old gatherers do not outlive this call.
    const CacheList kept = carry ? m_gatherers[0]->caches : CacheList();
    std::vector<std::unique_ptr<FinalGatherer>> gatherers;
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        auto gatherer = std::make_unique<FinalGatherer>();
        gatherer->keepCaches = carry;
        gatherer->caches = kept;
        // Each thread draws its own stream.
        gatherer->OwnGenerator().Seed(5489u + i);
        gatherers.push_back(std::move(gatherer));
    }
    // The previous gatherers are destroyed after the lock.
    const std::lock_guard<std::mutex> guard(m_gatherersLock);
    // After the swap the local vector owns the old set. The guard is declared later than that
    // vector, so it is destroyed first; declaring it earlier would make SecondaryEstimator wait
    // while the old gatherers are torn down.
    m_gatherers.swap(gatherers);
}

// Rebuilds the gatherers, initialises the first one from the module's settings, then lets the
// others copy its setup. The order is fixed: CopySetup needs a first gatherer that is already set
// up.
bool DiffuseInterreflection::InitializeInWorld(const RenderWorld& world) {
    if (m_initialized) {
        world.Log() << "Warning: Diffuse interreflection already initialized.\n";
        return false;
    }
    // Set before the work and not undone on failure, so after a false result from a gatherer
    // Shutdown must still run before another attempt.
    m_initialized = true;
    RebuildGatherers();
    // A thread count of 0 is a success with nothing to set up; GathererFor then finds no gatherer
    // and the estimates return false.
    if (m_gatherers.empty()) return true;
    const bool multithreaded = m_gatherers.size() > 1;
    FinalGatherer& first = *m_gatherers[0];
    GatherSettings& settings = first.settings;
    // The cast copies just the GatherSettings part of the module. The fixed values that follow
    // must come after it, or the copy would overwrite them.
    settings = static_cast<const GatherSettings&>(*this);
    settings.background = true;
    settings.caustics = true;
    settings.gradients = false;
    settings.neighbourClamping = true;
    settings.minimumPixelReuse = 1.0f;
    settings.maximumPixelReuse = 0.0f;
    first.thread = 0;
    first.multithreaded = multithreaded;
    bool result = first.Initialize(world);
    // The secondary estimator is read from the first gatherer after its Initialize call, and
    // learns the thread count before the others copy the setup.
    if (!first.GetSecondaryEstimator().IsEmpty())
        first.GetSecondaryEstimator()->SetThreadCount(m_threadCount);
    for (uint32_t i = 1; i < m_gatherers.size(); ++i) {
        FinalGatherer& gatherer = *m_gatherers[i];
        gatherer.thread = i;
        gatherer.multithreaded = multithreaded;
        // CopySetup stands left of && so that it runs for each remaining gatherer even when an
        // earlier step failed.
        result = gatherer.CopySetup(first) && result;
    }
    return result;
}

// Ends the initialised state but keeps the gatherer objects, so their caches can still be saved
// or, when locked, carried into the next rebuild. A call without a prior initialisation returns
// false and does nothing.
bool DiffuseInterreflection::Shutdown() {
    if (!m_initialized) return false;
    m_initialized = false;
    // Counters are summed into the first gatherer before any gatherer shuts down. With no
    // gatherers the loop body does not run, so index 0 is not touched.
    for (uint32_t i = 1; i < m_gatherers.size(); ++i)
        m_gatherers[0]->MergeCounters(*m_gatherers[i]);
    bool result = true;
    for (std::unique_ptr<FinalGatherer>& gatherer : m_gatherers)
        result = gatherer->Shutdown() && result;
    return result;
}

// The lock spans both the empty test and the copy, so a rebuild on another thread can not swap the
// vector between them. Callers use the returned handle after the lock is released.
Handle<IrradianceEstimator> DiffuseInterreflection::SecondaryEstimator() const {
    const std::lock_guard<std::mutex> guard(m_gatherersLock);
    return m_gatherers.empty() ? Handle<IrradianceEstimator>()
                               : m_gatherers[0]->CopySecondaryEstimator();
}

// Stopping is passed on to the secondary estimator; with none there is nothing to stop, which
// counts as success.
bool DiffuseInterreflection::Stop() {
    const Handle<IrradianceEstimator> secondary = SecondaryEstimator();
    return secondary.IsEmpty() || secondary->Stop();
}

// Progress is that of the secondary estimator. Without one the result is 0 and phase is left as it
// came.
float DiffuseInterreflection::GetProgress(String* phase) {
    const Handle<IrradianceEstimator> secondary = SecondaryEstimator();
    return secondary.IsEmpty() ? 0.0f : secondary->GetProgress(phase);
}

// Returns null for an index past the set (thread 4 of 4) or a gatherer that is not initialised. It
// takes no lock and writes to the gatherer, so concurrent callers need distinct thread indices and
// no rebuild may run meanwhile.
FinalGatherer* DiffuseInterreflection::GathererFor(uint32_t thread, RandomGenerator* generator) {
    if (thread >= m_gatherers.size()) return nullptr;
    FinalGatherer* gatherer = m_gatherers[thread].get();
    if (!gatherer->IsInitialized()) return nullptr;
    // Set on each successful lookup, so a generator passed by an earlier caller is not used again
    // after that caller has gone.
    gatherer->random = generator != nullptr ? generator : &gatherer->OwnGenerator();
    return gatherer;
}

bool DiffuseInterreflection::EstimateIrradiance(const Point3D& position, const Point3D& normal,
                                                RGB& out, uint32_t flags,
                                                RandomGenerator* generator, uint32_t thread) {
    FinalGatherer* gatherer = GathererFor(thread, generator);
    if (gatherer == nullptr) return false;
    // Bit value 2 alone is passed on: flags of 3 give true, 1 gives false. out is written only on
    // this successful path.
    out = gatherer->EstimateIrradiance(position, normal, (flags & 2) != 0);
    return true;
}

// Turns the gathered irradiance into reflected diffuse radiance. It returns false, with out
// untouched, when the surface yields no diffuse colour or the thread has no ready gatherer.
bool DiffuseInterreflection::EstimateAtHit(const Point3D& viewPoint, PathVertex& vertex, RGB& out,
                                           uint32_t flags, RandomGenerator* generator,
                                           uint32_t thread) {
    // Stands in for the material of a vertex without a model, so ReadBSDF receives a handle in
    // both cases.
    const Handle<Material> none;
    const BSDF& bsdf = ReadBSDF(vertex.model != nullptr ? vertex.model->material : none);
    // The vector from the hit toward the viewer, expressed in the shading frame; it is not
    // normalised here.
    const Point3D wo =
        vertex.hit.shadingFrame.InverseTransformVector(viewPoint - vertex.hit.Point());
    RGB color;
    // Asked before the gatherer is looked up, so a surface without a diffuse component costs no
    // gathering.
    if (!bsdf.GetComponentColor(wo, vertex.hit, color, ScatteringComponent::kDiffuse)) return false;
    FinalGatherer* gatherer = GathererFor(thread, generator);
    if (gatherer == nullptr) return false;
    const RGB irradiance = gatherer->EstimateAtHit(viewPoint, vertex, (flags & 2) != 0);
    // A diffuse surface reflects colour / π of its irradiance evenly in all directions: a colour
    // of 0.5 under an irradiance of π gives a radiance of 0.5.
    out = color * irradiance * kInversePi;
    return true;
}

}  // namespace vsdk
