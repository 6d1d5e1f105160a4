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

}  // namespace vsdk
