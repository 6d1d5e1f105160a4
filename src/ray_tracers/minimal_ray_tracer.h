// minimal_ray_tracer.h: the "Minimal Ray Tracer", one primary ray per pixel.
// Hit colours come from the active estimators alone; misses show the background.
#pragma once

#include <cstdint>
#include <memory>

#include "module/named_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/tracer_control.h"
#include "scene/render_world.h"

namespace vsdk {

class Environment;
class GlobalSettings;
class Kernel;
class LogStream;
struct PathVertex;

/// What crosses threads between a Minimal Ray Tracer module and its render: the running
/// flag and progress, and the estimators a stop reaches.
struct MinimalControl : TracerControl, EstimatorCells {};

/// One render of a Minimal Ray Tracer, made when a render is set up (or, for a module asked
/// to trace outside a render, with no world): the environment, settings and estimators of
/// its world for its whole life.
class MinimalRender {
  public:
    explicit MinimalRender(MinimalControl& control);
    MinimalRender(const MinimalRender&) = delete;
    MinimalRender& operator=(const MinimalRender&) = delete;
    ~MinimalRender();

    /// Reads the world: its empty cells are reported, the environment is built and the
    /// enabled estimators are set up.
    void Prepare(const RenderWorld& world);
    /// Shuts the estimators and the environment down.
    void Release();
    /// False only when a borrowed image is too small for the camera.
    bool Render(AccumulationBuffer& image);
    /// The per-sample entry: the estimators' light at the first hit, else the sky.
    RGB TraceRay(const Ray& ray) const;

  private:
    /// The estimators' light at a hit.
    RGB ShadeHit(const Ray& ray, PathVertex& vertex) const;

    MinimalControl& m_control;
    // The world of the render; empty for a render made outside one.
    RenderWorld m_world;
    Handle<Environment> m_environment;
    Handle<GlobalSettings> m_settings;
};

/// No antialiasing, recursion, sampling or worker threads, and no parameters. One command,
/// "Stop Tracing", listed while a render runs; a stop ends the render after its current row.
/// The module is not copied: its Clone gives nothing.
class MinimalRayTracer final
    : public NamedModule<MinimalRayTracer, ControlledRayTracer<MinimalControl>>,
      public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Minimal Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    MinimalRayTracer();
    MinimalRayTracer(const MinimalRayTracer&) = delete;
    MinimalRayTracer& operator=(const MinimalRayTracer&) = delete;
    ~MinimalRayTracer() override;

    bool Shutdown() override;
    bool Stop() override;
    float GetProgress(String* phase) override;

    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override;
    /// A default scene, its settings and camera.
    uint32_t GetWorldDefaults() const override;
    /// The set-up render's answer; outside a render, that of a render with nothing set up.
    bool TraceRay(const Ray& ray, RGB& out) override;
    /// A render of its own, whether or not the tracer is set up; false only when a borrowed
    /// image is too small for the camera.
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    // The render set up by Initialize, until Shutdown.
    std::unique_ptr<MinimalRender> m_render;
};

/// Whether image, as sized for a render, holds every pixel of a width × height render;
/// writes a line with the severity prefix ("Warning: " or "Error: ") when it does not.
bool CheckRenderStorage(const AccumulationBuffer& image, uint32_t width, uint32_t height,
                        LogStream& log, const char* severity = "Warning: ");

}  // namespace vsdk
