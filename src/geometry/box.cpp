// box.cpp: routing of the point queries of framed shapes into local coordinates.
// The inverse is applied per query; boxes hold no derived state.
#include "geometry/box.h"

namespace vsdk {

SurfaceParameters Box::GetParameterAtPoint(const Point3D& point) const {
    return PointToParameters(m_frame.InverseTransformPoint(point));
}

SurfaceParameters Box::GetParameterAtPointOnElement(const Point3D& point, int element) const {
    return PointToParametersOnElement(m_frame.InverseTransformPoint(point), element);
}

Point2D Box::GetTextureCoordinatesAtPoint(const Point3D& point) const {
    return PointToTextureCoordinates(m_frame.InverseTransformPoint(point));
}

Point2D Box::GetTextureCoordinates(const SurfaceParameters& p) const {
    return ToUnitSquare(p);
}

SurfaceParameters Box::PointToParameters(const Point3D&) const {
    return {};
}

SurfaceParameters Box::PointToParametersOnElement(const Point3D&, int) const {
    return {};
}

Point2D Box::PointToTextureCoordinates(const Point3D& localPoint) const {
    return ToUnitSquare(PointToParameters(localPoint));
}

}  // namespace vsdk
