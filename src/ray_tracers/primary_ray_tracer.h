// primary_ray_tracer.h: what the depth and mask tracers share: one camera ray per pixel valued
// without shading, 3x3 refinement of pixels that differ from a neighbour, stop and pause.
#pragma once

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <vector>

#include "module/parameter_table.h"
#include "ray_tracers/ray_tracer.h"
#include "ray_tracers/tracer_control.h"
#include "scene/render_world.h"

namespace vsdk {

class Camera;
class PassFailures;
class Environment;
class SharedMersenneTwister;

/// The "Antialiasing" choices: other stored integers run no antialiasing.
inline constexpr const char* kPrimaryAntialiasingNames[] = {"None", "Extra Pass 3x3",
                                                            "Iterative Pass 3x3"};
inline constexpr ParameterSpec kPrimaryAntialiasingParameter{
    "Antialiasing", ParameterType::kString,
    "Choose the type of antialiasing made on a per-pixel basis. In the case of 3x3 extra pass, 9 "
    "extra rays are shot for each pixel (if it is found to be \"different enough\" from its "
    "neighbours).",
    kPrimaryAntialiasingNames};

/// The parameters every primary tracer holds, which a copy of its module takes and each of
/// its renders starts from.
class PrimarySettings {
  public:
    enum Antialiasing : int32_t { kNone = 0, kExtraPass = 1, kIterativePass = 2 };

  protected:
    int32_t m_antialiasing = kNone;
    int32_t m_maxIterations = 5;
};

/// What crosses threads between a primary tracer's module and its render: stop, pause,
/// progress and the phase.
struct PrimaryControl : TracerControl {
    enum Phase : int32_t { kIdle = 0, kBuildingEnvironment = 1, kRayTracing = 4, kAntialias = 5 };

    // Set while a pause holds the render, so that a stop then still ends it.
    std::atomic<bool> paused{false};
};

/// The range of the values a render's samples found (the depth tracer's depths).
struct PrimaryRange {
    float low = FLT_MAX;
    float high = -FLT_MAX;
};

/// One render of a primary tracer, made by its module when the render is set up (or, for a
/// module asked to trace outside a render, with no world): the module's parameters as they
/// were then, the environment and camera of its world for its whole life, and the passes.
/// Render: a main pass of one ray through each integer pixel position, then "Extra Pass
/// 3x3" (eight sub-pixel rays per pixel that differs from a neighbour, spread with tent
/// weights) or, where the tracer has them, iterative passes (nine jittered rays after the
/// first), then Finish. Stop and pause take effect between pixels; a stop during a pause ends
/// the render once the hook returns.
class PrimaryRender : protected PrimarySettings {
  public:
    PrimaryRender(PrimaryControl& control, const PrimarySettings& settings, bool iterative);
    PrimaryRender(const PrimaryRender&) = delete;
    PrimaryRender& operator=(const PrimaryRender&) = delete;
    virtual ~PrimaryRender();

    /// Reads the world: its empty cells are reported, the environment is built from its scene.
    void Prepare(const RenderWorld& world);
    /// Shuts the environment down (unless its build was stopped).
    void Release();
    /// False when a pixel failed or a borrowed image is too small for the camera (a
    /// "Warning: " line, nothing written).
    bool Render(AccumulationBuffer& image);
    /// The tracer's single-ray answer.
    virtual RGB TraceRay(const Ray& ray) const = 0;

  protected:
    /// The per-sample entry: the value of one camera ray, widening found where the tracer
    /// keeps a range and drawing from generator; may throw (an environment's failure),
    /// which the passes report per pixel.
    virtual RGB Sample(const Ray& ray, PrimaryRange& found,
                       SharedMersenneTwister& generator) const = 0;
    /// Whether two stored pixel values differ enough to refine.
    virtual bool IsAliased(const RGB& p, const RGB& q) const = 0;
    /// Called after the main pass, and after antialiasing.
    virtual void EndMainPass() {}
    virtual void Finish(AccumulationBuffer&) {}
    /// The environment the passes query; a null environment of the render's own when the
    /// world has none.
    const Environment& PassEnvironment() const;
    const Camera& PassCamera() const;
    LogStream& Log() const { return m_world.Log(); }

    /// The range of the values the render's samples found so far.
    PrimaryRange m_found;

  private:
    /// The stop check between pixels: false when the render must end.
    bool Checkpoint();
    /// Refines pixel (x, y): eight samples, or with jitter nine; unchanged on an exception.
    void Refine(AccumulationBuffer& image, std::vector<float>& weights, uint32_t x, uint32_t y,
                bool jitter);
    bool DiffersFromANeighbour(const AccumulationBuffer& image, uint32_t x, uint32_t y) const;
    /// The 3x3 refinement passes: each refines the pixels refined fewer than limit times
    /// (jittered after their first), until a pass refines none, or after one pass with once;
    /// what names the passes in failure warnings. False when a stop ended them.
    bool Refinement(AccumulationBuffer& image, PassFailures& failures, uint32_t limit, bool once,
                    const char* what);

    PrimaryControl& m_control;
    const bool m_iterative;
    // The world of the render; empty for a render made outside one.
    RenderWorld m_world;
    Handle<Environment> m_environment;
    Handle<Camera> m_camera;
    uint32_t m_rows = 0;
    uint32_t m_columns = 0;
};

/// A tracer that values each camera ray by its first hit alone. The module holds its
/// parameters; when a render is set up it makes a render of its kind from them and the
/// world, which it keeps until the render is shut down. The module is not copied: its Clone
/// gives nothing.
class PrimaryRayTracer : public ControlledRayTracer<PrimaryControl>, public PrimarySettings {
  public:
    using PrimarySettings::Antialiasing;
    using PrimarySettings::kExtraPass;
    using PrimarySettings::kIterativePass;
    using PrimarySettings::kNone;

    PrimaryRayTracer(const PrimaryRayTracer&) = delete;
    PrimaryRayTracer& operator=(const PrimaryRayTracer&) = delete;
    ~PrimaryRayTracer() override;

    bool Shutdown() override;
    bool Stop() override;
    bool Pause(PauseHook hook, void* data) override;
    float GetProgress(String* phase) override;

    bool InitializeInWorld(const RenderWorld& world, uint32_t thread, int32_t extra) override;
    /// A default scene: the environment is built from one.
    uint32_t GetWorldDefaults() const override;
    /// The render's answer; outside a render, that of a render with nothing set up.
    bool TraceRay(const Ray& ray, RGB& out) override;
    /// False when a pixel failed, the tracer was initialised already, or a borrowed image is
    /// too small for the camera (a "Warning: " line, nothing written).
    bool RenderInWorld(const RenderWorld& world, AccumulationBuffer& image) override;

  protected:
    /// name is the tracer's words in its messages ("Depth ray tracer").
    explicit PrimaryRayTracer(const char* name);

    /// A render of the tracer's kind, of its parameters as they are now.
    virtual std::unique_ptr<PrimaryRender> MakeRender(PrimaryControl& control) const = 0;

    /// The "Antialiasing" row bound to the choice: an Integer is stored as it is, a String
    /// must name a choice, and a stored number without a name is not reported.
    static constexpr ParameterSpec AntialiasingParameter() {
        return Bound(
            kPrimaryAntialiasingParameter,
            BindMember<ParameterRule::kIndex, &PrimaryRayTracer::m_antialiasing, PrimaryRayTracer>);
    }

  private:
    PrimaryRender& CurrentRender();

    const char* m_name;
    std::unique_ptr<PrimaryRender> m_render;
};

}  // namespace vsdk
