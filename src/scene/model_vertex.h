// model_vertex.h: path vertices on a model, made without a ray query, and a vertex's BSDF.
// Sampling on a surface and the render's warm-up both need a vertex no ray produced.
#pragma once

#include <cstdint>

#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"
#include "interaction/path_vertex.h"

namespace vsdk {

class BSDF;
class RandomGenerator;
struct PlacedFace;

/// Makes vertex a surface vertex of model (position index in its list) at the shape's frame
/// for parameters, seen from the frame's normal side, with its secondary-ray origins.
void MakeSurfaceVertex(PathVertex& vertex, Model& model, int32_t index, int32_t element,
                       const SurfaceParameters& parameters, Transform frame);

/// Starts hit at a point of element of model's shape, drawn from generator (v, then u): the
/// shape, model frame, element, parameters and texture channel, both frames the
/// orthonormalised frame there and the shading normal its third axis, the rest of the
/// record as a new one holds it. Answers that frame. face, when given and placed,
/// is the element's face under the model's frame (MeshShape::PlaceFace), whose frame it
/// reads instead of asking the shape: the same frame, without rebuilding it per draw.
Transform DrawElementPoint(const Model& model, const GeometryPrimitive& shape, int32_t element,
                           RandomGenerator& generator, HitRecord& hit,
                           const PlacedFace* face = nullptr);

/// Moves vertex to point, as an end of a shadow query: both frames' origins and both ray
/// origins, with frames that are at least orthonormal. Inline: shadow queries call it for
/// every light sample.
inline void PlaceVertexAt(PathVertex& vertex, const Point3D& point) {
    HitRecord& hit = vertex.hit;
    hit.shadingFrame.translation = point;
    hit.geometricFrame.translation = point;
    hit.frontOrigin = point;
    hit.backOrigin = point;
    if (hit.shadingFrame.type < Transform::kOrthonormal)
        hit.shadingFrame.type = Transform::kOrthonormal;
    if (hit.geometricFrame.type < Transform::kOrthonormal)
        hit.geometricFrame.type = Transform::kOrthonormal;
}

/// The scattering part of the vertex's model's material (the null material's without a
/// model). Reads the cells in place: render threads copy no shared handle.
const BSDF& BSDFOf(const PathVertex& vertex);

}  // namespace vsdk
