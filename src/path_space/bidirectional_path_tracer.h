// bidirectional_path_tracer.h: the "Bidirectional Path Tracer", a progressive tracer that joins
// one eye and one light subpath per pixel and pass.
#pragma once

#include <cstdint>
#include <mutex>

#include "path_space/path_space_tracer.h"

namespace vsdk {

class Kernel;

/// The subpaths one pixel sample walks and joins: scratch of the worker that traces it,
/// reused from sample to sample. A copy copies the arrays deeply.
struct BidirectionalScratch {
    Array<PathVertex> eyePath;
    Array<PathVertex> lightPath;
    Array<PathNode> eyeNodes;
    Array<PathNode> lightNodes;

    /// Room for subpaths of up to vertices vertices, so that the passes allocate nothing.
    void Reserve(uint32_t vertices);
    /// Moves the arrays into the calling thread's heap (see MoveStorageToThisThread).
    void MoveToThisThread();
};

/// The Bidirectional Path Tracer's parameters beyond the shared ones.
class BidirectionalSettings : public PathSpaceSettings {
  public:
    static constexpr PathSpaceTraits kTraits{.what = "Bidirectional path tracer",
                                             .superSampling = 1,
                                             .imageFilename = "",
                                             .strictScene = false};

  protected:
    BidirectionalSettings() : PathSpaceSettings(kTraits) {}

    float m_lowPdfCrop = 0.0f;
    bool m_lightTracing = true;
};

/// One render of a Bidirectional Path Tracer: the engine, the splat buffer and the worker's
/// scratch for the render's life. A threaded render's workers each have one, made one after
/// another on one thread and written per sample, so each starts on a cache line of its own.
class alignas(kCacheLineSize) BidirectionalRender final
    : public PathSpaceRender<BidirectionalSettings> {
  public:
    BidirectionalRender(const BidirectionalSettings& settings, PathSpaceControl& control);

    /// Sets the render up in world as worker thread of a render whose first global index is
    /// extra; a later worker shares first's light sampler.
    void Prepare(const RenderWorld& world, uint32_t thread, int32_t extra,
                 const BidirectionalRender* first);
    /// The whole progressive render on the calling thread; false for a borrowed image
    /// smaller than the camera.
    bool Render(AccumulationBuffer& image);
    /// Every pass of share of the first passLimit, adding plain sums into the shared image
    /// under imageLock. The limit is the module's when the passes begin, as the share is.
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock, const PassShare& share,
                    uint32_t passLimit);

    /// One sample of the pixel at (column, row), walked in the render's scratch.
    RGB TracePixelSample(float column, float row);
    /// The per-sample entry: one sample of the pixel at (column, row) drawn by engine, its
    /// subpaths walked in scratch: black when its channel sum is not a positive finite number.
    static RGB TracePixelSample(PathSpaceEngine& engine, BidirectionalScratch& scratch,
                                float column, float row);

  private:
    /// RenderPass's passes, splats going through m_splats.
    bool RenderWorkerPasses(AccumulationBuffer& image, std::mutex& imageLock,
                            const PassShare& share, uint32_t passLimit);
    /// Moves the path arrays into the calling thread's heap, once per thread.
    void MoveBuffersToThisThread();

    // The worker's per-sample scratch.
    BidirectionalScratch m_scratch;
};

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
/// Each worker of a threaded render renders its own clone, whose render shares the first
/// worker's light sampler.
class BidirectionalPathTracer final
    : public PathSpaceTracer<BidirectionalPathTracer, BidirectionalSettings, BidirectionalRender> {
  public:
    static constexpr const char* kName = "Bidirectional Path Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    /// The kernel entry point; the tracer renders without a kernel too, so it accepts any.
    /// Each tracer belongs to the kernel that made or adopted it.
    static bool SetModuleKernel(Kernel*) { return true; }

    BidirectionalPathTracer();
    ~BidirectionalPathTracer() override;

    /// A copy of the parameters.
    Handle<Module> Clone() const override;

    /// The whole progressive render on the calling thread; false for a borrowed image
    /// smaller than the camera.
    bool Render(AccumulationBuffer& image) override;
    /// The same in world.
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;
    /// Every pass of one worker, adding plain sums into the shared image under imageLock.
    bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    // Copies are made by Clone only.
    BidirectionalPathTracer(const BidirectionalPathTracer&) = default;
};

}  // namespace vsdk
