// progressive_tracer_support.h: the run state and shared parameter forms of the progressive
// path-space tracers. The control thread writes the run state while a render reads it.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/parameter_value.h"
#include "module/module.h"
#include "module/parameter_table.h"

namespace vsdk {

class Environment;
class LogStream;
class PathSpaceEngine;
struct RenderWorld;

/// Running flag, stop-immediately flag and pause callback. Stop and Pause clear the running
/// flag; the render loops call Checkpoint before every sample and after every row: a
/// waiting callback runs there on the render thread and the render goes on when it returns,
/// unless a stop arrived meanwhile.
class ProgressiveRunState {
  public:
    ProgressiveRunState() = default;
    ProgressiveRunState(const ProgressiveRunState& other);

    /// Running, no callback, stop immediately unless told otherwise.
    void Start();
    /// Not running, no callback.
    void Clear();
    /// Clears the running flag; true when it was set (or a pause was waiting).
    bool Stop();
    /// Stores the callback and clears the running flag; false when not running.
    bool Pause(PauseHook hook, void* data);
    /// True: the loop must return now.
    bool Checkpoint();
    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    /// The loop should leave after its pass: stopped and no callback waiting.
    bool EndsAfterPass() const;
    void SetStopImmediately(bool now) { m_stopImmediately.store(now, std::memory_order_relaxed); }
    /// Set by a stop since Start (a pause leaves it), for the set-up work a render waits on.
    const std::atomic<bool>* StopFlag() const { return &m_stopSeen; }
    /// "Stop Tracing" and "Stop Tracing Next Pass" while running; none otherwise.
    Array<String> StopCommandNames() const;
    /// Runs one of the two stop commands: Stop's answer; false for any other command.
    bool ExecuteStopCommand(const String& command);

  private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopImmediately{true};
    /// A callback is waiting or running; a stop asked for meanwhile is kept and acted on when
    /// it returns.
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_stopSeen{false};
    std::atomic<PauseHook> m_pauseCallback{nullptr};
    std::atomic<void*> m_pauseData{nullptr};
};

/// The phases of a progressive tracer's progress report.
inline constexpr int32_t kProgressiveIdle = 0;
inline constexpr int32_t kProgressiveBuilding = 1;
inline constexpr int32_t kProgressiveWarmingUp = 4;
inline constexpr int32_t kProgressiveTracing = 5;

/// GetProgress of a progressive tracer in phase: "Building Environment" (progress 0),
/// "Warming Up", "Ray Tracing <pass + 1>/<passes>", or "" when idle; progress is at least 0.
float ProgressivePhase(int32_t phase, float progress, uint32_t pass, uint32_t passes, String* text);

inline constexpr ParameterSpec kRandomSeedParameter{
    "Random Seed", ParameterType::kInteger,
    "The initial number for the random generator. Changing this affects the samples used for "
    "generating paths and it's obligatory in the case of distributed rendering."};

/// The seed a worker starts from: "Automatic" gives each worker its own stream, automatic plus
/// the first thread's index plus this thread's; any other seed is shared by all workers.
uint32_t WorkerSeed(uint32_t seed, uint32_t automatic, int32_t firstThread, uint32_t thread);

/// What a progressive tracer asks of its scene binding.
struct TracerBindingSettings {
    uint32_t thread = 0;
    bool linearLightflow = true;
    uint32_t superSamplingX = 1;
    uint32_t superSamplingY = 1;
    /// Log "Warning: Active environment is null" and "Warning: Active scene is null" when the
    /// kernel has none.
    bool warnMissing = false;
    /// The tracer's phase cell and the value that names building the environment.
    std::atomic<int32_t>* phase = nullptr;
    int32_t buildingPhase = 0;
    /// The flag the environment build polls (null: never stopped).
    const std::atomic<bool>* stop = nullptr;
};

/// The cell of world's environment: the world's own when it holds one; else the kernel's
/// empty cell, which the main set-up fills and the other workers then read (own for a world
/// without a kernel).
Handle<Environment>& RenderEnvironmentCell(const RenderWorld& world, Handle<Environment>& own);
/// Binds engine to the world's scene and environment, as a progressive tracer's Prepare
/// does. The world's camera (reported when the world found none) takes the super sampling and
/// gives the image size; with a kernel, thread 0 applies the reverse correction, marks the
/// phase and builds the environment (an empty cell reported with warnMissing).
void BindTracerScene(const RenderWorld& world, const TracerBindingSettings& settings,
                     PathSpaceEngine& engine, uint32_t& width, uint32_t& height);
/// Undoes BindTracerScene's shared part on thread 0: shuts the environment down (a default one
/// put in place when missing, reported with warnMissing; one a stop left unbuilt, with
/// stopped, is left as it is), gives the camera back its single sample with resetCamera, and
/// removes the reverse correction. Nothing without a kernel.
void ReleaseTracerScene(const RenderWorld& world, uint32_t thread, bool warnMissing,
                        bool resetCamera, bool stopped = false);

/// "Random Seed": an Integer, "Automatic" (automatic) or text that begins with an unsigned
/// decimal number; false (seed untouched) for anything else.
bool ReadRandomSeed(const ParameterValue& value, uint32_t automatic, uint32_t& seed);
ParameterValue RandomSeedValue(uint32_t seed, uint32_t automatic);
/// "Super Sampling": "None" or "%ux%u"; factors of 0 or a product beyond 32 bits are refused
/// (the passes divide by the product).
bool ReadSuperSampling(const ParameterValue& value, uint32_t& x, uint32_t& y);
ParameterValue SuperSamplingValue(uint32_t x, uint32_t y);

}  // namespace vsdk
