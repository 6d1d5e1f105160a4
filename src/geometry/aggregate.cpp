// aggregate.cpp: delegation of the shape interface to the held primitive.
// Without one every operation answers as the null shape.
#include "geometry/aggregate.h"

#include <algorithm>
#include <cfloat>

#include "geometry/triangle.h"

namespace vsdk {

Aggregate::Aggregate(const Handle<GeometryPrimitive>& held) : m_held(held) {}
Aggregate::~Aggregate() = default;

// Each delegated operation: the held primitive's answer when there is one, else the root's
// default run on the aggregate itself.
#define VSDK_DELEGATE(Result, Name, Parameters, Arguments, Qualifier)      \
    Result Aggregate::Name Parameters Qualifier {                          \
        if (GeometryPrimitive* held = Held()) return held->Name Arguments; \
        return GeometryPrimitive::Name Arguments;                          \
    }

VSDK_DELEGATE(Point3D, GetPosition, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetDerivativeU, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetDerivativeV, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(void, Evaluate,
              (const SurfaceParameters& p, Point3D* position, Point3D* dPdu, Point3D* dPdv),
              (p, position, dPdu, dPdv), const)
VSDK_DELEGATE(Point3D, GetSecondDerivativeUU, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetSecondDerivativeUV, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetSecondDerivativeVU, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetSecondDerivativeVV, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Point3D, GetNormalAtParameter, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(Transform, GetFrameAtParameter, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(void, GetCurvatures,
              (const SurfaceParameters& p, float* a11, float* a12, float* a21, float* a22,
               float* basis),
              (p, a11, a12, a21, a22, basis), const)
VSDK_DELEGATE(bool, GetPrincipalDirections,
              (const SurfaceParameters& p, float k[2], Point3D* directions), (p, k, directions),
              const)
VSDK_DELEGATE(float, GetMeanCurvature, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(float, GetGaussianCurvature, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(float, GetArea, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(float, GetTotalArea, (), (), const)
VSDK_DELEGATE(float, GetElementArea, (int element), (element), const)
VSDK_DELEGATE(float, SumElementAreas, (int first, int end), (first, end), const)
VSDK_DELEGATE(bool, GetBounds, (Point3D & min, Point3D& max), (min, max), const)
VSDK_DELEGATE(bool, GetBoundingSphere, (Point3D & centre, float& radius), (centre, radius), const)
VSDK_DELEGATE(SurfaceParameters, GetParameterAtPoint, (const Point3D& point), (point), const)
VSDK_DELEGATE(SurfaceParameters, GetParameterAtPointOnElement, (const Point3D& point, int element),
              (point, element), const)
VSDK_DELEGATE(Point2D, GetTextureCoordinatesAtPoint, (const Point3D& point), (point), const)
VSDK_DELEGATE(Point2D, GetTextureCoordinates, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(bool, IntersectNearest, (const Ray& ray, Transform& frame), (ray, frame), const)
VSDK_DELEGATE(bool, IntersectNearestElement, (const Ray& ray, Transform& frame, int& element),
              (ray, frame, element), const)
VSDK_DELEGATE(int, IntersectAll, (const Ray& ray, Array<Transform>& frames), (ray, frames), const)
VSDK_DELEGATE(int, IntersectAllElements,
              (const Ray& ray, Array<Transform>& frames, Array<int>& elements),
              (ray, frames, elements), const)
VSDK_DELEGATE(bool, IsOccluded, (const Ray& ray), (ray), const)
VSDK_DELEGATE(bool, IntersectsVolume, (const Ray& ray), (ray), const)
VSDK_DELEGATE(bool, GetEdgeDistance, (const Ray& ray, float limit, float& distance),
              (ray, limit, distance), const)
VSDK_DELEGATE(Point3D, GetNormalAtPoint, (const Point3D& point), (point), const)
VSDK_DELEGATE(Transform, GetFrameAtPoint, (const Point3D& point), (point), const)
VSDK_DELEGATE(float, GetSignedDistance, (const Point3D& point), (point), const)
VSDK_DELEGATE(bool, IsOutside, (const Point3D& point, float tolerance), (point, tolerance), const)
VSDK_DELEGATE(bool, IsInside, (const Point3D& point, float tolerance), (point, tolerance), const)
VSDK_DELEGATE(bool, IsOnSurface, (const Point3D& point, float tolerance), (point, tolerance), const)
VSDK_DELEGATE(bool, HasTopology, (), (), const)
VSDK_DELEGATE(int, GetVertexCount, (), (), const)
VSDK_DELEGATE(Point3D, GetVertex, (int index), (index), const)
VSDK_DELEGATE(int, GetVerticesPerFace, (int face), (face), const)
VSDK_DELEGATE(int, GetFaceVertexIndices, (int face, int* out), (face, out), const)
VSDK_DELEGATE(int, GetFaceVertices, (int face, Point3D* out), (face, out), const)
VSDK_DELEGATE(int, GetEdgeCount, (), (), const)
VSDK_DELEGATE(int, GetEdgesPerFace, (int face), (face), const)
VSDK_DELEGATE(int, GetFaceEdgeIndices, (int face, int* out), (face, out), const)
VSDK_DELEGATE(bool, GetEdgeVertexIndices, (int edge, int* a, int* b), (edge, a, b), const)
VSDK_DELEGATE(bool, GetEdgeVertices, (int edge, Point3D* a, Point3D* b), (edge, a, b), const)
VSDK_DELEGATE(int, GetEdgeFaceCount, (int edge), (edge), const)
VSDK_DELEGATE(int, GetEdgeFaces, (int edge, int* out), (edge, out), const)
VSDK_DELEGATE(bool, TestPointAgainstEdgeFaces, (int edge, const Point3D& point), (edge, point),
              const)
VSDK_DELEGATE(Point3D, GetFaceNormal, (int face), (face), const)
VSDK_DELEGATE(bool, HasVertexNormals, (), (), const)
VSDK_DELEGATE(Point3D, GetVertexNormal, (int index), (index), const)
VSDK_DELEGATE(bool, HasCornerNormals, (), (), const)
VSDK_DELEGATE(Point3D, GetCornerNormal, (int face, int corner), (face, corner), const)
VSDK_DELEGATE(int, GetFaceNormals, (int face, Point3D* out), (face, out), const)
VSDK_DELEGATE(bool, HasVertexTangents, (), (), const)
VSDK_DELEGATE(Point3D, GetVertexTangent, (int index), (index), const)
VSDK_DELEGATE(bool, ComputeTangents, (const Array<Point2D>& coordinates), (coordinates), )
VSDK_DELEGATE(Array<Point3D>*, GetVertexData, (), (), )
VSDK_DELEGATE(Array<uint32_t>*, GetIndexData, (), (), )
VSDK_DELEGATE(bool, IsEmpty, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag1, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag2, (), (), const)
VSDK_DELEGATE(bool, UsesTriangleParameters, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag3, (), (), const)
VSDK_DELEGATE(bool, IsParametric, (), (), const)
VSDK_DELEGATE(bool, IsSingleParametric, (), (), const)
VSDK_DELEGATE(bool, HasShadingNormals, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag4, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag5, (), (), const)
VSDK_DELEGATE(int, GetElementCount, (), (), const)
VSDK_DELEGATE(bool, IsCompound, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag6, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag7, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag8, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag9, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag10, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag11, (), (), const)
VSDK_DELEGATE(bool, ReservedFlag12, (float value), (value), const)
VSDK_DELEGATE(bool, ReservedFlag13, (float value), (value), const)
VSDK_DELEGATE(Point3D, GetCenter, (), (), const)
VSDK_DELEGATE(Point3D, GetElementCenter, (int element), (element), const)
VSDK_DELEGATE(bool, IsValidParameter, (const SurfaceParameters& p), (p), const)
VSDK_DELEGATE(bool, ClampParameter, (SurfaceParameters & p, float tolerance), (p, tolerance), const)

#undef VSDK_DELEGATE

int Aggregate::GetShapeType() const {
    return ShapeType::kAggregate;
}

}  // namespace vsdk
