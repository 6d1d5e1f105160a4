// path_space_engine.cpp: the engine's settings, its binding to a scene, and its release.
// A copy shares the scene handles and light sampler; ResetSettings gives it its own generator.
#include "path_space/path_space_engine.h"

#include <algorithm>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/global_settings.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

constexpr uint32_t kSpecularComponents = ScatteringComponent::kSpecularReflection |
                                         ScatteringComponent::kSpecularRefraction |
                                         ScatteringComponent::kStraightTransmission;
constexpr uint32_t kDefaultSeed = 5489;

/// The engine's twister on cache lines of its own: every draw writes its state, and the
/// engines of a threaded render are all made on the thread that sets it up, so a plain
/// allocation would sit next to another worker's data.
class alignas(kCacheLineSize) OwnLinesTwister final : public MersenneTwisterGenerator {};

}  // namespace

bool PathNode::IsSpecular() const {
    return kind == kScatteredRay && (components & kSpecularComponents) != 0;
}

bool PathNode::IsPassThrough() const {
    return kind == kScatteredRay && components == ScatteringComponent::kStraightTransmission;
}

PathSpaceEngine::PathSpaceEngine() {
    // Made now so that copies of a tracer (its worker clones) share one sampler.
    lightSampler = Handle<LightSampler>(new LightSampler());
    emissionSample.cosineWeighted = true;
    emissionSample.callerValue = -1.0f;
    emissionSample.pdf = 1.0f;
    ResetSettings();
}

PathSpaceEngine::PathSpaceEngine(const PathSpaceEngine& other) = default;

PathSpaceEngine::~PathSpaceEngine() = default;

void PathSpaceEngine::ResetSettings() {
    auto* twister = new OwnLinesTwister();
    twister->Seed(kDefaultSeed);
    generator = Handle<RandomGenerator>(twister);
    splatBuffer = nullptr;
    splatImage = nullptr;
    splatScale = 1.0f;
    threadIndex = 0;

    walkSample.componentMask = -1;
    walkSample.importanceSampling = true;
    walkSample.tracerOption1 = false;
    walkSample.tracerOption2 = false;
    walkSample.russianRoulette = true;
    walkSample.lightTransport = false;
    walkSample.diffuseSamples = walkSample.glossySamples = walkSample.translucentSamples = 1;
    walkSample.glossyTransmissionSamples = walkSample.dispersionSamples = 1;
    walkSample.random = twister;

    emissionRoulette = true;
    emissionSample.cosineWeighted = true;
    emissionSample.random = twister;

    connectionSample = walkSample;
    connectionSample.sampledComponents = ScatteringComponent::kStraightTransmission;

    maxDepth = 100;
    useGlobalMedium = scatterInMedia = connectToCamera = eyePathsOnly = false;
    terminationInPdfs = randomPixel = plainBackground = false;
    backgroundVisible = perspectiveCamera = true;
    pixelX = pixelY = 0.0f;
    cameraWidth = cameraHeight = 1;
    lowPdfCrop = 0.0f;
    unidirectionalStrategyProbability = 1.0f;
    bidirectionalStrategyProbability = 0.0f;
    lightTracingStrategyProbability = 0.0f;
    emitterHitProbability = 0.96f;
}

bool PathSpaceEngine::SetScene(Handle<Scene>& sceneCell, Handle<Environment>& environmentCell) {
    environment = environmentCell;
    Scene& scene = *sceneCell.GetOrCreate();
    EnsureGlobalSettings(scene.globalSettings);
    globalSettings = scene.globalSettings;
    const GlobalSettings& settings = *globalSettings;
    useGlobalMedium = settings.GetComputeVolumeTransfer();
    camera = scene.activeCamera;
    if (lightSampler.IsEmpty()) lightSampler = Handle<LightSampler>(new LightSampler());
    lightSampler->Rebuild(sceneCell, environmentCell);
    const Camera& active = CameraOf();
    cameraWidth = static_cast<uint32_t>(std::max(active.GetWidth(), 0));
    cameraHeight = static_cast<uint32_t>(std::max(active.GetHeight(), 0));
    perspectiveCamera = active.IsPerspective();

    const int32_t type = settings.GetBackgroundType();
    const bool skyLight = !settings.GetSkyPortalFlag() && SkyEmits(settings);
    const bool otherRadiance =
        (type == GlobalSettings::kBackgroundColor && !settings.GetBackgroundColor().IsBlack()) ||
        (type > GlobalSettings::kBackgroundColor && type < GlobalSettings::kSkyColor);
    backgroundVisible = skyLight || otherRadiance;
    plainBackground = !skyLight;
    return true;
}

bool PathSpaceEngine::ReleaseScene() {
    environment.Reset();
    lightSampler.Reset();
    globalSettings.Reset();
    camera.Reset();
    return true;
}

bool PathSpaceEngine::ClaimStorageForThisThread() {
    if (storageThread == std::this_thread::get_id()) return false;
    storageThread = std::this_thread::get_id();
    MoveStorageToThisThread(hitScratch);
    // An empty handle reads as the process-wide generator, which is not this engine's.
    if (!generator.IsEmpty()) {
        Deque<float>& queue = generator->GetQueue();
        queue = Deque<float>(queue);
    }
    return true;
}

const Camera& PathSpaceEngine::CameraOf() const {
    return *camera;
}

const Environment& PathSpaceEngine::EnvironmentOf() const {
    return *environment;
}

const GlobalSettings& PathSpaceEngine::SettingsOf() const {
    return *globalSettings;
}

}  // namespace vsdk
