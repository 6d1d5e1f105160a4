// standard_ray_tracer_render.cpp: the Standard Ray Tracer's set-up, pass sequence, region
// stages, stop and pause requests, progress and release.
#include <algorithm>
#include <cstdio>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/mersenne_twister.h"
#include "foundation/shared_cell.h"
#include "interiors/interior.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/render_state.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/global_settings.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

/// The tracer's words in its warnings.
constexpr const char* kWarningName = "Standard ray tracer";
constexpr uint32_t kPendingBatch = 1024;
constexpr uint32_t kMersenneSeed = 5489;

// The workers' generators are made one after another on the render's thread: on lines of
// their own, one worker's draws, which write its state, do not stall the next one's reads.
struct alignas(kCacheLineSize) WorkerGenerator final : MersenneTwisterGenerator {};

// A worker of a threaded render: a render of the module's parameters with a control of its
// own, which the threaded tracer stops, pauses and reads.
class alignas(kCacheLineSize) StandardWorkerRender final : public WorkerRender {
  public:
    StandardWorkerRender(StandardRayTracer& module, const StandardSettings& settings,
                         bool progressive, int32_t iterations)
        : m_render(module, m_control, settings, nullptr, -1.0f, 1.0f),
          m_progressive(progressive),
          m_iterations(iterations) {}

    bool Prepare(const RenderWorld& world, uint32_t thread, int32_t extra) override {
        m_control.initialized.store(true);
        return GuardPrepare([this]() -> LogStream& { return m_render.Log(); },
                            [this](String* phase) { GetProgress(phase); },
                            [&] { return m_render.Prepare(world, thread, extra); });
    }
    void Release() override {
        if (!m_control.initialized.exchange(false)) return;
        GuardRelease([this]() -> LogStream& { return m_render.Log(); },
                     [this] { m_render.Release(); });
    }
    uint32_t GetPassCount() const override { return m_render.GetPassCount(); }
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override {
        return m_render.RenderPass(image, imageLock);
    }
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t pass) override {
        return m_render.RenderRegion(image, x0, y0, x1, y1, pass);
    }
    void SeedSampling(uint32_t seed) override { m_render.SeedSampling(seed); }
    void SetPassShare(const PassShare& share) override { m_render.SetPassShare(share); }
    bool Stop() override { return m_control.RequestStop(); }
    bool ExecuteCommand(const String& command) override {
        return m_control.ExecuteStopCommand(command);
    }
    bool Pause(PauseHook hook, void* data) override { return m_control.RequestPause(hook, data); }
    float GetProgress(String* phase) override {
        return m_control.GetProgress(phase, m_progressive, m_iterations);
    }

  private:
    // Made before the render, which polls it.
    StandardControl m_control;
    StandardRender m_render;
    bool m_progressive;
    int32_t m_iterations;
};

}  // namespace

StandardRender::StandardRender(StandardRayTracer& module, StandardControl& control,
                               const StandardSettings& settings,
                               std::shared_ptr<RandomGenerator> generator, float wavelength,
                               float sampleWeight)
    : StandardSettings(settings),
      m_module(module),
      m_control(control),
      m_progress(control.progress),
      m_phase(control.phase),
      m_running(control.running),
      m_stopNow(control.stopNow),
      m_stopRequested(control.stopRequested),
      m_pauseHook(control.pauseHook),
      m_irradianceEstimator(control.irradianceEstimator),
      m_directLightEstimator(control.directLightEstimator),
      m_wavelength(wavelength),
      m_sampleWeight(sampleWeight) {
    InstallGenerator(std::move(generator));
    m_mainShading = MainShading();
}

LogStream& StandardRender::Log() const {
    return m_module.Log();
}

void StandardRender::InstallGenerator(std::shared_ptr<RandomGenerator> generator) {
    m_generator = std::move(generator);
}

bool StandardRender::Prepare(const RenderWorld& world, uint32_t thread, int32_t extra) {
    m_thread = thread;
    m_extra = extra;
    m_world = world;
    // The pass shown is shared by every render in the process: a new render must not show
    // the last one's until its first pass begins.
    if (m_thread == 0) GetStandardRenderArrays().currentPass.store(0);
    m_control.Begin(kBuildingEnvironment);
    m_stopNow.store(true);
    // A stop that came before the flag was cleared is not lost.
    if (IsEngineRenderStopRequested()) m_control.RequestStop();

    // Every render and every worker draws its own reproducible stream.
    auto generator = std::make_shared<WorkerGenerator>();
    generator->Seed(kMersenneSeed + m_thread + static_cast<uint32_t>(m_extra));
    InstallGenerator(std::move(generator));

    const bool mainThread = m_thread == 0;
    if (mainThread) RayTracer::ApplyReverseCorrection(m_linearLightflow, world.services);

    // The world's scene, settings and camera are never empty: the render asks for defaults.
    Scene& scene = *world.scene;
    m_settings = world.settings;
    GlobalSettings& settings = *m_settings;

    m_ambientColor = settings.GetAmbientLight();
    m_ambientInEffect = m_ambientLighting && m_ambientColor.Luminance() > 0.0f;
    m_volumeTransfer = settings.GetComputeVolumeTransfer();
    m_medium = settings.GetGlobalMedium();

    world.ReportEmpty(WorldCell::kEnvironment);
    m_environment = world.environment;
    if (mainThread && !m_environment.IsEmpty() &&
        !PrepareEnvironment(scene, m_environment, &m_stopRequested)) {
        Log() << (m_stopRequested.load() ? kBuildStoppedWarning
                                         : "Warning: Can not build environment from scene.\n");
    }

    Handle<IrradianceEstimator> irradiance = world.irradianceEstimator;
    // Diffuse light found by tracing needs no estimate of it.
    if ((m_criteria.componentMask & ScatteringComponent::kDiffuse) != 0 &&
        m_criteria.diffuseSamples != 0) {
        irradiance = Handle<IrradianceEstimator>();
    }
    m_phase.store(kInitializingIrradiance);
    m_control.Adopt(std::move(irradiance), world, mainThread);

    world.ReportEmpty(WorldCell::kDirectLightEstimator);
    m_phase.store(kInitializingDirectLight);
    m_control.Adopt(world.directLightEstimator, world, mainThread);

    world.ReportEmpty(WorldCell::kCamera);
    // A worker of a render whose world holds no camera renders with a null one of its own.
    const Handle<Camera> camera =
        world.camera.IsEmpty() ? Handle<Camera>(new Camera()) : world.camera;
    m_camera = camera;
    // The main thread's render is set up first: it sees the camera's super-sampling as the
    // render found it, which its release puts back, so that the next render's set-up (the
    // estimators reading the camera's size among it) starts from the same camera.
    m_foundSuperSampling = false;
    if (mainThread && !world.camera.IsEmpty()) {
        camera->GetSuperSampling(m_foundSuperSamplingX, m_foundSuperSamplingY);
        m_foundSuperSampling = true;
    }
    m_cameraFrame = camera->GetFrame();
    float filmWidth = 0.0f;
    float filmHeight = 0.0f;
    camera->GetFilmSize(filmWidth, filmHeight, m_focalLength);
    camera->SetSuperSampling(static_cast<int32_t>(m_superSamplingX),
                             static_cast<int32_t>(m_superSamplingY));
    m_width = static_cast<uint32_t>(std::max(camera->GetWidth(), 0));
    m_height = static_cast<uint32_t>(std::max(camera->GetHeight(), 0));
    m_pixelWidth = m_width > 0 ? filmWidth / static_cast<float>(m_width) : 0.0f;
    m_pixelHeight = m_height > 0 ? filmHeight / static_cast<float>(m_height) : 0.0f;
    m_parallelProjection = !camera->IsPerspective();
    m_regionX0 = m_regionY0 = 0;
    m_regionX1 = m_width;
    m_regionY1 = m_height;
    if (HasRegion()) {
        // The region is of the camera's pixels; the image holds the super-samples.
        int32_t ssx = 1;
        int32_t ssy = 1;
        camera->GetSuperSampling(ssx, ssy);
        const uint64_t scaleX = static_cast<uint64_t>(std::max(ssx, 1));
        const uint64_t scaleY = static_cast<uint64_t>(std::max(ssy, 1));
        if (m_region[2] * scaleX > m_width || m_region[3] * scaleY > m_height) {
            // Every worker of a threaded render refuses it; the first one says why.
            if (mainThread) {
                Log() << "Error: The region " << m_region[0] << "," << m_region[1] << ","
                      << m_region[2] << "," << m_region[3] << " does not lie within the "
                      << static_cast<uint32_t>(m_width / scaleX) << "x"
                      << static_cast<uint32_t>(m_height / scaleY) << " image.\n";
            }
            m_phase.store(kRayTracing);
            return false;
        }
        m_regionX0 = static_cast<uint32_t>(m_region[0] * scaleX);
        m_regionY0 = static_cast<uint32_t>(m_region[1] * scaleY);
        m_regionX1 = static_cast<uint32_t>(m_region[2] * scaleX);
        m_regionY1 = static_cast<uint32_t>(m_region[3] * scaleY);
    }

    m_multiSample = m_criteria.diffuseSamples > 1 || m_criteria.glossySamples > 1 ||
                    m_criteria.translucentSamples > 1 || m_criteria.glossyTransmissionSamples > 1;
    const int32_t background = settings.GetBackgroundType();
    m_skyLightingInEffect = m_skyLighting && !settings.GetSkyPortalFlag() &&
                            background >= GlobalSettings::kSkyColor &&
                            background <= GlobalSettings::kPhysicalSky;
    m_mainShading = MainShading();
    m_precomputationShading = PrecomputationShading();
    m_phase.store(kRayTracing);
    return true;
}

bool StandardSettings::HasPrecomputation(bool estimator) const {
    return m_irradiancePrecomputation != -1 &&
           (m_rasterization == kHierarchical || (m_rasterization == kAuto && estimator));
}

uint32_t StandardSettings::PassCount(bool estimator) const {
    const bool antialiasing = m_antialiasing != kNone;
    if (HasPrecomputation(estimator)) return antialiasing ? 4 : 3;
    if (m_rasterization == kProgressive) return 1;
    return antialiasing ? 3 : 2;
}

bool StandardRender::HasPrecomputation() const {
    return StandardSettings::HasPrecomputation(!m_irradianceEstimator.IsEmpty());
}

void StandardRender::SeedSampling(uint32_t seed) {
    if (!m_generator) return;
    // Values queued for the earlier work are not part of the new stream.
    m_generator->GetQueue().Clear();
    m_generator->Seed(seed);
}

uint32_t StandardRender::GetPassCount() const {
    return PassCount(!m_irradianceEstimator.IsEmpty());
}

bool StandardRender::Render(AccumulationBuffer& image) {
    // A view of the caller's storage is written at the camera's size: it must hold it.
    if (image.IsBorrowed() && (image.Columns() < m_width || image.Rows() < m_height ||
                               image.Count() < static_cast<uint64_t>(m_height) * image.Stride())) {
        Log() << "Warning: The image holds fewer pixels than the camera renders.\n";
        return false;
    }
    if (!image.SizeForRender(m_width, m_height, m_superSamplingX, m_superSamplingY, &Log())) {
        return false;
    }

    // The passes draw the shared sequence's numbers without taking its lock for each one.
    const SharedSequenceLease lease;
    const bool precomputation = HasPrecomputation();
    bool result = false;
    // Outside a region the image is black, whatever it held before.
    if (HasRegion()) image.ClearPixels(image.Width(), image.Height());
    const uint32_t x0 = m_regionX0;
    const uint32_t y0 = m_regionY0;
    const uint32_t x1 = m_regionX1;
    const uint32_t y1 = m_regionY1;
    if (precomputation) {
        result = PrecomputationPass(image, x0, y0, x1, y1, true);
    } else {
        result = TracePass(image, x0, y0, x1, y1, true, nullptr);
    }
    m_phase.store(kRayTracing);
    if (m_running.load() && precomputation) {
        result = TracePass(image, x0, y0, x1, y1, true, nullptr) && result;
    }
    if (m_running.load() && m_antialiasing != kNone) {
        result = AntialiasPass(image, x0, y0, x1, y1, true) && result;
    }
    if (HasRegion()) ClearOutsideRegion(image);
    return result;
}

bool StandardRender::PrecomputationPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                        uint32_t x1, uint32_t y1, bool verbose) {
    m_phase.store(kIrradianceCaching);
    return TraceShadedPass(image, x0, y0, x1, y1, verbose, nullptr, m_precomputationShading);
}

void StandardRender::ClearOutsideRegion(AccumulationBuffer& image) const {
    // Antialiasing spreads the samples of a pixel over its neighbours, also past the
    // region's edge.
    const uint32_t x1 = std::min(m_regionX1, image.Width());
    const uint32_t y1 = std::min(m_regionY1, image.Height());
    for (uint32_t y = 0; y < image.Height(); ++y) {
        const bool inside = y >= m_regionY0 && y < y1;
        for (uint32_t x = 0; x < image.Width(); ++x) {
            if (!inside || x < m_regionX0 || x >= x1) image.Pixel(x, y) = RGB();
        }
    }
}

bool StandardRender::RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                                  uint32_t y1, uint32_t pass) {
    const bool result = RenderRegionStage(image, x0, y0, x1, y1, pass);
    // The last pass leaves the image black outside the region.
    if (HasRegion() && pass + 1 == GetPassCount()) ClearOutsideRegion(image);
    return result;
}

bool StandardRender::RenderRegionStage(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                       uint32_t x1, uint32_t y1, uint32_t pass) {
    const uint32_t stage = HasPrecomputation() ? pass : pass + 1;
    // Only the part within the tracer's own region is rendered.
    x0 = std::max(x0, m_regionX0);
    y0 = std::max(y0, m_regionY0);
    x1 = std::min(x1, m_regionX1);
    y1 = std::min(y1, m_regionY1);
    if ((x0 >= x1 || y0 >= y1) && stage < 3) return true;
    switch (stage) {
        case 0:
            return PrecomputationPass(image, x0, y0, x1, y1, false);
        case 1:
            m_phase.store(kRayTracing);
            return TracePass(image, x0, y0, x1, y1, false, nullptr);
        case 2:
            if (m_antialiasing == kNone) return false;
            return AntialiasPass(image, x0, y0, x1, y1, false);
        case 3: {
            StandardRenderArrays& arrays = GetStandardRenderArrays();
            switch (m_antialiasing) {
                case kExtraPass:
                case kIterativePass: {
                    std::lock_guard<std::mutex> lock(arrays.weightMutex);
                    arrays.weights = {};
                    if (m_antialiasing == kIterativePass) arrays.visits = {};
                    return true;
                }
                case kProduction: {
                    std::lock_guard<std::mutex> lock(arrays.targetMutex);
                    if (arrays.targetComplete && arrays.targetWidth == image.Width() &&
                        arrays.target.size() ==
                            static_cast<size_t>(image.Width()) * image.Height()) {
                        for (uint32_t y = 0; y < image.Height(); ++y) {
                            for (uint32_t x = 0; x < image.Width(); ++x) {
                                image.Pixel(x, y) = arrays.target[y * arrays.targetWidth + x];
                            }
                        }
                        {
                            std::lock_guard<std::mutex> records(arrays.recordMutex);
                            arrays.records = {};
                        }
                        arrays.target = {};
                        arrays.targetWidth = 0;
                        arrays.targetComplete = false;
                    }
                    return true;
                }
                default:
                    return false;
            }
        }
        default:
            return false;
    }
}

bool StandardRender::RenderPass(AccumulationBuffer& image, std::mutex& imageLock) {
    if (m_rasterization == kProgressive && m_pending.size() != kPendingBatch) {
        m_pending.assign(kPendingBatch, PendingSample());
    }
    m_pendingCount = 0;
    return TracePass(image, m_regionX0, m_regionY0, m_regionX1, m_regionY1, false, &imageLock);
}

void StandardRender::Release() {
    const bool mainThread = m_thread == 0;
    if (mainThread) {
        // Workers of one render share these arrays: only the main thread frees them.
        StandardRenderArrays& arrays = GetStandardRenderArrays();
        {
            std::lock_guard<std::mutex> lock(arrays.targetMutex);
            arrays.target = {};
            arrays.targetWidth = 0;
            arrays.targetComplete = false;
        }
        {
            std::lock_guard<std::mutex> lock(arrays.weightMutex);
            arrays.weights = {};
            arrays.visits = {};
        }
        {
            std::lock_guard<std::mutex> lock(arrays.recordMutex);
            arrays.records = {};
        }
    }
    m_medium = Handle<Interior>();
    m_settings = Handle<GlobalSettings>();
    m_control.Release(mainThread);
    if (m_foundSuperSampling && !m_camera.IsEmpty()) {
        m_camera->SetSuperSampling(m_foundSuperSamplingX, m_foundSuperSamplingY);
    }
    m_foundSuperSampling = false;
    m_camera = Handle<Camera>();
    // An environment whose build was stopped was left unbuilt: there is nothing to release.
    if (mainThread && !m_environment.IsEmpty() &&
        (!m_stopRequested.load() || m_environment->IsInitialized())) {
        m_environment->Shutdown();
    }
    m_environment = Handle<Environment>();
    if (mainThread) RayTracer::ApplyReverseCorrection(false, m_world.services);
    m_world = RenderWorld();
    m_control.End();
}

bool StandardRender::Checkpoint(bool progressive) {
    if (m_running.load() || m_control.ResumeAfterPause()) return true;
    // Stopped: "Stop Tracing Next Pass" lets a progressive pass run to its end.
    return progressive && !m_stopNow.load();
}

bool StandardRayTracer::Initialize(uint32_t thread, int32_t extra) {
    return InitializeInWorld(FillRenderWorld(Context(), GetWorldDefaults()), thread, extra);
}

bool StandardRayTracer::InitializeInWorld(const RenderWorld& world, uint32_t thread,
                                          int32_t extra) {
    if (!MarkInitialized(m_control.initialized, kWarningName)) return false;
    // A render set up starts from its own state, whatever the module traced or rendered
    // before: its second render is its first.
    m_render.render.reset();
    m_wavelength = -1.0f;
    m_sampleWeight = 1.0f;
    NewRender();
    return RunPrepare([&] {
        const bool prepared = m_render.render->Prepare(world, thread, extra);
        // The render's own generator is the module's from now on.
        m_generator.generator = m_render.render->Generator();
        return prepared;
    });
}

bool StandardRayTracer::InitializeWorkersInWorld(const RenderWorld& world,
                                                 const Array<Handle<RayTracer>>& workers,
                                                 int32_t extra) {
    bool result = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
        if (workers[i].IsEmpty() || !workers[i]->InitializeInWorld(world, i, extra)) {
            result = false;
        }
    }
    return result;
}

std::unique_ptr<WorkerRender> StandardRayTracer::MakeWorkerRender() {
    return std::make_unique<StandardWorkerRender>(*this, *this, m_rasterization == kProgressive,
                                                  m_maxIterations);
}

uint32_t StandardRayTracer::GetWorldDefaults() const {
    return WorldCell::kScene | WorldCell::kSettings | WorldCell::kCamera;
}

bool StandardRayTracer::IsInitialized() const {
    return m_control.initialized;
}

void StandardRayTracer::SeedSampling(uint32_t seed) {
    RandomGenerator* generator = m_generator.generator.get();
    if (generator == nullptr) return;
    // Values queued for the earlier work are not part of the new stream.
    generator->GetQueue().Clear();
    generator->Seed(seed);
}

uint32_t StandardRayTracer::GetPassCount() const {
    if (m_control.initialized && m_render.render) return m_render.render->GetPassCount();
    return PassCount(!m_control.irradianceEstimator.IsEmpty());
}

void StandardRayTracer::NewRender() {
    // What the last render leaves is the next one's.
    if (m_render.render) {
        m_wavelength = m_render.render->Wavelength();
        m_sampleWeight = m_render.render->SampleWeight();
    }
    m_render.render = std::make_unique<StandardRender>(
        *this, m_control, *this, m_generator.generator, m_wavelength, m_sampleWeight);
}

StandardRender& StandardRayTracer::CurrentRender() {
    // Outside a render, a render of the parameters as they are now, with nothing set up.
    if (!m_control.initialized || !m_render.render) NewRender();
    return *m_render.render;
}

bool StandardRayTracer::TracePixel(uint32_t row, uint32_t column, RGB& out) {
    return CurrentRender().TracePixel(row, column, out);
}

bool StandardRayTracer::TraceRay(const Ray& ray, RGB& out) {
    return CurrentRender().TraceRay(ray, out);
}

bool StandardRayTracer::Render(AccumulationBuffer& image) {
    return RenderInWorld(FillRenderWorld(Context(), GetWorldDefaults()), image);
}

bool StandardRayTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    return RenderSetUp(world, [&] {
        m_render.render->SetPassShare(GetPassShare());
        return m_render.render->Render(image);
    });
}

bool StandardRayTracer::RenderPass(AccumulationBuffer& image, std::mutex& imageLock) {
    StandardRender& render = CurrentRender();
    render.SetPassShare(GetPassShare());
    return render.RenderPass(image, imageLock);
}

bool StandardRayTracer::RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0,
                                     uint32_t x1, uint32_t y1, uint32_t pass) {
    StandardRender& render = CurrentRender();
    render.SetPassShare(GetPassShare());
    return render.RenderRegion(image, x0, y0, x1, y1, pass);
}

bool StandardRayTracer::Shutdown() {
    return MarkShutDown(m_control.initialized, kWarningName) && RunRelease([this] {
               StandardRender* render = m_render.render.get();
               if (render == nullptr) return;
               render->Release();
               // What the next render (and a copy) takes over.
               m_wavelength = render->Wavelength();
               m_sampleWeight = render->SampleWeight();
               m_render.render.reset();
           });
}

bool StandardControl::RequestStop() {
    // The estimators are told whatever they answer: the answer is whether the render stops.
    StopEstimators();
    if (!initialized) return false;
    stopRequested.store(true);
    running.store(false);
    return true;
}

bool StandardControl::ExecuteStopCommand(const String& command) {
    if (command.Equals(kStopTracingCommand)) {
        stopNow.store(true);
    } else if (command.Equals(kStopTracingNextPassCommand)) {
        stopNow.store(false);
    } else {
        return false;
    }
    return RequestStop();
}

bool StandardControl::RequestPause(PauseHook hook, void* data) {
    const Handle<DirectLightEstimator> direct = CopySharedCell(estimatorLock, directLightEstimator);
    if (!direct.IsEmpty() && direct->Pause(hook, data)) return true;
    if (!running.load()) return false;
    HoldForPause(hook, data);
    return true;
}

bool StandardRayTracer::Stop() {
    return m_control.RequestStop();
}

bool StandardRayTracer::Pause(PauseHook hook, void* data) {
    return m_control.RequestPause(hook, data);
}

float StandardRayTracer::GetProgress(String* phase) {
    return m_control.GetProgress(phase, m_rasterization == kProgressive, m_maxIterations);
}

float StandardControl::GetProgress(String* text, bool progressive, int32_t iterations) {
    auto say = [text](const char* words) {
        if (text != nullptr) *text = words;
    };
    switch (phase.load()) {
        case StandardRender::kBuildingEnvironment:
            say("Building Environment");
            return 0.0f;
        case StandardRender::kInitializingIrradiance: {
            say("Initializing Irradiance Estimator");
            const Handle<IrradianceEstimator> estimator =
                CopySharedCell(estimatorLock, irradianceEstimator);
            return estimator.IsEmpty() ? 0.0f : estimator->GetProgress(text);
        }
        case StandardRender::kInitializingDirectLight: {
            say("Initializing Direct Light Estimator");
            const Handle<DirectLightEstimator> estimator =
                CopySharedCell(estimatorLock, directLightEstimator);
            return estimator.IsEmpty() ? 0.0f : estimator->GetProgress(text);
        }
        case StandardRender::kIrradianceCaching:
            say("Irradiance Caching");
            return progress.load();
        case StandardRender::kRayTracing:
            if (progressive) {
                char words[64];
                std::snprintf(words, sizeof words, "Ray Tracing %u/%u",
                              GetStandardRenderArrays().currentPass.load() + 1,
                              static_cast<uint32_t>(iterations));
                say(words);
            } else {
                say("Ray Tracing");
            }
            return progress.load();
        case StandardRender::kAntialiasing:
            say("Antialiasing");
            return progress.load();
        case StandardRender::kAntialiasingSecondPass:
            say("Antialiasing (2nd pass)");
            return progress.load();
        default:
            say("");
            return -1.0f;
    }
}

}  // namespace vsdk
