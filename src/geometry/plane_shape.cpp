// plane_shape.cpp: ray-plane test, plane coordinates and the plane's frames.
// The inverse frame is computed on each call so that holders may write the frame freely.
#include "geometry/plane_shape.h"

namespace vsdk {

PlaneShape::PlaneShape(const Transform& frame, const Point3D& origin)
    : m_frame(frame), m_origin(origin) {}

Point3D PlaneShape::GetPosition(const SurfaceParameters& p) const {
    const Transform inverse = m_frame.Inverse();
    // The third column of the inverse drops out because q.z = 0 on the plane.
    return inverse.Column(0) * p.u + inverse.Column(1) * p.v + inverse.translation;
}

Point3D PlaneShape::GetDerivativeU(const SurfaceParameters&) const {
    return m_frame.Inverse().Column(0);
}

Point3D PlaneShape::GetDerivativeV(const SurfaceParameters&) const {
    return m_frame.Inverse().Column(1);
}

// Solves n·(o + t·d) + t_z = 0 for t, with n the third row: height 5 above z = 0 and d.z = -2 give
// t = -5 / -2 = 2.5. hit is written on success alone.
bool PlaneShape::FindHit(const Ray& ray, Point3D& hit) const {
    const float a = Dot(Row(2), ray.direction);
    if (a > -kMinNormalFloat && a < kMinNormalFloat) return false;
    const float t = -PlaneCoordinate(ray.origin, 2) / a;
    if (!ray.Accepts(t)) return false;
    hit = ray.origin + ray.direction * t;
    return true;
}

bool PlaneShape::IntersectNearest(const Ray& ray, Transform& frame) const {
    Point3D hit;
    if (!FindHit(ray, hit)) return false;
    // The qualified call bypasses virtual dispatch, so an override in a derived class does not
    // change this frame.
    frame = PlaneShape::GetFrameAtPoint(hit);
    return true;
}

int PlaneShape::IntersectAll(const Ray& ray, Array<Transform>& frames) const {
    Point3D hit;
    if (!FindHit(ray, hit)) return 0;
    frames.SetSize(0);
    frames.Append(PlaneShape::GetFrameAtPoint(hit));
    return 1;
}

Point3D PlaneShape::GetNormalAtPoint(const Point3D&) const {
    return Row(2);
}

Transform PlaneShape::GetFrameAtPoint(const Point3D& point) const {
    Transform frame;
    // The rows become columns, which is the transpose of M and, for an orthonormal M, its inverse.
    for (int k = 0; k < 3; ++k)
        frame.SetColumn(k, Row(k));
    frame.translation = point;
    frame.type = Transform::kOrthonormal;
    return frame;
}

float PlaneShape::GetSignedDistance(const Point3D& point) const {
    // A true distance when the third row has unit length; otherwise scaled by that length.
    return PlaneCoordinate(point, 2);
}

float PlaneShape::PlaneCoordinate(const Point3D& point, int k) const {
    return Dot(Row(k), point) + m_frame.translation[k];
}

int PlaneShape::GetElementCount() const {
    return 1;
}

Point3D PlaneShape::GetCenter() const {
    // Independent of the frame, so SetFrame leaves it as it was.
    return m_origin;
}

SurfaceParameters PlaneShape::PointToParameters(const Point3D& point) const {
    return {PlaneCoordinate(point, 0), PlaneCoordinate(point, 1), 0, 0};
}

}  // namespace vsdk
