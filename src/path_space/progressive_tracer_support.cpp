// progressive_tracer_support.cpp: stop and pause handling and the seed and super-sampling
// parameter forms shared by the path-space tracers.
#include "path_space/progressive_tracer_support.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/c_locale_number.h"
#include "foundation/log_stream.h"
#include "module/render_state.h"
#include "path_space/path_space_engine.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_context.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {
namespace {

// Carries a progressive render from set-up to release and converts its settings to and from
// parameter values. ProgressiveRunState passes stop and pause requests through atomics: a control
// thread clears the running flag, and the render loop notices at Checkpoint or EndsAfterPass.
// BindTracerScene and ReleaseTracerScene form a pair around the render, in which thread 0 alone
// changes the shared environment and reverse correction. The Read functions leave their outputs
// untouched when they refuse a value.
constexpr const char* kAutomatic = "Automatic";
constexpr const char* kNone = "None";

}  // namespace

// Building returns 0 whatever progress was passed, while the other phases return it clamped from
// below only. Passes count from 0, so pass 2 of 8 reads "Ray Tracing 3/8". An unlisted phase gives
// empty text.
float ProgressivePhase(int32_t phase, float progress, uint32_t pass, uint32_t passes,
                       String* text) {
    progress = std::max(progress, 0.0f);
    const char* word = "";
    switch (phase) {
        case kProgressiveBuilding:
            if (text != nullptr) *text = "Building Environment";
            return 0.0f;
        case kProgressiveWarmingUp:
            word = "Warming Up";
            break;
        case kProgressiveTracing: {
            if (text != nullptr) {
                const std::string line =
                    "Ray Tracing " + std::to_string(pass + 1) + "/" + std::to_string(passes);
                *text = line.c_str();
            }
            return progress;
        }
        default:
            break;
    }
    if (text != nullptr) *text = word;
    return progress;
}

// Atomics cannot be copied, so each value is loaded by hand. m_paused, m_stopRequested and
// m_stopSeen are left out and start false in the copy.
ProgressiveRunState::ProgressiveRunState(const ProgressiveRunState& other)
    : m_running(other.m_running.load(std::memory_order_relaxed)),
      m_stopImmediately(other.m_stopImmediately.load(std::memory_order_relaxed)),
      m_pauseCallback(other.m_pauseCallback.load(std::memory_order_relaxed)),
      m_pauseData(other.m_pauseData.load(std::memory_order_relaxed)) {}

void ProgressiveRunState::Start() {
    m_pauseCallback.store(nullptr, std::memory_order_relaxed);
    m_pauseData.store(nullptr, std::memory_order_relaxed);
    m_paused.store(false, std::memory_order_relaxed);
    m_stopRequested.store(false, std::memory_order_relaxed);
    m_stopSeen.store(false, std::memory_order_relaxed);
    // Must be raised before the engine's stop request is looked at: with no pause waiting, Stop
    // records a stop in m_stopSeen only if it finds this flag set.
    m_running.store(true, std::memory_order_release);
    // A stop that came before the flags were cleared is not lost.
    if (IsEngineRenderStopRequested()) ExecuteStopCommand(kStopTracingCommand);
}

// m_stopSeen is not reset here, so StopFlag still tells after the run that a stop came, until the
// next Start.
void ProgressiveRunState::Clear() {
    m_running.store(false, std::memory_order_relaxed);
    m_pauseCallback.store(nullptr, std::memory_order_relaxed);
    m_pauseData.store(nullptr, std::memory_order_relaxed);
}

bool ProgressiveRunState::Stop() {
    // A stop during a pause counts too: the render acts on it when the callback returns.
    if (m_paused.load(std::memory_order_acquire)) {
        m_stopRequested.store(true, std::memory_order_release);
        m_stopSeen.store(true, std::memory_order_relaxed);
        return true;
    }
    // The exchange lets only one of several simultaneous calls see the flag set and answer true.
    const bool running = m_running.exchange(false, std::memory_order_relaxed);
    if (running) m_stopSeen.store(true, std::memory_order_relaxed);
    return running;
}

bool ProgressiveRunState::Pause(PauseHook hook, void* data) {
    if (!m_running.load(std::memory_order_relaxed)) return false;
    // The callback is in place before the loops can see the cleared flag.
    m_pauseData.store(data, std::memory_order_relaxed);
    // The release pairs with the acquire exchange in Checkpoint, so the hook is called with the
    // data stored just before it.
    m_pauseCallback.store(hook, std::memory_order_release);
    // A null hook marks no pause; Checkpoint then has nothing to run and answers as it does after
    // a stop.
    m_paused.store(hook != nullptr, std::memory_order_release);
    m_running.store(false, std::memory_order_release);
    return true;
}

bool ProgressiveRunState::Checkpoint() {
    if (m_running.load(std::memory_order_acquire)) return false;
    // Taking the hook out while reading it makes each stored callback run once.
    const PauseHook hook = m_pauseCallback.exchange(nullptr, std::memory_order_acquire);
    if (hook != nullptr) {
        hook(m_pauseData.load(std::memory_order_relaxed));
        m_paused.store(false, std::memory_order_release);
        // Reading the request also clears it. If a stop came during the callback, the running flag
        // stays false and control falls through to the stop answer below.
        if (!m_stopRequested.exchange(false, std::memory_order_acq_rel)) {
            m_running.store(true, std::memory_order_relaxed);
            return false;
        }
    }
    // False after "Stop Tracing Next Pass": the loop finishes its pass, and EndsAfterPass then
    // ends it.
    return m_stopImmediately.load(std::memory_order_relaxed);
}

// A cleared running flag alone may mean a pause. While a hook still waits, the loop must go on to
// the Checkpoint that runs it.
bool ProgressiveRunState::EndsAfterPass() const {
    return !m_running.load(std::memory_order_relaxed) &&
           m_pauseCallback.load(std::memory_order_relaxed) == nullptr;
}

Array<String> ProgressiveRunState::StopCommandNames() const {
    return TracerStopCommands(IsRunning(), true);
}

// The chosen mode is stored even when nothing is running and Stop answers false. Start does not
// reset it, so it holds until it is set again.
bool ProgressiveRunState::ExecuteStopCommand(const String& command) {
    if (command.Equals(kStopTracingCommand)) {
        SetStopImmediately(true);
        return Stop();
    }
    if (command.Equals(kStopTracingNextPassCommand)) {
        SetStopImmediately(false);
        return Stop();
    }
    return false;
}

// With automatic 100, first thread 8 and thread 3 the seed is 111, while a seed of 7 stays 7 for
// every worker. A seed equal to automatic cannot be told from the automatic choice.
uint32_t WorkerSeed(uint32_t seed, uint32_t automatic, int32_t firstThread, uint32_t thread) {
    return seed == automatic ? automatic + static_cast<uint32_t>(firstThread) + thread : seed;
}

// The result refers either to own or to the kernel's cell, so own must outlive its use, and
// assigning through the reference can fill the cell that other workers read.
Handle<Environment>& RenderEnvironmentCell(const RenderWorld& world, Handle<Environment>& own) {
    own = world.environment;
    if (!own.IsEmpty() || world.services == nullptr) return own;
    // An empty environment cell is filled by the render's main set-up and read by the others.
    return world.services->ActiveEnvironment();
}

void BindTracerScene(const RenderWorld& world, const TracerBindingSettings& settings,
                     PathSpaceEngine& engine, uint32_t& width, uint32_t& height) {
    // The world's scene and camera are never empty: the tracers ask for both as defaults.
    world.ReportEmpty(WorldCell::kCamera);
    Handle<Camera> camera = world.camera;
    // The default camera goes into the local handle only; the world's own stays empty.
    if (camera.IsEmpty()) camera = Handle<Camera>(new Camera());
    camera->SetSuperSampling(static_cast<int32_t>(settings.superSamplingX),
                             static_cast<int32_t>(settings.superSamplingY));
    // Clamped before the cast, since a size of -1 would otherwise become 4294967295.
    width = static_cast<uint32_t>(std::max(camera->GetWidth(), 0));
    height = static_cast<uint32_t>(std::max(camera->GetHeight(), 0));

    Handle<Scene> sceneCell = world.scene;
    Handle<Environment> ownEnvironment;
    Handle<Environment>* environmentCell = &ownEnvironment;
    if (world.services != nullptr) {
        const bool first = settings.thread == 0;
        // The correction, the phase and the build are shared by the workers, so only thread 0
        // touches them.
        if (first) {
            RayTracer::ApplyReverseCorrection(settings.linearLightflow, world.services);
            if (settings.phase != nullptr)
                settings.phase->store(settings.buildingPhase, std::memory_order_relaxed);
        }
        environmentCell = &RenderEnvironmentCell(world, ownEnvironment);
        // Reported by each set-up that finds it still empty.
        if (environmentCell->IsEmpty()) {
            world.services->ReportEmptyCell(WorldCell::kEnvironment);
            if (settings.warnMissing) world.Log() << "Warning: Active environment is null\n";
        }
        if (first && !sceneCell.IsEmpty() &&
            !PrepareEnvironment(*sceneCell, *environmentCell, settings.stop)) {
            // A failed preparation can mean a stop or a real failure; the flag decides which
            // warning is logged. The engine is bound in either case.
            const bool stopped = settings.stop != nullptr && settings.stop->load();
            world.Log() << (stopped ? kBuildStoppedWarning
                                    : "Warning: Can not build environment from scene.\n");
        }
    }
    engine.SetScene(sceneCell, *environmentCell);
}

void ReleaseTracerScene(const RenderWorld& world, uint32_t thread, bool warnMissing,
                        bool resetCamera, bool stopped) {
    if (thread != 0 || world.services == nullptr) return;
    Handle<Environment> own;
    Handle<Environment>& cell = RenderEnvironmentCell(world, own);
    if (cell.IsEmpty()) {
        world.services->ReportEmptyCell(WorldCell::kEnvironment);
        if (warnMissing) world.Log() << "Warning: Active environment is null\n";
        // Written through the reference, so the default lands in the cell itself and the Shutdown
        // below has an object to act on.
        cell = Handle<Environment>(new Environment());
    }
    // An environment whose build was stopped was left unbuilt: there is nothing to release.
    if (!stopped || cell->IsInitialized()) cell->Shutdown();
    if (resetCamera && !world.camera.IsEmpty()) world.camera->SetSuperSampling(1, 1);
    RayTracer::ApplyReverseCorrection(false, world.services);
}

// Text must parse as a whole signed integer. "-1" gives 4294967295, the same seed as the Integer
// value -1.
bool ReadRandomSeed(const ParameterValue& value, uint32_t automatic, uint32_t& seed) {
    if (value.GetType() == ParameterType::kInteger) {
        seed = static_cast<uint32_t>(value.GetInteger());
        return true;
    }
    if (value.GetType() != ParameterType::kString) return false;
    const String& text = value.GetString();
    if (text.Equals(kAutomatic)) {
        seed = automatic;
        return true;
    }
    // Read as an Integer value is: a negative seed wraps as it does there.
    const std::optional<int32_t> number = ParseWholeInteger(text.CStr());
    if (!number) return false;
    seed = static_cast<uint32_t>(*number);
    return true;
}

// Seeds above 2147483647 come out negative, and ReadRandomSeed turns them back into the same seed:
// 4294967295 is written as -1.
ParameterValue RandomSeedValue(uint32_t seed, uint32_t automatic) {
    return seed == automatic ? ParameterValue(kAutomatic)
                             : ParameterValue::Integer(static_cast<int32_t>(seed));
}

bool ReadSuperSampling(const ParameterValue& value, uint32_t& x, uint32_t& y) {
    if (value.GetType() != ParameterType::kString) return false;
    const String& text = value.GetString();
    if (text.Equals(kNone)) {
        x = y = 1;
        return true;
    }
    const std::optional<std::pair<int32_t, int32_t>> factors = ParseWholeIntegerPair(text.CStr());
    if (!factors || factors->first < 1 || factors->second < 1) return false;
    const auto a = static_cast<uint32_t>(factors->first);
    const auto b = static_cast<uint32_t>(factors->second);
    // Multiplied in 64 bits so that the product cannot wrap before the test: 65536x65536 is
    // 4294967296 and refused, 65535x65537 is 4294967295 and accepted.
    if (uint64_t{a} * b > UINT32_MAX) return false;
    x = a;
    y = b;
    return true;
}

ParameterValue SuperSamplingValue(uint32_t x, uint32_t y) {
    // The 64-bit product is 1 only for 1x1; in 32 bits, 641x6700417 would wrap to 1 and read
    // "None". Factors 2 and 3 give "2x3", which ReadSuperSampling takes back.
    if (uint64_t{x} * y == 1) return ParameterValue(kNone);
    const std::string text = std::to_string(x) + "x" + std::to_string(y);
    return ParameterValue(text.c_str());
}

}  // namespace vsdk
