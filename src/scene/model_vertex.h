// model_vertex.h: path vertices on a model, made without a ray query, and a vertex's BSDF.
// Sampling on a surface and the render's warm-up both need a vertex no ray produced.
#pragma once

#include <cstdint>

#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "interaction/path_vertex.h"

namespace vsdk {

class BSDF;

/// Makes vertex a surface vertex of model (position index in its list) at the shape's frame
/// for parameters, seen from the frame's normal side, with its secondary-ray origins.
void MakeSurfaceVertex(PathVertex& vertex, Model& model, int32_t index, int32_t element,
                       const SurfaceParameters& parameters, Transform frame);

/// The scattering part of the vertex's model's material (the null material's without a
/// model). Reads the cells in place: render threads copy no shared handle.
const BSDF& BSDFOf(const PathVertex& vertex);

}  // namespace vsdk
