// aggregate.h: the shape standing for a held one; trees derive from it.
// Every operation goes to the held shape; derived trees answer rays and bounds themselves.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/geometry_primitive.h"

namespace vsdk {

/// A shape answering for the primitive it holds: every operation goes to the held
/// primitive with the same arguments, and without one the aggregate answers as the null
/// shape (the root defaults, which see the aggregate's own empty answers). Kept at the root
/// defaults even with a held primitive: the placed frame and the transformed areas
/// (computed from the delegated operations), the element kinds (0), the edge classes and
/// dihedral cosines (from the delegated edge faces and face normals), and FindNearestEdge
/// (−1). The shape type is 21.
///
/// Holds one reference to its primitive. Delegated calls are as thread-safe as the held
/// primitive's; the aggregate keeps no other state.
class Aggregate : public GeometryPrimitive {
  public:
    explicit Aggregate(const Handle<GeometryPrimitive>& held = Handle<GeometryPrimitive>());
    ~Aggregate() override;

    const Handle<GeometryPrimitive>& GetHeldPrimitive() const { return m_held; }
    void SetHeldPrimitive(const Handle<GeometryPrimitive>& held) { m_held = held; }

    Point3D GetPosition(const SurfaceParameters& p) const override;
    Point3D GetDerivativeU(const SurfaceParameters& p) const override;
    Point3D GetDerivativeV(const SurfaceParameters& p) const override;
    void Evaluate(const SurfaceParameters& p, Point3D* position, Point3D* dPdu,
                  Point3D* dPdv) const override;
    Point3D GetSecondDerivativeUU(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeUV(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeVU(const SurfaceParameters& p) const override;
    Point3D GetSecondDerivativeVV(const SurfaceParameters& p) const override;
    Point3D GetNormalAtParameter(const SurfaceParameters& p) const override;
    Transform GetFrameAtParameter(const SurfaceParameters& p) const override;
    void GetCurvatures(const SurfaceParameters& p, float* a11, float* a12, float* a21, float* a22,
                       float* basis) const override;
    bool GetPrincipalDirections(const SurfaceParameters& p, float k[2],
                                Point3D* directions) const override;
    float GetMeanCurvature(const SurfaceParameters& p) const override;
    float GetGaussianCurvature(const SurfaceParameters& p) const override;
    float GetArea(const SurfaceParameters& p) const override;
    float GetTotalArea() const override;
    float GetElementArea(int element) const override;
    float SumElementAreas(int first, int end) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool GetBoundingSphere(Point3D& centre, float& radius) const override;
    SurfaceParameters GetParameterAtPoint(const Point3D& point) const override;
    SurfaceParameters GetParameterAtPointOnElement(const Point3D& point,
                                                   int element) const override;
    Point2D GetTextureCoordinatesAtPoint(const Point3D& point) const override;
    Point2D GetTextureCoordinates(const SurfaceParameters& p) const override;
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    bool IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const override;
    int IntersectAll(const Ray& ray, Array<Transform>& frames) const override;
    int IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                             Array<int>& elements) const override;
    bool IsOccluded(const Ray& ray) const override;
    bool IntersectsVolume(const Ray& ray) const override;
    bool GetEdgeDistance(const Ray& ray, float limit, float& distance) const override;
    Point3D GetNormalAtPoint(const Point3D& point) const override;
    Transform GetFrameAtPoint(const Point3D& point) const override;
    float GetSignedDistance(const Point3D& point) const override;
    bool IsOutside(const Point3D& point, float tolerance) const override;
    bool IsInside(const Point3D& point, float tolerance) const override;
    bool IsOnSurface(const Point3D& point, float tolerance) const override;
    bool HasTopology() const override;
    int GetVertexCount() const override;
    Point3D GetVertex(int index) const override;
    int GetVerticesPerFace(int face) const override;
    int GetFaceVertexIndices(int face, int* out) const override;
    int GetFaceVertices(int face, Point3D* out) const override;
    int GetEdgeCount() const override;
    int GetEdgesPerFace(int face) const override;
    int GetFaceEdgeIndices(int face, int* out) const override;
    bool GetEdgeVertexIndices(int edge, int* a, int* b) const override;
    bool GetEdgeVertices(int edge, Point3D* a, Point3D* b) const override;
    int GetEdgeFaceCount(int edge) const override;
    int GetEdgeFaces(int edge, int* out) const override;
    bool TestPointAgainstEdgeFaces(int edge, const Point3D& point) const override;
    Point3D GetFaceNormal(int face) const override;
    bool HasVertexNormals() const override;
    Point3D GetVertexNormal(int index) const override;
    bool HasCornerNormals() const override;
    Point3D GetCornerNormal(int face, int corner) const override;
    int GetFaceNormals(int face, Point3D* out) const override;
    bool HasVertexTangents() const override;
    Point3D GetVertexTangent(int index) const override;
    bool ComputeTangents(const Array<Point2D>& coordinates) override;
    Array<Point3D>* GetVertexData() override;
    Array<uint32_t>* GetIndexData() override;
    /// 21, whatever is held.
    int GetShapeType() const override;
    bool IsEmpty() const override;
    bool ReservedFlag1() const override;
    bool ReservedFlag2() const override;
    bool UsesTriangleParameters() const override;
    bool ReservedFlag3() const override;
    bool IsParametric() const override;
    bool IsSingleParametric() const override;
    bool HasShadingNormals() const override;
    bool ReservedFlag4() const override;
    bool ReservedFlag5() const override;
    int GetElementCount() const override;
    bool IsCompound() const override;
    bool ReservedFlag6() const override;
    bool ReservedFlag7() const override;
    bool ReservedFlag8() const override;
    bool ReservedFlag9() const override;
    bool ReservedFlag10() const override;
    bool ReservedFlag11() const override;
    bool ReservedFlag12(float value) const override;
    bool ReservedFlag13(float value) const override;
    Point3D GetCenter() const override;
    Point3D GetElementCenter(int element) const override;
    bool IsValidParameter(const SurfaceParameters& p) const override;
    bool ClampParameter(SurfaceParameters& p, float tolerance) const override;

  protected:
    /// The held primitive, or null when the handle is empty or holds nothing.
    GeometryPrimitive* Held() const { return m_held.IsEmpty() ? nullptr : m_held.Get(); }

  private:
    Handle<GeometryPrimitive> m_held;
};

}  // namespace vsdk
