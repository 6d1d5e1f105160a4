// primary_ray_tracer.h: what the depth and mask tracers share: one camera ray per pixel valued
// without shading, 3x3 refinement of pixels that differ from a neighbour, stop and pause.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"

namespace vsdk {

class Camera;
class Environment;
class GlobalSettings;

/// The "Antialiasing" choices: other stored integers run no antialiasing.
inline constexpr const char* kPrimaryAntialiasingNames[] = {"None", "Extra Pass 3x3",
                                                            "Iterative Pass 3x3"};
inline constexpr ParameterSpec kPrimaryAntialiasingParameter{
    "Antialiasing", ParameterType::kString,
    "Choose the type of antialiasing made on a per-pixel basis. In the case of 3x3 extra pass, 9 "
    "extra rays are shot for each pixel (if it is found to be \"different enough\" from its "
    "neighbours).",
    kPrimaryAntialiasingNames};

/// A tracer that values each camera ray by its first hit alone. Render: a main pass of one
/// ray through each integer pixel position, then "Extra Pass 3x3" (eight sub-pixel rays per
/// pixel that differs from a neighbour, spread with tent weights) or, where the tracer has
/// them, iterative passes (nine jittered rays after the first), then Finish. Stop and pause
/// take effect between pixels; a stop during a pause ends the render once the hook returns.
class PrimaryRayTracer : public TabledModule<RayTracer> {
  public:
    enum Antialiasing : int32_t { kNone = 0, kExtraPass = 1, kIterativePass = 2 };
    enum Phase : int32_t { kIdle = 0, kBuildingEnvironment = 1, kRayTracing = 4, kAntialias = 5 };

    ~PrimaryRayTracer() override;

    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    bool Initialize(uint32_t thread, int32_t extra) override;
    bool IsInitialized() const override;
    /// False when a pixel failed, the tracer was initialised already, or a borrowed image is
    /// too small for the camera (a "Warning: " line, nothing written).
    bool Render(AccumulationBuffer& image) override;

  protected:
    /// name is the tracer's words in its messages ("Depth ray tracer").
    explicit PrimaryRayTracer(const char* name);

    /// The value of one camera ray; may throw (an environment's failure), which the passes
    /// report per pixel.
    virtual RGB Sample(const Ray& ray) = 0;
    /// Whether two stored pixel values differ enough to refine.
    virtual bool IsAliased(const RGB& p, const RGB& q) const = 0;
    virtual bool HasIterativePasses() const = 0;
    /// Called before the main pass, after it, and after antialiasing.
    virtual void BeginRender() {}
    virtual void EndMainPass() {}
    virtual void Finish(AccumulationBuffer&) {}
    /// The environment the passes query; a null environment when the cell is empty.
    Environment& PassEnvironment();
    const Camera& PassCamera() const;

    /// The "Antialiasing" row bound to the choice: an Integer is stored as it is, a String
    /// must name a choice, and a stored number without a name is not reported.
    static constexpr ParameterSpec AntialiasingParameter() {
        return Bound(kPrimaryAntialiasingParameter,
                     BindMember<ParameterRule::kIndex, &PrimaryRayTracer::m_antialiasing>);
    }

    int32_t m_antialiasing = kNone;
    int32_t m_maxIterations = 5;
    Handle<Environment> m_environment;
    Handle<GlobalSettings> m_settings;
    Handle<Camera> m_camera;

  private:
    struct Pass;
    void Prepare();
    void Release();
    /// The stop check between pixels: false when the render must end.
    bool Checkpoint();
    /// Refines pixel (x, y): eight samples, or with jitter nine; unchanged on an exception.
    void Refine(AccumulationBuffer& image, std::vector<float>& weights, uint32_t x, uint32_t y,
                bool jitter);
    bool DiffersFromANeighbour(const AccumulationBuffer& image, uint32_t x, uint32_t y) const;
    bool ExtraPass(AccumulationBuffer& image, Pass& pass);
    bool IterativePasses(AccumulationBuffer& image, Pass& pass);

    const char* m_name;
    bool m_initialized = false;
    std::atomic<bool> m_running{false};
    // Set by a stop, so that one arriving while the pause hook waits still ends the render.
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_paused{false};
    std::atomic<float> m_progress{0.0f};
    std::atomic<int32_t> m_phase{kIdle};
    std::atomic<PauseHook> m_pauseHook{nullptr};
    std::atomic<void*> m_pauseData{nullptr};
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
};

}  // namespace vsdk
