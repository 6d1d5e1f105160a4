// minimal_ray_tracer.cpp: the "Minimal Ray Tracer" module.
// Everything runs on the calling thread with thread index 0.
#include "ray_tracers/minimal_ray_tracer.h"

#include <algorithm>
#include <utility>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/log_stream.h"
#include "foundation/shared_cell.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/render_state.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/render_context.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

/// The tracer's words in its warnings.
constexpr const char* kWarningName = "Minimal ray tracer";

constexpr ParameterTable kParameterTable(std::span<const ParameterSpec>{});

/// The miss colour of a ray; pixel backgrounds apply only when a pixel is given.
RGB Background(const GlobalSettings& settings, const Ray& ray, bool pixel, uint32_t x, uint32_t y,
               uint32_t width, uint32_t height) {
    const int32_t type = settings.GetBackgroundType();
    if (pixel && (type < GlobalSettings::kSkyColor || type > GlobalSettings::kPhysicalSky))
        return settings.GetBackgroundAtPixel(float(x), float(y), width, height);
    return settings.GetSkyPortalFlag() ? RGB() : settings.GetSkyRadiance(ray.direction);
}

}  // namespace

bool CheckRenderStorage(const AccumulationBuffer& image, uint32_t width, uint32_t height,
                        LogStream& log, const char* severity) {
    // The last pixel written is (width − 1, height − 1) at the image's own row stride.
    const uint64_t needed = width == 0 || height == 0 ? 0
                                                      : uint64_t(height - 1) * image.Stride() +
                                                            std::max(width, image.Columns());
    if (uint64_t(image.Count()) >= needed && image.Columns() >= width) return true;
    log << severity << "Image is too small for the camera.\n";
    return false;
}

MinimalRayTracer::MinimalRayTracer() {
    SetLabel(kName);
}

MinimalRayTracer::~MinimalRayTracer() {
    m_settings.Reset();
    m_directLightEstimator.Reset();
    m_irradianceEstimator.Reset();
    m_environment.Reset();
}

const ParameterTable& MinimalRayTracer::GetParameterTable() const {
    return kParameterTable;
}

bool MinimalRayTracer::Initialize(uint32_t, int32_t) {
    if (!MarkInitialized(m_initialized, kWarningName)) return false;
    Prepare();
    return true;
}

bool MinimalRayTracer::IsInitialized() const {
    return m_initialized;
}

bool MinimalRayTracer::Shutdown() {
    if (!MarkShutDown(m_initialized, kWarningName)) return false;
    Release();
    return true;
}

bool MinimalRayTracer::Stop() {
    if (!m_running.load()) return false;
    StopEstimators(m_estimatorLock, m_directLightEstimator, m_irradianceEstimator);
    m_running.store(false);
    return true;
}

float MinimalRayTracer::GetProgress(String* phase) {
    if (phase != nullptr) *phase = "";
    return m_progress.load();
}

Array<String> MinimalRayTracer::GetCommandNames(ModuleGroup*) {
    return TracerStopCommands(m_running.load(), false);
}

bool MinimalRayTracer::ExecuteCommand(const String& command, ModuleGroup*) {
    return command.Equals(kStopTracingCommand) && Stop();
}

void MinimalRayTracer::Prepare() {
    m_running.store(true);
    // A stop that came before the render began is not lost.
    if (IsEngineRenderStopRequested()) m_running.store(false);
    m_progress.store(0.0f);
    RenderContext* context = Context();
    const Handle<Scene> scene =
        context != nullptr ? context->GetRenderScene() : Handle<Scene>(new Scene());
    EnsureGlobalSettings(scene->globalSettings);
    m_settings = scene->globalSettings;

    // The kernel's accessors write the warnings about empty cells.
    m_environment = context ? context->GetActiveEnvironment() : Handle<Environment>();
    if (!PrepareEnvironment(*scene, m_environment))
        Log() << "Warning: Can not build environment from scene.\n";

    const RenderWorld world = FillRenderWorld(context, 0);
    Handle<IrradianceEstimator> irradiance =
        context ? context->GetActiveIrradianceEstimator() : Handle<IrradianceEstimator>();
    if (!irradiance.IsEmpty() && !irradiance->IsEnabled()) irradiance.Reset();
    ReplaceSharedCell(m_estimatorLock, m_irradianceEstimator, std::move(irradiance));
    if (!m_irradianceEstimator.IsEmpty()) {
        m_irradianceEstimator->SetRenderContext(context);
        m_irradianceEstimator->InitializeInWorld(world);
    }

    Handle<DirectLightEstimator> direct =
        context ? context->GetActiveDirectLightEstimator() : Handle<DirectLightEstimator>();
    if (!direct.IsEmpty() && !direct->IsEnabled()) direct.Reset();
    ReplaceSharedCell(m_estimatorLock, m_directLightEstimator, std::move(direct));
    if (!m_directLightEstimator.IsEmpty()) {
        m_directLightEstimator->SetRenderContext(context);
        m_directLightEstimator->InitializeInWorld(world);
    }
}

void MinimalRayTracer::Release() {
    if (!m_directLightEstimator.IsEmpty()) {
        m_directLightEstimator->Shutdown();
        ReplaceSharedCell(m_estimatorLock, m_directLightEstimator, Handle<DirectLightEstimator>());
    }
    if (!m_irradianceEstimator.IsEmpty()) {
        m_irradianceEstimator->Shutdown();
        ReplaceSharedCell(m_estimatorLock, m_irradianceEstimator, Handle<IrradianceEstimator>());
    }
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    m_environment->Shutdown();
    m_environment.Reset();
    m_running.store(false);
    m_progress.store(0.0f);
}

RGB MinimalRayTracer::ShadeHit(const Ray& ray, PathVertex& vertex) const {
    RGB color, out;
    if (!m_directLightEstimator.IsEmpty() &&
        m_directLightEstimator->Estimate(ray.origin, vertex, out, nullptr, 0)) {
        color = out;
    }
    if (!m_irradianceEstimator.IsEmpty() &&
        m_irradianceEstimator->EstimateAtHit(ray.origin, vertex, out,
                                             3 | WithoutDirectFlags(m_directLightEstimator.Get()),
                                             nullptr, 0)) {
        color += out;
    }
    return color;
}

bool MinimalRayTracer::TraceRay(const Ray& ray, RGB& out) {
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    EnsureGlobalSettings(m_settings);
    PathVertex vertex;
    if (m_environment->IntersectNearest(ray, vertex, 0)) {
        out = ShadeHit(ray, vertex);
    } else {
        out = Background(*m_settings, ray, false, 0, 0, 0, 0);
    }
    return true;
}

bool MinimalRayTracer::Render(AccumulationBuffer& image) {
    Prepare();
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    Handle<Camera> camera(new Camera());
    RenderContext* context = Context();
    if (context != nullptr) {
        Handle<Camera>& cell = context->GetActiveCamera();
        if (cell.IsEmpty()) cell = camera;
        camera = cell;
    } else {
        Log() << "Warning: Active camera is null\n";
    }
    const auto cameraWidth = [&] { return uint32_t(std::max(camera->GetWidth(), 0)); };
    const auto cameraHeight = [&] { return uint32_t(std::max(camera->GetHeight(), 0)); };
    LogStream& log = Log();
    if (!image.SizeForRender(cameraWidth(), cameraHeight(), 1, 1, &log) ||
        !CheckRenderStorage(image, cameraWidth(), cameraHeight(), log)) {
        Release();
        return false;
    }
    EnsureGlobalSettings(m_settings);
    const GlobalSettings& settings = *m_settings;
    log << "Ray Tracing     : |";
    ProgressBar bar(log, true);
    const uint32_t width = cameraWidth(), height = cameraHeight();
    for (uint32_t y = 0; y < height && m_running.load(); ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Ray ray = camera->GenerateRay(float(x), float(y));
            PathVertex vertex;
            // A shade beyond the float range (a huge light times its power) saturates.
            image.Pixel(x, y) =
                ToFiniteRGB(m_environment->IntersectNearest(ray, vertex, 0)
                                ? ShadeHit(ray, vertex)
                                : Background(settings, ray, true, x, y, width, height));
        }
        const float progress = float(y + 1) / float(height);
        m_progress.store(progress);
        bar.Extend(progress);
    }
    log << "\n";
    Release();
    return true;
}

}  // namespace vsdk
