// primary_ray_tracer.cpp: the life cycle of the depth and mask tracers: set-up, release, stop,
// pause, progress, the "Stop Tracing" command and the "Antialiasing" parameter.
#include "ray_tracers/primary_ray_tracer.h"

#include "cameras/camera.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/log_stream.h"
#include "module/render_state.h"
#include "scene/global_settings.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {

PrimaryRayTracer::PrimaryRayTracer(const char* name) : m_name(name) {}

PrimaryRayTracer::~PrimaryRayTracer() {
    m_camera.Reset();
    m_settings.Reset();
    m_environment.Reset();
}

Environment& PrimaryRayTracer::PassEnvironment() {
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    return *m_environment;
}

const Camera& PrimaryRayTracer::PassCamera() const {
    return *m_camera;
}

bool PrimaryRayTracer::Initialize(uint32_t, int32_t) {
    return MarkInitialized(m_initialized, m_name) && RunPrepare([this] { Prepare(); });
}

bool PrimaryRayTracer::IsInitialized() const {
    return m_initialized;
}

bool PrimaryRayTracer::Shutdown() {
    return MarkShutDown(m_initialized, m_name) && RunRelease([this] { Release(); });
}

void PrimaryRayTracer::Prepare() {
    m_phase.store(kBuildingEnvironment);
    m_progress.store(0.0f);
    m_pauseHook.store(nullptr);
    m_pauseData.store(nullptr);
    m_stopRequested.store(false);
    m_paused.store(false);
    m_running.store(true);
    // A stop that came before the flag was cleared is not lost.
    if (IsEngineRenderStopRequested()) Stop();
    RenderContext* context = Context();
    Handle<Scene> scene;
    if (context != nullptr) {
        // An empty cell is reported before the default scene takes its place.
        context->GetActiveScene();
        scene = context->GetRenderScene();
    } else {
        scene = Handle<Scene>(new Scene());
    }
    m_settings = scene->globalSettings;
    // The kernel's accessors write the warnings about empty cells.
    if (context != nullptr) {
        m_camera = context->GetActiveCamera();
        m_environment = context->GetActiveEnvironment();
    } else {
        Log() << "Warning: Active camera is null\n";
        Log() << "Warning: Active environment is null\n";
        m_camera.Reset();
        m_environment.Reset();
    }
    if (!PrepareEnvironment(*scene, m_environment, &m_stopRequested)) {
        Log() << (m_stopRequested.load() ? kBuildStoppedWarning
                                         : "Warning: Can not build environment from scene.\n");
    }
    m_phase.store(kRayTracing);
}

void PrimaryRayTracer::Release() {
    // An environment whose build was stopped was left unbuilt: there is nothing to release.
    if (!m_stopRequested.load() || PassEnvironment().IsInitialized()) PassEnvironment().Shutdown();
    m_environment.Reset();
    m_running.store(false);
    m_paused.store(false);
    m_progress.store(0.0f);
    m_pauseHook.store(nullptr);
    m_pauseData.store(nullptr);
    m_phase.store(kIdle);
}

bool PrimaryRayTracer::Stop() {
    // A stop during a pause counts too: the render ends when the hook returns.
    if (!m_running.load() && !m_paused.load()) return false;
    m_stopRequested.store(true);
    m_running.store(false);
    return true;
}

bool PrimaryRayTracer::Pause(PauseHook hook, void* data) {
    if (!m_running.load()) return false;
    // The hook is in place before the passes can see the cleared flag.
    m_pauseData.store(data);
    m_pauseHook.store(hook);
    m_paused.store(true);
    m_running.store(false);
    return true;
}

bool PrimaryRayTracer::Checkpoint() {
    if (m_running.load()) return true;
    const PauseHook hook = m_pauseHook.exchange(nullptr);
    if (hook != nullptr) hook(m_pauseData.load());
    m_paused.store(false);
    if (hook == nullptr || m_stopRequested.load()) return false;
    m_running.store(true);
    return true;
}

float PrimaryRayTracer::GetProgress(String* phase) {
    const auto say = [phase](const char* text) {
        if (phase != nullptr) *phase = text;
    };
    switch (m_phase.load()) {
        case kBuildingEnvironment:
            say("Building Environment");
            return 0.0f;
        case kRayTracing:
            say("Ray Tracing");
            return m_progress.load();
        case kAntialias:
            say("Antialiasing");
            return m_progress.load();
        default:
            say("");
            return -1.0f;
    }
}

Array<String> PrimaryRayTracer::GetCommandNames(ModuleGroup*) {
    return TracerStopCommands(m_running.load(), false);
}

bool PrimaryRayTracer::ExecuteCommand(const String& command, ModuleGroup*) {
    return command.Equals(kStopTracingCommand) && Stop();
}

}  // namespace vsdk
