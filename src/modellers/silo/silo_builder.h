// silo_builder.h: Silo material and shape records into models of a scene.
// One model per material group of every shape; emissive materials add a "Diffuse Light".
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "modellers/silo/silo_reader.h"
#include "module/module.h"

namespace vsdk {

class Kernel;
class Model;
class Scene;
class Surface;

/// The kernel and the template indices an import looked up (−1 for a missing template).
struct SiloTemplates {
    Kernel* kernel = nullptr;
    int32_t mesh = -1;
    int32_t diffuseLight = -1;
};

class SiloBuilder {
  public:
    /// Appends one model per group of every shape, labelled "Shape #i" or, for shapes of
    /// several groups, "Shape #i @g". Always true.
    static bool BuildModels(const SiloTemplates& templates, Scene& scene,
                            const Array<SiloMaterial>& materials, const Array<SiloShape>& shapes);
    /// A mesh over the lists; empty, after the mesh error line, when it cannot be made.
    /// Indices pass on as they are: the mesh skips triangles naming missing vertices.
    static Handle<Surface> BuildMesh(const SiloTemplates& templates, const Array<Point3D>& vertices,
                                     const Array<Point3D>& normals, const Array<int32_t>& indices,
                                     bool smooth);
    /// Gives the model the material at index and, when it emits, a "Diffuse Light"; false
    /// for an index outside the list (nothing changes) or a missing light template.
    static bool ConvertMaterial(const SiloTemplates& templates, Model& model,
                                const Array<SiloMaterial>& materials, int32_t index);
    /// The scene's "Sky Frame" becomes the z-up frame (1,0,0), (0,0,−1), (0,1,0). Always true.
    static bool SetSkyFrame(Scene& scene);
};

}  // namespace vsdk
