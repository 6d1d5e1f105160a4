// geometry_primitive.cpp: the default operations of the shape interface.
// Every default calls the other operations virtually, so overriding GetPosition alone suffices.
#include "geometry/geometry_primitive.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "foundation/numeric.h"

namespace vsdk {

namespace {

/// The midpoint rule of the default element area: kAreaGrid² cells of the unit square.
constexpr int kAreaGrid = 20;
constexpr float kAreaCell = 0.05f;
constexpr float kAreaCellWeight = 0.0025f;
/// Each later query of the default all-hits search starts this far past the last hit.
constexpr float kAllHitsStep = 0.001f;
/// The barycentric centre of a triangle domain, 1/3 as a float.
constexpr float kOneThird = 0.33333334f;
/// Faces up to this many vertices are read onto the stack by the default face normal.
constexpr int kInlineFaceVertices = 16;

SurfaceParameters WithU(SurfaceParameters p, float u) {
    p.u = u;
    return p;
}
SurfaceParameters WithV(SurfaceParameters p, float v) {
    p.v = v;
    return p;
}
SurfaceParameters WithUV(SurfaceParameters p, float u, float v) {
    p.u = u;
    p.v = v;
    return p;
}

}  // namespace

Point2D ToUnitSquare(const SurfaceParameters& p) {
    if (!p.IsTriangle()) return {p.u, p.v};
    const float oneMinusU = 1.0f - p.u;
    const float ratio = oneMinusU == 0.0f ? 0.0f : p.v / oneMinusU;
    return {oneMinusU * oneMinusU, 1.0f - ratio};
}

GeometryPrimitive::~GeometryPrimitive() = default;

Point3D GeometryPrimitive::GetPosition(const SurfaceParameters&) const {
    return {0, 0, 0};
}

Point3D GeometryPrimitive::GetDerivativeU(const SurfaceParameters& p) const {
    const float h = kGeometryStep;
    return (GetPosition(WithU(p, p.u + h)) - GetPosition(WithU(p, p.u - h))) / (2.0f * h);
}

Point3D GeometryPrimitive::GetDerivativeV(const SurfaceParameters& p) const {
    const float h = kGeometryStep;
    return (GetPosition(WithV(p, p.v + h)) - GetPosition(WithV(p, p.v - h))) / (2.0f * h);
}

void GeometryPrimitive::Evaluate(const SurfaceParameters& p, Point3D* position, Point3D* dPdu,
                                 Point3D* dPdv) const {
    if (position) *position = GetPosition(p);
    if (dPdu) *dPdu = GetDerivativeU(p);
    if (dPdv) *dPdv = GetDerivativeV(p);
}

Point3D GeometryPrimitive::GetSecondDerivativeUU(const SurfaceParameters& p) const {
    const float h = kGeometryStep;
    return (GetDerivativeU(WithU(p, p.u + h)) - GetDerivativeU(WithU(p, p.u - h))) / (2.0f * h);
}

Point3D GeometryPrimitive::GetSecondDerivativeUV(const SurfaceParameters& p) const {
    const float h = kGeometryStep;
    return (GetDerivativeU(WithUV(p, p.u + h, p.v + h)) -
            GetDerivativeU(WithUV(p, p.u + h, p.v - h)) +
            GetDerivativeU(WithUV(p, p.u - h, p.v + h)) -
            GetDerivativeU(WithUV(p, p.u - h, p.v - h))) /
           (4.0f * h);
}

Point3D GeometryPrimitive::GetSecondDerivativeVU(const SurfaceParameters& p) const {
    return GetSecondDerivativeUV(p);
}

Point3D GeometryPrimitive::GetSecondDerivativeVV(const SurfaceParameters& p) const {
    const float h = kGeometryStep;
    return (GetDerivativeV(WithV(p, p.v + h)) - GetDerivativeV(WithV(p, p.v - h))) / (2.0f * h);
}

Point3D GeometryPrimitive::GetNormalAtParameter(const SurfaceParameters& p) const {
    Point3D du, dv;
    Evaluate(p, nullptr, &du, &dv);
    return Normalize(Cross(du, dv));
}

Transform GeometryPrimitive::GetFrameAtParameter(const SurfaceParameters& p) const {
    Point3D position, du, dv;
    Evaluate(p, &position, &du, &dv);
    Transform frame;
    frame.translation = position;
    frame.SetColumn(0, du);
    frame.SetColumn(1, dv);
    frame.type = Transform::kGeneral;
    frame.Orthonormalize(0);
    return frame;
}

Transform GeometryPrimitive::GetTransformedFrameAtParameter(const SurfaceParameters& p,
                                                            const Transform& placement,
                                                            const Point3D* origin) const {
    return placement.ComposeWithTranslation(GetFrameAtParameter(p), origin);
}

void GeometryPrimitive::GetCurvatures(const SurfaceParameters& p, float* a11, float* a12,
                                      float* a21, float* a22, float* basis) const {
    Point3D pu, pv;
    Evaluate(p, nullptr, &pu, &pv);
    const Point3D n = GetNormalAtParameter(p);
    const Point3D puu = GetSecondDerivativeUU(p);
    const Point3D puv = GetSecondDerivativeUV(p);
    const Point3D pvv = GetSecondDerivativeVV(p);
    const float e = Dot(pu, pu), f = Dot(pu, pv), g = Dot(pv, pv);
    const float l = Dot(n, puu), m = Dot(n, puv), nn = Dot(n, pvv);
    const float d = e * g - f * f;
    *a11 = (f * m - g * l) / d;
    *a12 = (f * nn - g * m) / d;
    *a21 = (f * l - e * m) / d;
    *a22 = (f * m - e * nn) / d;
    WriteCurvatureBasis(basis, pu, pv);
}

void GeometryPrimitive::WriteCurvatureBasis(float* basis, const Point3D& first,
                                            const Point3D& second) {
    if (!basis) return;
    basis[0] = first.x;
    basis[1] = first.y;
    basis[2] = first.z;
    basis[3] = second.x;
    basis[4] = second.y;
    basis[5] = second.z;
}

bool GeometryPrimitive::GetPrincipalDirections(const SurfaceParameters& p, float k[2],
                                               Point3D* directions) const {
    float a11, a12, a21, a22;
    if (directions == nullptr) {
        GetCurvatures(p, &a11, &a12, &a21, &a22, nullptr);
        float roots[2];
        if (SolveQuadratic(1.0f, -(a11 + a22), a11 * a22 - a12 * a21, roots) != 2) return false;
        k[0] = -std::max(roots[0], roots[1]);
        k[1] = -std::min(roots[0], roots[1]);
        return true;
    }
    float basis[6];
    GetCurvatures(p, &a11, &a12, &a21, &a22, basis);
    float smallest, largest, vectorOfSmallest[2], vectorOfLargest[2];
    // The matrix [[a11, a12], [a21, a22]] by columns: (a11, a21), (a12, a22).
    if (!SolveEigen2x2(a11, a21, a12, a22, smallest, largest, vectorOfSmallest, vectorOfLargest))
        return false;
    const Point3D pu{basis[0], basis[1], basis[2]};
    const Point3D pv{basis[3], basis[4], basis[5]};
    directions[0] = Normalize(pu * vectorOfLargest[0] + pv * vectorOfLargest[1]);
    directions[1] = Normalize(pu * vectorOfSmallest[0] + pv * vectorOfSmallest[1]);
    k[0] = -largest;
    k[1] = -smallest;
    return true;
}

float GeometryPrimitive::GetMeanCurvature(const SurfaceParameters& p) const {
    float a11, a12, a21, a22;
    GetCurvatures(p, &a11, &a12, &a21, &a22, nullptr);
    return -(a11 + a22) / 2.0f;
}

float GeometryPrimitive::GetGaussianCurvature(const SurfaceParameters& p) const {
    float a11, a12, a21, a22;
    GetCurvatures(p, &a11, &a12, &a21, &a22, nullptr);
    return a11 * a22 - a12 * a21;
}

float GeometryPrimitive::GetArea(const SurfaceParameters& p) const {
    Point3D du, dv;
    Evaluate(p, nullptr, &du, &dv);
    return Length(Cross(du, dv));
}

float GeometryPrimitive::GetTotalArea() const {
    return IsCompound() ? SumElementAreas(0, GetElementCount()) : GetElementArea(0);
}

float GeometryPrimitive::GetElementArea(int element) const {
    float area = 0.0f;
    for (int j = 0; j < kAreaGrid; ++j) {
        for (int i = 0; i < kAreaGrid; ++i) {
            const SurfaceParameters p{(static_cast<float>(i) + 0.5f) * kAreaCell,
                                      (static_cast<float>(j) + 0.5f) * kAreaCell, element, 0};
            area += GetArea(p) * kAreaCellWeight;
        }
    }
    return area;
}

float GeometryPrimitive::SumElementAreas(int first, int end) const {
    float area = 0.0f;
    for (int i = first; i < end; ++i)
        area += GetElementArea(i);
    return area;
}

float GeometryPrimitive::GetTransformedArea(const Transform& frame) const {
    return IsCompound() ? SumElementTransformedAreas(0, GetElementCount(), frame)
                        : GetElementTransformedArea(0, frame);
}

float GeometryPrimitive::GetElementTransformedArea(int element, const Transform&) const {
    return GetElementArea(element);
}

float GeometryPrimitive::SumElementTransformedAreas(int first, int end,
                                                    const Transform& frame) const {
    float area = 0.0f;
    for (int i = first; i < end; ++i)
        area += GetElementTransformedArea(i, frame);
    return area;
}

bool GeometryPrimitive::GetBounds(Point3D&, Point3D&) const {
    return false;
}

bool GeometryPrimitive::GetBoundingSphere(Point3D&, float&) const {
    return false;
}

SurfaceParameters GeometryPrimitive::GetParameterAtPoint(const Point3D&) const {
    return {};
}

SurfaceParameters GeometryPrimitive::GetParameterAtPointOnElement(const Point3D& point, int) const {
    return GetParameterAtPoint(point);
}

Point2D GeometryPrimitive::GetTextureCoordinatesAtPoint(const Point3D& point) const {
    return GetTextureCoordinates(GetParameterAtPoint(point));
}

Point2D GeometryPrimitive::GetTextureCoordinates(const SurfaceParameters& p) const {
    return ToUnitSquare(p);
}

bool GeometryPrimitive::IntersectNearest(const Ray&, Transform&) const {
    return false;
}

bool GeometryPrimitive::IntersectNearestElement(const Ray& ray, Transform& frame,
                                                int& element) const {
    if (!IntersectNearest(ray, frame)) return false;
    element = 0;
    return true;
}

int GeometryPrimitive::IntersectAll(const Ray& ray, Array<Transform>& frames) const {
    frames.SetSize(0);
    Ray current = ray;
    const Point3D unit = Normalize(ray.direction);
    const Point3D step = unit * kAllHitsStep;
    Transform frame;
    while (IntersectNearest(current, frame)) {
        frames.Append(frame);
        const Point3D hit = frame.translation;
        current.origin = hit + step;
        current.end = hit + unit;
        current.direction = current.end - current.origin;
        // The range below the new origin holds the hit just reported: left open, the same
        // hit would be found again and again.
        current.openStart = false;
    }
    return frames.Size();
}

int GeometryPrimitive::IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                                            Array<int>& elements) const {
    const int count = IntersectAll(ray, frames);
    if (elements.Capacity() < static_cast<uint32_t>(count))
        elements.Reallocate(static_cast<uint32_t>(count));
    elements.SetSize(count);
    for (int i = 0; i < count; ++i)
        elements[static_cast<uint32_t>(i)] = 0;
    return count;
}

bool GeometryPrimitive::IsOccluded(const Ray& ray) const {
    Transform scratch;
    return IntersectNearest(ray, scratch);
}

bool GeometryPrimitive::IntersectsVolume(const Ray& ray) const {
    return IsInside(ray.origin, kGeometryStep) || IsOccluded(ray);
}

bool GeometryPrimitive::GetEdgeDistance(const Ray&, float, float&) const {
    return false;
}

Point3D GeometryPrimitive::GetNormalAtPoint(const Point3D& point) const {
    return GetNormalAtParameter(GetParameterAtPoint(point));
}

Transform GeometryPrimitive::GetFrameAtPoint(const Point3D& point) const {
    if (IsParametric()) return GetFrameAtParameter(GetParameterAtPoint(point));
    return Transform::FromOriginAndDirection(point, GetNormalAtPoint(point));
}

float GeometryPrimitive::GetSignedDistance(const Point3D&) const {
    return std::numeric_limits<float>::max();
}

bool GeometryPrimitive::IsOutside(const Point3D& point, float tolerance) const {
    return GetSignedDistance(point) > tolerance;
}

bool GeometryPrimitive::IsInside(const Point3D& point, float tolerance) const {
    return GetSignedDistance(point) < -tolerance;
}

bool GeometryPrimitive::IsOnSurface(const Point3D& point, float tolerance) const {
    const float distance = GetSignedDistance(point);
    return -tolerance <= distance && distance <= tolerance;
}

bool GeometryPrimitive::HasTopology() const {
    return false;
}

int GeometryPrimitive::GetVertexCount() const {
    return 0;
}

Point3D GeometryPrimitive::GetVertex(int) const {
    return {0, 0, 0};
}

int GeometryPrimitive::GetVerticesPerFace(int) const {
    return 0;
}

int GeometryPrimitive::GetFaceVertexIndices(int, int*) const {
    return 0;
}

int GeometryPrimitive::GetFaceVertices(int, Point3D*) const {
    return 0;
}

int GeometryPrimitive::GetEdgeCount() const {
    return 0;
}

int GeometryPrimitive::GetEdgesPerFace(int) const {
    return 0;
}

int GeometryPrimitive::GetFaceEdgeIndices(int, int*) const {
    return 0;
}

bool GeometryPrimitive::GetEdgeVertexIndices(int, int*, int*) const {
    return false;
}

bool GeometryPrimitive::GetEdgeVertices(int, Point3D*, Point3D*) const {
    return false;
}

int GeometryPrimitive::GetEdgeFaceCount(int) const {
    return 0;
}

int GeometryPrimitive::GetEdgeFaces(int, int*) const {
    return 0;
}

int GeometryPrimitive::GetElementCountOfKind(int) const {
    return 0;
}

int GeometryPrimitive::GetElementOfKind(int, int, Point3D*) const {
    return 0;
}

bool GeometryPrimitive::TestPointAgainstEdgeFaces(int, const Point3D&) const {
    return false;
}

bool GeometryPrimitive::IsInnerEdge(int) const {
    return false;
}

bool GeometryPrimitive::IsOuterEdge(int edge) const {
    return !IsInnerEdge(edge);
}

bool GeometryPrimitive::IsEdgeSharperThan(int edge, float cosine) const {
    return cosine >= GetEdgeDihedralCosine(edge);
}

float GeometryPrimitive::GetEdgeDihedralCosine(int edge) const {
    if (GetEdgeFaceCount(edge) != 2) return 0.0f;
    int faces[2];
    GetEdgeFaces(edge, faces);
    return Dot(GetFaceNormal(faces[1]), GetFaceNormal(faces[0]));
}

int GeometryPrimitive::FindNearestEdge(const Point3D&, const Point3D&, float&, EdgeVisitor,
                                       void*) const {
    return -1;
}

Point3D GeometryPrimitive::GetFaceNormal(int face) const {
    const int count = GetVerticesPerFace(face);
    if (count < 3) return {0, 0, 0};
    std::array<Point3D, kInlineFaceVertices> inlineVertices;
    FixedArray<Point3D> heapVertices;
    Point3D* vertices = inlineVertices.data();
    if (count > kInlineFaceVertices) {
        heapVertices.Allocate(static_cast<uint32_t>(count));
        vertices = heapVertices.Data();
    }
    // A shape may announce a face size for an index it then writes nothing for (a box
    // has four corners per face, but only six faces): read only what was written.
    if (GetFaceVertices(face, vertices) < 3) return {0, 0, 0};
    return Cross(vertices[1] - vertices[0], vertices[2] - vertices[0]);
}

bool GeometryPrimitive::HasVertexNormals() const {
    return false;
}

Point3D GeometryPrimitive::GetVertexNormal(int) const {
    return {0, 0, 0};
}

bool GeometryPrimitive::HasCornerNormals() const {
    return false;
}

Point3D GeometryPrimitive::GetCornerNormal(int, int) const {
    return {0, 0, 0};
}

int GeometryPrimitive::GetFaceNormals(int, Point3D*) const {
    return 0;
}

bool GeometryPrimitive::HasVertexTangents() const {
    return false;
}

Point3D GeometryPrimitive::GetVertexTangent(int) const {
    return {0, 0, 0};
}

bool GeometryPrimitive::ComputeTangents(const Array<Point2D>&) {
    return false;
}

Array<Point3D>* GeometryPrimitive::GetVertexData() {
    return nullptr;
}

Array<uint32_t>* GeometryPrimitive::GetIndexData() {
    return nullptr;
}

int GeometryPrimitive::GetShapeType() const {
    return ShapeType::kNone;
}

bool GeometryPrimitive::IsEmpty() const {
    return GetElementCount() == 0;
}

bool GeometryPrimitive::ReservedFlag1() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag2() const {
    return false;
}

bool GeometryPrimitive::UsesTriangleParameters() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag3() const {
    return false;
}

bool GeometryPrimitive::IsParametric() const {
    return false;
}

bool GeometryPrimitive::IsSingleParametric() const {
    return IsParametric() && !IsCompound();
}

bool GeometryPrimitive::HasShadingNormals() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag4() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag5() const {
    return false;
}

int GeometryPrimitive::GetElementCount() const {
    return 0;
}

bool GeometryPrimitive::IsCompound() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag6() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag7() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag8() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag9() const {
    return true;
}

bool GeometryPrimitive::ReservedFlag10() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag11() const {
    return false;
}

bool GeometryPrimitive::ReservedFlag12(float) const {
    return false;
}

bool GeometryPrimitive::ReservedFlag13(float) const {
    return false;
}

Point3D GeometryPrimitive::GetCenter() const {
    if (UsesTriangleParameters())
        return GetPosition({kOneThird, kOneThird, 0, SurfaceParameters::kTriangleFlag});
    return GetPosition({0.5f, 0.5f, 0, 0});
}

Point3D GeometryPrimitive::GetElementCenter(int element) const {
    if (!IsCompound()) return GetCenter();
    if (UsesTriangleParameters())
        return GetPosition({kOneThird, kOneThird, element, SurfaceParameters::kTriangleFlag});
    return GetPosition({0.5f, 0.5f, element, 0});
}

bool GeometryPrimitive::IsValidParameter(const SurfaceParameters& p) const {
    if (!(p.u >= 0.0f && p.v >= 0.0f)) return false;
    if (p.IsTriangle() ? !(p.u + p.v <= 1.0f) : !(p.u <= 1.0f && p.v <= 1.0f)) return false;
    return static_cast<uint32_t>(p.element) < static_cast<uint32_t>(GetElementCount());
}

bool GeometryPrimitive::ClampParameter(SurfaceParameters& p, float tolerance) const {
    if (static_cast<uint32_t>(p.element) >= static_cast<uint32_t>(GetElementCount())) return false;
    if (!p.IsTriangle()) {
        const float low = -tolerance, high = 1.0f + tolerance;
        if (!(low <= p.u && p.u <= high && low <= p.v && p.v <= high)) return false;
        p.u = std::clamp(p.u, 0.0f, 1.0f);
        p.v = std::clamp(p.v, 0.0f, 1.0f);
        return true;
    }
    if (!(p.u >= -tolerance && p.v >= -tolerance && p.u + p.v <= 1.0f + tolerance)) return false;
    p.u = std::max(p.u, 0.0f);
    p.v = std::max(p.v, 0.0f);
    if (p.u + p.v > 1.0f) {
        // Share the excess between both coordinates, moving the point back onto the edge
        // u + v = 1; a coordinate pushed below 0 puts it at the corner instead.
        const float halfExcess = (p.u + p.v - 1.0f) * 0.5f;
        p.u -= halfExcess;
        p.v -= halfExcess;
        if (p.u < 0.0f) {
            p.u = 0.0f;
            p.v = 1.0f;
        } else if (p.v < 0.0f) {
            p.u = 1.0f;
            p.v = 0.0f;
        }
        // 1 − u rounded never brings the sum above 1 again.
        p.v = std::min(p.v, 1.0f - p.u);
    }
    return true;
}

SurfaceParameters Shape::GetParameterAtPoint(const Point3D& point) const {
    return PointToParameters(point);
}

SurfaceParameters Shape::GetParameterAtPointOnElement(const Point3D& point, int element) const {
    return PointToParametersOnElement(point, element);
}

Point2D Shape::GetTextureCoordinatesAtPoint(const Point3D& point) const {
    return PointToTextureCoordinates(point);
}

Point2D Shape::GetTextureCoordinates(const SurfaceParameters& p) const {
    return ToUnitSquare(p);
}

SurfaceParameters Shape::PointToParameters(const Point3D&) const {
    return {};
}

SurfaceParameters Shape::PointToParametersOnElement(const Point3D&, int) const {
    return {};
}

Point2D Shape::PointToTextureCoordinates(const Point3D& point) const {
    return ToUnitSquare(PointToParameters(point));
}

}  // namespace vsdk
