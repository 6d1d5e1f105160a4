// standard_ray_tracer.h: the "Standard Ray Tracer": recursive ray tracing with direct and
// indirect light estimators, four pixel orders and three antialiasing methods.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/accumulation_buffer.h"
#include "foundation/log_stream.h"
#include "foundation/transform.h"
#include "materials/bsdf.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/tracer_control.h"
#include "scene/render_world.h"

namespace vsdk {

class Camera;
class DirectLightEstimator;
class Environment;
class GlobalSettings;
class Interior;
class IrradianceEstimator;
class Kernel;
class ProgressBar;
class RandomGenerator;
class StandardRender;
struct PathVertex;

/// The per-pixel record of production antialiasing.
struct PixelRecord {
    /// Element of the brightest contribution so far; −1 for the background.
    int32_t element = -1;
    /// Path depth of that contribution (0: the primary hit).
    uint16_t depth = 0;
    /// Sum of the depths of the pixel's contributions along specular chains.
    uint16_t depthSum = 0;
    /// Bits 0–7: sub-pixel samples wanted; bits 8–15: the same samples traced.
    uint16_t flags = 0;
};

/// Where a scattered path stands, handed down by value to each bounce: its bounce counts, the
/// components it took, how far it has travelled, and the sampling limits its splits left it.
struct PathState {
    uint32_t depth = 0;
    uint32_t scatter = 0;
    uint32_t dirac = 0;
    int32_t pathMask = 0;
    float distance = 0.0f;
    /// A sampled weight at or below this luminance ends the branch.
    float brightnessThreshold = 0.0f;
    int32_t componentMask = 0;
    uint32_t diffuseSamples = 1;
    uint32_t translucentSamples = 1;
    uint32_t glossySamples = 1;
    uint32_t glossyTransmissionSamples = 1;
};

/// The shading of one kind of pass, fixed when a render is set up: the main passes', or the
/// irradiance precomputation's, which gathers irradiance only.
struct PassShading {
    /// The sampling settings each bounce's record starts from.
    ScatteringSample criteria;
    bool precomputing = false;
    bool ambientInEffect = false;
    bool directLighting = true;
    bool skyLighting = true;
    bool skyLightingInEffect = false;
    /// The flags of the irradiance estimate at each hit.
    uint32_t estimatorFlags = 3;
    /// The block at which a hierarchical pass stops refining (0: every pixel).
    int32_t refinementBlock = 0;
};

/// What one camera sample carries down its path besides the path's own state: its pass's
/// shading, its pixel, the production-antialiasing record it updates, the luminance of the
/// brightest contribution recorded so far, and the wavelength dispersive refraction chose
/// (negative: none yet), which the sample hands back to the next one of its thread.
struct SampleState {
    const PassShading* shading = nullptr;
    float pixelX = 0.0f;
    float pixelY = 0.0f;
    PixelRecord* record = nullptr;
    float bestLuminance = -1.0f;
    float wavelength = -1.0f;
};

/// One pixel contribution waiting to be added to an image shared with other workers.
struct PendingSample {
    uint32_t row = 0;
    uint32_t column = 0;
    RGB color;
};

/// The per-render arrays that every tracer of the process shares (region calls of one
/// render on several workers fill one set). Each array has its own lock; it is reallocated
/// when its size is not the image's and freed by the main thread's release.
struct StandardRenderArrays {
    std::mutex recordMutex;
    std::vector<PixelRecord> records;
    std::mutex weightMutex;
    std::vector<float> weights;  // the weight merged into each pixel by the 3x3 passes
    std::vector<uint32_t> visits;
    std::mutex targetMutex;
    std::vector<RGB> target;  // the image production antialiasing rebuilds
    uint32_t targetWidth = 0;
    bool targetComplete = false;
    /// The progressive pass being rendered, written by the main thread's tracer only.
    std::atomic<uint32_t> currentPass{0};
};
StandardRenderArrays& GetStandardRenderArrays();

class StandardRayTracer;

/// The Standard Ray Tracer's parameters: what its module holds and copies, and what each of
/// its renders takes a copy of when it begins.
class StandardSettings {
  public:
    enum Rasterization : int32_t { kAuto = 0, kScanline = 1, kHierarchical = 2, kProgressive = 3 };
    enum Antialiasing : int32_t { kNone = 0, kExtraPass = 1, kIterativePass = 2, kProduction = 3 };

  protected:
    StandardSettings();

    bool HasRegion() const { return m_region[2] != 0; }
    /// Whether the render precomputes irradiance, with or without an irradiance estimator in
    /// use, and its number of passes.
    bool HasPrecomputation(bool estimator) const;
    uint32_t PassCount(bool estimator) const;

    // The sampling criteria each bounce's record starts from.
    ScatteringSample m_criteria;
    int32_t m_rasterization = kAuto;
    int32_t m_antialiasing = kNone;
    float m_antialiasThreshold = 0.3f;
    float m_brightnessThreshold = 0.002f;
    int32_t m_maxDepth = 5;
    int32_t m_maxScatterBounces = 5;
    int32_t m_maxDiracBounces = 5;
    int32_t m_maxIterations = 5;
    uint32_t m_superSamplingX = 1;
    uint32_t m_superSamplingY = 1;
    String m_imageFilename{"temp.jpg"};
    bool m_textureFiltering = false;
    bool m_linearLightflow = true;
    bool m_ambientLighting = true;
    bool m_directLighting = true;
    bool m_skyLighting = true;
    int32_t m_irradiancePrecomputation = -1;
    RGB m_irradianceScale{1, 1, 1};
    // "Region": the window X0,Y0,X1,Y1 of the camera's pixels (X1 and Y1 exclusive) that the
    // passes render, the rest black; X1 = 0 for the whole image.
    uint32_t m_region[4] = {0, 0, 0, 0};
};

/// What crosses threads between the host and one render of a Standard Ray Tracer: stop, pause,
/// progress and the phase, which the host's thread sets while the render thread polls them,
/// and the estimators a stop reaches. The module has one for the renders it holds, each worker
/// render of a threaded render one of its own. A copy of the module starts with its own, idle.
struct StandardControl : TracerControl, EstimatorCells {
    StandardControl() = default;
    StandardControl(const StandardControl&) : StandardControl() {}
    StandardControl& operator=(const StandardControl&) = delete;

    /// Stops the estimators (whatever they answer) and, when a render is set up, the render.
    bool RequestStop();
    /// "Stop Tracing" stops at once, "Stop Tracing Next Pass" after the progressive pass under
    /// way; false for any other command.
    bool ExecuteStopCommand(const String& command);
    /// Hands the pause to the direct-light estimator when it takes it, else to a running render.
    bool RequestPause(PauseHook hook, void* data);
    /// The render's progress and phase; a progressive render counts its passes of iterations.
    float GetProgress(String* phase, bool progressive, int32_t iterations);

    // Cleared by "Stop Tracing Next Pass", which lets a progressive pass run to its end.
    std::atomic<bool> stopNow{true};
};

/// One render of a Standard Ray Tracer, made by its module when the render is set up (or,
/// for a module asked to trace outside a render, with no world): the module's parameters as
/// they were then, the collaborators the world handed it for its whole life, and the passes.
/// A render runs on one thread; a threaded render has one per worker. The workers' renders
/// are made one after another and written per sample, so each starts on a cache line of its
/// own.
class alignas(kCacheLineSize) StandardRender final : private StandardSettings {
  public:
    using Rasterization = StandardSettings::Rasterization;
    using Antialiasing = StandardSettings::Antialiasing;
    enum Phase : int32_t {
        kIdle = 0,
        kBuildingEnvironment = 1,
        kInitializingIrradiance = 2,
        kInitializingDirectLight = 3,
        kIrradianceCaching = 4,
        kRayTracing = 5,
        kAntialiasing = 6,
        kAntialiasingSecondPass = 7,
    };
    /// Lens samples of one pixel between two looks at the stop and pause flags.
    static constexpr uint32_t kSamplesPerCheckpoint = 1024;

    /// A render of settings that control stops, pauses and reads; module names it in the log.
    StandardRender(StandardRayTracer& module, StandardControl& control,
                   const StandardSettings& settings, std::shared_ptr<RandomGenerator> generator,
                   float wavelength, float sampleWeight);
    StandardRender(const StandardRender&) = delete;
    StandardRender& operator=(const StandardRender&) = delete;

    /// Sets the render up in world on thread index thread; false, with an error line, when
    /// the region does not lie within the image.
    bool Prepare(const RenderWorld& world, uint32_t thread, int32_t extra);
    /// Releases what the set-up took; the main thread's release frees the shared arrays and
    /// shuts the estimators and the environment down.
    void Release();

    uint32_t GetPassCount() const;
    bool HasPrecomputation() const;
    bool Render(AccumulationBuffer& image);
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock);
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t pass);
    void SeedSampling(uint32_t seed);
    /// The passes of the pass limit RenderPass renders (all of them unless set).
    void SetPassShare(const PassShare& share) { m_share = share; }
    bool TracePixel(uint32_t row, uint32_t column, RGB& out);
    bool TraceRay(const Ray& ray, RGB& out);

    /// The main pass over a region; imageLock is given only by RenderPass, whose image other
    /// workers share.
    bool TracePass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                   bool verbose, std::mutex* imageLock);
    /// The selected antialiasing over a region.
    bool AntialiasPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                       uint32_t y1, bool verbose);

    /// The per-sample entry: the radiance along a camera ray of sample, drawing from random;
    /// footprint scales the texture footprint of hits. Reads the render (whose passes have
    /// made its environment); writes only the sample state and its record.
    RGB TraceCameraRay(const Ray& ray, SampleState& sample, RandomGenerator& random,
                       float footprint) const;
    /// The mean of count camera samples of the pixel at (x, y), shaded as the main passes.
    RGB TracePixelSample(uint32_t count, float x, float y, const Camera& camera,
                         PixelRecord* record);

    bool IsAliased(const RGB& a, const RGB& b) const;
    /// The checkpoint between pixels and rows: false when the pass must end now. A pause
    /// hook is run here; a stop requested while it ran ends the pass when it returns.
    bool Checkpoint(bool progressive);
    /// Adds the queued progressive samples to image under imageLock.
    void FlushPendingSamples(AccumulationBuffer& image, std::mutex& imageLock);

    /// Render-time state that production antialiasing reads.
    int32_t GetAntialiasing() const { return m_antialiasing; }
    float GetAntialiasThreshold() const { return m_antialiasThreshold; }
    uint32_t GetImageWidth() const { return m_width; }
    uint32_t GetImageHeight() const { return m_height; }
    /// The window of the image the render covers, in its pixels: the region, or the whole
    /// image (x1 and y1 past it before the render is set up).
    void GetRenderRegion(uint32_t& x0, uint32_t& y0, uint32_t& x1, uint32_t& y1) const {
        x0 = m_regionX0;
        y0 = m_regionY0;
        x1 = m_regionX1;
        y1 = m_regionY1;
    }
    bool IsRunning() const { return m_running.load(); }
    void SetPhase(int32_t phase) { m_phase.store(phase); }
    void SetProgress(float progress) { m_progress.store(progress); }
    LogStream& Log() const;
    /// The generator the render draws from; the values the module keeps after it.
    const std::shared_ptr<RandomGenerator>& Generator() const { return m_generator; }
    float Wavelength() const { return m_wavelength; }
    float SampleWeight() const { return m_sampleWeight; }

  private:
    /// Makes the image's pixels outside the render's region black.
    void ClearOutsideRegion(AccumulationBuffer& image) const;
    /// One pass of RenderRegion over the part of the rectangle within the region.
    bool RenderRegionStage(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                           uint32_t y1, uint32_t pass);
    /// A pass of the irradiance precomputation over the region.
    bool PrecomputationPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                            uint32_t y1, bool verbose);
    /// The camera and environment the passes use, read once when the render was set up:
    /// empty cells get null modules of the render's own.
    Camera& PassCamera();
    Environment& PassEnvironment();
    void InstallGenerator(std::shared_ptr<RandomGenerator> generator);

    // Shading.
    /// The shading of the main passes and of the precomputation, from the parameters and
    /// what the set-up found.
    PassShading MainShading() const;
    PassShading PrecomputationShading() const;
    /// The main pass (or the precomputation pass) over a region, shaded as shading.
    bool TraceShadedPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                         uint32_t y1, bool verbose, std::mutex* imageLock,
                         const PassShading& shading);
    RGB TracePixelSample(uint32_t count, float x, float y, const Camera& camera,
                         PixelRecord* record, const PassShading& shading);
    RGB ShadeHit(const BSDF& bsdf, const Ray& ray, PathVertex& vertex, int32_t mask,
                 const PassShading& shading, RandomGenerator& random) const;
    /// The light scattered at vertex toward wo, gathered along the components' sampled
    /// directions; state is the path so far.
    RGB TraceScattered(const BSDF& bsdf, const Point3D& wo, PathVertex& vertex,
                       const Environment& environment, const RGB& throughput, PathState state,
                       float footprint, SampleState& sample, RandomGenerator& random) const;
    RGB SkyOrBackground(const Point3D& direction, bool pixelBackground,
                        const SampleState& sample) const;
    GlobalSettings* SceneSettings() const;

    // Pass helpers.
    bool TraceScanline(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                       uint32_t y1, bool verbose, uint32_t samples, const Camera& camera,
                       bool useRecords, const PassShading& shading);
    bool TraceHierarchical(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                           uint32_t y1, bool verbose, uint32_t samples, const Camera& camera,
                           bool useRecords, const PassShading& shading);
    bool TraceProgressive(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                          uint32_t y1, bool verbose, std::mutex* imageLock, const Camera& camera,
                          const PassShading& shading);
    bool ExtraPass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                   bool verbose, uint32_t samples, const Camera& camera);
    bool IterativePass(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                       uint32_t y1, bool verbose, uint32_t samples, const Camera& camera);
    bool IsPixelAliased(const AccumulationBuffer& image, uint32_t x, uint32_t y) const;
    /// The checkpoint after a row of a pass: false when the pass must end; otherwise a
    /// verbose pass reports progress to the tracer and its bar.
    bool EndRow(float progress, bool verbose, ProgressBar& bar);
    PixelRecord* RecordAt(uint32_t x, uint32_t y);

    StandardRayTracer& m_module;
    StandardControl& m_control;
    PassShare m_share;
    // The control's members, under the names the passes use.
    std::atomic<float>& m_progress;
    std::atomic<int32_t>& m_phase;
    std::atomic<bool>& m_running;
    std::atomic<bool>& m_stopNow;
    std::atomic<bool>& m_stopRequested;
    std::atomic<PauseHook>& m_pauseHook;
    Handle<IrradianceEstimator>& m_irradianceEstimator;
    Handle<DirectLightEstimator>& m_directLightEstimator;

    std::shared_ptr<RandomGenerator> m_generator;
    // The shading of the render's passes, fixed by its set-up.
    PassShading m_mainShading;
    PassShading m_precomputationShading;
    // The wavelength the first dispersive refraction chose; the render's later paths keep it.
    float m_wavelength = -1.0f;
    uint32_t m_thread = 0;
    int32_t m_extra = 0;
    bool m_multiSample = false;
    bool m_volumeTransfer = true;
    bool m_skyLightingInEffect = false;
    bool m_ambientInEffect = false;
    RGB m_ambientColor;
    Handle<Interior> m_medium;
    // The world of the render; empty for a render made outside one.
    RenderWorld m_world;
    Handle<Environment> m_environment;
    Handle<GlobalSettings> m_settings;
    Handle<Camera> m_camera;
    // The world camera's super-sampling when the main thread's render was set up.
    int32_t m_foundSuperSamplingX = 1;
    int32_t m_foundSuperSamplingY = 1;
    bool m_foundSuperSampling = false;
    Transform m_cameraFrame;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    // The render's window in the tracer's image pixels (the region times the super-sampling).
    uint32_t m_regionX0 = 0;
    uint32_t m_regionY0 = 0;
    uint32_t m_regionX1 = 0xFFFFFFFFu;
    uint32_t m_regionY1 = 0xFFFFFFFFu;
    float m_pixelWidth = 0.0f;
    float m_pixelHeight = 0.0f;
    float m_focalLength = 0.0f;
    // The weight of one sample in the pass under way.
    float m_sampleWeight = 1.0f;
    bool m_parallelProjection = false;
    uint32_t m_pendingCount = 0;
    std::vector<PendingSample> m_pending;
};

/// The "Standard Ray Tracer" module. Parameters (sampling ones under "./Sampling Criteria/"):
///   "Rasterization"   "Auto", "Scanline", "Hierarchical", "Progressive" (or 0–3)
///   "Antialiasing"    "None", "Extra Pass 3x3", "Iterative Pass 3x3", "Production AA"
///   "Antialiasing Filter", "Antialiasing Threshold" (0.3), "Texture Filtering" (stored
///   only), "Ambient Lighting", "Direct Lighting", "Sky Lighting", "Brightness Threshold"
///   (0.002), "Max Ray Tracing Depth", "Max Scatter Bounces", "Max Dirac Bounces" (5 each),
///   "Irradiance Precomputation" (−1: none), "Irradiance Scale", "Linear Lightflow",
///   "Max Iterations" (5; −1 endless), "Super Sampling" ("None", "PxQ"), "Image Filename"
///   ("temp.jpg", saved after each progressive pass), "Diffuse Samples" (64), "Specular
///   Samples" (8), "Dispersion Samples", the trace switches and "Random Generator".
/// The module holds its parameters only, which a copy takes; when a render is set up it
/// makes a StandardRender from them and the world, which it keeps until the render is
/// shut down. A render replaces the chosen generator with a private Mersenne Twister seeded
/// from 5489 + thread index + extra, so "Random Generator" reads "Pure" after a render.
/// Stop, pause, progress and the phase cross threads (StandardControl), which the render
/// polls; the clones are made one after another on one thread, so each starts on a cache
/// line of its own.
class alignas(kCacheLineSize) StandardRayTracer final
    : public NamedModule<StandardRayTracer, TabledModule<RayTracer>>,
      public StandardSettings,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Standard Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    /// Lens samples of one pixel between two looks at the stop and pause flags.
    static constexpr uint32_t kSamplesPerCheckpoint = StandardRender::kSamplesPerCheckpoint;
    /// A new tracer with the defaults above, labelled with its module name.
    static StandardRayTracer* NewObject();

    using Rasterization = StandardSettings::Rasterization;
    using Antialiasing = StandardSettings::Antialiasing;
    using StandardSettings::kAuto;
    using StandardSettings::kExtraPass;
    using StandardSettings::kHierarchical;
    using StandardSettings::kIterativePass;
    using StandardSettings::kNone;
    using StandardSettings::kProduction;
    using StandardSettings::kProgressive;
    using StandardSettings::kScanline;
    using Phase = StandardRender::Phase;
    static constexpr int32_t kIdle = StandardRender::kIdle;
    static constexpr int32_t kRayTracing = StandardRender::kRayTracing;
    static constexpr int32_t kAntialiasing = StandardRender::kAntialiasing;
    static constexpr int32_t kAntialiasingSecondPass = StandardRender::kAntialiasingSecondPass;

    StandardRayTracer();
    ~StandardRayTracer() override;

    // Module.
    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    // RayTracer.
    bool Initialize(uint32_t thread, int32_t extra) override;
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override;
    /// Sets up each worker in world, with its position as thread index.
    bool InitializeWorkersInWorld(const RenderWorld& world, const Array<Handle<RayTracer>>& workers,
                                  int32_t extra) override;
    /// A render of the parameters as they are now, with a control of its own.
    std::unique_ptr<WorkerRender> MakeWorkerRender() override;
    /// A default scene, its settings and camera.
    uint32_t GetWorldDefaults() const override;
    bool IsInitialized() const override;
    uint32_t GetPassCount() const override;
    bool TracePixel(uint32_t row, uint32_t column, RGB& out) override;
    bool TraceRay(const Ray& ray, RGB& out) override;
    bool Render(AccumulationBuffer& image) override;
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override;
    bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                      uint32_t pass) override;
    /// Reseeds the render's private generator.
    void SeedSampling(uint32_t seed) override;

    /// The filtered colours' clamped difference, summed over the channels.
    static float ColorContrast(const RGB& a, const RGB& b);

  protected:
    const ParameterTable& GetParameterTable() const override;
    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             ModuleGroup* context) override;
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override;

  private:
    friend class StandardRender;
    // A render that a copy of the module does not take: the copy starts without one.
    struct RenderCell {
        RenderCell() = default;
        RenderCell(const RenderCell&) {}
        RenderCell& operator=(const RenderCell&) = delete;
        std::unique_ptr<StandardRender> render;
    };
    // The generator a render made outside a set-up draws from: a copy of the module takes a
    // generator of its own in the same state, queued draws included, and shares none.
    struct GeneratorCell {
        GeneratorCell() = default;
        GeneratorCell(const GeneratorCell& other);
        GeneratorCell& operator=(const GeneratorCell&) = delete;
        std::shared_ptr<RandomGenerator> generator;
    };

    /// "Region": empty for the whole image, else X0,Y0,X1,Y1; false for any other value.
    bool SetRegion(const ParameterValue& value);
    /// Replaces the render by a new one of the parameters as they are now.
    void NewRender();
    /// The render in place: the one set up, or else one made outside a render.
    StandardRender& CurrentRender();
    void InstallGenerator(std::shared_ptr<RandomGenerator> generator);
    bool SetSamplingParameter(const String& leaf, const ParameterValue& value);
    bool GetSamplingParameter(const String& leaf, ParameterValue& value) const;

    StandardControl m_control;
    GeneratorCell m_generator;
    // What one render leaves to the next render made outside a set-up (and to the module's
    // copies): the wavelength of dispersive refraction and the last pass's sample weight. A
    // render set up starts without them.
    float m_wavelength = -1.0f;
    float m_sampleWeight = 1.0f;
    RenderCell m_render;
};

/// The progress bar of a pass: forty ticks, every eighth a "|".
class ProgressBar {
  public:
    static constexpr uint32_t kTicks = 40;
    ProgressBar(LogStream& log, bool verbose);
    /// Extends the bar to ⌊40 · fraction⌋ ticks.
    void Extend(float fraction);

  private:
    LogStream& m_log;
    bool m_verbose;
    uint32_t m_ticks = 0;
};

/// The pixels of a pass that failed: the first ten are reported and make the result false.
class PassFailures {
  public:
    static constexpr uint32_t kReported = 10;
    /// what names the pass in the warning ("rendering", "1st antialiasing", ...).
    PassFailures(LogStream& log, bool verbose, const char* what);
    void Report(uint32_t x, uint32_t y) { Report(m_what, x, y); }
    /// The same for a pixel of a pass of another name.
    void Report(const char* what, uint32_t x, uint32_t y);
    bool Result() const { return m_count == 0; }

  private:
    LogStream& m_log;
    bool m_verbose;
    const char* m_what;
    uint32_t m_count = 0;
};

/// Whole seconds since start.
uint32_t ElapsedSeconds(std::time_t start);

}  // namespace vsdk
