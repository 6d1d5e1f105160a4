// primary_ray_tracer.cpp: the life cycle of the depth and mask tracers: set-up, release, stop,
// pause, progress, the "Stop Tracing" command and the render made from the world.
#include "ray_tracers/primary_ray_tracer.h"

#include "cameras/camera.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/log_stream.h"
#include "module/render_state.h"
#include "scene/scene.h"

namespace vsdk {

PrimaryRender::PrimaryRender(PrimaryControl& control, const PrimarySettings& settings,
                             bool iterative)
    : PrimarySettings(settings),
      m_control(control),
      m_iterative(iterative),
      m_environment(new Environment()),
      m_camera(new Camera()) {}

PrimaryRender::~PrimaryRender() = default;

const Environment& PrimaryRender::PassEnvironment() const {
    return *m_environment;
}

const Camera& PrimaryRender::PassCamera() const {
    return *m_camera;
}

void PrimaryRender::Prepare(const RenderWorld& world) {
    m_world = world;
    // The empty cells are reported in the order the render reads them.
    world.ReportEmpty(WorldCell::kScene);
    world.ReportEmpty(WorldCell::kCamera);
    world.ReportEmpty(WorldCell::kEnvironment);
    if (!world.camera.IsEmpty()) m_camera = world.camera;
    Handle<Environment> environment = world.environment;
    // The world's scene is never empty: the render asks for a default one.
    if (!PrepareEnvironment(*world.scene, environment, &m_control.stopRequested)) {
        Log() << (m_control.stopRequested.load()
                      ? kBuildStoppedWarning
                      : "Warning: Can not build environment from scene.\n");
    }
    if (!environment.IsEmpty()) m_environment = environment;
    m_control.phase.store(PrimaryControl::kRayTracing);
}

void PrimaryRender::Release() {
    // An environment whose build was stopped was left unbuilt: there is nothing to release.
    if (!m_control.stopRequested.load() || m_environment->IsInitialized()) {
        m_environment->Shutdown();
    }
}

PrimaryRayTracer::PrimaryRayTracer(const char* name) : m_name(name) {}

PrimaryRayTracer::~PrimaryRayTracer() = default;

PrimaryRender& PrimaryRayTracer::CurrentRender() {
    // Outside a render, a render of the parameters as they are now, with nothing set up.
    if (!m_control.initialized || !m_render) m_render = MakeRender(m_control);
    return *m_render;
}

bool PrimaryRayTracer::InitializeInWorld(const RenderWorld& world, uint32_t, int32_t) {
    if (!MarkInitialized(m_control.initialized, m_name)) return false;
    return RunPrepare([&] {
        m_control.paused.store(false);
        m_control.Begin(PrimaryControl::kBuildingEnvironment);
        // A stop that came before the flag was cleared is not lost.
        if (IsEngineRenderStopRequested()) Stop();
        m_render = MakeRender(m_control);
        m_render->Prepare(world);
    });
}

uint32_t PrimaryRayTracer::GetWorldDefaults() const {
    return WorldCell::kScene;
}

bool PrimaryRayTracer::Shutdown() {
    return MarkShutDown(m_control.initialized, m_name) && RunRelease([this] {
               if (m_render) m_render->Release();
               m_render.reset();
               m_control.End();
               m_control.paused.store(false);
           });
}

bool PrimaryRayTracer::TraceRay(const Ray& ray, RGB& out) {
    out = CurrentRender().TraceRay(ray);
    return true;
}

bool PrimaryRayTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    return RenderSetUp(world, [&] { return m_render->Render(image); });
}

bool PrimaryRayTracer::Stop() {
    // A stop during a pause counts too: the render ends when the hook returns.
    if (!m_control.running.load() && !m_control.paused.load()) return false;
    m_control.stopRequested.store(true);
    m_control.running.store(false);
    return true;
}

bool PrimaryRayTracer::Pause(PauseHook hook, void* data) {
    if (!m_control.running.load()) return false;
    m_control.paused.store(true);
    m_control.HoldForPause(hook, data);
    return true;
}

bool PrimaryRender::Checkpoint() {
    if (m_control.running.load()) return true;
    const bool resumed = m_control.ResumeAfterPause();
    m_control.paused.store(false);
    return resumed;
}

float PrimaryRayTracer::GetProgress(String* phase) {
    const auto say = [phase](const char* text) {
        if (phase != nullptr) *phase = text;
    };
    switch (m_control.phase.load()) {
        case PrimaryControl::kBuildingEnvironment:
            say("Building Environment");
            return 0.0f;
        case PrimaryControl::kRayTracing:
            say("Ray Tracing");
            return m_control.progress.load();
        case PrimaryControl::kAntialias:
            say("Antialiasing");
            return m_control.progress.load();
        default:
            say("");
            return -1.0f;
    }
}

}  // namespace vsdk
