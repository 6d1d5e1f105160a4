// mesh_shape.h: the indexed triangle mesh, its ray and topology queries and its editing operations.
// Triangles naming a missing vertex are skipped by everything; edge data is built once, lazily.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "foundation/array.h"
#include "foundation/point2d.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "geometry/edge_kd_tree.h"
#include "geometry/geometry_primitive.h"
#include "geometry/mesh_edge.h"
#include "geometry/triangle.h"

namespace vsdk {

class MeshShape;
struct VertexAdjacency;

/// The record of the default nearest-edge search: the mesh, the query point, the vector
/// the caller passed (kept for visitors of the caller's own) and the best edge so far.
struct NearestEdgeQuery {
    const MeshShape* mesh = nullptr;
    Point3D point{0, 0, 0};
    Point3D vector{0, 0, 0};
    int best = -1;
};

/// The default visitor of MeshShape::FindNearestEdge; data is a NearestEdgeQuery. When the
/// squared distance from the query point to the edge's segment is below squaredRadius it
/// becomes the new squaredRadius and the edge the best one. Always true.
bool FindNearestEdgeVisitor(int edge, float& squaredRadius, void* data);
/// The squared distance from q to the segment from a to b (to the nearer end point beyond
/// either end).
float SquaredDistanceToSegment(const Point3D& q, const Point3D& a, const Point3D& b);

/// One normal per vertex of shape into out: the normalised sum of the unit face normals
/// around it, (0, 0, 0) for a vertex of no triangle. The mesh is not changed.
void ComputeVertexNormalsInto(const MeshShape& shape, Array<Point3D>& out);

/// A run of consecutive vertices that subdivision appended on one edge: point i is vertex
/// first + i, or first − i when the run is read backwards. word = count·2 | reversed.
struct EdgeSpan {
    int32_t first = 0;
    int32_t word = 0;

    int32_t Count() const { return word >> 1; }
    bool IsReversed() const { return (word & 1) != 0; }
    int32_t Point(int32_t i) const { return IsReversed() ? first - i : first + i; }
    /// The same points read from the other end.
    EdgeSpan Reversed() const {
        const int32_t last = IsReversed() ? first - Count() + 1 : first + Count() - 1;
        return {last, word ^ 1};
    }
};

/// The axes every frame on a flat face shares: its unit geometric normal and the world x or
/// y axis projected onto its plane, whichever lies less steeply against it (x when the
/// normal's x part is the smaller one); the other tangent is their cross product. Half the
/// numbers of the axes, and the same bits once expanded.
struct FaceAxes {
    Point3D normal{0, 0, 0};
    Point3D projected{0, 0, 0};

    /// Whether projected is the frame's x axis (else its y axis).
    bool ProjectsX() const { return normal.x * normal.x < normal.y * normal.y; }
    /// The frame's x and y axes.
    void Tangents(Point3D& x, Point3D& y) const {
        if (ProjectsX()) {
            x = projected;
            y = Cross(normal, x);
        } else {
            y = projected;
            x = Cross(y, normal);
        }
    }
};

/// One face of a mesh under a placement, holding what every frame on it shares: the placed
/// corners and, when no shading normal turns the frame with the point, its axes. Built by
/// MeshShape::PlaceFace for samplers that draw many points of the same faces.
struct PlacedFace {
    Point3D corners[3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    /// The axes and type of every frame on the face; the translation is not used.
    Transform frame;
    /// False when the frame turns with the point: ask GetTransformedFrameAtParameter then.
    bool placed = false;
};

/// The capability flags of the triangle mesh.
inline constexpr uint32_t kMeshShapeFlags =
    ShapeFlags::kTopology | ShapeFlags::kReserved1 | ShapeFlags::kTriangleParameters |
    ShapeFlags::kReserved3 | ShapeFlags::kParametric | ShapeFlags::kReserved4 |
    ShapeFlags::kReserved5 | ShapeFlags::kCompound | ShapeFlags::kReserved6;

/// An indexed triangle mesh: vertex positions, three indices per triangle (triangle t has
/// corners at indices 3t, 3t + 1, 3t + 2; one or two trailing indices are ignored),
/// optional shading normals and optional per-vertex tangents.
///
/// Normals are read per vertex (corner k of t uses normals[indices[3t + k]]) or per corner
/// (normals[3t + k]); the corner flag records that a list was written per corner. With c
/// normals, V vertices and I indices (c > 0), three rules pick the layout:
///   frames of hits (GetFrameAtParameter, GetTransformedFrameAtParameter):
///     per vertex when the flag is clear and c = V, else per corner when c = I;
///   normal queries (GetNormalAtParameter, HasVertexNormals, HasCornerNormals and what
///   rests on them: FlipOrientation, WeldVertices):
///     per vertex when the flag is clear and c = V, per corner when it is set and c = I;
///   corner queries (GetCornerNormal, GetFaceNormals, GetCurvatures):
///     per corner when the flag is set and c = I, else per vertex when c = V.
/// Any other case uses the unit face normal.
///
/// Bad input. A triangle that names an index at or past the vertex count is skipped:
/// no ray hits it, it has no area, edges, normals or point location, and the per-triangle
/// queries answer for it as for a degenerate triangle at the origin. Writers of the lists
/// call ListsChanged() afterwards (the setters, GetVertexData and GetIndexData do it); the
/// owner reports TakeSkippedTriangleReport() in one warning line.
///
/// Threads. Every const operation may run on many threads at once. The edge table, the
/// face edges and the edge search tree are built lazily by EnsureEdges and FindNearestEdge
/// under one mutex, each at most once per change of the lists; everything else a query
/// reads is written only by the non-const operations, which run while no query does.
class MeshShape : public FlaggedShape<Shape, ShapeType::kMesh, kMeshShapeFlags> {
  public:
    /// An index naming no vertex: subdivision writes it for the children of a skipped
    /// triangle, so they stay skipped.
    static constexpr uint32_t kMissingVertex = 0xFFFFFFFFu;
    /// The most vertices one weld step merges into a vertex.
    static constexpr uint32_t kWeldGroupLimit = 512;

    MeshShape() = default;
    /// Copies the four lists and the corner flag; the edge data is rebuilt on demand.
    MeshShape(const MeshShape& other);
    MeshShape& operator=(const MeshShape& other);
    ~MeshShape() override;

    // The lists.

    const Array<Point3D>& GetVertexList() const { return m_vertices; }
    const Array<uint32_t>& GetIndexList() const { return m_indices; }
    const Array<Point3D>& GetNormalList() const { return m_normals; }
    const Array<Point3D>& GetTangentList() const { return m_tangents; }
    /// Replace a list by count copied entries (data may be null when count is 0). The
    /// vertex and index setters count as a change of the lists (ListsChanged).
    void SetVertexList(const Point3D* data, uint32_t count);
    void SetIndexList(const uint32_t* data, uint32_t count);
    void SetNormalList(const Point3D* data, uint32_t count);
    /// The live normal list, for owners that hand it out; normals never affect the edge
    /// data or the skipped triangles.
    Array<Point3D>* GetNormalData() { return &m_normals; }
    bool GetCornerNormalFlag() const { return m_cornerNormals; }
    void SetCornerNormalFlag(bool perCorner) { m_cornerNormals = perCorner; }
    int GetTriangleCount() const { return m_indices.Size() / 3; }

    /// Call after writing the vertex or index list through storage handed out earlier:
    /// drops the edge data and marks the lists for the next skipped-triangle report.
    void ListsChanged();
    /// Whether triangle t names a vertex past the vertex list (true for a t that names no
    /// triangle).
    bool IsTriangleSkipped(int t) const;
    /// The number of triangles skipped now.
    uint32_t CountSkippedTriangles() const;
    /// The number of skipped triangles when the vertex or index list changed since the
    /// last call, else 0: an owner that writes one "Warning: " line whenever the answer is
    /// not 0 writes one line per change.
    uint32_t TakeSkippedTriangleReport();

    // Kernels shared with the environments.

    /// The nearest hit over all triangles in index order: the range is inclusive,
    /// ray.LowerLimit() ≤ t ≤ upper limit, the upper limit starting at ray.UpperLimit()
    /// and lowered to each accepted hit, so of equal t the later triangle wins. On a hit,
    /// t and hit = (weight of corner 0, weight of corner 1, triangle, triangle flag).
    bool IntersectNearest(const Ray& ray, float& t, SurfaceParameters& hit) const;
    /// Copies of the three corner positions of t; the degenerate triangle at the origin
    /// for a skipped triangle or a t out of range.
    Triangle GetTriangle(int t) const;

    // Faces sampled many times.

    /// The face element under placement, for FrameOnPlacedFace. The record holds copies:
    /// build it again after the lists or the placement change.
    void PlaceFace(int element, const Transform& placement, PlacedFace& out) const;
    /// GetTransformedFrameAtParameter(p, placement, nullptr) bit for bit, for a parameter on
    /// the placed face (out.placed true) that PlaceFace(p.element, placement, face) built.
    /// Inline: the light samplers draw many points a bounce.
    static Transform FrameOnPlacedFace(const PlacedFace& face, const SurfaceParameters& p);
    /// Whether every frame on a face follows from its corners alone (no shading normals to
    /// interpolate): FrameOnFace then gives GetTransformedFrameAtParameter's frames.
    bool HasFlatFrames() const { return FrameLayout() == NormalLayout::kFace; }
    /// The corners of element under placement (the placed degenerate triangle at the origin
    /// for a skipped one), as PlaceFace places them.
    void PlaceCorners(int element, const Transform& placement, Point3D corners[3]) const;
    /// The axes of the flat face with these (placed) corners.
    static FaceAxes AxesFromCorners(const Point3D corners[3]);
    /// AxesFromCorners(corners[i]) into *axes[i] for four faces at once, the same bits: the
    /// same float steps side by side in SSE lanes.
    static void AxesFromCornersOfFour(const Point3D* const corners[4], FaceAxes* const axes[4]);
    /// GetTransformedFrameAtParameter(p, placement, nullptr) bit for bit on a mesh with flat
    /// frames; axes, when given, are AxesFromCorners of the face's placed corners, kept from
    /// earlier.
    Transform FlatFrameAt(const SurfaceParameters& p, const Transform& placement,
                          const FaceAxes* axes) const;

    // Edge data.

    /// Rebuilds the edge table and face edges now (and drops the edge search tree); false
    /// when an edge has a third face, which is then left out of it. Not while queries run.
    bool BuildEdges();
    /// Builds the edge table and face edges unless built since the lists last changed; safe
    /// from many threads at once. Returns the result of the build that made the table.
    bool EnsureEdges() const;
    /// The edge record e, or null when e is not below GetEdgeCount().
    const MeshEdge* GetEdge(int e) const;

    // Editing (the caller's thread, while no query runs).

    /// Fills adjacency from the index list (skipped triangles contribute nothing).
    void BuildVertexAdjacency(VertexAdjacency& adjacency) const;
    /// Loop subdivision: each triangle becomes four and the positions are smoothed; the
    /// vertex list grows by three slots per triangle, those of shared edges' second uses
    /// staying unreferenced at (0, 0, 0). lowerEnds and higherEnds (optional) receive for
    /// each slot the end vertices of the edge that owns it (kMissingVertex when none).
    /// Normals, tangents and edge data are dropped.
    void SubdivideLoop(Array<uint32_t>* lowerEnds, Array<uint32_t>* higherEnds);
    /// Reverses every triangle's winding (swaps its corners 1 and 2) and negates the
    /// normals; corner normals follow the corners when HasCornerNormals. Tangents and edge
    /// data are dropped.
    void FlipOrientation();
    /// Merges vertices closer than tolerance (at most kWeldGroupLimit into one vertex) by
    /// rewriting the index list; the vertex list keeps every entry. Normals and tangents
    /// are dropped, per-vertex normals recomputed when they were active. remap, when
    /// given, receives the map from old vertex to the vertex it became. Returns the number
    /// of merge groups.
    uint32_t WeldVertices(float tolerance, Array<uint32_t>* remap);
    /// Per-corner normals averaged over the faces at each vertex that turn by less than
    /// angle (radians) from the face that opened their group; sets the corner flag.
    /// comparisons, when given, receives the normal comparisons made: about a constant per
    /// corner however many faces meet at a vertex.
    void SmoothWithCreaseAngle(float angle, uint64_t* comparisons = nullptr);
    /// One normal per vertex, the normalised sum of the unit face normals around it;
    /// clears the corner flag. No vertices or no indices: the normal list is emptied.
    void ComputeVertexNormals();
    /// Moves the vertices by frame and turns normals (as normals for scaled and general
    /// frames) and tangents with them; rebuilds the edge table when one was built.
    void ApplyTransform(const Transform& frame);

    // Density meshes (mesh_shape_density.cpp).

    /// Appends count points evenly spaced strictly between start and end; answers the index
    /// of the first (the vertex count before the call), −1 and nothing added for 0.
    int SplitEdge(Point3D start, const Point3D& end, unsigned count);
    /// Cuts every triangle so that no edge is much longer than maxEdge: an edge of length L
    /// gets min(maxPoints, round(L / maxEdge) − 1) points shared by both of its triangles,
    /// and each triangle becomes a fan of sectors from its apex. New vertices are appended
    /// (existing ones keep their numbers). descriptors receives one TriangleDescriptor per
    /// parent triangle, offsets where each begins: {0, new number} for a triangle kept
    /// whole ({0, −1} for a skipped one, which is dropped), else {R, apex, spoke-0 end,
    /// spoke-R end, base span, R first sub-triangle numbers, R + 1 spoke spans}. With
    /// replace the parent triangles are removed and numbers count from 0 after them.
    /// False only when the edge table cannot be rebuilt.
    bool SubdivideForDensity(float maxEdge, unsigned maxPoints, bool replace,
                             Array<int32_t>* descriptors, Array<int32_t>* offsets);
    /// Gives a vertex one copy per direction of the faces around it: a corner whose face
    /// normal is at least cosThreshold along the normal of the face that claimed a copy
    /// uses that copy, else a new copy is appended. Normals and tangents are not touched.
    void SplitCreases(float cosThreshold);

    // GeometryPrimitive.

    /// Corner weights: a triangle parameter (u, v) weighs corner 0 by u, corner 1 by v and
    /// corner 2 by 1 − u − v; a unit-square one (s, t) by 1 − √s, (1 − t)√s and t√s.
    Point3D GetPosition(const SurfaceParameters& p) const override;
    /// The interpolated vertex tangents when every vertex has one, else along v1 − v0.
    Point3D GetDerivativeU(const SurfaceParameters& p) const override;
    Point3D GetNormalAtParameter(const SurfaceParameters& p) const override;
    /// x and y in the triangle's plane (the projected world x or y axis), z the
    /// interpolated shading normal (type 3, the geometric normal turned to its side) or
    /// the face normal (type 1); translation the surface point.
    Transform GetFrameAtParameter(const SurfaceParameters& p) const override;
    Transform GetTransformedFrameAtParameter(const SurfaceParameters& p, const Transform& placement,
                                             const Point3D* origin) const override;
    /// The shape operator estimated from the corner normals, in the basis of
    /// Transform::FromOriginAndDirection about the interpolated normal (basis receives its
    /// x and y); all zero without normals, basis then e1 and e2.
    void GetCurvatures(const SurfaceParameters& p, float* a11, float* a12, float* a21, float* a22,
                       float* basis) const override;
    float GetElementArea(int element) const override;
    float GetElementTransformedArea(int element, const Transform& frame) const override;
    /// Over all vertices, referenced or not; false without vertices.
    bool GetBounds(Point3D& min, Point3D& max) const override;
    /// (1 − β − γ, β, t, triangle flag) when the point lies within 0.0001 of the plane
    /// and on the triangle; (−1, −1, 0, triangle flag) otherwise.
    SurfaceParameters GetParameterAtPointOnElement(const Point3D& point,
                                                   int element) const override;
    /// IntersectNearestElement without the element.
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    bool IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const override;
    int IntersectAll(const Ray& ray, Array<Transform>& frames) const override;
    /// Every hit in the inclusive range, in triangle order (not sorted by distance).
    int IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                             Array<int>& elements) const override;
    /// Any hit with the ray's strict range: a hit exactly at an end does not count.
    bool IsOccluded(const Ray& ray) const override;
    /// Over the built edge table only (false when none is built).
    bool GetEdgeDistance(const Ray& ray, float limit, float& distance) const override;
    /// The largest signed distance from the triangles' planes; −FLT_MAX without triangles.
    float GetSignedDistance(const Point3D& point) const override;
    int GetVertexCount() const override;
    Point3D GetVertex(int index) const override;
    int GetVerticesPerFace(int face) const override;
    /// 0 (nothing written) for a skipped triangle, whose indices are not to be used.
    int GetFaceVertexIndices(int face, int* out) const override;
    /// 0 (nothing written) for a skipped triangle.
    int GetFaceVertices(int face, Point3D* out) const override;
    /// 0 until the edge table is built.
    int GetEdgeCount() const override;
    int GetEdgesPerFace(int face) const override;
    /// 0 when the edge table does not cover the face; −1 entries for a skipped triangle.
    int GetFaceEdgeIndices(int face, int* out) const override;
    bool GetEdgeVertexIndices(int edge, int* a, int* b) const override;
    bool GetEdgeVertices(int edge, Point3D* a, Point3D* b) const override;
    int GetEdgeFaceCount(int edge) const override;
    int GetEdgeFaces(int edge, int* out) const override;
    int GetElementCountOfKind(int kind) const override;
    /// 0 (nothing written) for a skipped triangle or an index out of range.
    int GetElementOfKind(int index, int kind, Point3D* out) const override;
    bool TestPointAgainstEdgeFaces(int edge, const Point3D& point) const override;
    /// The free corner of face1 lies on or above plane0 (false for an open edge).
    bool IsInnerEdge(int edge) const override;
    bool IsOuterEdge(int edge) const override;
    /// cosine ≥ the dihedral cosine; cosine ≥ 0 for an open edge.
    bool IsEdgeSharperThan(int edge, float cosine) const override;
    float GetEdgeDihedralCosine(int edge) const override;
    /// Builds the edge data on first use (safe from many threads).
    int FindNearestEdge(const Point3D& point, const Point3D& vector, float& squaredRadius,
                        EdgeVisitor visitor, void* visitorData) const override;
    /// The unit face normal (unnormalised when degenerate).
    Point3D GetFaceNormal(int face) const override;
    bool HasVertexNormals() const override;
    Point3D GetVertexNormal(int index) const override;
    bool HasCornerNormals() const override;
    Point3D GetCornerNormal(int face, int corner) const override;
    int GetFaceNormals(int face, Point3D* out) const override;
    bool HasVertexTangents() const override;
    Point3D GetVertexTangent(int index) const override;
    /// coordinates per corner when their count is the index count and not the vertex
    /// count, else per vertex; false (no tangents) without triangles or for another count.
    bool ComputeTangents(const Array<Point2D>& coordinates) override;
    /// Both count as a change of the lists (ListsChanged).
    Array<Point3D>* GetVertexData() override;
    Array<uint32_t>* GetIndexData() override;
    /// No vertices or no indices.
    bool IsEmpty() const override;
    /// The normal list is not empty (whether or not its count fits a layout).
    bool HasShadingNormals() const override;
    int GetElementCount() const override;
    /// The centre of the bounds; (0, 0, 0) without vertices.
    Point3D GetCenter() const override;
    Point3D GetElementCenter(int element) const override;
    /// The first triangle in index order that the point lies on.
    SurfaceParameters PointToParameters(const Point3D& point) const override;

  private:
    enum class NormalLayout { kFace, kPerVertex, kPerCorner };

    NormalLayout FrameLayout() const;
    NormalLayout QueryLayout() const;
    NormalLayout CornerLayout() const;
    Point3D LayoutNormal(NormalLayout layout, int t, int corner) const;
    /// The corners of t; false (zeros written) for a skipped triangle or t out of range.
    bool GetCorners(int t, Point3D corners[3]) const;
    /// Whether triangle t's three indices name vertices (no range check of t).
    bool NamesVertices(int t) const;
    /// Calls visit(triangle, t, u, v) with each hit of the ray's line on a triangle whose
    /// indices name vertices, in triangle order, until visit answers true; whether it did.
    template <class Visit>
    bool VisitTriangleHits(const Ray& ray, Visit visit) const;
    int CollectHits(const Ray& ray, Array<Transform>& frames, Array<int>* elements) const;
    /// The frame of steps shared by the plain and the placed frame.
    static Transform FrameFromCorners(const Point3D corners[3], const Point3D* normals,
                                      const float weights[3], const Point3D& translation);

    template <class T>
    static void ResizeList(Array<T>& list, uint32_t count) {
        list.Reallocate(count);
        list.SetSize(static_cast<int32_t>(count));
    }
    template <class T>
    static void EmptyList(Array<T>& list) {
        ResizeList(list, 0);
    }
    /// data may point into the list itself.
    template <class T>
    static void CopyList(Array<T>& list, const T* data, uint32_t count) {
        list.CopyItems(count, data);
        list.SetSize(static_cast<int32_t>(count));
    }

    /// The edge build proper; the caller holds m_edgeMutex.
    bool BuildEdgesLocked() const;
    /// Builds the edge search tree over the built edge table unless built.
    void EnsureEdgeTree() const;
    /// The position of face's corner that is neither end of edge (corner 0 when none is).
    Point3D FreeCorner(int face, const MeshEdge& edge) const;
    void DropEdgeData();
    /// Whether the edge table is built (acquire: the table is then safe to read).
    bool EdgesBuilt() const { return m_edgesBuilt.load(std::memory_order_acquire); }

    Array<Point3D> m_vertices;
    Array<uint32_t> m_indices;
    Array<Point3D> m_normals;
    Array<Point3D> m_tangents;
    bool m_cornerNormals = false;
    bool m_listsChanged = false;

    // Built lazily by const queries under m_edgeMutex (published through the atomic
    // flags), hence mutable; the non-const operations write them while no query runs.
    mutable std::mutex m_edgeMutex;
    mutable std::atomic<bool> m_edgesBuilt{false};
    mutable std::atomic<bool> m_edgeTreeBuilt{false};
    mutable bool m_edgeBuildResult = true;
    mutable Array<MeshEdge> m_edges;
    mutable Array<int32_t> m_faceEdges;  // three per triangle: corners (0,1), (1,2), (2,0)
    mutable EdgeKDTree m_edgeTree;
};

namespace mesh_weights {

/// The corner weights of a parameter: barycentric with the triangle flag, else the
/// square-to-triangle warp of the Triangle shape.
[[gnu::always_inline]] inline void CornerWeights(const SurfaceParameters& p, float w[3]) {
    if (p.IsTriangle()) {
        w[0] = p.u;
        w[1] = p.v;
        w[2] = 1.0f - p.u - p.v;
        return;
    }
    const float s = std::sqrt(p.u);
    w[0] = 1.0f - s;
    w[1] = s * (1.0f - p.v);
    w[2] = s * p.v;
}

[[gnu::always_inline]] inline Point3D Weighted(const Point3D values[3], const float w[3]) {
    return values[0] * w[0] + values[1] * w[1] + values[2] * w[2];
}

}  // namespace mesh_weights

inline Transform MeshShape::FrameOnPlacedFace(const PlacedFace& face, const SurfaceParameters& p) {
    float w[3];
    mesh_weights::CornerWeights(p, w);
    Transform frame = face.frame;
    frame.translation = mesh_weights::Weighted(face.corners, w);
    return frame;
}

}  // namespace vsdk
