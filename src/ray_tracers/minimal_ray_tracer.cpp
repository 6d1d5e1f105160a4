// minimal_ray_tracer.cpp: the "Minimal Ray Tracer" module.
// Everything runs on the calling thread with thread index 0.
#include "ray_tracers/minimal_ray_tracer.h"

#include <algorithm>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "environments/environment_preparation.h"
#include "foundation/log_stream.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "module/render_state.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

/// The tracer's words in its warnings.
constexpr const char* kWarningName = "Minimal ray tracer";

// An empty list: the tracer offers no parameters of its own.
constexpr ParameterTable kParameterTable(std::span<const ParameterSpec>{});

/// The miss colour of a ray; pixel backgrounds apply only when a pixel is given.
RGB Background(const GlobalSettings& settings, const Ray& ray, bool pixel, uint32_t x, uint32_t y,
               uint32_t width, uint32_t height) {
    const int32_t type = settings.GetBackgroundType();
    // Types outside the range from kSkyColor to kPhysicalSky are looked up by pixel position; the
    // others, and rays without a pixel, go by direction below.
    if (pixel && (type < GlobalSettings::kSkyColor || type > GlobalSettings::kPhysicalSky))
        return settings.GetBackgroundAtPixel(float(x), float(y), width, height);
    // With the sky portal flag set, a miss is black instead of showing the sky.
    return settings.GetSkyPortalFlag() ? RGB() : settings.GetSkyRadiance(ray.direction);
}

}  // namespace

// The last row needs its columns but not the padding up to the stride: for width 4, height 3, 4
// columns and stride 5 the need is 2 × 5 + 4 = 14 pixels. The 64-bit product avoids overflow, and
// the test for zero keeps height − 1 from wrapping around.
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

// Starts with an empty environment and default settings, so TraceRay works even if Prepare is
// never called.
MinimalRender::MinimalRender(MinimalControl& control)
    : m_control(control), m_environment(new Environment()) {
    EnsureGlobalSettings(m_settings);
}

MinimalRender::~MinimalRender() = default;

void MinimalRender::Prepare(const RenderWorld& world) {
    m_world = world;
    m_control.Begin(0);
    // A stop that came before the render began is not lost.
    if (IsEngineRenderStopRequested()) m_control.running.store(false);
    // The world's scene and settings are never empty: the render asks for defaults.
    Scene& scene = *world.scene;
    m_settings = world.settings;

    world.ReportEmpty(WorldCell::kEnvironment);
    // A local handle, so the caller's world keeps its own cell whatever the preparation does with
    // this one.
    Handle<Environment> environment = world.environment;
    if (!PrepareEnvironment(scene, environment))
        m_world.Log() << "Warning: Can not build environment from scene.\n";
    // A failed build only warns. If no environment comes back, the one from the constructor stays,
    // so m_environment is not left empty for the tracing code.
    if (!environment.IsEmpty()) m_environment = environment;

    world.ReportEmpty(WorldCell::kIrradianceEstimator);
    m_control.Adopt(world.irradianceEstimator, world, true);
    world.ReportEmpty(WorldCell::kDirectLightEstimator);
    m_control.Adopt(world.directLightEstimator, world, true);
}

// Undoes Prepare in reverse order: estimators first, then the environment, and the control's End
// last.
void MinimalRender::Release() {
    m_control.Release(true);
    m_environment->Shutdown();
    m_control.End();
}

// Sums direct light and irradiance. An estimator that is absent or returns false adds nothing, so
// with neither the hit is black; out is read only after a call that succeeded.
RGB MinimalRender::ShadeHit(const Ray& ray, PathVertex& vertex) const {
    const Handle<DirectLightEstimator>& directLight = m_control.directLightEstimator;
    const Handle<IrradianceEstimator>& irradiance = m_control.irradianceEstimator;
    RGB color, out;
    if (!directLight.IsEmpty() && directLight->Estimate(ray.origin, vertex, out, nullptr, 0)) {
        color = out;
    }
    if (!irradiance.IsEmpty() &&
        irradiance->EstimateAtHit(ray.origin, vertex, out,
                                  3 | WithoutDirectFlags(directLight.Get()), nullptr, 0)) {
        color += out;
    }
    return color;
}

RGB MinimalRender::TraceRay(const Ray& ray) const {
    PathVertex vertex;
    if (m_environment->IntersectNearest(ray, vertex, 0)) return ShadeHit(ray, vertex);
    // The zeros are placeholders: with pixel false, position and size are not read.
    return Background(*m_settings, ray, false, 0, 0, 0, 0);
}

bool MinimalRender::Render(AccumulationBuffer& image) {
    m_world.ReportEmpty(WorldCell::kCamera);
    // The world's camera is never empty: the render asks for a default one.
    const Camera& camera = *m_world.camera;
    // A negative camera size becomes 0 before the unsigned conversion, which would otherwise turn
    // it into a huge one.
    const uint32_t width = uint32_t(std::max(camera.GetWidth(), 0));
    const uint32_t height = uint32_t(std::max(camera.GetHeight(), 0));
    LogStream& log = m_world.Log();
    // Both checks come before the first pixel is written, because the loops below index the image
    // without testing bounds of their own.
    if (!image.SizeForRender(width, height, 1, 1, &log) ||
        !CheckRenderStorage(image, width, height, log)) {
        return false;
    }
    const GlobalSettings& settings = *m_settings;
    log << "Ray Tracing     : |";
    ProgressBar bar(log, true);
    // The flag is tested once per row, so a stop lets the current row finish. Rows already written
    // stay in the image, and the call still returns true.
    for (uint32_t y = 0; y < height && m_control.running.load(); ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Ray ray = camera.GenerateRay(float(x), float(y));
            PathVertex vertex;
            // A shade beyond the float range (a huge light times its power) saturates.
            image.Pixel(x, y) =
                ToFiniteRGB(m_environment->IntersectNearest(ray, vertex, 0)
                                ? ShadeHit(ray, vertex)
                                : Background(settings, ray, true, x, y, width, height));
        }
        // Counts finished rows: after the first of 4 it is 0.25. A height of 0 never gets here, so
        // there is no division by zero.
        const float progress = float(y + 1) / float(height);
        m_control.progress.store(progress);
        bar.Extend(progress);
    }
    log << "\n";
    return true;
}

MinimalRayTracer::MinimalRayTracer() {
    SetLabel(kName);
}

MinimalRayTracer::~MinimalRayTracer() = default;

const ParameterTable& MinimalRayTracer::GetParameterTable() const {
    return kParameterTable;
}

// The render made here lives until Shutdown and serves single TraceRay calls; RenderInWorld builds
// its own instead. Thread and extra are ignored.
bool MinimalRayTracer::InitializeInWorld(const RenderWorld& world, uint32_t, int32_t) {
    if (!MarkInitialized(m_control.initialized, kWarningName)) return false;
    m_render = std::make_unique<MinimalRender>(m_control);
    m_render->Prepare(world);
    return true;
}

uint32_t MinimalRayTracer::GetWorldDefaults() const {
    // These are the cells that Prepare and Render dereference without a test, so dropping one from
    // the set would let an empty cell through to them.
    return WorldCell::kScene | WorldCell::kSettings | WorldCell::kCamera;
}

bool MinimalRayTracer::Shutdown() {
    if (!MarkShutDown(m_control.initialized, kWarningName)) return false;
    // Release must come before the reset: destroying the render does not by itself call it, and
    // the estimators and environment would stay set up.
    if (m_render) m_render->Release();
    m_render.reset();
    return true;
}

// Works through m_control, which the module shares with its renders, so it also reaches the local
// render inside RenderInWorld. Returns false when nothing is running.
bool MinimalRayTracer::Stop() {
    if (!m_control.running.load()) return false;
    m_control.StopEstimators();
    m_control.running.store(false);
    return true;
}

float MinimalRayTracer::GetProgress(String* phase) {
    if (phase != nullptr) *phase = "";
    return m_control.progress.load();
}

bool MinimalRayTracer::TraceRay(const Ray& ray, RGB& out) {
    // Uses the render kept by InitializeInWorld, with its environment and estimators, if there is
    // one.
    if (m_control.initialized && m_render) {
        out = m_render->TraceRay(ray);
    } else {
        // Outside a render, a render with nothing set up: the null environment, default
        // settings and no estimators.
        out = MinimalRender(m_control).TraceRay(ray);
    }
    return true;
}

bool MinimalRayTracer::RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) {
    MinimalRender render(m_control);
    render.Prepare(world);
    // The result is held back so that Release runs after a failed render as well as a finished
    // one.
    const bool result = render.Render(image);
    render.Release();
    return result;
}

}  // namespace vsdk
