// geometry_primitive.h: the shape interface that every intersectable geometry implements.
// Defaults are real algorithms over the other operations: a shape supplies only what it knows.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/ray.h"

namespace vsdk {

/// The step of every finite difference of the defaults and the inside tolerance of the
/// default volume test.
inline constexpr float kGeometryStep = 0.00001f;

/// Surface parameters of a point: the record of every parametric operation.
struct SurfaceParameters {
    /// Bit 0 of flags: (u, v) are barycentric weights with u + v ≤ 1; clear, they lie in
    /// the unit square. No other bit has a meaning.
    static constexpr uint32_t kTriangleFlag = 1;

    float u = 0.0f;
    float v = 0.0f;
    /// The element (face, triangle, box side) the parameters belong to; 0 on single shapes.
    int32_t element = 0;
    uint32_t flags = 0;

    constexpr bool IsTriangle() const { return (flags & kTriangleFlag) != 0; }
};

/// The codes of GeometryPrimitive::GetShapeType.
struct ShapeType {
    enum : int32_t {
        kNone = 0,  // the root class and Box
        kPlane = 1,
        kTriangle = 2,
        kSphere = 5,
        kOrientedBox = 11,
        kMesh = 18,
        kAggregate = 21,
        kOctree = 25,
        kKDTree = 26,
    };
};

/// The kinds of GeometryPrimitive::GetElementCountOfKind and GetElementOfKind.
struct ElementKind {
    enum : int32_t { kVertex = 1, kEdge = 2, kFace = 3 };
};

/// Called for each candidate edge of a nearest-edge search with the running squared radius,
/// which it may lower; data is the caller's. The answer is counted, never a stop signal.
using EdgeVisitor = bool (*)(int edge, float& squaredRadius, void* data);

/// The texture coordinates of surface parameters: (u, v) for unit-square parameters, the
/// triangle-to-square warp ((1 − u)², 1 − v/(1 − u)) for triangle parameters. At the corner
/// u = 1 the ratio is taken as 0, giving (0, 1).
Point2D ToUnitSquare(const SurfaceParameters& p);

/// The root of all geometric shapes. A plain instance is the null shape: no elements, no
/// hits, no topology. All operations are in the shape's own coordinates (callers bring rays
/// and points into that space first). A local frame at a surface point is a Transform whose
/// translation is the point, third column the unit normal and first two columns unit
/// tangents, orthonormal (type 1) unless stated otherwise. Every query is read-only and safe
/// from many threads except ComputeTangents and the storage handed out by GetVertexData and
/// GetIndexData. No default fails: what a shape cannot answer yields false, 0, −1, a zero
/// vector or a zero record. Vectors shorter than the smallest normal float are returned
/// unnormalised rather than divided.
class GeometryPrimitive {
  public:
    GeometryPrimitive() = default;
    GeometryPrimitive(const GeometryPrimitive&) = default;
    GeometryPrimitive& operator=(const GeometryPrimitive&) = default;
    virtual ~GeometryPrimitive();

    // Parametric operations; finite differences step by kGeometryStep.

    /// The surface point at p; (0, 0, 0) by default.
    virtual Point3D GetPosition(const SurfaceParameters& p) const;
    /// ∂P/∂u (not normalised); default: central difference of GetPosition.
    virtual Point3D GetDerivativeU(const SurfaceParameters& p) const;
    /// ∂P/∂v; default: central difference of GetPosition.
    virtual Point3D GetDerivativeV(const SurfaceParameters& p) const;
    /// Fills each non-null output with GetPosition, GetDerivativeU and GetDerivativeV.
    virtual void Evaluate(const SurfaceParameters& p, Point3D* position, Point3D* dPdu,
                          Point3D* dPdv) const;
    /// Second derivatives; defaults: central differences of the first derivatives (UV a
    /// four-point difference of GetDerivativeU, VU returns UV).
    virtual Point3D GetSecondDerivativeUU(const SurfaceParameters& p) const;
    virtual Point3D GetSecondDerivativeUV(const SurfaceParameters& p) const;
    virtual Point3D GetSecondDerivativeVU(const SurfaceParameters& p) const;
    virtual Point3D GetSecondDerivativeVV(const SurfaceParameters& p) const;
    /// The unit normal ∂P/∂u × ∂P/∂v.
    virtual Point3D GetNormalAtParameter(const SurfaceParameters& p) const;
    /// The local frame at p: x along ∂P/∂u, y the part of ∂P/∂v orthogonal to it, z the
    /// normal.
    virtual Transform GetFrameAtParameter(const SurfaceParameters& p) const;
    /// placement ∘ GetFrameAtParameter(p); the translation is *origin when given.
    virtual Transform GetTransformedFrameAtParameter(const SurfaceParameters& p,
                                                     const Transform& placement,
                                                     const Point3D* origin) const;
    /// The Weingarten map −I⁻¹·II at p as the matrix [[a11, a12], [a21, a22]] acting on
    /// parameter-space vectors. The four scalar outputs are required; basis, when given,
    /// receives six floats: ∂P/∂u then ∂P/∂v. Parallel derivatives give non-finite results.
    virtual void GetCurvatures(const SurfaceParameters& p, float* a11, float* a12, float* a21,
                               float* a22, float* basis) const;
    /// The principal curvatures k[0] = −λmax and k[1] = −λmin from the eigenvalues of the
    /// Weingarten map and, when directions is given, the two unit principal directions
    /// (directions[0] belongs to k[0]). False when the map has no two real eigenvalues.
    virtual bool GetPrincipalDirections(const SurfaceParameters& p, float k[2],
                                        Point3D* directions) const;
    virtual float GetMeanCurvature(const SurfaceParameters& p) const;
    virtual float GetGaussianCurvature(const SurfaceParameters& p) const;
    /// The area density |∂P/∂u × ∂P/∂v|: its integral over an element's domain is the
    /// element's area.
    virtual float GetArea(const SurfaceParameters& p) const;

    // Areas.

    /// Element 0's area, or the sum over all elements of a compound shape.
    virtual float GetTotalArea() const;
    /// Default: a 20 × 20 midpoint rule of GetArea over the unit square.
    virtual float GetElementArea(int element) const;
    /// The areas of elements first … end − 1; 0 when first ≥ end.
    virtual float SumElementAreas(int first, int end) const;
    /// The total area under frame; only shapes that override GetElementTransformedArea
    /// take the frame into account.
    virtual float GetTransformedArea(const Transform& frame) const;
    /// Default: GetElementArea(element), the frame ignored.
    virtual float GetElementTransformedArea(int element, const Transform& frame) const;
    virtual float SumElementTransformedAreas(int first, int end, const Transform& frame) const;

    // Bounds.

    /// Axis-aligned bounds; false (outputs untouched) for a shape without extent.
    virtual bool GetBounds(Point3D& min, Point3D& max) const;
    virtual bool GetBoundingSphere(Point3D& centre, float& radius) const;

    // Points to parameters.

    /// The surface parameters of a point on the surface; the zero record by default.
    virtual SurfaceParameters GetParameterAtPoint(const Point3D& point) const;
    /// The same restricted to one element; default: GetParameterAtPoint, element ignored.
    virtual SurfaceParameters GetParameterAtPointOnElement(const Point3D& point, int element) const;
    /// ToUnitSquare of GetParameterAtPoint(point).
    virtual Point2D GetTextureCoordinatesAtPoint(const Point3D& point) const;
    /// ToUnitSquare(p).
    virtual Point2D GetTextureCoordinates(const SurfaceParameters& p) const;

    // Ray queries: a hit counts when ray.Accepts(t); frames are local frames at the hit.

    /// The hit with the smallest parameter; frame is written only on success.
    virtual bool IntersectNearest(const Ray& ray, Transform& frame) const;
    /// IntersectNearest, reporting the element hit (0 on single shapes).
    virtual bool IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const;
    /// Replaces the contents of frames by one frame per hit and returns their number.
    /// Default: repeated IntersectNearest, each query starting 0.001 past the last hit.
    virtual int IntersectAll(const Ray& ray, Array<Transform>& frames) const;
    /// IntersectAll plus the element of each hit; elements gets exactly one entry per hit.
    virtual int IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                                     Array<int>& elements) const;
    /// Whether any hit lies in the ray's range.
    virtual bool IsOccluded(const Ray& ray) const;
    /// The cheap volume test: true when the ray meets the solid or starts inside it.
    virtual bool IntersectsVolume(const Ray& ray) const;
    /// The distance measure of silhouette and open edges near the ray (shapes with edges);
    /// true when limit > distance.
    virtual bool GetEdgeDistance(const Ray& ray, float limit, float& distance) const;

    // Point queries.

    virtual Point3D GetNormalAtPoint(const Point3D& point) const;
    /// The local frame at a surface point: through the parameters on parametric shapes,
    /// else a frame around GetNormalAtPoint.
    virtual Transform GetFrameAtPoint(const Point3D& point) const;
    /// Negative inside; the largest float by default (every point is far outside).
    virtual float GetSignedDistance(const Point3D& point) const;
    virtual bool IsOutside(const Point3D& point, float tolerance) const;
    virtual bool IsInside(const Point3D& point, float tolerance) const;
    virtual bool IsOnSurface(const Point3D& point, float tolerance) const;

    // Topology: vertices, edges and faces numbered from 0; the defaults have none. Output
    // pointers are the caller's and must hold what the matching count operation announces.

    virtual bool HasTopology() const;
    virtual int GetVertexCount() const;
    virtual Point3D GetVertex(int index) const;
    virtual int GetVerticesPerFace(int face) const;
    virtual int GetFaceVertexIndices(int face, int* out) const;
    virtual int GetFaceVertices(int face, Point3D* out) const;
    virtual int GetEdgeCount() const;
    virtual int GetEdgesPerFace(int face) const;
    virtual int GetFaceEdgeIndices(int face, int* out) const;
    virtual bool GetEdgeVertexIndices(int edge, int* a, int* b) const;
    virtual bool GetEdgeVertices(int edge, Point3D* a, Point3D* b) const;
    /// 0, 1 or 2 faces on the edge.
    virtual int GetEdgeFaceCount(int edge) const;
    virtual int GetEdgeFaces(int edge, int* out) const;
    /// The number of elements of an ElementKind.
    virtual int GetElementCountOfKind(int kind) const;
    /// Writes the points of element index of the kind; returns how many.
    virtual int GetElementOfKind(int index, int kind, Point3D* out) const;
    /// True when point sees one face of the edge from the front and the other from behind.
    virtual bool TestPointAgainstEdgeFaces(int edge, const Point3D& point) const;
    virtual bool IsInnerEdge(int edge) const;
    /// Default: not IsInnerEdge(edge).
    virtual bool IsOuterEdge(int edge) const;
    /// cosine ≥ GetEdgeDihedralCosine(edge) (equality counts).
    virtual bool IsEdgeSharperThan(int edge, float cosine) const;
    /// The dot product of the two face normals of the edge; 0 unless it has two faces.
    virtual float GetEdgeDihedralCosine(int edge) const;
    /// The nearest edge to point within √squaredRadius, or −1. Without a visitor the
    /// shape measures point-to-segment distances and lowers squaredRadius to the best one;
    /// with one, the visitor receives visitorData and keeps its own result (the answer is
    /// then −1). vector is only handed on to visitors.
    virtual int FindNearestEdge(const Point3D& point, const Point3D& vector, float& squaredRadius,
                                EdgeVisitor visitor, void* visitorData) const;
    /// (B − A) × (C − A) of the face's first three vertices, not normalised; (0, 0, 0) for
    /// a face with fewer than three.
    virtual Point3D GetFaceNormal(int face) const;
    virtual bool HasVertexNormals() const;
    virtual Point3D GetVertexNormal(int index) const;
    virtual bool HasCornerNormals() const;
    virtual Point3D GetCornerNormal(int face, int corner) const;
    virtual int GetFaceNormals(int face, Point3D* out) const;
    virtual bool HasVertexTangents() const;
    virtual Point3D GetVertexTangent(int index) const;
    /// Computes one unit texture-u tangent per vertex from per-vertex or per-index texture
    /// coordinates; false (and no tangents) when the shape cannot use them. Writes the
    /// shape: never while other threads query it.
    virtual bool ComputeTangents(const Array<Point2D>& coordinates);
    /// The shape's own vertex positions and index triples, writable; null without them.
    virtual Array<Point3D>* GetVertexData();
    virtual Array<uint32_t>* GetIndexData();

    // Capability flags: constant answers per class.

    /// A ShapeType code.
    virtual int GetShapeType() const;
    /// Environments skip a model whose shape is empty. Default: no elements.
    virtual bool IsEmpty() const;
    virtual bool ReservedFlag1() const;
    virtual bool ReservedFlag2() const;
    /// Selects the triangle domain for the centre operations.
    virtual bool UsesTriangleParameters() const;
    virtual bool ReservedFlag3() const;
    /// The shape maps parameters to points and back.
    virtual bool IsParametric() const;
    /// Default: IsParametric() and not IsCompound(); hit records then take their texture
    /// coordinates straight from the unit-square parameters of the point.
    virtual bool IsSingleParametric() const;
    virtual bool HasShadingNormals() const;
    virtual bool ReservedFlag4() const;
    virtual bool ReservedFlag5() const;
    /// Elements of the shape: 1 on single shapes, 0 on the null shape.
    virtual int GetElementCount() const;
    /// The shape is made of several elements and reports the element of each hit.
    virtual bool IsCompound() const;
    virtual bool ReservedFlag6() const;
    virtual bool ReservedFlag7() const;
    virtual bool ReservedFlag8() const;
    virtual bool ReservedFlag9() const;
    virtual bool ReservedFlag10() const;
    virtual bool ReservedFlag11() const;
    virtual bool ReservedFlag12(float value) const;
    virtual bool ReservedFlag13(float value) const;

    // Centres and parameter domains.

    /// The position at the middle of the parameter domain of element 0.
    virtual Point3D GetCenter() const;
    /// The middle of an element's domain on compound shapes, GetCenter() on single ones.
    virtual Point3D GetElementCenter(int element) const;
    /// p lies in its domain (NaN fails) and its element is below GetElementCount.
    virtual bool IsValidParameter(const SurfaceParameters& p) const;
    /// Moves p into its domain when it lies within tolerance of it; false (p unchanged)
    /// otherwise or when the element is out of range.
    virtual bool ClampParameter(SurfaceParameters& p, float tolerance) const;

    // The names under which hit records ask for parameters and tangents.

    bool HasParameters() const { return IsParametric(); }
    bool HasSingleParameterization() const { return IsSingleParametric(); }
    Point2D GetSquareParameterAtPoint(const Point3D& point) const {
        return GetTextureCoordinatesAtPoint(point);
    }
    bool HasVertexTextureCoordinates() const { return HasVertexTangents(); }
    bool PrepareTextureTangents(const Array<Point2D>& channel) { return ComputeTangents(channel); }

  protected:
    /// Writes GetCurvatures' basis, first then second, when basis is not null.
    static void WriteCurvatureBasis(float* basis, const Point3D& first, const Point3D& second);
};

/// The base of the parametric shapes with no frame of their own (plane, sphere, mesh,
/// triangle): they implement the three point-to-parameter operations below, and the root's
/// point operations are routed to them.
class Shape : public GeometryPrimitive {
  public:
    SurfaceParameters GetParameterAtPoint(const Point3D& point) const override;
    SurfaceParameters GetParameterAtPointOnElement(const Point3D& point,
                                                   int element) const override;
    Point2D GetTextureCoordinatesAtPoint(const Point3D& point) const override;
    Point2D GetTextureCoordinates(const SurfaceParameters& p) const override;

    /// The parameters of a point in the shape's space; the zero record by default.
    virtual SurfaceParameters PointToParameters(const Point3D& point) const;
    /// The same on one element; the zero record by default.
    virtual SurfaceParameters PointToParametersOnElement(const Point3D& point, int element) const;
    /// ToUnitSquare of PointToParameters(point).
    virtual Point2D PointToTextureCoordinates(const Point3D& point) const;
};

/// The capability flags that a shape class answers true, for FlaggedShape.
struct ShapeFlags {
    enum : uint32_t {
        kTopology = 1u << 0,
        kReserved1 = 1u << 1,
        kReserved2 = 1u << 2,
        kTriangleParameters = 1u << 3,
        kReserved3 = 1u << 4,
        kParametric = 1u << 5,
        kReserved4 = 1u << 6,
        kReserved5 = 1u << 7,
        kCompound = 1u << 8,
        kReserved6 = 1u << 9,
        kReserved7 = 1u << 10,
        kReserved8 = 1u << 11,
    };
};

/// A shape class on Base whose capability flags are constants: GetShapeType answers kType,
/// and each flag query true when its ShapeFlags bit is in kFlags. The element count, the
/// emptiness and the shading-normal test stay the class's own.
template <class Base, int kType, uint32_t kFlags>
class FlaggedShape : public Base {
  public:
    using Base::Base;

    bool HasTopology() const override { return Has(ShapeFlags::kTopology); }
    int GetShapeType() const override { return kType; }
    bool ReservedFlag1() const override { return Has(ShapeFlags::kReserved1); }
    bool ReservedFlag2() const override { return Has(ShapeFlags::kReserved2); }
    bool UsesTriangleParameters() const override { return Has(ShapeFlags::kTriangleParameters); }
    bool ReservedFlag3() const override { return Has(ShapeFlags::kReserved3); }
    bool IsParametric() const override { return Has(ShapeFlags::kParametric); }
    bool ReservedFlag4() const override { return Has(ShapeFlags::kReserved4); }
    bool ReservedFlag5() const override { return Has(ShapeFlags::kReserved5); }
    bool IsCompound() const override { return Has(ShapeFlags::kCompound); }
    bool ReservedFlag6() const override { return Has(ShapeFlags::kReserved6); }
    bool ReservedFlag7() const override { return Has(ShapeFlags::kReserved7); }
    bool ReservedFlag8() const override { return Has(ShapeFlags::kReserved8); }

  private:
    static constexpr bool Has(uint32_t flag) { return (kFlags & flag) != 0; }
};

}  // namespace vsdk
