// ray_tracer.h: the kind base of the ray tracers, the null ray tracer and the parameter rows
// several tracers share. The display filter handed to the tracers before a render is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

#include "foundation/accumulation_buffer.h"
#include "foundation/array.h"
#include "foundation/log_stream.h"
#include "foundation/rgb.h"
#include "geometry/ray.h"
#include "module/parameter_table.h"
#include "scene/render_module.h"

namespace vsdk {

class RenderContext;
struct RenderWorld;

/// The commands that stop a render at once and after the pass being rendered.
inline constexpr const char* kStopTracingCommand = "Stop Tracing";
inline constexpr const char* kStopTracingNextPassCommand = "Stop Tracing Next Pass";
/// What a tracer writes when a stop ended its environment's build.
inline constexpr const char* kBuildStoppedWarning =
    "Warning: Render stopped while building the environment.\n";
/// The stop commands a tracer lists: while running "Stop Tracing", and with nextPass also
/// "Stop Tracing Next Pass"; none otherwise.
Array<String> TracerStopCommands(bool running, bool nextPass);

/// Which passes of a threaded render's pass limit one worker renders: worker of workers takes
/// passes worker, worker + workers, worker + 2 workers, ... of those below the limit, so that the
/// workers together render the limit once. 0 of 1 renders them all.
struct PassShare {
    uint32_t worker = 0;
    uint32_t workers = 1;
    /// The number of passes of limit in the share; a limit of 0xFFFFFFFF (no limit) stays
    /// unlimited.
    uint32_t Count(uint32_t limit) const;
    /// The number, among all the workers' passes, of the share's pass k (counted from 0).
    uint32_t Number(uint32_t k) const;
};

/// One worker of a threaded render as a render of its own: made by its tracer from the
/// tracer's parameters, set up in the render's world, then rendered, stopped, paused and read
/// by the threaded tracer as it would the tracer. Stop, pause and progress cross threads: the
/// host's thread calls them while the worker's thread renders.
class WorkerRender {
  public:
    WorkerRender() = default;
    WorkerRender(const WorkerRender&) = delete;
    WorkerRender& operator=(const WorkerRender&) = delete;
    virtual ~WorkerRender();

    /// Sets the render up in world on thread index thread; the set-up of thread 0, which comes
    /// first, also prepares what the workers share. False when it fails; Release still follows.
    virtual bool Prepare(const RenderWorld& world, uint32_t thread, int32_t extra) = 0;
    /// Releases what the set-up took; thread 0's release, which comes first, also what the
    /// workers share.
    virtual void Release() = 0;
    virtual uint32_t GetPassCount() const = 0;
    virtual bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock) = 0;
    virtual bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1, uint32_t pass) = 0;
    virtual void SeedSampling(uint32_t seed) = 0;
    /// The passes RenderPass renders; set before the worker starts.
    virtual void SetPassShare(const PassShare& share) = 0;
    virtual bool Stop() = 0;
    /// "Stop Tracing" or "Stop Tracing Next Pass"; false for any other command.
    virtual bool ExecuteCommand(const String& command) = 0;
    virtual bool Pause(PauseHook hook, void* data) = 0;
    virtual float GetProgress(String* phase) = 0;
};

// The rows several tracers state alike; each binds them to its own member with Bound.
inline constexpr const char* kSuperSamplingNames[] = {"None", "2x2", "3x3"};
// Counts take no negative number beyond the special -1 of some.
inline constexpr ParameterSpec kMaxIterationsParameter = AtLeast(
    {"Max Iterations", ParameterType::kInteger,
     "The (maximum) number of passes that will take place until the image is considered finished. "
     "This mode makes a perfect match with path tracing variants where noise gets reduced in each "
     "pass and it is actually activated when the value is greater than 1 (-1 means infinite "
     "passes)."},
    -1);
/// "Max Ray Tracing Depth" of the tracers that walk whole paths.
inline constexpr ParameterSpec kPathDepthParameter = AtLeast(
    {"Max Ray Tracing Depth", ParameterType::kInteger,
     "When tracing a ray, if the depth becomes greater than this value then tracing stops. This "
     "value should be high enough to include reflections and refractions that the user expects to "
     "see from in the scene but low enough not to waste time on sampling dark paths.\n"},
    0);
inline constexpr ParameterSpec kAntialiasingThresholdParameter{
    "Antialiasing Threshold", ParameterType::kReal,
    "If a pixel is different from its neighbours by more than this threshold then the pixel is "
    "aliased and extra rays may be shot in case that antialiasing is enabled."};
inline constexpr ParameterSpec kLinearLightflowParameter{
    "Linear Lightflow", ParameterType::kBoolean,
    "If true and in the case of a gamma correction filter is active, a reverse gamma correction "
    "is applied on all textures (colors, bitmaps, procedurals) during color retrieval. This keeps "
    "color more vivid and less washed out when using a gamma correction filter."};
inline constexpr ParameterSpec kImageFilenameParameter{
    "Image Filename", ParameterType::kString,
    "The filename used for saving the intermediate pass image after each pass has been finished. "
    "Used only in progressive mode."};
inline constexpr ParameterSpec kSuperSamplingParameter{
    "Super Sampling", ParameterType::kString,
    "Super sampling produces better antialiasing and less noise at the expense of more memory "
    "reserved for allocating higher resolution image.",
    kSuperSamplingNames};

/// The guarded steps around a render's set-up and release. log() names the log an
/// exception is reported to, read only then.
/// Runs prepare and answers true, or prepare's own answer when it gives one; an exception
/// from it is reported with the phase progress(&phase) names then, and answers false.
template <class LogOf, class ProgressOf, class Step>
bool GuardPrepare(LogOf&& log, ProgressOf&& progress, Step&& prepare) {
    try {
        if constexpr (std::is_same_v<decltype(prepare()), bool>) {
            return prepare();
        } else {
            prepare();
        }
    } catch (...) {
        String phase;
        progress(&phase);
        log() << "Warning: Exception caught during init procedure (" << phase << ")\n";
        return false;
    }
    return true;
}

/// Runs release; an exception from it is reported and answers false.
template <class LogOf, class Step>
bool GuardRelease(LogOf&& log, Step&& release) {
    try {
        release();
    } catch (...) {
        log() << "Warning: Exception caught during shutdown procedure.\n";
        return false;
    }
    return true;
}

/// A ray tracer renders into the accumulated image. The null ray tracer renders nothing
/// and its name is empty.
class RayTracer : public RenderModule {
  public:
    RayTracer();
    /// A copy renders all its passes, whatever share the original had.
    RayTracer(const RayTracer& other);
    RayTracer& operator=(const RayTracer&) = delete;
    ~RayTracer() override;

    uint32_t GetType() const override;

    /// Prepares the tracer for rendering on thread index thread.
    virtual bool Initialize(uint32_t thread, int32_t extra);
    /// Prepares the tracer for rendering world on thread index thread; the base ignores the
    /// world and answers Initialize.
    virtual bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra);
    /// Initialises every worker copy with its position as thread index; every worker is
    /// initialised even after a failure, which makes the result false.
    virtual bool InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra);
    /// The same in world: the base answers InitializeWorkers.
    virtual bool InitializeWorkersInWorld(const RenderWorld& world,
                                          const Array<Handle<RayTracer>>& workers, int32_t extra);
    /// A worker of a threaded render as a render of the tracer's parameters as they are now,
    /// not yet set up; null (the base) for a tracer whose workers are the tracers themselves.
    virtual std::unique_ptr<WorkerRender> MakeWorkerRender();
    /// The WorldCell defaults (render_world.h) that the tracer's render makes in empty cells
    /// of its world; none in the base.
    virtual uint32_t GetWorldDefaults() const;
    virtual bool IsInitialized() const;
    virtual uint32_t GetPassCount() const;
    virtual bool TracePixel(uint32_t row, uint32_t column, RGB& out);
    virtual bool TraceRay(const Ray& ray, RGB& out);
    /// Clears the three extra colours, then answers TraceRay.
    virtual bool TraceRayChannels(const Ray& ray, RGB& out, RGB& extra1, RGB& extra2, RGB& extra3);
    virtual bool Render(AccumulationBuffer& image);
    /// Renders world into image; the base ignores the world and answers Render.
    virtual bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image);
    /// The passes of the tracer's pass limit that fall to this worker, adding each into image
    /// under imageLock: its share of them (SetPassShare) and no more.
    virtual bool RenderPass(AccumulationBuffer& image, std::mutex& imageLock);
    /// Whether RenderPass reads back the image it adds to (to save it between passes), and so
    /// must be handed the image every worker of a threaded render shares. Otherwise each
    /// worker may add into an image of its own, the workers' images summed in a fixed order.
    virtual bool ReadsPassImage() const;
    virtual bool RenderRegion(AccumulationBuffer& image, uint32_t x0, uint32_t y0, uint32_t x1,
                              uint32_t y1, uint32_t pass);
    /// Restarts the tracer's own sample stream from seed, so that a piece of work draws the
    /// same numbers whichever worker renders it. The base has no stream of its own.
    virtual void SeedSampling(uint32_t seed);
    virtual void AddSplat(float x, float y, const RGB& color);
    /// Stores the display filter for every tracer and reads its reverse correction.
    virtual bool SetFilter(const Handle<Filter>& filter);

    /// The part of the pass limit that RenderPass renders: worker of workers takes passes
    /// worker, worker + workers, worker + 2 workers, ... of those below the limit, so that the
    /// workers of a threaded render together render the limit once. 0 of 1 (the default, and
    /// what workers 0 gives) renders them all. Set between renders only; copies do not take it.
    void SetPassShare(uint32_t worker, uint32_t workers);
    /// The number of passes of limit in this tracer's share; a limit of 0xFFFFFFFF (no limit)
    /// stays unlimited.
    uint32_t SharedPassCount(uint32_t limit) const;
    /// The number, among all the workers' passes, of the share's pass k (counted from 0).
    uint32_t SharedPassNumber(uint32_t k) const;
    const PassShare& GetPassShare() const { return m_share; }

    // The colour operations on the shared display filter; they only read it during renders.
    /// The factor ScaleAndFilterColor applies before the filter.
    static void SetOutputScale(float scale);
    /// The displayed colour of a radiance: the active filter's mapping, or c itself.
    static RGB FilterColor(const RGB& c);
    static RGB ScaleAndFilterColor(const RGB& c);
    /// The grey input level the active filter displays as white (1 without a filter).
    static float GetWhiteLevel();
    /// With enable and a filter that asks for it, makes every material and light source
    /// raise its texture colours to the filter's reverse gamma; otherwise removes that.
    static void ApplyReverseCorrection(bool enable, RenderContext* context);
    /// Raises each channel to the exponent installed by ApplyReverseCorrection.
    static void PowerCorrectColor(RGB& c);

  private:
    PassShare m_share;

  protected:
    // The steps around a tracer's own set-up and release; what names the tracer in the
    // warnings ("Standard ray tracer").
    /// False, with "Warning: <what> already initialized.", when initialized is set;
    /// otherwise sets it.
    template <class Flag>
    bool MarkInitialized(Flag& initialized, const char* what);
    /// False, with "Warning: <what> not properly initialized.", when initialized is clear;
    /// otherwise clears it.
    template <class Flag>
    bool MarkShutDown(Flag& initialized, const char* what);
    /// Runs prepare and answers true, or prepare's own answer when it gives one; an exception
    /// from it is reported with the phase GetProgress names then, and answers false.
    template <class Step>
    bool RunPrepare(Step&& prepare);
    /// Runs release; an exception from it is reported and answers false.
    template <class Step>
    bool RunRelease(Step&& release);
    /// A whole render in world: sets the tracer up on thread index 0, answers render's
    /// result, and shuts the tracer down (after a failed set-up too); false when any step
    /// fails.
    template <class Step>
    bool RenderSetUp(const RenderWorld& world, Step&& render);
};

template <class Flag>
bool RayTracer::MarkInitialized(Flag& initialized, const char* what) {
    if (initialized) {
        Log() << "Warning: " << what << " already initialized.\n";
        return false;
    }
    initialized = true;
    return true;
}

template <class Flag>
bool RayTracer::MarkShutDown(Flag& initialized, const char* what) {
    if (!initialized) {
        Log() << "Warning: " << what << " not properly initialized.\n";
        return false;
    }
    initialized = false;
    return true;
}

template <class Step>
bool RayTracer::RunPrepare(Step&& prepare) {
    return GuardPrepare([this]() -> LogStream& { return Log(); },
                        [this](String* phase) { GetProgress(phase); }, std::forward<Step>(prepare));
}

template <class Step>
bool RayTracer::RunRelease(Step&& release) {
    return GuardRelease([this]() -> LogStream& { return Log(); }, std::forward<Step>(release));
}

template <class Step>
bool RayTracer::RenderSetUp(const RenderWorld& world, Step&& render) {
    if (!InitializeInWorld(world, 0, 0)) {
        Shutdown();
        return false;
    }
    const bool result = render();
    const bool shutdown = Shutdown();
    return result && shutdown;
}

}  // namespace vsdk
