// hit_record.cpp: frames, normal bending and secondary-ray origins of a recorded hit.
// The origins are pushed off the surface so that secondary rays do not hit it again.
#include "interaction/hit_record.h"

#include <algorithm>
#include <cmath>

#include "foundation/handle.h"

namespace vsdk {

namespace {

// How far a shading normal may face away before it is bent back to the viewer's side.
constexpr float kBendLimit = 0.02f;
// Minimum step from the hit towards the ray origin, relative and absolute.
constexpr float kOriginStep = 0.005f;
// The start point ends at least this share of the normal offset above the surface.
constexpr float kOriginLift = 0.25f;
constexpr float kDegreesToRadians = 0.017453292f;

}  // namespace

const HitRecord& HitRecord::Default() {
    static const HitRecord* const record = NewOnOwnCacheLines<HitRecord>();
    return *record;
}

void HitRecord::SetFrame(const Transform& frame, const Point3D& origin) {
    if (KeepsFrame(frame)) {
        SetKeptFrame(frame, origin);
        return;
    }
    rayOrigin = origin;
    frameSet = 1;
    geometricFrame = frame;
    geometricFrame.SetColumn(2, Normalize(Cross(frame.Column(0), frame.Column(1))));
    shadingFrame = frame;
    Point3D n = frame.Column(2) / Length(frame.Column(2));
    // A ray origin on the hit point gives no view direction: take the normal's own.
    const Point3D toOrigin = origin - frame.translation;
    const float distance = Length(toOrigin);
    const Point3D view = distance > 0.0f ? toOrigin / distance : GeometricNormal();
    const float g = Dot(view, GeometricNormal());
    frontSide = g >= 0.0f ? 1 : 0;
    const float h = Dot(view, n);
    const float limit = g >= 0.0f ? std::min(kBendLimit, g) : std::max(-kBendLimit, g);
    if (g >= 0.0f ? h < limit : h > limit) {
        const Point3D across = n - view * h;
        // A normal along the view line has no sideways part to bend: the geometric
        // normal already lies on the viewer's side.
        n = LengthSquared(across) >= kMinNormalFloat
                ? view * limit + across * std::sqrt((1.0f - limit * limit) / LengthSquared(across))
                : GeometricNormal();
    }
    shadingFrame.SetColumn(2, n);
    Point3D tangent = shadingFrame.Column(0);
    tangent = Normalize(tangent - n * (Dot(n, tangent) / Dot(n, n)));
    shadingFrame.SetColumn(0, tangent);
    shadingFrame.SetColumn(1, Cross(n, tangent));
    shadingFrame.type = Transform::kOrthonormal;
    ComputeRayOrigins();
    if (!normalPerturbed) shadingNormal = shadingFrame.Column(2);
}

void HitRecord::ComputeRayOrigins() {
    const Point3D& p = shadingFrame.translation;
    if (element == -1) {
        frontOrigin = backOrigin = p;
        return;
    }
    const Point3D n = GeometricNormal();
    const Point3D& o = geometricFrame.translation;
    const float e1 = SurfaceOffsetAt(p);
    const Point3D d = rayOrigin - p;
    const float length = Length(d);
    Point3D start = rayOrigin;
    // A ray origin on the hit point itself has no direction to step along (length 0).
    if (length > 0.0f) {
        const Point3D u = d / length;
        const float e2 = SurfaceOffsetAt(p);
        if (e2 <= length) {
            const float step =
                length > 1.0f ? std::max(e2, kOriginStep) : std::max(e2, kOriginStep * length);
            start = p + u * step;
        }
    }
    if (frontSide) {
        const float lift = kOriginLift * e1 - Dot(start - o, n);
        if (lift > 0.0f) start += n * lift;
        frontOrigin = start;
        backOrigin = p - n * e1;
    } else {
        const float lift = kOriginLift * e1 + Dot(start - o, n);
        if (lift > 0.0f) start -= n * lift;
        frontOrigin = p + n * e1;
        backOrigin = start;
    }
}

const SurfaceParameters* HitRecord::GetTextureCoordinates() {
    if (parametersValid) return &parameters;
    if (shape == nullptr) return &parameters;
    if (!localPointValid) localPoint = modelFrame.InverseTransformPoint(Point());
    if (shape->HasSingleParameterization()) {
        const Point2D square = shape->GetSquareParameterAtPoint(localPoint);
        parameters.u = square.x;
        parameters.v = square.y;
        parameters.element = 0;
        parameters.flags = 0;
    } else if (shape->HasParameters()) {
        parameters = element == -1 ? shape->GetParameterAtPoint(localPoint)
                                   : shape->GetParameterAtPointOnElement(localPoint, element);
    } else {
        return &parameters;
    }
    parametersValid = 1;
    return &parameters;
}

Transform HitRecord::GetRotatedFrame(float angle) {
    if (shape != nullptr &&
        (shape->HasVertexTextureCoordinates() ||
         (textureChannel != nullptr && shape->PrepareTextureTangents(*textureChannel)))) {
        Transform frame;
        frame.SetColumn(
            0, modelFrame.TransformVector(shape->GetDerivativeU(*GetTextureCoordinates())));
        frame.SetColumn(2, shadingFrame.Column(2));
        frame.SetColumn(1, Cross(frame.Column(2), frame.Column(0)));
        frame.translation = Point();
        frame.type = Transform::kGeneral;
        frame.Orthonormalize(2);
        return frame;
    }
    Transform frame = shadingFrame;
    if (angle == 0.0f) return frame;
    const float a = angle * kDegreesToRadians;
    const Point3D c0 = frame.Column(0), c1 = frame.Column(1);
    frame.SetColumn(0, c0 * std::cos(a) + c1 * std::sin(a));
    frame.SetColumn(1, c1 * std::cos(a) - c0 * std::sin(a));
    frame.type = std::max(frame.type, int32_t{Transform::kOrthonormal});
    return frame;
}

}  // namespace vsdk
