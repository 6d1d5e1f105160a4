// triangle.h: the ray-triangle and barycentric kernels, and the single-triangle shape.
// The mesh, the kd-tree and the octree share these kernels, so their tolerances are fixed.
#pragma once

#include "geometry/geometry_primitive.h"
#include "geometry/watertight.h"

namespace vsdk {

/// The tolerance of TriangleBarycentrics: the largest distance from the plane and the most
/// negative weight a point on the triangle may show.
inline constexpr float kBarycentricTolerance = 1.0e-4f;

/// The watertight test in floats on the ray's line, whatever t: false when the triangle is
/// seen edge on (a zero determinant) or NaN, or when the line passes outside it; a line
/// through an edge or a vertex meets at least one of the triangles sharing it. u is the
/// weight of p1, v that of p2. Outputs are written only on success. Callers apply their own
/// range to t: IntersectRayTriangle the ray's strict one, the mesh's nearest-hit scan its
/// inclusive limits.
bool FindRayTriangleHit(const Ray& ray, const Point3D& p0, const Point3D& p1, const Point3D& p2,
                        float& t, float& u, float& v);
/// The same with the ray's shear made once for many triangles.
bool FindRayTriangleHit(const ShearedRay& sheared, const Ray& ray, const Point3D& p0,
                        const Point3D& p1, const Point3D& p2, float& t, float& u, float& v);

/// FindRayTriangleHit with t also inside the ray's strict range (ray.Accepts(t)): a segment
/// ending exactly on the triangle misses it.
bool IntersectRayTriangle(const Ray& ray, const Point3D& p0, const Point3D& p1, const Point3D& p2,
                          float& t, float& u, float& v);

/// The weights of p0, p1, p2 at a point lying on the triangle. False when the point is not
/// strictly nearer than kBarycentricTolerance to the plane, when the weight of p1 lies
/// outside [−τ, 1 + τ] or that of p2 or p0 is below −τ (τ = kBarycentricTolerance), and
/// for a degenerate triangle. Negative weights within the tolerance come out as 0, without
/// renormalising. weights is written only on success.
bool TriangleBarycentrics(const Point3D& p0, const Point3D& p1, const Point3D& p2,
                          const Point3D& point, float weights[3]);

/// The capability flags of the single triangle.
inline constexpr uint32_t kTriangleFlags =
    ShapeFlags::kTopology | ShapeFlags::kReserved1 | ShapeFlags::kTriangleParameters |
    ShapeFlags::kReserved3 | ShapeFlags::kParametric | ShapeFlags::kReserved4 |
    ShapeFlags::kReserved5 | ShapeFlags::kReserved6 | ShapeFlags::kReserved8;

/// One triangle as a shape: a value of three corners, copied from a mesh on demand. With
/// the triangle flag set, parameters (u, v) are the weights of p0 and p1 (p2 gets
/// 1 − u − v); with it clear they lie in the unit square and map onto the triangle with
/// uniform density. Hits follow the ray's strict range.
class Triangle final : public FlaggedShape<Shape, ShapeType::kTriangle, kTriangleFlags> {
  public:
    /// The degenerate triangle at the origin.
    Triangle() = default;
    Triangle(const Point3D& p0, const Point3D& p1, const Point3D& p2);

    /// The frame at point: x along p1 − p0, z the unit normal (p1 − p0) × (p2 − p0),
    /// translation the point itself (not projected onto the triangle).
    static Transform GetFrameAtPoint(const Triangle& triangle, const Point3D& point);
    using Shape::GetFrameAtPoint;

    Point3D GetPosition(const SurfaceParameters& p) const override;
    /// The unit face normal, whatever the parameter (unnormalised when degenerate).
    Point3D GetNormalAtParameter(const SurfaceParameters& p) const override;
    /// The triangle frame at GetPosition(p).
    Transform GetFrameAtParameter(const SurfaceParameters& p) const override;
    /// A flat surface: k = (0, 0); the directions are the normalised derivatives in u and v.
    bool GetPrincipalDirections(const SurfaceParameters& p, float k[2],
                                Point3D* directions) const override;
    /// The whole area, whatever the parameter.
    float GetArea(const SurfaceParameters& p) const override;
    float GetTotalArea() const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    bool IsOccluded(const Ray& ray) const override;
    int GetVertexCount() const override;
    /// Corner index (0, 1 or 2); (0, 0, 0) for any other index.
    Point3D GetVertex(int index) const override;
    int GetVerticesPerFace(int face) const override;
    /// Writes 0, 1, 2 (any face index); out must hold three.
    int GetFaceVertexIndices(int face, int* out) const override;
    /// Writes p0, p1, p2 (any face index); out must hold three.
    int GetFaceVertices(int face, Point3D* out) const override;
    bool HasVertexNormals() const override;
    /// The unit face normal, whatever the index.
    Point3D GetVertexNormal(int index) const override;
    int GetElementCount() const override;
    /// The centroid (p0 + p1 + p2) / 3.
    Point3D GetCenter() const override;
    /// {weight of p0, weight of p1, 0, triangle flag} from TriangleBarycentrics, or
    /// {−1, −1, 0, triangle flag} when the point is not on the triangle.
    SurfaceParameters PointToParameters(const Point3D& point) const override;

  private:
    Point3D m_p0{0, 0, 0};
    Point3D m_p1{0, 0, 0};
    Point3D m_p2{0, 0, 0};
};

}  // namespace vsdk
