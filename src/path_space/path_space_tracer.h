// path_space_tracer.h: what the progressive path-space tracers share: the engine and its scene
// binding, the common settings and rows, the run state, the life cycle and the progress report.
#pragma once

#include <atomic>
#include <cstdint>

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

/// The base of path-space tracer Derived, which states kName, kVersion and
/// static constexpr PathSpaceTraits kTraits. Initialize marks the tracer, takes the worker
/// index (thread) and the first global index (extra) and runs Derived's Prepare; Shutdown
/// gives back what BindScene took. Derived's table states the shared rows (DepthRow, ...). Stop,
/// pause and the commands "Stop Tracing" and "Stop Tracing Next Pass" go to the run state. The pass
/// GetProgress reports is shared by every tracer of Derived.
template <class Derived>
class PathSpaceTracer : public NamedModule<Derived, TabledModule<RayTracer>> {
  public:
    static constexpr uint32_t kAutomaticSeed = 5489;

    bool Shutdown() override {
        return this->MarkShutDown(m_initialized, Derived::kTraits.what) &&
               this->RunRelease([this] { Release(); });
    }
    bool Stop() override { return m_runState.Stop(); }
    bool Pause(PauseHook hook, void* data) override { return m_runState.Pause(hook, data); }
    float GetProgress(String* phase) override {
        return ProgressivePhase(m_phase.load(std::memory_order_relaxed),
                                m_progress.load(std::memory_order_relaxed), GetCurrentPass(),
                                m_maxIterations, phase);
    }
    Array<String> GetCommandNames(ModuleGroup*) override { return m_runState.StopCommandNames(); }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        return m_runState.ExecuteStopCommand(command);
    }

    /// Sets the tracer up in the world of its context.
    bool Initialize(uint32_t thread, int32_t extra) override {
        if (m_initialized) return this->MarkInitialized(m_initialized, Derived::kTraits.what);
        return this->InitializeInWorld(FillRenderWorld(this->Context(), GetWorldDefaults()), thread,
                                       extra);
    }
    /// Sets the tracer up in world, which it reads until Shutdown.
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override {
        if (!this->MarkInitialized(m_initialized, Derived::kTraits.what)) return false;
        m_world = world;
        m_runState.SetStopImmediately(true);
        m_threadIndex = thread;
        m_firstThreadIndex = extra;
        return this->RunPrepare([this] { Prepare(); });
    }
    /// Sets each worker up in world, with its position as thread index; every worker is set
    /// up even after a failure, which makes the result false.
    bool InitializeWorkersInWorld(const RenderWorld& world, const Array<Handle<RayTracer>>& workers,
                                  int32_t extra) override {
        bool result = true;
        for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
            if (workers[i].IsEmpty() || !workers[i]->InitializeInWorld(world, i, extra))
                result = false;
        }
        return result;
    }
    /// A default scene and its camera.
    uint32_t GetWorldDefaults() const override { return WorldCell::kScene | WorldCell::kCamera; }
    bool IsInitialized() const override { return m_initialized; }
    uint32_t GetPassCount() const override { return 1; }

    PathSpaceEngine& GetEngine() { return m_engine; }
    const PathSpaceEngine& GetEngine() const { return m_engine; }
    /// The pass GetProgress reports.
    static uint32_t GetCurrentPass() { return s_currentPass.load(std::memory_order_relaxed); }

  protected:
    enum Phase : int32_t {
        kIdle = kProgressiveIdle,
        kBuildingEnvironment = kProgressiveBuilding,
        kWarmingUp = kProgressiveWarmingUp,
        kRayTracing = kProgressiveTracing,
    };

    PathSpaceTracer() { this->SetLabel(Derived::kName); }
    /// A copy takes every setting, the run state, the world and the engine (sharing its
    /// light sampler), with an empty splat buffer; Derived's Clone gives it its own generator.
    PathSpaceTracer(const PathSpaceTracer&) = default;

    static void SetCurrentPass(uint32_t pass) {
        s_currentPass.store(pass, std::memory_order_relaxed);
    }

    /// The tracer's own set-up, after the engine is bound (see BindScene).
    virtual void Prepare() = 0;
    /// Starts the run state and binds the engine to the world's scene and environment.
    void BindScene() {
        m_phase.store(kIdle, std::memory_order_relaxed);
        m_progress.store(0.0f, std::memory_order_relaxed);
        m_runState.Start();
        TracerBindingSettings binding;
        binding.thread = m_threadIndex;
        binding.linearLightflow = m_linearLightflow;
        binding.superSamplingX = m_superSamplingX;
        binding.superSamplingY = m_superSamplingY;
        binding.warnMissing = Derived::kTraits.strictScene;
        binding.phase = &m_phase;
        binding.buildingPhase = kBuildingEnvironment;
        binding.stop = m_runState.StopFlag();
        BindTracerScene(m_world, binding, m_engine, m_imageWidth, m_imageHeight);
    }
    /// The worker's starting seed.
    uint32_t StartingSeed() const {
        return WorkerSeed(m_randomSeed, kAutomaticSeed, m_firstThreadIndex, m_threadIndex);
    }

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
    // The rows both tracers state, bound to the shared settings.
    static constexpr ParameterSpec DepthRow() {
        return Bound(kPathDepthParameter,
                     BindMember<ParameterRule::kInteger, &PathSpaceTracer::m_maxRayTracingDepth>);
    }
    static constexpr ParameterSpec IterationsRow() {
        return Bound(kMaxIterationsParameter,
                     BindMember<ParameterRule::kInteger, &PathSpaceTracer::m_maxIterations>);
    }
    static constexpr ParameterSpec LightflowRow() {
        return Bound(kLinearLightflowParameter,
                     BindMember<ParameterRule::kSwitch, &PathSpaceTracer::m_linearLightflow>);
    }
    static constexpr ParameterSpec ImageFilenameRow() {
        return Bound(kImageFilenameParameter,
                     BindMember<ParameterRule::kText, &PathSpaceTracer::m_imageFilename>);
    }

    static constexpr ParameterSpec SeedRow() {
        return Bound(kRandomSeedParameter,
                     BindValue<&PathSpaceTracer::SeedValue, &PathSpaceTracer::ReadSeed>);
    }
    static constexpr ParameterSpec SuperSamplingRow() {
        return Bound(kSuperSamplingParameter, BindValue<&PathSpaceTracer::SuperSamplingText,
                                                        &PathSpaceTracer::ReadSuperSamplingText>);
    }

    // The world of the render being set up or run; empty between renders.
    RenderWorld m_world;
    PathSpaceEngine m_engine;
    uint32_t m_maxRayTracingDepth = 100;
    uint32_t m_maxIterations = 10000;
    uint32_t m_superSamplingX = Derived::kTraits.superSampling;
    uint32_t m_superSamplingY = Derived::kTraits.superSampling;
    uint32_t m_randomSeed = kAutomaticSeed;
    String m_imageFilename{Derived::kTraits.imageFilename};
    uint32_t m_imageWidth = 0;
    uint32_t m_imageHeight = 0;
    bool m_initialized = false;
    bool m_linearLightflow = true;
    ProgressiveRunState m_runState;
    uint32_t m_threadIndex = 0;
    int32_t m_firstThreadIndex = 0;
    CopiedAtomic<int32_t> m_phase{kIdle};
    CopiedAtomic<float> m_progress{0.0f};
    SplatBuffer m_splats;

  private:
    bool SeedValue(ParameterValue& value) const {
        value = RandomSeedValue(m_randomSeed, kAutomaticSeed);
        return true;
    }
    bool ReadSeed(const ParameterValue& value) {
        return ReadRandomSeed(value, kAutomaticSeed, m_randomSeed);
    }
    bool SuperSamplingText(ParameterValue& value) const {
        value = SuperSamplingValue(m_superSamplingX, m_superSamplingY);
        return true;
    }
    bool ReadSuperSamplingText(const ParameterValue& value) {
        return ReadSuperSampling(value, m_superSamplingX, m_superSamplingY);
    }
    /// Gives the world back what BindScene took and clears the run state.
    void Release() {
        ReleaseTracerScene(m_world, m_threadIndex, Derived::kTraits.strictScene,
                           Derived::kTraits.strictScene, m_runState.StopFlag()->load());
        m_engine.ReleaseScene();
        m_world = RenderWorld();
        m_runState.Clear();
        m_progress.store(0.0f, std::memory_order_relaxed);
        m_phase.store(kIdle, std::memory_order_relaxed);
    }

    static inline std::atomic<uint32_t> s_currentPass{0};
};

}  // namespace vsdk
