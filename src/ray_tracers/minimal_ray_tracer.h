// minimal_ray_tracer.h: the "Minimal Ray Tracer", one primary ray per pixel.
// Hit colours come from the active estimators alone; misses show the background.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "module/bound_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"

namespace vsdk {

class DirectLightEstimator;
class Environment;
class GlobalSettings;
class IrradianceEstimator;
class Kernel;
class LogStream;
struct PathVertex;

/// No antialiasing, recursion, sampling or worker threads, and no parameters. One command,
/// "Stop Tracing", listed while a render runs; a stop ends the render after its current row.
class MinimalRayTracer final : public BoundModule<MinimalRayTracer, TabledModule<RayTracer>> {
  public:
    static constexpr const char* kName = "Minimal Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static bool SetModuleKernel(Kernel* kernel);

    MinimalRayTracer();
    ~MinimalRayTracer() override;

    bool Shutdown() override;
    bool Stop() override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    bool Initialize(uint32_t thread, int32_t extra) override;
    bool IsInitialized() const override;
    bool TraceRay(const Ray& ray, RGB& out) override;
    /// False only when a borrowed image is too small for the camera.
    bool Render(AccumulationBuffer& image) override;

    /// Unit-wide kernel (log and active modules).
    static void SetKernel(Kernel* kernel);

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    void Prepare();
    void Release();
    /// The estimators' light at a hit.
    RGB ShadeHit(const Ray& ray, PathVertex& vertex) const;

    bool m_initialized = false;
    std::atomic<bool> m_running{false};
    std::atomic<float> m_progress{0.0f};
    Handle<Environment> m_environment;
    // The render thread replaces the two estimator cells under m_estimatorLock and reads them
    // freely; a stop from another thread copies them under it.
    std::mutex m_estimatorLock;
    Handle<IrradianceEstimator> m_irradianceEstimator;
    Handle<DirectLightEstimator> m_directLightEstimator;
    Handle<GlobalSettings> m_settings;
};

/// Whether image, as sized for a render, holds every pixel of a width × height render;
/// writes a line with the severity prefix ("Warning: " or "Error: ") when it does not.
bool CheckRenderStorage(const AccumulationBuffer& image, uint32_t width, uint32_t height,
                        LogStream& log, const char* severity = "Warning: ");

}  // namespace vsdk
