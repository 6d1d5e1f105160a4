// path_vertex.cpp: building surface vertices away from ray queries.
// Sampling on a surface and the render's warm-up both need a vertex no ray produced.
#include "path_space/path_vertex.h"

#include <cfloat>

#include "materials/bsdf.h"
#include "materials/material.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

// Fills path vertices and hit records from a given frame rather than from a ray hit.
// MakeSurfaceVertex clears the vertex through ResetVertex and then writes model, parameters and
// frame. RecordPathStart builds on RecordEmittingPoint, which sets both frames, the shading normal
// and the two ray origins. BSDFOf goes the other way and finds the scattering function through the
// vertex's model.
void ResetVertex(PathVertex& vertex) {
    vertex.medium = nullptr;
    vertex.model = nullptr;
    vertex.light = nullptr;
    vertex.hit = HitRecord::Default();
    vertex.modelIndex = -1;
    vertex.elementId = -1;
}

void MakeSurfaceVertex(PathVertex& vertex, Model& model, int32_t index, int32_t element,
                       const SurfaceParameters& parameters, Transform frame) {
    // The frame is passed by value, so this changes only the local copy.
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

void RecordEmittingPoint(const Transform& frame, HitRecord& hit) {
    hit.geometricFrame = frame;
    hit.shadingFrame = frame;
    hit.shadingNormal = frame.Column(2);
    if (frame.type >= Transform::kOrthogonal) {
        Point3D normal = Cross(frame.Column(0), frame.Column(1));
        const float length = Length(normal);
        // Parallel or zero axes give a cross product near zero; it is left undivided so that no
        // infinity or NaN enters the geometric frame.
        if (length >= FLT_MIN) normal = normal / length;
        hit.geometricFrame.SetColumn(2, normal);
        hit.shadingFrame.Orthonormalize(2);
        hit.shadingNormal = hit.shadingFrame.Column(2);
        hit.ComputeRayOrigins();
    } else {
        hit.frontOrigin = frame.translation;
        hit.backOrigin = frame.translation;
    }
}

const BSDF& BSDFOf(const PathVertex& vertex) {
    // A vertex without a model, as ResetVertex leaves it, falls back to the default material.
    const Material* material =
        vertex.model != nullptr ? vertex.model->material.Get() : Handle<Material>::Default();
    return material->GetBSDF();
}

void RecordPathStart(const Transform& frame, HitRecord& hit) {
    hit.frontSide = 1;
    RecordEmittingPoint(frame, hit);
    // Unless the normal was perturbed, the geometric normal from the cross product gives way to
    // the shading normal, so both frames share one normal.
    if (!hit.normalPerturbed) hit.geometricFrame.SetColumn(2, hit.shadingFrame.Column(2));
}

}  // namespace vsdk
