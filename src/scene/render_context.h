// render_context.h: the world a render is handed: scene, environment, camera, estimators, log.
// The kernel implements it over its own lists, so what a module reads is what the kernel holds.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/rgb.h"

namespace vsdk {

class AccumulationBuffer;
class Camera;
class DirectLightEstimator;
class Environment;
class IrradianceEstimator;
class LogStream;
class RayTracer;
class Scene;
class String;

/// What the ray tracers and estimators use of the render's world. The kernel fills a
/// RenderWorld from it once before a render (scene/render_world.h) and hands it to the
/// active ray tracer, the tracer hands it to its estimators before their set-up and the
/// threaded tracer to each worker. It is read during set-up; render threads
/// only write to the log. The Get accessors report an empty cell with a warning; the plain
/// ones read it silently.
class RenderContext {
  public:
    /// The log; writing never fails.
    virtual LogStream& GetLog() = 0;
    virtual Handle<Scene>& GetActiveScene() = 0;
    virtual Handle<Scene>& ActiveScene() = 0;
    /// The render's scene, never empty: a default scene becomes the active one when there
    /// is none, silently, as reading the camera makes one.
    virtual Handle<Scene>& GetRenderScene() = 0;
    virtual Handle<Environment>& GetActiveEnvironment() = 0;
    virtual Handle<Environment>& ActiveEnvironment() = 0;
    virtual Handle<IrradianceEstimator>& GetActiveIrradianceEstimator() = 0;
    virtual Handle<IrradianceEstimator>& ActiveIrradianceEstimator() = 0;
    virtual Handle<DirectLightEstimator>& GetActiveDirectLightEstimator() = 0;
    virtual Handle<DirectLightEstimator>& ActiveDirectLightEstimator() = 0;
    /// The render scene's active-camera cell (see GetRenderScene); an empty cell is reported.
    virtual Handle<Camera>& GetActiveCamera() = 0;
    /// The ray tracers a tracer may delegate to, and the irradiance estimators.
    virtual Array<Handle<RayTracer>>& RayTracers() = 0;
    virtual Array<Handle<IrradianceEstimator>>& IrradianceEstimators() = 0;
    /// Writes the warning that the Get accessor of a WorldCell (render_world.h) writes when
    /// it finds the cell empty, with whatever else that accessor records.
    virtual void ReportEmptyCell(uint32_t cell) = 0;
    /// Saves image through the image handlers, each colour mapped by map.
    virtual bool SaveImage(const String& file, AccumulationBuffer& image,
                           RGB (*map)(const RGB& color), int32_t filterMode) = 0;
    /// Installs the decoding that materials and emittances apply to their texture colours.
    virtual void SetMaterialCallbacks(void (*correction)(RGB& color), float exponent) = 0;

  protected:
    ~RenderContext() = default;
};

}  // namespace vsdk
