// path_space_tracer.h: what the progressive path-space tracers share: the common parameters, the
// control that crosses threads, the render a module makes when a render is set up (its engine,
// scene binding, splat buffer and worker place), the life cycle and the progress report.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "module/named_module.h"
#include "module/parameter_table.h"
#include "path_space/path_space_engine.h"
#include "path_space/progressive_tracer_support.h"
#include "path_space/splat_buffer.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_world.h"

namespace vsdk {

/// How one path-space tracer differs in the shared parts.
struct PathSpaceTraits {
    /// The tracer's words in its warnings ("Bidirectional path tracer").
    const char* what;
    /// The starting super sampling, both ways.
    uint32_t superSampling;
    const char* imageFilename;
    /// Binding warns of a missing environment and scene; release reports a missing
    /// environment and gives the camera back its single sample.
    bool strictScene;
};

/// The parameters both path-space tracers state: what a module holds and copies, and what each
/// of its renders takes a copy of when it is made.
class PathSpaceSettings {
  public:
    static constexpr uint32_t kAutomaticSeed = 5489;

  protected:
    explicit PathSpaceSettings(const PathSpaceTraits& traits)
        : m_superSamplingX(traits.superSampling),
          m_superSamplingY(traits.superSampling),
          m_imageFilename(traits.imageFilename) {}

    uint32_t m_maxRayTracingDepth = 100;
    uint32_t m_maxIterations = 10000;
    uint32_t m_superSamplingX;
    uint32_t m_superSamplingY;
    uint32_t m_randomSeed = kAutomaticSeed;
    String m_imageFilename;
    bool m_linearLightflow = true;
};

/// What crosses threads between the host and the render a path-space module holds: the run
/// state (stop, pause and the stop commands), which the host's thread sets while the render
/// polls it, the progress and phase the host reads, and whether a render is set up. A copy of
/// the module starts with its own, idle.
struct PathSpaceControl {
    PathSpaceControl() = default;
    PathSpaceControl(const PathSpaceControl&) : PathSpaceControl() {}
    PathSpaceControl& operator=(const PathSpaceControl&) = delete;

    /// Back to idle after a render: not running, no progress.
    void Clear() {
        runState.Clear();
        progress.store(0.0f, std::memory_order_relaxed);
        phase.store(kProgressiveIdle, std::memory_order_relaxed);
    }

    ProgressiveRunState runState;
    std::atomic<int32_t> phase{kProgressiveIdle};
    std::atomic<float> progress{0.0f};
    bool initialized = false;
};

/// The part of one render of a path-space tracer that both tracers share: the settings as
/// they were when the render was made, the world it was set up in, the engine bound to its
/// scene, the worker's place and its splat buffer, all for the render's life. The module's
/// control is the render's stop, pause and progress. A render runs on one thread; each worker
/// of a threaded render has its own.
template <class Settings>
class PathSpaceRender : protected Settings {
  public:
    PathSpaceRender(const PathSpaceRender&) = delete;
    PathSpaceRender& operator=(const PathSpaceRender&) = delete;

    PathSpaceEngine& GetEngine() { return m_engine; }
    const PathSpaceEngine& GetEngine() const { return m_engine; }
    uint32_t GetImageWidth() const { return m_imageWidth; }
    uint32_t GetImageHeight() const { return m_imageHeight; }

    /// Gives the world back what BindScene took and lets go of the world; the render may be
    /// read afterwards but is not set up again.
    void Release() {
        ReleaseTracerScene(m_world, m_threadIndex, Settings::kTraits.strictScene,
                           Settings::kTraits.strictScene, m_runState.StopFlag()->load());
        m_engine.ReleaseScene();
        m_world = RenderWorld();
    }

    /// The pass every render of the tracer shows in its progress.
    static uint32_t CurrentPass() { return s_currentPass.load(std::memory_order_relaxed); }

  protected:
    PathSpaceRender(const Settings& settings, PathSpaceControl& control)
        : Settings(settings),
          m_runState(control.runState),
          m_phase(control.phase),
          m_progress(control.progress) {}

    static void SetCurrentPass(uint32_t pass) {
        s_currentPass.store(pass, std::memory_order_relaxed);
    }

    /// Takes the world and the worker's place: thread is the worker index, extra the first
    /// global index.
    void Place(const RenderWorld& world, uint32_t thread, int32_t extra) {
        m_world = world;
        m_threadIndex = thread;
        m_firstThreadIndex = extra;
    }
    /// Starts the run state and binds the engine to the world's scene and environment; a
    /// worker after the first (first) rebuilds the light sampler it shares with it.
    void BindScene(const PathSpaceRender* first) {
        m_phase.store(kProgressiveIdle, std::memory_order_relaxed);
        m_progress.store(0.0f, std::memory_order_relaxed);
        m_runState.Start();
        if (first != nullptr && !first->m_engine.lightSampler.IsEmpty())
            m_engine.lightSampler = first->m_engine.lightSampler;
        TracerBindingSettings binding;
        binding.thread = m_threadIndex;
        binding.linearLightflow = this->m_linearLightflow;
        binding.superSamplingX = this->m_superSamplingX;
        binding.superSamplingY = this->m_superSamplingY;
        binding.warnMissing = Settings::kTraits.strictScene;
        binding.phase = &m_phase;
        binding.buildingPhase = kProgressiveBuilding;
        binding.stop = m_runState.StopFlag();
        BindTracerScene(m_world, binding, m_engine, m_imageWidth, m_imageHeight);
    }
    /// The worker's starting seed.
    uint32_t StartingSeed() const {
        return WorkerSeed(this->m_randomSeed, Settings::kAutomaticSeed, m_firstThreadIndex,
                          m_threadIndex);
    }

    ProgressiveRunState& m_runState;
    std::atomic<int32_t>& m_phase;
    std::atomic<float>& m_progress;
    // The world of the render; empty before its set-up and after its release.
    RenderWorld m_world;
    PathSpaceEngine m_engine;
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    uint32_t m_threadIndex = 0;
    int32_t m_firstThreadIndex = 0;
    SplatBuffer m_splats;

  private:
    static inline std::atomic<uint32_t> s_currentPass{0};
};

/// The module of path-space tracer Derived: its parameters (Settings, which states kTraits)
/// and its control; Derived states kName and kVersion. Setting the tracer up makes a render
/// (RenderT, made from the parameters and the control and prepared in the world) that holds
/// everything the render needs until the next set-up; Shutdown releases it. Derived's table
/// states the shared rows (DepthRow, ...). Stop, pause and the commands "Stop Tracing" and
/// "Stop Tracing Next Pass" go to the run state. The pass GetProgress reports is shared by
/// every tracer of Derived.
template <class Derived, class Settings, class RenderT>
class PathSpaceTracer : public NamedModule<Derived, TabledModule<RayTracer>>, public Settings {
  public:
    bool Shutdown() override {
        return this->MarkShutDown(m_control.initialized, Settings::kTraits.what) &&
               this->RunRelease([this] {
                   if (m_render.render) m_render.render->Release();
                   m_control.Clear();
               });
    }
    bool Stop() override { return m_control.runState.Stop(); }
    bool Pause(PauseHook hook, void* data) override { return m_control.runState.Pause(hook, data); }
    float GetProgress(String* phase) override {
        return ProgressivePhase(m_control.phase.load(std::memory_order_relaxed),
                                m_control.progress.load(std::memory_order_relaxed),
                                GetCurrentPass(), this->m_maxIterations, phase);
    }
    Array<String> GetCommandNames(ModuleGroup*) override {
        return m_control.runState.StopCommandNames();
    }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        return m_control.runState.ExecuteStopCommand(command);
    }

    /// Sets the tracer up in the world of its context.
    bool Initialize(uint32_t thread, int32_t extra) override {
        return SetUpIn(nullptr, thread, extra, nullptr);
    }
    /// Sets the tracer up in world, which its render reads until Shutdown.
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override {
        return SetUp(world, thread, extra, nullptr);
    }
    /// Sets each worker up in the world of its own context, with its position as thread index.
    bool InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra) override {
        return SetUpWorkers(nullptr, workers, extra);
    }
    /// Sets each worker up in world, with its position as thread index; every worker is set
    /// up even after a failure, which makes the result false. Workers of Derived after the
    /// first share its light sampler.
    bool InitializeWorkersInWorld(const RenderWorld& world, const Array<Handle<RayTracer>>& workers,
                                  int32_t extra) override {
        return SetUpWorkers(&world, workers, extra);
    }
    /// A default scene and its camera.
    uint32_t GetWorldDefaults() const override { return WorldCell::kScene | WorldCell::kCamera; }
    bool IsInitialized() const override { return m_control.initialized; }
    uint32_t GetPassCount() const override { return 1; }

    /// The render set up, or the last one (released) after Shutdown; before any, a render of
    /// the parameters as they are now, not set up.
    RenderT& GetRender() {
        if (!m_render.render)
            m_render.render =
                std::make_unique<RenderT>(static_cast<const Settings&>(*this), m_control);
        return *m_render.render;
    }
    /// The pass GetProgress reports.
    static uint32_t GetCurrentPass() { return PathSpaceRender<Settings>::CurrentPass(); }

  protected:
    PathSpaceTracer() { this->SetLabel(Derived::kName); }
    /// A copy takes the parameters only: its control starts idle and it holds no render.
    PathSpaceTracer(const PathSpaceTracer&) = default;

    /// Makes a new render and prepares it in world, or in the world of the module's context
    /// when null; a worker after the first of a threaded render is handed first's render.
    bool SetUpIn(const RenderWorld* world, uint32_t thread, int32_t extra, const RenderT* first) {
        if (world != nullptr) return SetUp(*world, thread, extra, first);
        // Filling a world may fill the context's cells: not for a tracer already set up.
        if (m_control.initialized)
            return this->MarkInitialized(m_control.initialized, Settings::kTraits.what);
        return SetUp(FillRenderWorld(this->Context(), GetWorldDefaults()), thread, extra, first);
    }
    bool SetUp(const RenderWorld& world, uint32_t thread, int32_t extra, const RenderT* first) {
        if (!this->MarkInitialized(m_control.initialized, Settings::kTraits.what)) return false;
        m_control.runState.SetStopImmediately(true);
        // A render set up starts from its own state, whatever the module rendered before.
        m_render.render.reset();
        m_render.render = std::make_unique<RenderT>(static_cast<const Settings&>(*this), m_control);
        return this->RunPrepare(
            [&] { return m_render.render->Prepare(world, thread, extra, first); });
    }
    /// Sets the workers up in world (null: each in its own context's world); the workers of
    /// Derived after the first are handed the first one's render.
    bool SetUpWorkers(const RenderWorld* world, const Array<Handle<RayTracer>>& workers,
                      int32_t extra) {
        bool result = true;
        const RenderT* first = nullptr;
        for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
            const Handle<RayTracer>& worker = workers[i];
            if (worker.IsEmpty()) {
                result = false;
                continue;
            }
            bool ready = false;
            Derived* own = worker->GetName().Equals(Derived::kName)
                               ? static_cast<Derived*>(worker.Get())
                               : nullptr;
            if (own != nullptr) {
                ready = own->SetUpIn(world, i, extra, first);
                if (i == 0) first = own->m_render.render.get();
            } else {
                ready = world != nullptr ? worker->InitializeInWorld(*world, i, extra)
                                         : worker->Initialize(i, extra);
            }
            if (!ready) result = false;
        }
        return result;
    }
    /// The render set up (the caller knows there is one).
    RenderT& SetUpRender() { return *m_render.render; }

    // The rows both tracers state, bound to the shared settings.
    /// "Filtering" (not listed), offering the tracer's own filter names.
    static constexpr ParameterSpec FilteringRow(std::span<const char* const> names) {
        return {"Filtering",
                ParameterType::kString,
                "Filtering can be used to avoid jagged edges and produce a somewhat smoother "
                "render.\nIf one looks for strictly unbiased render then no filtering should be "
                "chosen.",
                names,
                {},
                false};
    }
    static constexpr ParameterSpec DepthRow() {
        return Bound(kPathDepthParameter,
                     BindMember<ParameterRule::kInteger, &Derived::m_maxRayTracingDepth, Derived>);
    }
    static constexpr ParameterSpec IterationsRow() {
        return Bound(kMaxIterationsParameter,
                     BindMember<ParameterRule::kInteger, &Derived::m_maxIterations, Derived>);
    }
    static constexpr ParameterSpec LightflowRow() {
        return Bound(kLinearLightflowParameter,
                     BindMember<ParameterRule::kSwitch, &Derived::m_linearLightflow, Derived>);
    }
    static constexpr ParameterSpec ImageFilenameRow() {
        return Bound(kImageFilenameParameter,
                     BindMember<ParameterRule::kText, &Derived::m_imageFilename, Derived>);
    }
    static constexpr ParameterSpec SeedRow() {
        return Bound(kRandomSeedParameter,
                     BindValue<&PathSpaceTracer::SeedValue, &PathSpaceTracer::ReadSeed>);
    }
    static constexpr ParameterSpec SuperSamplingRow() {
        return Bound(kSuperSamplingParameter, BindValue<&PathSpaceTracer::SuperSamplingText,
                                                        &PathSpaceTracer::ReadSuperSamplingText>);
    }

    PathSpaceControl m_control;

  private:
    // The render a copy of the module does not take: the copy starts without one.
    struct RenderCell {
        RenderCell() = default;
        RenderCell(const RenderCell&) {}
        RenderCell& operator=(const RenderCell&) = delete;
        std::unique_ptr<RenderT> render;
    };

    bool SeedValue(ParameterValue& value) const {
        value = RandomSeedValue(this->m_randomSeed, Settings::kAutomaticSeed);
        return true;
    }
    bool ReadSeed(const ParameterValue& value) {
        return ReadRandomSeed(value, Settings::kAutomaticSeed, this->m_randomSeed);
    }
    bool SuperSamplingText(ParameterValue& value) const {
        value = SuperSamplingValue(this->m_superSamplingX, this->m_superSamplingY);
        return true;
    }
    bool ReadSuperSamplingText(const ParameterValue& value) {
        return ReadSuperSampling(value, this->m_superSamplingX, this->m_superSamplingY);
    }

    RenderCell m_render;
};

}  // namespace vsdk
