// mesh_shape.cpp: the mesh's lists, ray scans, frames, point location, areas and normals.
// Every read through an index first checks the triangle's indices, so bad lists never read past the
// vertices.
#include "geometry/mesh_shape.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

namespace vsdk {

using mesh_weights::CornerWeights;
using mesh_weights::Weighted;

namespace {

/// Point location accepts a point closer to the plane than √1e−8 = 0.0001 units.
constexpr float kPlaneToleranceSquared = 1.0e-8f;
constexpr float kHalf = 0.5f;

// The scalar triple product of the columns. TransformNormal reads only its sign: negative means
// the matrix mirrors space.
float Determinant(const Transform& m) {
    return Dot(m.Column(0), Cross(m.Column(1), m.Column(2)));
}

/// A normal under a scaled or general 3 × 3 part: the cross product of two transformed
/// tangents gives the inverse-transpose direction without inverting the matrix.
Point3D TransformNormal(const Transform& m, const Point3D& n) {
    // t1 is n with its smallest component dropped and the other two swapped, one of them negated,
    // so Dot(n, t1) is 0 and t1 cannot vanish for a nonzero n. For n = (0, 0, 1) the second branch
    // gives (1, 0, 0).
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    Point3D t1;
    if (ax < ay && ax < az) {
        t1 = {0.0f, -n.z, n.y};
    } else if (az > ay) {
        t1 = {n.z, 0.0f, -n.x};
    } else {
        t1 = {-n.y, n.x, 0.0f};
    }
    const Point3D t2 = Cross(n, t1);
    const Point3D result = Normalize(Cross(m.TransformVector(t1), m.TransformVector(t2)));
    // Under a mirroring matrix the cross product comes out on the wrong side. Mirroring x with n =
    // (1, 0, 0) gives t1 = (0, 1, 0) and t2 = (0, 0, 1), both unmoved, so their cross product is
    // still (1, 0, 0); the negative determinant turns it into (−1, 0, 0).
    return Determinant(m) < 0.0f ? -result : result;
}

// Compares the numbers themselves, without a tolerance and without looking at the type tag, so a
// matrix that is off by one rounding step still counts as a transform to apply.
bool IsExactIdentity(const Transform& m) {
    static constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    return std::equal(m.m, m.m + 9, kIdentity) && m.translation == Point3D{0, 0, 0};
}

}  // namespace

// Copies the lists but not the edge data, and marks the lists as changed so that the copy gives
// its own report of skipped triangles.
MeshShape::MeshShape(const MeshShape& other)
    : FlaggedShape(other),
      m_vertices(other.m_vertices),
      m_indices(other.m_indices),
      m_normals(other.m_normals),
      m_tangents(other.m_tangents),
      m_cornerNormals(other.m_cornerNormals),
      m_listsChanged(true) {}

MeshShape& MeshShape::operator=(const MeshShape& other) {
    // Assigning a mesh to itself leaves the lists alone and so must also leave the edge data and
    // the pending report alone.
    if (this == &other) return *this;
    FlaggedShape::operator=(other);
    m_vertices = other.m_vertices;
    m_indices = other.m_indices;
    m_normals = other.m_normals;
    m_tangents = other.m_tangents;
    m_cornerNormals = other.m_cornerNormals;
    // The edge data still describes the old lists at this point, so it has to go once the new ones
    // are in.
    ListsChanged();
    return *this;
}

MeshShape::~MeshShape() = default;

void MeshShape::SetVertexList(const Point3D* data, uint32_t count) {
    CopyList(m_vertices, data, count);
    ListsChanged();
}

void MeshShape::SetIndexList(const uint32_t* data, uint32_t count) {
    CopyList(m_indices, data, count);
    ListsChanged();
}

// Does not call ListsChanged: neither the edge planes nor the set of skipped triangles depends on
// the normals. Whether the count fits a layout is decided later, each time the normals are read.
void MeshShape::SetNormalList(const Point3D* data, uint32_t count) {
    CopyList(m_normals, data, count);
}

// To be called after every replacement of vertices or indices: it arms the next skipped-triangle
// report and discards edge data made from the old lists.
void MeshShape::ListsChanged() {
    m_listsChanged = true;
    DropEdgeData();
}

// Needs t between 0 and GetTriangleCount() − 1, since it reads three indices without checking t.
// IsTriangleSkipped is the form for a triangle number from outside.
bool MeshShape::NamesVertices(int t) const {
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    const uint32_t* corners = m_indices.Data() + 3 * t;
    return corners[0] < vertexCount && corners[1] < vertexCount && corners[2] < vertexCount;
}

bool MeshShape::IsTriangleSkipped(int t) const {
    // The order matters: the two range tests come first, so NamesVertices reads the index list
    // only for a triangle that exists.
    return t < 0 || t >= GetTriangleCount() || !NamesVertices(t);
}

uint32_t MeshShape::CountSkippedTriangles() const {
    uint32_t skipped = 0;
    for (int t = 0; t < GetTriangleCount(); ++t) {
        if (!NamesVertices(t)) ++skipped;
    }
    return skipped;
}

uint32_t MeshShape::TakeSkippedTriangleReport() {
    // Reading the flag also clears it, so each change of the lists is counted once. A second call
    // without a change returns 0 even when the mesh still has skipped triangles.
    if (!std::exchange(m_listsChanged, false)) return 0;
    return CountSkippedTriangles();
}

// Always fills the three corners. A skipped triangle yields three zero points and false, so
// callers that ignore the result, such as GetFaceNormal and GetElementCenter, work on a degenerate
// triangle at the origin instead of unset memory.
bool MeshShape::GetCorners(int t, Point3D corners[3]) const {
    if (IsTriangleSkipped(t)) {
        corners[0] = corners[1] = corners[2] = Point3D{0, 0, 0};
        return false;
    }
    for (int k = 0; k < 3; ++k)
        corners[k] = m_vertices[m_indices[3 * static_cast<uint32_t>(t) + k]];
    return true;
}

Triangle MeshShape::GetTriangle(int t) const {
    Point3D corners[3];
    GetCorners(t, corners);
    return Triangle(corners[0], corners[1], corners[2]);
}

// The layout used for frames. It accepts one normal per index even when m_cornerNormals is off:
// with 4 vertices, 6 indices and 6 normals the frames interpolate corner normals, while
// QueryLayout reports kFace. If vertex and index counts are equal, the flag decides.
MeshShape::NormalLayout MeshShape::FrameLayout() const {
    const int32_t count = m_normals.Size();
    if (count == 0) return NormalLayout::kFace;
    if (!m_cornerNormals && count == m_vertices.Size()) return NormalLayout::kPerVertex;
    if (count == m_indices.Size()) return NormalLayout::kPerCorner;
    return NormalLayout::kFace;
}

// The strict layout behind GetNormalAtParameter and the Has… queries: the flag and the count must
// agree, otherwise the face normal is used.
MeshShape::NormalLayout MeshShape::QueryLayout() const {
    const int32_t count = m_normals.Size();
    if (count == 0) return NormalLayout::kFace;
    if (!m_cornerNormals && count == m_vertices.Size()) return NormalLayout::kPerVertex;
    if (m_cornerNormals && count == m_indices.Size()) return NormalLayout::kPerCorner;
    return NormalLayout::kFace;
}

// The layout for reading single corners. Unlike the other two it accepts per-vertex normals while
// m_cornerNormals is set: 4 normals on 4 vertices and 6 indices give kPerVertex here but kFace
// from FrameLayout and QueryLayout.
MeshShape::NormalLayout MeshShape::CornerLayout() const {
    const int32_t count = m_normals.Size();
    if (count == 0) return NormalLayout::kFace;
    if (m_cornerNormals && count == m_indices.Size()) return NormalLayout::kPerCorner;
    if (count == m_vertices.Size()) return NormalLayout::kPerVertex;
    return NormalLayout::kFace;
}

// The caller has checked that t names vertices, so a per-vertex read stays inside the list
// (its count is the vertex count) and a per-corner one too (its count is the index count).
Point3D MeshShape::LayoutNormal(NormalLayout layout, int t, int corner) const {
    const uint32_t position = 3 * static_cast<uint32_t>(t) + static_cast<uint32_t>(corner);
    switch (layout) {
        case NormalLayout::kPerVertex:
            return m_normals[m_indices[position]];
        case NormalLayout::kPerCorner:
            return m_normals[position];
        case NormalLayout::kFace:
            break;
    }
    // Reached for kFace: no stored normal applies, so the three corners of the triangle share its
    // computed normal.
    return GetFaceNormal(t);
}

// ----- Ray queries ---------------------------------------------------------------------

template <class Visit>
bool MeshShape::VisitTriangleHits(const Ray& ray, Visit visit) const {
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    const int triangleCount = GetTriangleCount();
    const uint32_t* index = m_indices.Data();
    // Depends on the ray's direction alone, so it is prepared once and shared by all triangles of
    // the scan.
    const ShearedRay sheared(ray.direction);
    // index advances in the loop header together with triangle, so the continue for a bad triangle
    // keeps the two in step.
    for (int triangle = 0; triangle < triangleCount; ++triangle, index += 3) {
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount) continue;
        float t, u, v;
        // The visitor gets each hit in list order, not by distance, and applies the ray's limits
        // itself. Returning true ends the scan and becomes the result.
        if (FindRayTriangleHit(sheared, ray, m_vertices[index[0]], m_vertices[index[1]],
                               m_vertices[index[2]], t, u, v) &&
            visit(triangle, t, u, v))
            return true;
    }
    return false;
}

bool MeshShape::IntersectNearest(const Ray& ray, float& t, SurfaceParameters& hit) const {
    const float lower = ray.LowerLimit();
    float upper = ray.UpperLimit();
    int best = -1;
    float bestU = 0.0f, bestV = 0.0f;
    // The visitor returns false throughout because a later triangle may still be nearer; only the
    // shrinking upper limit narrows the search. With hits at t = 5 (triangle 2), 8 (triangle 4)
    // and 5 (triangle 7), triangle 7 is kept.
    VisitTriangleHits(ray, [&](int triangle, float hitT, float u, float v) {
        // Inclusive at both ends, and a tie lowers the limit to itself: the later triangle
        // of equal t wins.
        if (!(hitT >= lower && hitT <= upper)) return false;
        upper = hitT;
        best = triangle;
        bestU = u;
        bestV = v;
        return false;
    });
    // On a miss t and hit keep the values the caller had.
    if (best < 0) return false;
    t = upper;
    // The scan's u and v belong to the second and third corner, while the stored pair holds the
    // weights of the first and second: u = 0.2, v = 0.3 is stored as (0.5, 0.2).
    hit = {1.0f - bestU - bestV, bestU, best, SurfaceParameters::kTriangleFlag};
    return true;
}

bool MeshShape::IntersectNearest(const Ray& ray, Transform& frame) const {
    int element;
    return IntersectNearestElement(ray, frame, element);
}

// Builds the frame only for the winning triangle, after the scan has finished. frame and element
// stay untouched on a miss.
bool MeshShape::IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const {
    float t;
    SurfaceParameters hit;
    if (!IntersectNearest(ray, t, hit)) return false;
    frame = GetFrameAtParameter(hit);
    element = hit.element;
    return true;
}

// Gathers the hits within the ray's limits, both ends included, in triangle order and not sorted
// by distance. Old contents are cleared first, so a miss leaves empty arrays. When elements is
// given, its entry i is the triangle of frames[i].
int MeshShape::CollectHits(const Ray& ray, Array<Transform>& frames, Array<int>* elements) const {
    frames.SetSize(0);
    if (elements) elements->SetSize(0);
    const float lower = ray.LowerLimit(), upper = ray.UpperLimit();
    VisitTriangleHits(ray, [&](int triangle, float t, float u, float v) {
        if (!(t >= lower && t <= upper)) return false;
        frames.Append(
            GetFrameAtParameter({1.0f - u - v, u, triangle, SurfaceParameters::kTriangleFlag}));
        if (elements) elements->Append(triangle);
        return false;
    });
    return frames.Size();
}

int MeshShape::IntersectAll(const Ray& ray, Array<Transform>& frames) const {
    return CollectHits(ray, frames, nullptr);
}

int MeshShape::IntersectAllElements(const Ray& ray, Array<Transform>& frames,
                                    Array<int>& elements) const {
    return CollectHits(ray, frames, &elements);
}

bool MeshShape::IsOccluded(const Ray& ray) const {
    // Any accepted hit will do, so the scan stops at the first one. The range test is the ray's
    // own Accepts, not the inclusive comparison of the other scans.
    return VisitTriangleHits(ray, [&](int, float t, float, float) { return ray.Accepts(t); });
}

// ----- Parameters, frames and curvature ------------------------------------------------

Point3D MeshShape::GetPosition(const SurfaceParameters& p) const {
    return GetTriangle(p.element).GetPosition(p);
}

Point3D MeshShape::GetDerivativeU(const SurfaceParameters& p) const {
    Point3D corners[3];
    // The result must be tested before the tangents are read, as that read goes through the
    // triangle's indices. HasVertexTangents then guarantees one tangent for each vertex those
    // indices can name.
    const bool usable = GetCorners(p.element, corners);
    if (usable && HasVertexTangents()) {
        Point3D tangents[3];
        for (int k = 0; k < 3; ++k)
            tangents[k] = m_tangents[m_indices[3 * static_cast<uint32_t>(p.element) + k]];
        float w[3];
        CornerWeights(p, w);
        return Normalize(Weighted(tangents, w));
    }
    // Without vertex tangents the direction is that of the first edge, constant over the triangle.
    return Normalize(corners[1] - corners[0]);
}

Point3D MeshShape::GetNormalAtParameter(const SurfaceParameters& p) const {
    // Uses the strict layout, so for normals given per corner without the flag this returns the
    // face normal even though GetFrameAtParameter interpolates them.
    const NormalLayout layout = QueryLayout();
    if (layout == NormalLayout::kFace || IsTriangleSkipped(p.element))
        return GetFaceNormal(p.element);
    Point3D normals[3];
    for (int k = 0; k < 3; ++k)
        normals[k] = LayoutNormal(layout, p.element, k);
    float w[3];
    CornerWeights(p, w);
    return Normalize(Weighted(normals, w));
}

namespace {

/// An orthonormal basis of a triangle's plane (x along its first edge) and the normal of
/// its winding.
struct PlaneBasis {
    Point3D xAxis;
    Point3D yAxis;
    // xAxis × yAxis, which points the same way as the cross product of the first and second edge.
    Point3D geometric;
};

// One Gram-Schmidt step: the part of e2 along xAxis is removed and the rest normalised. Corners
// (0,0,0), (2,0,0), (1,3,0) give xAxis (1,0,0), k = 1, a rest of (0,3,0), yAxis (0,1,0) and
// geometric (0,0,1).
PlaneBasis BasisFromCorners(const Point3D corners[3]) {
    const Point3D e1 = corners[1] - corners[0];
    const Point3D e2 = corners[2] - corners[0];
    PlaneBasis basis;
    basis.xAxis = Normalize(e1);
    const float lengthSquared = LengthSquared(basis.xAxis);
    // Guards against a first edge of zero length, where the division would be 0/0. k = 0 then
    // leaves e2 whole for yAxis.
    const float k = lengthSquared > 0.0f ? Dot(basis.xAxis, e2) / lengthSquared : 0.0f;
    basis.yAxis = Normalize(e2 - basis.xAxis * k);
    basis.geometric = Cross(basis.xAxis, basis.yAxis);
    return basis;
}

/// The face axes about normal (the basis' geometric normal, perhaps turned over).
FaceAxes AxesAbout(const PlaneBasis& basis, const Point3D& normal) {
    FaceAxes axes;
    axes.normal = normal;
    const Point3D& a = basis.xAxis;
    const Point3D& b = basis.yAxis;
    // a · a.x + b · b.x is the world x axis projected into the plane, and the other branch does
    // the same for y. Choosing the axis the normal leans on less keeps the projection from
    // vanishing: a normal of (1, 0, 0) takes y.
    axes.projected = axes.ProjectsX() ? Normalize(a * a.x + b * b.x) : Normalize(a * a.y + b * b.y);
    return axes;
}

}  // namespace

// Builds a frame whose x and y lie in the triangle's plane. With normals, the third column is
// their weighted blend, otherwise the geometric normal. weights is read only when normals is not
// null.
Transform MeshShape::FrameFromCorners(const Point3D corners[3], const Point3D* normals,
                                      const float weights[3], const Point3D& translation) {
    const PlaneBasis basis = BasisFromCorners(corners);
    Point3D geometric = basis.geometric;

    Transform frame;
    Point3D normal = geometric;
    frame.type = Transform::kOrthonormal;
    if (normals) {
        normal = Normalize(Weighted(normals, weights));
        // The tangents are built about the geometric normal on the side of the interpolated one,
        // so inward winding with outward normals still gives a frame facing outward.
        if (Dot(geometric, normal) < 0.0f) geometric = -geometric;
        // The interpolated normal is in general not perpendicular to the plane's tangents, so the
        // frame may not be treated as orthonormal.
        frame.type = Transform::kGeneral;
    }
    Point3D x, y;
    AxesAbout(basis, geometric).Tangents(x, y);
    frame.SetColumn(0, x);
    frame.SetColumn(1, y);
    frame.SetColumn(2, normal);
    frame.translation = translation;
    return frame;
}

// The axes of a flat frame without its position. They depend only on the corners, so a caller can
// keep them and hand them to FlatFrameAt.
FaceAxes MeshShape::AxesFromCorners(const Point3D corners[3]) {
    const PlaneBasis basis = BasisFromCorners(corners);
    return AxesAbout(basis, basis.geometric);
}

// Handles four faces at once. All four corner pointers must lead to three points each and all four
// axes pointers must be valid, as no lane can be left out.
void MeshShape::AxesFromCornersOfFour(const Point3D* const corners[4], FaceAxes* const axes[4]) {
    // Lane i holds face i's coordinates; every step below is BasisFromCorners' and
    // AxesAbout's own, in the same order.
    struct Lanes {
        __m128 x, y, z;
    };
    const auto corner = [&](int k) {
        return Lanes{
            _mm_setr_ps(corners[0][k].x, corners[1][k].x, corners[2][k].x, corners[3][k].x),
            _mm_setr_ps(corners[0][k].y, corners[1][k].y, corners[2][k].y, corners[3][k].y),
            _mm_setr_ps(corners[0][k].z, corners[1][k].z, corners[2][k].z, corners[3][k].z)};
    };
    const auto minus = [](const Lanes& a, const Lanes& b) {
        return Lanes{_mm_sub_ps(a.x, b.x), _mm_sub_ps(a.y, b.y), _mm_sub_ps(a.z, b.z)};
    };
    const auto times = [](const Lanes& a, __m128 s) {
        return Lanes{_mm_mul_ps(a.x, s), _mm_mul_ps(a.y, s), _mm_mul_ps(a.z, s)};
    };
    const auto dot = [](const Lanes& a, const Lanes& b) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(a.x, b.x), _mm_mul_ps(a.y, b.y)),
                          _mm_mul_ps(a.z, b.z));
    };
    // Chooses per lane: a where the mask bits are set, b elsewhere.
    const auto pick = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    const __m128 least = _mm_set1_ps(kMinNormalFloat);
    // A vector shorter than least is kept as it is. The division runs in every lane regardless,
    // and the mask then drops the quotients of the short ones, including 0/0.
    const auto normalize = [&](const Lanes& v) {
        const __m128 length = _mm_sqrt_ps(dot(v, v));
        const __m128 usable = _mm_cmpge_ps(length, least);
        return Lanes{pick(usable, _mm_div_ps(v.x, length), v.x),
                     pick(usable, _mm_div_ps(v.y, length), v.y),
                     pick(usable, _mm_div_ps(v.z, length), v.z)};
    };
    const Lanes c0 = corner(0);
    const Lanes e1 = minus(corner(1), c0), e2 = minus(corner(2), c0);
    const Lanes a = normalize(e1);
    const __m128 lengthSquared = dot(a, a);
    // The mask turns k into 0 in a lane with a zero first edge, taking the place of the scalar
    // code's conditional; the NaN from 0/0 is cleared by the bitwise and.
    const __m128 k = _mm_and_ps(_mm_cmpgt_ps(lengthSquared, _mm_setzero_ps()),
                                _mm_div_ps(dot(a, e2), lengthSquared));
    const Lanes b = normalize(minus(e2, times(a, k)));
    const Lanes normal{_mm_sub_ps(_mm_mul_ps(a.y, b.z), _mm_mul_ps(a.z, b.y)),
                       _mm_sub_ps(_mm_mul_ps(a.z, b.x), _mm_mul_ps(a.x, b.z)),
                       _mm_sub_ps(_mm_mul_ps(a.x, b.y), _mm_mul_ps(a.y, b.x))};
    // Compares squares, so the sign of the normal plays no part. Each lane chooses its own axis,
    // which is why sa and sb are picked per lane and not by a branch.
    const __m128 projectsX =
        _mm_cmplt_ps(_mm_mul_ps(normal.x, normal.x), _mm_mul_ps(normal.y, normal.y));
    const __m128 sa = pick(projectsX, a.x, a.y), sb = pick(projectsX, b.x, b.y);
    const Lanes ta = times(a, sa), tb = times(b, sb);
    const Lanes projected =
        normalize({_mm_add_ps(ta.x, tb.x), _mm_add_ps(ta.y, tb.y), _mm_add_ps(ta.z, tb.z)});
    // _mm_store_ps requires 16-byte alignment. Each row holds one coordinate of all four faces, so
    // face i is read back down column i.
    alignas(16) float out[6][4];
    const __m128 rows[6] = {normal.x, normal.y, normal.z, projected.x, projected.y, projected.z};
    for (int row = 0; row < 6; ++row)
        _mm_store_ps(out[row], rows[row]);
    for (int i = 0; i < 4; ++i) {
        axes[i]->normal = {out[0][i], out[1][i], out[2][i]};
        axes[i]->projected = {out[3][i], out[4][i], out[5][i]};
    }
}

void MeshShape::PlaceCorners(int element, const Transform& placement, Point3D corners[3]) const {
    // The result is ignored on purpose: a skipped triangle's zero corners are placed too and meet
    // in the image of the origin.
    GetCorners(element, corners);
    for (int k = 0; k < 3; ++k)
        corners[k] = placement.TransformPoint(corners[k]);
}

// A frame from the face plane alone, ignoring the mesh's normals. axes, when given, must come from
// the corners under this same placement, because they are used without being compared with it.
Transform MeshShape::FlatFrameAt(const SurfaceParameters& p, const Transform& placement,
                                 const FaceAxes* axes) const {
    Point3D corners[3];
    PlaceCorners(p.element, placement, corners);
    // The conditional yields a temporary in both cases, and binding it to the reference keeps it
    // alive to the end of the function.
    const FaceAxes& faceAxes = axes != nullptr ? *axes : AxesFromCorners(corners);
    Point3D x, y;
    faceAxes.Tangents(x, y);
    Transform frame;
    frame.SetColumn(0, x);
    frame.SetColumn(1, y);
    frame.SetColumn(2, faceAxes.normal);
    float w[3];
    CornerWeights(p, w);
    frame.translation = Weighted(corners, w);
    return frame;
}

Transform MeshShape::GetFrameAtParameter(const SurfaceParameters& p) const {
    Point3D corners[3];
    const bool usable = GetCorners(p.element, corners);
    float w[3];
    CornerWeights(p, w);
    const NormalLayout layout = FrameLayout();
    Point3D normals[3];
    // LayoutNormal may be called only for a triangle that names vertices, so an unusable one falls
    // back to the flat frame of its zero corners.
    const bool interpolate = usable && layout != NormalLayout::kFace;
    if (interpolate) {
        for (int k = 0; k < 3; ++k)
            normals[k] = LayoutNormal(layout, p.element, k);
    }
    return FrameFromCorners(corners, interpolate ? normals : nullptr, w, Weighted(corners, w));
}

// Does the work that is the same for every point of a face. The corners are always written; frame
// is written only when placed is true, and then lacks just its position.
void MeshShape::PlaceFace(int element, const Transform& placement, PlacedFace& out) const {
    const bool usable = !IsTriangleSkipped(element);
    PlaceCorners(element, placement, out.corners);
    // Without normals to interpolate, the axes follow from the corners alone.
    out.placed = !usable || FrameLayout() == NormalLayout::kFace;
    if (out.placed) {
        static constexpr float kUnused[3] = {0.0f, 0.0f, 0.0f};
        // The weights go unread because normals is null, and the zero translation is a placeholder
        // that is replaced for each point.
        out.frame = FrameFromCorners(out.corners, nullptr, kUnused, Point3D{0, 0, 0});
    }
}

Transform MeshShape::GetTransformedFrameAtParameter(const SurfaceParameters& p,
                                                    const Transform& placement,
                                                    const Point3D* origin) const {
    PlacedFace face;
    PlaceFace(p.element, placement, face);
    if (face.placed) {
        if (origin == nullptr) return FrameOnPlacedFace(face, p);
        // A given origin replaces the computed position, so the parameters are not needed for a
        // flat face.
        Transform frame = face.frame;
        frame.translation = *origin;
        return frame;
    }
    float w[3];
    CornerWeights(p, w);
    // A face that was not placed is usable and has a layout other than kFace, so the reads below
    // need no further check of the triangle.
    const NormalLayout layout = FrameLayout();
    Point3D normals[3];
    for (int k = 0; k < 3; ++k) {
        const Point3D n = LayoutNormal(layout, p.element, k);
        // A type up to kOrthonormal is handled as a rotation, which carries normals like vectors.
        // Any other matrix needs the inverse-transpose direction. Both ways give normalised
        // results, so stored lengths do not skew the blend.
        normals[k] = placement.type <= Transform::kOrthonormal
                         ? Normalize(placement.TransformVector(n))
                         : TransformNormal(placement, n);
    }
    return FrameFromCorners(face.corners, normals, w, origin ? *origin : Weighted(face.corners, w));
}

void MeshShape::GetCurvatures(const SurfaceParameters& p, float* a11, float* a12, float* a21,
                              float* a22, float* basis) const {
    Point3D corners[3];
    GetCorners(p.element, corners);
    const Point3D e1 = corners[1] - corners[0];
    const Point3D e2 = corners[2] - corners[0];
    // Without normals the surface is flat: zero curvature, with the two edges as the basis.
    if (m_normals.IsEmpty()) {
        *a11 = *a12 = *a21 = *a22 = 0.0f;
        WriteCurvatureBasis(basis, e1, e2);
        return;
    }
    Point3D normals[3];
    // When the normal count fits no layout, all three are the face normal, so dN1 and dN2 are zero
    // and so are the entries below.
    GetFaceNormals(p.element, normals);
    float w[3];
    CornerWeights(p, w);
    const Point3D dN1 = normals[1] - normals[0];
    const Point3D dN2 = normals[2] - normals[0];
    const Point3D normal = normals[0] + dN1 * w[1] + dN2 * w[2];
    const Transform around = Transform::FromOriginAndDirection({0, 0, 0}, normal);
    const Point3D x = around.Column(0), y = around.Column(1);
    // Solves for the 2 × 2 matrix that takes the edges to the normal differences, both written in
    // the tangent basis x, y. With edges (2,0) and (0,2) and differences (1,0) and (0,1), det is 4
    // and the diagonal is 2/4 = 0.5, the curvature of a sphere of radius 2.
    const float a = Dot(dN1, x), b = Dot(dN1, y), c = Dot(dN2, x), d = Dot(dN2, y);
    const float pp = Dot(e1, x), q = Dot(e1, y), r = Dot(e2, x), s = Dot(e2, y);
    const float det = pp * s - q * r;
    *a11 = (a * s - c * q) / det;
    *a12 = (c * pp - a * r) / det;
    *a21 = (b * s - d * q) / det;
    *a22 = (d * pp - b * r) / det;
    WriteCurvatureBasis(basis, x, y);
}

// ----- Areas, bounds, point location ---------------------------------------------------

float MeshShape::GetElementArea(int element) const {
    Point3D c[3];
    if (!GetCorners(element, c)) return 0.0f;
    return Length(Cross(c[1] - c[0], c[2] - c[0])) / 2.0f;
}

float MeshShape::GetElementTransformedArea(int element, const Transform& frame) const {
    // A rigid placement keeps areas, so the transform is skipped. Otherwise the edges are
    // transformed as vectors, which leaves the translation out.
    if (frame.type <= Transform::kOrthonormal) return GetElementArea(element);
    Point3D c[3];
    if (!GetCorners(element, c)) return 0.0f;
    return Length(Cross(frame.TransformVector(c[1] - c[0]), frame.TransformVector(c[2] - c[0]))) /
           2.0f;
}

// Covers all vertices, including those no triangle uses. An empty list returns false and leaves
// min and max unwritten.
bool MeshShape::GetBounds(Point3D& min, Point3D& max) const {
    if (m_vertices.IsEmpty()) return false;
    Point3D low = m_vertices[0], high = m_vertices[0];
    for (const Point3D& p : m_vertices) {
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], p[k]);
            high[k] = std::max(high[k], p[k]);
        }
    }
    min = low;
    max = high;
    return true;
}

SurfaceParameters MeshShape::GetParameterAtPointOnElement(const Point3D& point, int element) const {
    // A miss is told by u and v both being −1, not by the element, since 0 is also a valid
    // triangle.
    const SurfaceParameters miss{-1.0f, -1.0f, 0, SurfaceParameters::kTriangleFlag};
    Point3D c[3];
    if (!GetCorners(element, c)) return miss;
    const Point3D e1 = c[1] - c[0], e2 = c[2] - c[0];
    const Point3D n = Cross(e1, e2);
    const Point3D w = point - c[0];
    const float height = Dot(w, n);
    // height is the distance times |n|, so comparing squares avoids both a root and a division.
    // With |n| = 1, a point 0.00005 off the plane gives 2.5e−9 and passes; 0.0002 gives 4e−8 and
    // misses. A degenerate triangle has n = 0 and fails the strict comparison, which keeps the
    // divisions below from meeting a zero area.
    if (!(height * height < kPlaneToleranceSquared * Dot(n, n))) return miss;
    const Point3D acrossE2 = Cross(n, e2);
    // acrossE2 lies in the plane at right angles to e2, so the e2 share of w drops out and beta is
    // the share along e1. gamma is found the same way with the edges exchanged.
    const float beta = Dot(w, acrossE2) / Dot(e1, acrossE2);
    if (!(beta >= 0.0f && beta <= 1.0f)) return miss;
    const Point3D acrossE1 = Cross(n, e1);
    const float gamma = Dot(w, acrossE1) / Dot(e2, acrossE1);
    if (!(gamma >= 0.0f && beta + gamma <= 1.0f)) return miss;
    // For the point c[0] + 0.2 · e1 + 0.5 · e2 this returns u = 0.3 and v = 0.2, the weights of
    // the first and second corner.
    return {1.0f - beta - gamma, beta, element, SurfaceParameters::kTriangleFlag};
}

// The first triangle in list order that contains the point wins, so a point on a shared edge
// belongs to the lower-numbered face.
SurfaceParameters MeshShape::PointToParameters(const Point3D& point) const {
    for (int t = 0; t < GetTriangleCount(); ++t) {
        const SurfaceParameters p = GetParameterAtPointOnElement(point, t);
        if (p.u != -1.0f || p.v != -1.0f) return p;
    }
    return {-1.0f, -1.0f, 0, SurfaceParameters::kTriangleFlag};
}

// Returns the largest signed distance to any face plane, which describes a convex mesh wound
// outward: negative inside, positive outside. For a unit cube about the origin the centre gives
// −0.5 and (0, 0, 2) gives 1.5. The planes are unbounded, so beyond an edge the true distance is
// larger. Without a usable triangle the result is −FLT_MAX.
float MeshShape::GetSignedDistance(const Point3D& point) const {
    float best = -FLT_MAX;
    Point3D c[3];
    for (int t = 0; t < GetTriangleCount(); ++t) {
        if (!GetCorners(t, c)) continue;
        const Point3D n = Cross(c[1] - c[0], c[2] - c[0]);
        // A degenerate triangle gives 0/0, which the comparison drops.
        const float distance = Dot(point - c[0], n) / Length(n);
        if (distance > best) best = distance;
    }
    return best;
}

// ----- Topology and normals ------------------------------------------------------------

int MeshShape::GetVertexCount() const {
    return m_vertices.Size();
}

Point3D MeshShape::GetVertex(int index) const {
    if (index < 0 || index >= m_vertices.Size()) return {0, 0, 0};
    return m_vertices[static_cast<uint32_t>(index)];
}

int MeshShape::GetVerticesPerFace(int) const {
    return 3;
}

int MeshShape::GetFaceVertexIndices(int face, int* out) const {
    if (IsTriangleSkipped(face)) return 0;
    for (int k = 0; k < 3; ++k)
        out[k] = static_cast<int>(m_indices[3 * static_cast<uint32_t>(face) + k]);
    return 3;
}

int MeshShape::GetFaceVertices(int face, Point3D* out) const {
    // Tested before GetCorners so that a skipped face leaves out unwritten instead of filled with
    // zeros.
    if (IsTriangleSkipped(face)) return 0;
    GetCorners(face, out);
    return 3;
}

int MeshShape::GetElementCountOfKind(int kind) const {
    switch (kind) {
        case ElementKind::kVertex:
            return GetVertexCount();
        case ElementKind::kEdge:
            return GetEdgeCount();
        case ElementKind::kFace:
            return GetTriangleCount();
        default:
            return 0;
    }
}

// Returns the number of points written: 1 for a vertex, 2 for an edge, 3 for a face, 0 for a bad
// index or kind. out must have room for the kind asked for.
int MeshShape::GetElementOfKind(int index, int kind, Point3D* out) const {
    switch (kind) {
        case ElementKind::kVertex:
            if (index < 0 || index >= m_vertices.Size()) return 0;
            out[0] = m_vertices[static_cast<uint32_t>(index)];
            return 1;
        case ElementKind::kEdge:
            return GetEdgeVertices(index, &out[0], &out[1]) ? 2 : 0;
        case ElementKind::kFace:
            return GetFaceVertices(index, out);
        default:
            return 0;
    }
}

Point3D MeshShape::GetFaceNormal(int face) const {
    Point3D c[3];
    GetCorners(face, c);
    return Normalize(Cross(c[1] - c[0], c[2] - c[0]));
}

bool MeshShape::HasVertexNormals() const {
    return QueryLayout() == NormalLayout::kPerVertex;
}

// Reads the normal list by position whatever its layout, so with corner normals the index counts
// corners, not vertices.
Point3D MeshShape::GetVertexNormal(int index) const {
    if (index < 0 || index >= m_normals.Size()) return {0, 0, 0};
    return m_normals[static_cast<uint32_t>(index)];
}

bool MeshShape::HasCornerNormals() const {
    return QueryLayout() == NormalLayout::kPerCorner;
}

Point3D MeshShape::GetCornerNormal(int face, int corner) const {
    if (IsTriangleSkipped(face)) return GetFaceNormal(face);
    return LayoutNormal(CornerLayout(), face, corner);
}

// Always writes three normals; for a skipped face each is the normal of its zero corners.
int MeshShape::GetFaceNormals(int face, Point3D* out) const {
    for (int k = 0; k < 3; ++k)
        out[k] = GetCornerNormal(face, k);
    return 3;
}

bool MeshShape::HasVertexTangents() const {
    // The counts are compared because replacing the vertex list does not clear the tangents. A
    // list that no longer fits is then ignored.
    return !m_tangents.IsEmpty() && m_tangents.Size() == m_vertices.Size();
}

Point3D MeshShape::GetVertexTangent(int index) const {
    if (index < 0 || index >= m_tangents.Size()) return {0, 0, 0};
    return m_tangents[static_cast<uint32_t>(index)];
}

// Fits, at each vertex, the direction in which the first coordinate grows, by least squares over
// the edges leaving that vertex. Coordinates may come one per vertex or one per index; any other
// count empties the tangents and returns false.
bool MeshShape::ComputeTangents(const Array<Point2D>& coordinates) {
    const int32_t vertexCount = m_vertices.Size(), indexCount = m_indices.Size();
    const int32_t count = coordinates.Size();
    if (vertexCount == 0 || indexCount == 0 || (count != vertexCount && count != indexCount)) {
        EmptyList(m_tangents);
        return false;
    }
    // If both counts are equal, the coordinates are read per vertex through the index list.
    const bool perCorner = count == indexCount && count != vertexCount;
    // The normal equations of one vertex: a, b, c form the symmetric matrix [a b; b c] of
    // coordinate differences, and u and v are the edge vectors weighted by the first and second
    // difference.
    struct Sums {
        float a = 0, b = 0, c = 0;
        Point3D u{0, 0, 0}, v{0, 0, 0};
    };
    std::vector<Sums> sums(static_cast<size_t>(vertexCount));
    for (int t = 0; t < GetTriangleCount(); ++t) {
        if (!NamesVertices(t)) continue;
        const uint32_t base = 3 * static_cast<uint32_t>(t);
        auto uv = [&](uint32_t corner) {
            return coordinates[perCorner ? base + corner : m_indices[base + corner]];
        };
        for (uint32_t k = 0; k < 3; ++k) {
            // For corner 0 these are 2 and 1: both edges leaving the corner are added, so an edge
            // shared by two triangles counts twice at each end.
            const uint32_t previous = (k + 2) % 3, next = (k + 1) % 3;
            const uint32_t i = m_indices[base + k];
            const Point2D d1 = uv(previous) - uv(k), d2 = uv(next) - uv(k);
            const Point3D p1 = m_vertices[m_indices[base + previous]] - m_vertices[i];
            const Point3D p2 = m_vertices[m_indices[base + next]] - m_vertices[i];
            Sums& s = sums[i];
            s.a += d1.x * d1.x + d2.x * d2.x;
            s.b += d1.x * d1.y + d2.x * d2.y;
            s.c += d1.y * d1.y + d2.y * d2.y;
            s.u += p1 * d1.x + p2 * d2.x;
            s.v += p1 * d1.y + p2 * d2.y;
        }
    }
    ResizeList(m_tangents, static_cast<uint32_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) {
        const Sums& s = sums[static_cast<size_t>(i)];
        // Zero when the coordinate differences at the vertex all lie along one line or there are
        // none. For differences (1,0) and (0,1) with edges (2,0,0) and (0,2,0), a = c = 1, b = 0
        // and det = 1, so the tangent is (2,0,0), normalised to (1,0,0).
        const float det = s.a * s.c - s.b * s.b;
        // The least-squares ∂P/∂u; a vertex without usable coordinates gets the x axis.
        m_tangents[static_cast<uint32_t>(i)] = (det > -FLT_MIN && det < FLT_MIN)
                                                   ? Point3D{1, 0, 0}
                                                   : Normalize((s.u * s.c - s.v * s.b) / det);
    }
    return true;
}

// Writes one normal per vertex: the normalised sum of the unit normals of its faces. out may be
// the shape's own normal list, because only vertices and indices are read here.
void ComputeVertexNormalsInto(const MeshShape& shape, Array<Point3D>& out) {
    const auto vertexCount = static_cast<uint32_t>(shape.GetVertexList().Size());
    if (out.Capacity() < vertexCount) out.Reallocate(vertexCount);
    out.SetSize(static_cast<int32_t>(vertexCount));
    for (Point3D& n : out)
        n = {0, 0, 0};
    const Array<uint32_t>& indices = shape.GetIndexList();
    Point3D c[3];
    for (int t = 0; t < shape.GetTriangleCount(); ++t) {
        if (shape.GetFaceVertices(t, c) == 0) continue;
        // Normalising before the sum gives each triangle the same say whatever its area. A square
        // side split in two therefore counts twice at a vertex both halves touch.
        const Point3D n = Normalize(Cross(c[1] - c[0], c[2] - c[0]));
        for (uint32_t k = 0; k < 3; ++k)
            out[indices[3 * static_cast<uint32_t>(t) + k]] += n;
    }
    for (Point3D& n : out)
        n = Normalize(n);
}

void MeshShape::ComputeVertexNormals() {
    if (m_vertices.IsEmpty() || m_indices.IsEmpty()) {
        EmptyList(m_normals);
        return;
    }
    // The new list has one normal per vertex, so the flag must be off for the layouts to read it
    // that way.
    m_cornerNormals = false;
    ComputeVertexNormalsInto(*this, m_normals);
}

void MeshShape::ApplyTransform(const Transform& frame) {
    if (IsExactIdentity(frame)) return;
    // Vertices move in place without ListsChanged: counts and indices stay the same, so the
    // skipped triangles do too.
    for (Point3D& p : m_vertices)
        p = frame.TransformPoint(p);
    const bool rotation = frame.type <= Transform::kOrthonormal;
    for (Point3D& n : m_normals)
        n = rotation ? frame.TransformVector(n) : TransformNormal(frame, n);
    // Tangents lie along the surface and transform as plain vectors, unlike the normals above.
    // Only a matrix that is not a rotation can change their length, hence the Normalize.
    for (Point3D& t : m_tangents)
        t = rotation ? frame.TransformVector(t) : Normalize(frame.TransformVector(t));
    // The face planes moved with the vertices.
    if (EdgesBuilt()) BuildEdges();
}

// Marks the change before the caller has written anything. Edits made through the pointer after
// the edges are built again go unnoticed, so ask for the pointer anew for each round of edits.
Array<Point3D>* MeshShape::GetVertexData() {
    ListsChanged();
    return &m_vertices;
}

Array<uint32_t>* MeshShape::GetIndexData() {
    ListsChanged();
    return &m_indices;
}

// ----- Capabilities --------------------------------------------------------------------

bool MeshShape::IsEmpty() const {
    return m_vertices.IsEmpty() || m_indices.IsEmpty();
}

// True for any stored normals, even if their count fits no layout and the face normals are used
// instead.
bool MeshShape::HasShadingNormals() const {
    return !m_normals.IsEmpty();
}

int MeshShape::GetElementCount() const {
    return GetTriangleCount();
}

// The middle of the bounding box, not the average of the vertices, so densely meshed regions do
// not pull it.
Point3D MeshShape::GetCenter() const {
    Point3D min, max;
    if (!GetBounds(min, max)) return {0, 0, 0};
    return (min + max) * kHalf;
}

// The mean of the three corners; a skipped triangle gives the origin.
Point3D MeshShape::GetElementCenter(int element) const {
    Point3D c[3];
    GetCorners(element, c);
    return (c[0] + c[1] + c[2]) / 3.0f;
}

}  // namespace vsdk
