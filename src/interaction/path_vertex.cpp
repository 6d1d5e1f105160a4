// path_vertex.cpp: new vertices and the frames of points that start a path.
// Light points and camera vertices get their frames here, not from a ray query.
#include "interaction/path_vertex.h"

#include <cfloat>

namespace vsdk {

void ResetVertex(PathVertex& vertex) {
    vertex.medium = nullptr;
    vertex.model = nullptr;
    vertex.light = nullptr;
    vertex.hit = HitRecord::Default();
    vertex.modelIndex = -1;
    vertex.elementId = -1;
}

void RecordEmittingPoint(const Transform& frame, HitRecord& hit) {
    hit.geometricFrame = frame;
    hit.shadingFrame = frame;
    hit.shadingNormal = frame.Column(2);
    if (frame.type >= Transform::kOrthogonal) {
        Point3D normal = Cross(frame.Column(0), frame.Column(1));
        const float length = Length(normal);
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

void RecordPathStart(const Transform& frame, HitRecord& hit) {
    hit.frontSide = 1;
    RecordEmittingPoint(frame, hit);
    if (!hit.normalPerturbed) hit.geometricFrame.SetColumn(2, hit.shadingFrame.Column(2));
}

}  // namespace vsdk
