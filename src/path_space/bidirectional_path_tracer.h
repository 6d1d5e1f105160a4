// bidirectional_path_tracer.h: the "Bidirectional Path Tracer", a progressive tracer that joins
// one eye and one light subpath per pixel and pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "module/parameter_table.h"
#include "path_space/path_space_engine.h"
#include "path_space/progressive_tracer_support.h"
#include "path_space/splat_buffer.h"
#include "ray_tracers/ray_tracer.h"

namespace vsdk {

class Kernel;
class RenderContext;
class LogStream;

/// Parameters:
///   "Max Ray Tracing Depth"  Integer  100          walk steps after a subpath's first vertex
///   "Max Iterations"         Integer  10000        passes (unsigned: −1 is 4294967295)
///   "Light Tracing"          Boolean  true         join light vertices to the camera too
///   "Linear Lightflow"       Boolean  true         reverse-correct colours under a gamma filter
///   "Image Filename"         String   ""           where Render saves the image after a pass
///   "Random Seed"            Integer  "Automatic"  5489, which adds each worker's index
///   "Super Sampling"         String   "None"       "%ux%u" factors, neither 0
///   "Low PDF Crop"           Real     0            not listed: crop of rare paths, 0 off
///   "Filtering"              —        —            not listed: options only
/// Commands while running: "Stop Tracing" (at the next pixel), "Stop Tracing Next Pass".
/// Each worker of a threaded render renders its own clone; clones share the light sampler.
/// A clone's records and splat buffer are written per sample and the clones are made one
/// after another on one thread, so each starts on a cache line of its own.
class alignas(kCacheLineSize) BidirectionalPathTracer final : public TabledModule<RayTracer> {
  public:
    static constexpr const char* kName = "Bidirectional Path Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static bool SetModuleKernel(Kernel* kernel);

    static constexpr uint32_t kAutomaticSeed = 5489;

    BidirectionalPathTracer();
    ~BidirectionalPathTracer() override;

    // Module.
    String GetName() const override;
    String GetVersion() const override;
    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;
    /// A copy of every setting, flag and path array, with a fresh generator and an empty
    /// splat buffer.
    Handle<Module> Clone() const override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    // RayTracer.
    /// thread is the worker index (0 builds the environment), extra the first global index.
    bool Initialize(uint32_t thread, int32_t extra) override;
    bool IsInitialized() const override;
    uint32_t GetPassCount() const override;
    /// The whole progressive render on the calling thread; false for a borrowed image
    /// smaller than the camera.
    bool Render(AccumulationBuffer& image) override;
    /// Every pass of one worker, adding plain sums into the shared image under imageLock.
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override;
    /// Buffers a light-to-camera contribution at (column, row).
    void AddSplat(float x, float y, const RGB& color) override;

    /// One sample of the pixel at (column, row): black when its channel sum is not a
    /// positive finite number.
    RGB TracePixelSample(float column, float row);

    PathSpaceEngine& GetEngine() { return m_engine; }
    const PathSpaceEngine& GetEngine() const { return m_engine; }
    /// The pass GetProgress reports, shared by every tracer of this kind.
    static uint32_t GetCurrentPass();

    /// Unit-wide kernel (log and active modules).
    static void SetKernel(Kernel* kernel);
    static void BindContext(RenderContext* context);

  protected:
    const ParameterTable& GetParameterTable() const override;
    bool GetUnboundParameter(const String& name, ParameterValue& value,
                             ModuleGroup* context) override;
    bool SetUnboundParameter(const String& name, const ParameterValue& value,
                             ModuleGroup* context) override;

  private:
    enum Phase : int32_t { kIdle = 0, kBuildingEnvironment = 1, kRayTracing = 4 };

    BidirectionalPathTracer(const BidirectionalPathTracer& other);

    static void SetCurrentPass(uint32_t pass);
    /// The world of the render: the context handed to the tracer, else the unit's.
    RenderContext* Context() const;
    void Prepare();
    void Release();
    /// RenderPass's passes, splats going through m_splats.
    bool RenderWorkerPasses(AccumulationBuffer& image, std::mutex& imageLock);
    /// Moves the path arrays into the calling thread's heap, once per thread.
    void MoveBuffersToThisThread();
    LogStream& Log() const;

    PathSpaceEngine m_engine;
    uint32_t m_maxRayTracingDepth = 100;
    uint32_t m_maxIterations = 10000;
    uint32_t m_superSamplingX = 1;
    uint32_t m_superSamplingY = 1;
    uint32_t m_randomSeed = kAutomaticSeed;
    float m_lowPdfCrop = 0.0f;
    String m_imageFilename;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    bool m_initialized = false;
    bool m_linearLightflow = true;
    bool m_lightTracing = true;
    ProgressiveRunState m_runState;
    uint32_t m_threadIndex = 0;
    int32_t m_firstThreadIndex = 0;
    std::atomic<int32_t> m_phase{kIdle};
    std::atomic<float> m_progress{0.0f};
    Array<PathVertex> m_eyePath;
    Array<PathVertex> m_lightPath;
    Array<PathNode> m_eyeNodes;
    Array<PathNode> m_lightNodes;
    SplatBuffer m_splats;
};

}  // namespace vsdk
