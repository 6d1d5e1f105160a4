// clay_ray_tracer.h: the "Clay Ray Tracer": renders through another tracer of the kernel while
// every model, glass-like ones apart, wears one clay material.
#pragma once

#include <cstdint>
#include <mutex>

#include "materials/material.h"
#include "module/bound_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"

namespace vsdk {

class Kernel;

/// Parameter "Base Ray Tracer" (String): the label of the kernel's tracer that renders. The
/// one child is the clay material ("./" + its label + "/Set " + a material name replaces
/// it); an empty cell dresses the models in the null material. Models whose material
/// transmits straight through (component 128) keep their own. "Stop Tracing" and "Stop
/// Tracing Next Pass", stop, pause and progress go to the base tracer.
class ClayRayTracer final : public BoundModule<ClayRayTracer, TabledModule<RayTracer>> {
  public:
    static constexpr const char* kName = "Clay Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static bool SetModuleKernel(Kernel* kernel);

    ClayRayTracer();
    ClayRayTracer(const ClayRayTracer& other);
    ClayRayTracer& operator=(const ClayRayTracer&) = delete;
    ~ClayRayTracer() override;

    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;
    uint32_t GetChildCount() const override;
    Handle<Module>* GetChildCell(uint32_t index) override;
    const Handle<Module>* GetChildCellConst(uint32_t index) const override;
    bool SetChildByName(const String& name, const Handle<Module>& replacement,
                        uint32_t kind) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    bool Initialize(uint32_t thread, int32_t extra) override;
    bool IsInitialized() const override;
    bool Render(AccumulationBuffer& image) override;

    /// Unit-wide kernel (log, ray tracer list, active scene).
    static void SetKernel(Kernel* kernel);

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Finds the base tracer, saves every model's material and dresses the models in clay;
    /// true when a base tracer was found.
    bool Prepare();
    /// Releases the base tracer and gives every model its saved material back.
    void Release();
    /// The base tracer, read under the lock; an empty cell first receives an empty tracer.
    Handle<RayTracer> BaseTracer();
    /// The base cell as it is, read under the lock.
    Handle<RayTracer> BaseTracerIfAny() const;
    /// The clay material's label, the null material's for an empty cell.
    String ClayLabel() const;

    String m_baseName;
    // The host thread reads the base cell (stop, pause, progress) while Render fills and
    // empties it.
    mutable std::mutex m_baseLock;
    Handle<RayTracer> m_base;
    Handle<Material> m_clay;
    Array<Handle<Material>> m_saved;
    bool m_initialized = false;
};

}  // namespace vsdk
