// clay_ray_tracer.h: the "Clay Ray Tracer": renders through another tracer of the kernel while
// every model, glass-like ones apart, wears one clay material.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

#include "materials/material.h"
#include "module/named_module.h"
#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_world.h"

namespace vsdk {

class Kernel;

/// The clay material a Clay Ray Tracer dresses the models in; a copy owns a copy of it.
class ClayMaterial {
  public:
    ClayMaterial() = default;
    ClayMaterial(const ClayMaterial& other);
    ClayMaterial& operator=(const ClayMaterial&) = delete;

    /// The material, a null material first put in an empty cell.
    const Handle<Material>& Get();
    /// The cell as it is.
    const Handle<Material>& Cell() const { return m_material; }
    void Set(const Handle<Material>& material) { m_material = material; }

  private:
    Handle<Material> m_material;
};

/// The base tracer of a Clay Ray Tracer, which the host thread reads (stop, pause, progress)
/// while a render fills and empties it. A copy takes the base as it is.
class ClayBaseCell {
  public:
    ClayBaseCell() = default;
    ClayBaseCell(const ClayBaseCell& other) : m_base(other.Get()) {}
    ClayBaseCell& operator=(const ClayBaseCell&) = delete;

    /// The base cell as it is, read under the lock.
    Handle<RayTracer> Get() const;
    /// The base tracer, read under the lock; an empty cell first receives an empty tracer.
    Handle<RayTracer> GetOrIdle();
    void Set(const Handle<RayTracer>& base);

  private:
    mutable std::mutex m_lock;
    Handle<RayTracer> m_base;
};

/// One render of a Clay Ray Tracer: the scene of its world, dressed in clay while the base
/// tracer renders, and the materials its models wore before.
class ClayRender {
  public:
    explicit ClayRender(const RenderWorld& world) : m_world(world) {}

    /// Saves every model's material and dresses the models in clay.
    void Dress(const Handle<Material>& clay);
    /// Gives every model its saved material back.
    void Undress();

  private:
    /// The world's scene; a scene of the render's own when the world has none.
    Scene& RenderScene();

    RenderWorld m_world;
    Handle<Scene> m_ownScene;
    Array<Handle<Material>> m_saved;
};

/// Parameter "Base Ray Tracer" (String): the label of the kernel's tracer that renders. The
/// one child is the clay material ("./" + its label + "/Set " + a material name replaces
/// it); an empty cell dresses the models in the null material. Models whose material
/// transmits straight through (component 128) keep their own. "Stop Tracing" and "Stop
/// Tracing Next Pass", stop, pause and progress go to the base tracer.
/// The module holds its parameter and the clay material; a render set up finds the base
/// tracer among the world's and dresses its scene. A copy (Clone) takes the base tracer, the
/// render's saved materials and the set-up flag as they are and a clone of the clay material.
class ClayRayTracer final : public NamedModule<ClayRayTracer, TabledModule<RayTracer>>,
                            public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Clay Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    ClayRayTracer();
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
    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override;
    /// A default scene, to dress, once a base tracer is named.
    uint32_t GetWorldDefaults() const override;
    bool IsInitialized() const override;
    bool Render(AccumulationBuffer& image) override;
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Finds the base tracer among the world's, and with one dresses the scene in clay;
    /// true when a base tracer was found.
    bool Prepare(const RenderWorld& world);
    /// Releases the base tracer and gives every model its saved material back.
    void Release();

    String m_baseName;
    ClayMaterial m_clay;
    ClayBaseCell m_base;
    bool m_initialized = false;
    // The render set up, until Shutdown; a copy takes the saved materials with it.
    std::optional<ClayRender> m_render;
};

}  // namespace vsdk
