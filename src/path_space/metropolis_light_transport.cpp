// metropolis_light_transport.cpp: the "Metropolis Light Transport" module: settings, parameters,
// commands, progress and copies. The chain, its start, its passes have their own sources.
#include "path_space/metropolis_light_transport.h"

#include <algorithm>
#include <string>

#include "foundation/log_stream.h"
#include "scene/render_context.h"

namespace vsdk {
namespace {

constexpr const char* kModuleName = MetropolisLightTransport::kName;
constexpr const char* kModuleVersion = MetropolisLightTransport::kVersion;
constexpr const char* kDefaultImageFilename = "temp.jpg";

constexpr const char* kMaxDepth = "Max Ray Tracing Depth";
constexpr const char* kMaxIterations = "Max Iterations";
constexpr const char* kLinearLightflow = "Linear Lightflow";
constexpr const char* kSeedPaths = "Seed Paths";
constexpr const char* kLargeStepProbability = "Large Step Probability";
constexpr const char* kMaxMutationDistance = "Max Mutation Distance";
constexpr const char* kLiveProbability = "Live Probability";
constexpr const char* kMaxConsecutiveRejections = "Max Consecutive Rejections";
constexpr const char* kBidirectional = "Bidirectional";
constexpr const char* kSuperSampling = "Super Sampling";
constexpr const char* kImageFilename = "Image Filename";
constexpr const char* kRandomSeed = "Random Seed";
constexpr const char* kVolumetricScattering = "Volumetric Scattering";
constexpr const char* kFiltering = "Filtering";
constexpr const char* kRedistribution = "Redistribution";
constexpr const char* kAutomatic = "Automatic";

constexpr const char* kSuperSamplingOptions[] = {"None", "2x2", "3x3"};
constexpr const char* kFilteringOptions[] = {"None", "Gauss"};
constexpr uint32_t kRedistributionOn[MetropolisLightTransport::kRedistributionLimitCount] = {
    128, 128, 512, 512, 512};

RenderContext* g_context = nullptr;
std::atomic<uint32_t> g_currentPass{0};

}  // namespace

MetropolisLightTransport::MetropolisLightTransport() : m_imageFilename(kDefaultImageFilename) {
    SetLabel(kModuleName);
}

MetropolisLightTransport::MetropolisLightTransport(const MetropolisLightTransport& other)
    : TabledModule<RayTracer>(),
      m_engine(other.m_engine),
      m_maxRayTracingDepth(other.m_maxRayTracingDepth),
      m_maxIterations(other.m_maxIterations),
      m_filtering(other.m_filtering),
      m_seedPaths(other.m_seedPaths),
      m_maxMutationDistance(other.m_maxMutationDistance),
      m_liveProbability(other.m_liveProbability),
      m_superSamplingX(other.m_superSamplingX),
      m_superSamplingY(other.m_superSamplingY),
      m_bidirectional(other.m_bidirectional),
      m_volumetricScattering(other.m_volumetricScattering),
      m_linearLightflow(other.m_linearLightflow),
      m_randomSeed(other.m_randomSeed),
      m_maxConsecutiveRejections(other.m_maxConsecutiveRejections),
      m_imageFilename(other.m_imageFilename),
      m_largeStepProbability(other.m_largeStepProbability),
      m_emitterHitProbability(other.m_emitterHitProbability),
      m_initialized(other.m_initialized),
      m_imageWidth(other.m_imageWidth),
      m_imageHeight(other.m_imageHeight),
      m_threadIndex(other.m_threadIndex),
      m_firstThreadIndex(other.m_firstThreadIndex),
      m_runState(other.m_runState),
      m_phase(other.m_phase.load(std::memory_order_relaxed)),
      m_progress(other.m_progress.load(std::memory_order_relaxed)),
      m_masterWorker(other.m_masterWorker),
      m_currentState(other.m_currentState),
      m_proposal(other.m_proposal),
      m_averageBrightness(other.m_averageBrightness),
      m_chainTime(other.m_chainTime),
      m_lastLargeStepTime(other.m_lastLargeStepTime),
      m_acceptedTotal(other.m_acceptedTotal),
      m_rejectedTotal(other.m_rejectedTotal),
      m_mutationsInPass(other.m_mutationsInPass),
      m_acceptedInPass(other.m_acceptedInPass),
      m_generator(other.m_generator),
      m_eyeSampleBackup(other.m_eyeSampleBackup),
      m_lightSampleBackup(other.m_lightSampleBackup),
      m_eyeSamples(other.m_eyeSamples),
      m_lightSamples(other.m_lightSamples),
      m_redistributionPath(other.m_redistributionPath),
      m_redistributionSamples(other.m_redistributionSamples),
      m_redistributionBackup(other.m_redistributionBackup),
      m_splats(other.m_splats) {
    SetLabel(other.GetLabel());
    std::copy(std::begin(other.m_redistributionLimits), std::end(other.m_redistributionLimits),
              m_redistributionLimits);
    std::copy(std::begin(other.m_strategyProbabilities), std::end(other.m_strategyProbabilities),
              m_strategyProbabilities);
}

MetropolisLightTransport::~MetropolisLightTransport() = default;

String MetropolisLightTransport::GetName() const {
    return kModuleName;
}

String MetropolisLightTransport::GetVersion() const {
    return kModuleVersion;
}

const ParameterTable& MetropolisLightTransport::GetParameterTable() const {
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
         .binding = BindMember<kInteger, &MetropolisLightTransport::m_maxRayTracingDepth>},
        {.name = kMaxIterations,
         .type = ParameterType::kInteger,
         .help =
             "The (maximum) number of passes that will take place until the image is considered "
             "finished. This mode makes a perfect match with path tracing variants where noise "
             "gets "
             "reduced in each pass and it is actually activated when the value is greater than 1 "
             "(-1 "
             "means infinite passes).",
         .binding = BindMember<kInteger, &MetropolisLightTransport::m_maxIterations>},
        {.name = kLinearLightflow,
         .type = ParameterType::kBoolean,
         .help =
             "If true and in the case of a gamma correction filter is active, a reverse gamma "
             "correction is applied on all textures (colors, bitmaps, procedurals) during color "
             "retrieval. This keeps color more vivid and less washed out when using a gamma "
             "correction "
             "filter.",
         .binding = BindMember<kSwitch, &MetropolisLightTransport::m_linearLightflow>},
        {kSeedPaths, ParameterType::kInteger,
         "Defines the number of seed paths used to calculate the initial distribution as well as "
         "the "
         "average image brightness (used to scale the samples afterwards)."},
        {.name = kLargeStepProbability,
         .type = ParameterType::kReal,
         .help = "Defines the probability of generated an independent path making a large step "
                 "something "
                 "that makes possible to more uniformly sample the path space.",
         .binding = BindMember<kReal, &MetropolisLightTransport::m_largeStepProbability>},
        {.name = kMaxMutationDistance,
         .type = ParameterType::kReal,
         .help = "The distance that a sample is allowed to mutate in the random numbers space. The "
                 "distance "
                 "should be inside (0,0.5).",
         .binding = BindMember<kReal, &MetropolisLightTransport::m_maxMutationDistance>},
        {.name = kLiveProbability,
         .type = ParameterType::kReal,
         .help = "Defines the probability of extending the path, i.e. evaluating the transfer by "
                 "extending "
                 "the path by another vertex.",
         .binding = BindMember<kReal, &MetropolisLightTransport::m_liveProbability>},
        {.name = kMaxConsecutiveRejections,
         .type = ParameterType::kInteger,
         .help =
             "Defines the number of maximum rejections after which mutation will be forced to be "
             "accepted. Leads to better performance and render bias (which is unnoticeable in most "
             "cases).",
         .binding = BindMember<kInteger, &MetropolisLightTransport::m_maxConsecutiveRejections>},
        {.name = kBidirectional,
         .type = ParameterType::kBoolean,
         .help =
             "If true, mutations will be applied on bidirectional paths which is a better way to "
             "evaluate difficult indirect lighting cases.",
         .binding = BindMember<kSwitch, &MetropolisLightTransport::m_bidirectional>},
        {kSuperSampling, ParameterType::kString,
         "Super sampling produces better antialiasing and less noise at the expense of more memory "
         "reserved for allocating higher resolution image.",
         kSuperSamplingOptions},
        {.name = kImageFilename,
         .type = ParameterType::kString,
         .help =
             "The filename used for saving the intermediate pass image after each pass has been "
             "finished. Used only in progressive mode.",
         .binding = BindMember<kText, &MetropolisLightTransport::m_imageFilename>},
        {kRandomSeed, ParameterType::kInteger,
         "The initial number for the random generator. Changing this affects the samples used for "
         "generating paths and it's obligatory in the case of distributed rendering."},
        {.name = kVolumetricScattering,
         .type = ParameterType::kBoolean,
         .help = "",
         .listed = false,
         .binding = BindMember<kSwitch, &MetropolisLightTransport::m_volumetricScattering>},
        {.name = kFiltering,
         .type = ParameterType::kString,
         .help = "Filtering can be used to avoid jagged edges and produce a somewhat smoother "
                 "render.\nIf "
                 "one looks for strictly unbiased render then no filtering should be chosen.",
         .options = kFilteringOptions,
         .listed = false,
         .binding = BindMember<kIndex, &MetropolisLightTransport::m_filtering>},
        {kRedistribution, ParameterType::kBoolean, "", {}, {}, false},
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

void MetropolisLightTransport::BindContext(RenderContext* context) {
    g_context = context;
}

uint32_t MetropolisLightTransport::GetCurrentPass() {
    return g_currentPass.load(std::memory_order_relaxed);
}

void MetropolisLightTransport::SetCurrentPass(uint32_t pass) {
    g_currentPass.store(pass, std::memory_order_relaxed);
}

RenderContext* MetropolisLightTransport::Context() const {
    RenderContext* handed = GetRenderContext();
    return handed != nullptr ? handed : g_context;
}

LogStream& MetropolisLightTransport::Log() const {
    static LogStream nullLog;
    RenderContext* context = Context();
    return context != nullptr ? context->GetLog() : nullLog;
}

void MetropolisLightTransport::InstallGenerator() {
    m_generator = new PrimarySampleGenerator(m_maxMutationDistance);
    m_engine.generator = Handle<RandomGenerator>(m_generator);
    m_engine.walkSample.random = m_generator;
    m_engine.emissionSample.random = m_generator;
    m_engine.connectionSample.random = m_generator;
}

Handle<Module> MetropolisLightTransport::Clone() const {
    auto* copy = new MetropolisLightTransport(*this);
    copy->m_engine.ResetSettings();
    copy->InstallGenerator();
    return Handle<Module>(copy);
}

bool MetropolisLightTransport::GetUnboundParameter(const String& name, ParameterValue& value,
                                                   ModuleGroup*) {
    if (name.Equals(kSeedPaths)) {
        value = m_seedPaths == kAutomaticSeedPaths ? ParameterValue(kAutomatic)
                                                   : ParameterValue::Integer(m_seedPaths);
    } else if (name.Equals(kSuperSampling)) {
        value = SuperSamplingValue(m_superSamplingX, m_superSamplingY);
    } else if (name.Equals(kRandomSeed)) {
        value = RandomSeedValue(m_randomSeed, kAutomaticSeed);
    } else {
        return false;
    }
    return true;
}

bool MetropolisLightTransport::SetUnboundParameter(const String& name, const ParameterValue& value,
                                                   ModuleGroup*) {
    if (name.Equals(kSeedPaths)) {
        if (value.GetType() == ParameterType::kInteger) {
            m_seedPaths = value.GetInteger();
        } else if (value.GetType() == ParameterType::kString &&
                   value.GetString().Equals(kAutomatic)) {
            m_seedPaths = kAutomaticSeedPaths;
        } else {
            return false;
        }
    } else if (name.Equals(kSuperSampling)) {
        return ReadSuperSampling(value, m_superSamplingX, m_superSamplingY);
    } else if (name.Equals(kRandomSeed)) {
        return ReadRandomSeed(value, kAutomaticSeed, m_randomSeed);
    } else if (name.Equals(kRedistribution)) {
        const bool on = value.GetBoolean();
        for (uint32_t k = 0; k < kRedistributionLimitCount; ++k)
            m_redistributionLimits[k] = on ? kRedistributionOn[k] : 0;
    } else {
        return false;
    }
    return true;
}

Array<String> MetropolisLightTransport::GetCommandNames(ModuleGroup*) {
    return m_runState.StopCommandNames();
}

bool MetropolisLightTransport::ExecuteCommand(const String& command, ModuleGroup*) {
    return m_runState.ExecuteStopCommand(command);
}

bool MetropolisLightTransport::Stop() {
    return m_runState.Stop();
}

bool MetropolisLightTransport::Pause(PauseHook hook, void* data) {
    return m_runState.Pause(hook, data);
}

float MetropolisLightTransport::GetProgress(String* phase) {
    const float progress = m_progress.load(std::memory_order_relaxed);
    switch (m_phase.load(std::memory_order_relaxed)) {
        case kBuildingEnvironment:
            if (phase != nullptr) *phase = "Building Environment";
            return 0.0f;
        case kWarmingUp:
            if (phase != nullptr) *phase = "Warming Up";
            return progress;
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

bool MetropolisLightTransport::IsInitialized() const {
    return m_initialized;
}

uint32_t MetropolisLightTransport::GetPassCount() const {
    return 1;
}

}  // namespace vsdk
