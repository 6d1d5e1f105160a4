// bidirectional_path_tracer.cpp: the "Bidirectional Path Tracer" module: parameters, commands,
// progress, copying and its initialisation and release.
#include "path_space/bidirectional_path_tracer.h"

#include <algorithm>
#include <string>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "foundation/log_stream.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

constexpr const char* kModuleName = BidirectionalPathTracer::kName;
constexpr const char* kModuleVersion = BidirectionalPathTracer::kVersion;
constexpr const char* kMaxDepth = "Max Ray Tracing Depth";
constexpr const char* kMaxIterations = "Max Iterations";
constexpr const char* kLightTracing = "Light Tracing";
constexpr const char* kLinearLightflow = "Linear Lightflow";
constexpr const char* kImageFilename = "Image Filename";
constexpr const char* kRandomSeed = "Random Seed";
constexpr const char* kSuperSampling = "Super Sampling";
constexpr const char* kLowPdfCrop = "Low PDF Crop";
constexpr const char* kFiltering = "Filtering";
/// Path arrays are reserved for this many vertices at most; longer paths grow them.
constexpr uint32_t kMostReservedVertices = 1026;
constexpr uint32_t kReservedScratchHits = 16;

constexpr const char* kFilteringOptions[] = {"None", "Bilinear", "Gauss"};
constexpr const char* kSuperSamplingOptions[] = {"None", "2x2", "3x3"};

RenderContext* g_context = nullptr;
std::atomic<uint32_t> g_currentPass{0};

}  // namespace

BidirectionalPathTracer::BidirectionalPathTracer() {
    SetLabel(kModuleName);
}

BidirectionalPathTracer::BidirectionalPathTracer(const BidirectionalPathTracer& other)
    : TabledModule<RayTracer>(),
      m_engine(other.m_engine),
      m_maxRayTracingDepth(other.m_maxRayTracingDepth),
      m_maxIterations(other.m_maxIterations),
      m_superSamplingX(other.m_superSamplingX),
      m_superSamplingY(other.m_superSamplingY),
      m_randomSeed(other.m_randomSeed),
      m_lowPdfCrop(other.m_lowPdfCrop),
      m_imageFilename(other.m_imageFilename),
      m_imageWidth(other.m_imageWidth),
      m_imageHeight(other.m_imageHeight),
      m_initialized(other.m_initialized),
      m_linearLightflow(other.m_linearLightflow),
      m_lightTracing(other.m_lightTracing),
      m_runState(other.m_runState),
      m_threadIndex(other.m_threadIndex),
      m_firstThreadIndex(other.m_firstThreadIndex),
      m_phase(other.m_phase.load(std::memory_order_relaxed)),
      m_progress(other.m_progress.load(std::memory_order_relaxed)),
      m_eyePath(other.m_eyePath),
      m_lightPath(other.m_lightPath),
      m_eyeNodes(other.m_eyeNodes),
      m_lightNodes(other.m_lightNodes),
      m_splats(other.m_splats) {
    SetLabel(other.GetLabel());
}

BidirectionalPathTracer::~BidirectionalPathTracer() = default;

String BidirectionalPathTracer::GetName() const {
    return kModuleName;
}

String BidirectionalPathTracer::GetVersion() const {
    return kModuleVersion;
}

const ParameterTable& BidirectionalPathTracer::GetParameterTable() const {
    using enum ParameterRule;
    static constexpr ParameterSpec kParameters[] = {
        {.name = kMaxDepth,
         .type = ParameterType::kInteger,
         .help =
             "When tracing a ray, if the depth becomes greater than this value then tracing stops. "
             "This "
             "value should be high enough to include reflections and refractions that the user "
             "expects "
             "to see from in the scene but low enough not to waste time on sampling dark paths.\n",
         .binding = BindMember<kInteger, &BidirectionalPathTracer::m_maxRayTracingDepth>},
        {.name = kMaxIterations,
         .type = ParameterType::kInteger,
         .help =
             "The (maximum) number of passes that will take place until the image is considered "
             "finished. This mode makes a perfect match with path tracing variants where noise "
             "gets "
             "reduced in each pass and it is actually activated when the value is greater than 1 "
             "(-1 "
             "means infinite passes).",
         .binding = BindMember<kInteger, &BidirectionalPathTracer::m_maxIterations>},
        {.name = kLightTracing,
         .type = ParameterType::kBoolean,
         .help = "If enabled, random light walk paths connected directly to the camera will be "
                 "also taken "
                 "into account.",
         .binding = BindMember<kSwitch, &BidirectionalPathTracer::m_lightTracing>},
        {.name = kLinearLightflow,
         .type = ParameterType::kBoolean,
         .help =
             "If true and in the case of a gamma correction filter is active, a reverse gamma "
             "correction is applied on all textures (colors, bitmaps, procedurals) during color "
             "retrieval. This keeps color more vivid and less washed out when using a gamma "
             "correction "
             "filter.",
         .binding = BindMember<kSwitch, &BidirectionalPathTracer::m_linearLightflow>},
        {.name = kImageFilename,
         .type = ParameterType::kString,
         .help =
             "The filename used for saving the intermediate pass image after each pass has been "
             "finished. Used only in progressive mode.",
         .binding = BindMember<kText, &BidirectionalPathTracer::m_imageFilename>},
        {kRandomSeed, ParameterType::kInteger,
         "The initial number for the random generator. Changing this affects the samples used for "
         "generating paths and it's obligatory in the case of distributed rendering."},
        {kSuperSampling, ParameterType::kString,
         "Super sampling produces better antialiasing and less noise at the expense of more memory "
         "reserved for allocating higher resolution image.",
         kSuperSamplingOptions},
        {.name = kLowPdfCrop,
         .type = ParameterType::kReal,
         .help = "With some small value, this parameter will crop paths that are generated very "
                 "rarely and "
                 "limit possible fireflies. Put 0 in this parameter to have truly unbiased render!",
         .listed = false,
         .binding = BindMember<kReal, &BidirectionalPathTracer::m_lowPdfCrop>},
        {kFiltering,
         ParameterType::kString,
         "Filtering can be used to avoid jagged edges and produce a somewhat smoother render.\nIf "
         "one looks for strictly unbiased render then no filtering should be chosen.",
         kFilteringOptions,
         {},
         false},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

void BidirectionalPathTracer::BindContext(RenderContext* context) {
    g_context = context;
}

uint32_t BidirectionalPathTracer::GetCurrentPass() {
    return g_currentPass.load(std::memory_order_relaxed);
}

void BidirectionalPathTracer::SetCurrentPass(uint32_t pass) {
    g_currentPass.store(pass, std::memory_order_relaxed);
}

RenderContext* BidirectionalPathTracer::Context() const {
    RenderContext* handed = GetRenderContext();
    return handed != nullptr ? handed : g_context;
}

LogStream& BidirectionalPathTracer::Log() const {
    static LogStream nullLog;
    RenderContext* context = Context();
    return context != nullptr ? context->GetLog() : nullLog;
}

Handle<Module> BidirectionalPathTracer::Clone() const {
    auto* copy = new BidirectionalPathTracer(*this);
    copy->m_engine.ResetSettings();
    return Handle<Module>(copy);
}

bool BidirectionalPathTracer::GetUnboundParameter(const String& name, ParameterValue& value,
                                                  ModuleGroup*) {
    if (name.Equals(kRandomSeed)) {
        value = RandomSeedValue(m_randomSeed, kAutomaticSeed);
    } else if (name.Equals(kSuperSampling)) {
        value = SuperSamplingValue(m_superSamplingX, m_superSamplingY);
    } else {
        return false;
    }
    return true;
}

bool BidirectionalPathTracer::SetUnboundParameter(const String& name, const ParameterValue& value,
                                                  ModuleGroup*) {
    if (name.Equals(kRandomSeed)) return ReadRandomSeed(value, kAutomaticSeed, m_randomSeed);
    if (name.Equals(kSuperSampling)) {
        return ReadSuperSampling(value, m_superSamplingX, m_superSamplingY);
    }
    return false;
}

Array<String> BidirectionalPathTracer::GetCommandNames(ModuleGroup*) {
    return m_runState.StopCommandNames();
}

bool BidirectionalPathTracer::ExecuteCommand(const String& command, ModuleGroup*) {
    return m_runState.ExecuteStopCommand(command);
}

bool BidirectionalPathTracer::Stop() {
    return m_runState.Stop();
}

bool BidirectionalPathTracer::Pause(PauseHook hook, void* data) {
    return m_runState.Pause(hook, data);
}

float BidirectionalPathTracer::GetProgress(String* phase) {
    const float progress = std::max(m_progress.load(std::memory_order_relaxed), 0.0f);
    switch (m_phase.load(std::memory_order_relaxed)) {
        case kBuildingEnvironment:
            if (phase != nullptr) *phase = "Building Environment";
            return 0.0f;
        case kRayTracing:
            if (phase != nullptr) {
                const std::string text = "Ray Tracing " + std::to_string(GetCurrentPass() + 1) +
                                         "/" + std::to_string(m_maxIterations);
                *phase = text.c_str();
            }
            return progress;
        default:
            if (phase != nullptr) *phase = "";
            return progress;
    }
}

bool BidirectionalPathTracer::IsInitialized() const {
    return m_initialized;
}

uint32_t BidirectionalPathTracer::GetPassCount() const {
    return 1;
}

bool BidirectionalPathTracer::Initialize(uint32_t thread, int32_t extra) {
    if (m_initialized) {
        Log() << "Warning: Bidirectional path tracer already initialized.\n";
        return false;
    }
    m_initialized = true;
    m_runState.SetStopImmediately(true);
    m_threadIndex = thread;
    m_firstThreadIndex = extra;
    try {
        Prepare();
    } catch (...) {
        String phase;
        GetProgress(&phase);
        Log() << "Warning: Exception caught during init procedure (" << phase.CStr() << ")\n";
        return false;
    }
    return true;
}

void BidirectionalPathTracer::Prepare() {
    m_phase.store(kIdle, std::memory_order_relaxed);
    m_progress.store(0.0f, std::memory_order_relaxed);
    m_runState.Start();

    TracerBindingSettings binding;
    binding.thread = m_threadIndex;
    binding.linearLightflow = m_linearLightflow;
    binding.superSamplingX = m_superSamplingX;
    binding.superSamplingY = m_superSamplingY;
    binding.phase = &m_phase;
    binding.buildingPhase = kBuildingEnvironment;
    BindTracerScene(Context(), Log(), binding, m_engine, m_imageWidth, m_imageHeight);
    m_engine.maxDepth = m_maxRayTracingDepth;
    m_engine.threadIndex = m_threadIndex;
    if (m_engine.generator.IsEmpty())
        m_engine.generator = Handle<RandomGenerator>(new RandomGenerator());
    m_engine.generator->Seed(
        WorkerSeed(m_randomSeed, kAutomaticSeed, m_firstThreadIndex, m_threadIndex));
    m_engine.lowPdfCrop = m_lowPdfCrop;

    // The walks reuse these arrays: reserving them now keeps the passes free of allocation.
    const uint32_t vertices = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{m_maxRayTracingDepth} + 2, kMostReservedVertices));
    ReserveSlots(m_eyePath, vertices);
    ReserveSlots(m_lightPath, vertices);
    ReserveSlots(m_eyeNodes, vertices + 1);
    ReserveSlots(m_lightNodes, vertices + 1);
    ReserveSlots(m_engine.hitScratch, kReservedScratchHits);
    m_engine.NoteStorageOnThisThread();
    m_phase.store(kRayTracing, std::memory_order_relaxed);
}

bool BidirectionalPathTracer::Shutdown() {
    if (!m_initialized) {
        Log() << "Warning: Bidirectional path tracer not properly initialized.\n";
        return false;
    }
    m_initialized = false;
    try {
        Release();
    } catch (...) {
        Log() << "Warning: Exception caught during shutdown procedure.\n";
        return false;
    }
    return true;
}

void BidirectionalPathTracer::Release() {
    ReleaseTracerScene(Context(), Log(), m_threadIndex, false, false);
    m_engine.ReleaseScene();
    m_runState.Clear();
    m_progress.store(0.0f, std::memory_order_relaxed);
    m_phase.store(kIdle, std::memory_order_relaxed);
}

}  // namespace vsdk
