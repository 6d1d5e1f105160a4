// tracer_control.h: what crosses threads between a tracer's module and its render: the set-up
// flag, stop, pause, progress and the phase, the estimator cells a stop reaches, and the module
// operations that read no more than these.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/shared_cell.h"
#include "foundation/string.h"
#include "module/module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_world.h"

namespace vsdk {

class DirectLightEstimator;
class IrradianceEstimator;

/// The flags a tracer's render polls while the host's thread sets them. A pause hands the
/// render a hook, run between two pieces of its work; a stop requested while the hook runs
/// still ends the render when it returns.
struct TracerControl {
    /// Marks a render begun in phase: no stop, no pause, progress 0, running.
    void Begin(int32_t phase);
    /// Marks the render over: not running, progress 0, no pause, phase 0 (idle).
    void End();
    /// Puts the hook in place, then clears running so that the render sees it.
    void HoldForPause(PauseHook hook, void* data);
    /// Runs the pause hook a cleared running flag was set for: true when there was one and no
    /// stop was requested while it ran, the render then running again.
    bool ResumeAfterPause();

    // Set and cleared by the render's thread; a stop from the host's thread reads it.
    std::atomic<bool> initialized{false};
    std::atomic<bool> running{false};
    // Set by a stop, so that one arriving while a pause hook runs still ends the render.
    std::atomic<bool> stopRequested{false};
    std::atomic<float> progress{0.0f};
    std::atomic<int32_t> phase{0};
    std::atomic<PauseHook> pauseHook{nullptr};
    std::atomic<void*> pauseData{nullptr};
};

/// The two estimator cells of a render, which its thread replaces under estimatorLock and
/// reads freely; other threads copy them only under it.
struct EstimatorCells {
    /// Stops both estimators in place (empty cells skipped), whatever they answer.
    void StopEstimators();
    /// Puts estimator in its cell, or empties the cell when it is disabled; with setUp, sets
    /// the estimator up in world.
    void Adopt(Handle<IrradianceEstimator> estimator, const RenderWorld& world, bool setUp);
    void Adopt(Handle<DirectLightEstimator> estimator, const RenderWorld& world, bool setUp);
    /// Empties the cells, the direct-light one first; with shutDown, shuts each estimator
    /// down before.
    void Release(bool shutDown);

    std::mutex estimatorLock;
    Handle<IrradianceEstimator> irradianceEstimator;
    Handle<DirectLightEstimator> directLightEstimator;
};

/// A tracer whose renders poll a control of type Control (a TracerControl): set up and
/// rendered in the world of its render context, and stopped at once by "Stop Tracing" alone,
/// listed while a render runs.
template <class Control>
class ControlledRayTracer : public TabledModule<RayTracer> {
  public:
    Array<String> GetCommandNames(ModuleGroup*) override {
        return TracerStopCommands(m_control.running.load(), false);
    }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        return command.Equals(kStopTracingCommand) && Stop();
    }
    bool Initialize(uint32_t thread, int32_t extra) override {
        return InitializeInWorld(FillRenderWorld(GetRenderContext(), GetWorldDefaults()), thread,
                                 extra);
    }
    bool IsInitialized() const override { return m_control.initialized; }
    bool Render(AccumulationBuffer& image) override {
        return RenderInWorld(FillRenderWorld(GetRenderContext(), GetWorldDefaults()), image);
    }

  protected:
    Control m_control;
};

}  // namespace vsdk
