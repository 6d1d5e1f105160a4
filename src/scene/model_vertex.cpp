// model_vertex.cpp: building surface vertices away from ray queries.
// Sampling on a surface and the render's warm-up both need a vertex no ray produced.
#include "scene/model_vertex.h"

#include "geometry/mesh_shape.h"
#include "materials/bsdf.h"
#include "materials/material.h"
#include "sampling/mersenne_twister_generator.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// The default record's values, known at compile time: the light-point draw stores them as
// constants.
constexpr HitRecord kNewRecord{};

// hit = HitRecord::Default() for every field the light-point draw does not set itself, each
// written once: the whole record copied first cost a block copy per light sample. The
// frames and the shading normal are the drawn frame's, which every caller gives them.
[[gnu::always_inline]] inline void ResetAllButPlacement(HitRecord& hit, const Transform& frame) {
    static_assert(sizeof(HitRecord) == 328, "a new record field needs its value here");
    hit.geometricFrame = frame;
    hit.shadingFrame = frame;
    hit.shadingNormal = frame.Column(2);
    hit.rayOrigin = kNewRecord.rayOrigin;
    hit.frontOrigin = kNewRecord.frontOrigin;
    hit.backOrigin = kNewRecord.backOrigin;
    ResetSurfaceDetail(hit);
    hit.frontSide = kNewRecord.frontSide;
    hit.frameSet = kNewRecord.frameSet;
}

}  // namespace

void MakeSurfaceVertex(PathVertex& vertex, Model& model, int32_t index, int32_t element,
                       const SurfaceParameters& parameters, Transform frame) {
    if (frame.type >= Transform::kOrthogonal) frame.Orthonormalize(2);
    ResetVertex(vertex);
    vertex.model = &model;
    vertex.modelIndex = index;
    HitRecord& hit = vertex.hit;
    hit.shape = (*model.surface).GetShape();
    hit.modelFrame = model.frame;
    hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    hit.element = element;
    hit.parameters = parameters;
    hit.parametersValid = 1;
    // Seen from its normal's side.
    hit.SetFrame(frame, frame.translation + frame.Column(2));
    hit.ComputeRayOrigins();
}

Transform DrawElementPoint(const Model& model, const GeometryPrimitive& shape, int32_t element,
                           RandomGenerator& generator, HitRecord& hit, const PlacedFace* face) {
    SurfaceParameters parameters;
    parameters.v = MersenneTwisterGenerator::Draw(generator);
    parameters.u = MersenneTwisterGenerator::Draw(generator);
    parameters.element = element;
    parameters.flags = 0;
    Transform frame = face != nullptr && face->placed
                          ? MeshShape::FrameOnPlacedFace(*face, parameters)
                          : shape.GetTransformedFrameAtParameter(parameters, model.frame, nullptr);
    frame.Orthonormalize(0);
    ResetAllButPlacement(hit, frame);
    hit.shape = const_cast<GeometryPrimitive*>(&shape);
    hit.modelFrame = model.frame;
    hit.element = element;
    hit.parameters = parameters;
    hit.parametersValid = 1;
    hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    return frame;
}

const BSDF& BSDFOf(const PathVertex& vertex) {
    const Material* material =
        vertex.model != nullptr ? vertex.model->material.Get() : Handle<Material>::Default();
    return material->GetBSDF();
}

}  // namespace vsdk
