// triangle.cpp: the watertight hit, barycentric weights and the single-triangle shape.
// All in floats: the environments compare these results bit for bit with the mesh's.
#include "geometry/triangle.h"

#include <algorithm>
#include <cmath>

namespace vsdk {

namespace {

/// Corners of a triangle: its vertex count, its face size and the centroid's divisor.
constexpr int kCornerCount = 3;

}  // namespace

// Delegates to the overload below, so a caller that keeps its own ShearedRay gets results from the
// same arithmetic.
bool FindRayTriangleHit(const Ray& ray, const Point3D& p0, const Point3D& p1, const Point3D& p2,
                        float& t, float& u, float& v) {
    return FindRayTriangleHit(ShearedRay(ray.direction), ray, p0, p1, p2, t, u, v);
}

// Of ray only the origin is read here; the direction enters through sheared, which must therefore
// be made from this same ray's direction.
bool FindRayTriangleHit(const ShearedRay& sheared, const Ray& ray, const Point3D& p0,
                        const Point3D& p1, const Point3D& p2, float& t, float& u, float& v) {
    float hitT, hitU, hitV;
    if (!WatertightLineHit(sheared, ray.origin, p0, p1, p2, hitT, hitU, hitV)) return false;
    t = hitT;
    u = hitU;
    v = hitV;
    return true;
}

// The range is tested before anything is copied out, so a hit outside it leaves the caller's t, u
// and v as they were, just like a miss.
bool IntersectRayTriangle(const Ray& ray, const Point3D& p0, const Point3D& p1, const Point3D& p2,
                          float& t, float& u, float& v) {
    float hitT, hitU, hitV;
    if (!FindRayTriangleHit(ray, p0, p1, p2, hitT, hitU, hitV) || !ray.Accepts(hitT)) return false;
    t = hitT;
    u = hitU;
    v = hitV;
    return true;
}

// Solves point − p0 = b1·e1 + b2·e2 within the plane. n × e2 is perpendicular to both n and e2, so
// a dot product with it leaves only the e1 share; n × e1 does the same for e2. With corners (0, 0,
// 0), (1, 0, 0), (0, 1, 0) and point (0.25, 0.5, 0), b1 = −0.25 / −1 = 0.25, b2 = 0.5 and b0 =
// 0.25.
bool TriangleBarycentrics(const Point3D& p0, const Point3D& p1, const Point3D& p2,
                          const Point3D& point, float weights[3]) {
    constexpr float kTolerance = kBarycentricTolerance;
    const Point3D e1 = p1 - p0;
    const Point3D e2 = p2 - p0;
    const Point3D n = Cross(e1, e2);
    const Point3D w = point - p0;
    // This is the distance times |n|, so the test below compares squares and needs neither a root
    // nor a division.
    const float height = Dot(w, n);
    // |height| / |n| is the distance from the plane; a zero normal fails here too.
    if (!(kTolerance * kTolerance * Dot(n, n) > height * height)) return false;
    const Point3D acrossE2 = Cross(n, e2);
    const float b1 = Dot(w, acrossE2) / Dot(e1, acrossE2);
    // The negated form also rejects NaN, for which every comparison is false.
    if (!(b1 >= -kTolerance && b1 <= 1.0f + kTolerance)) return false;
    const Point3D acrossE1 = Cross(n, e1);
    const float b2 = Dot(w, acrossE1) / Dot(e2, acrossE1);
    // No upper bound is needed: b1 and b0 are each at least −τ, which holds b2 to about 1 + 2τ.
    if (!(b2 >= -kTolerance)) return false;
    const float b0 = 1.0f - b1 - b2;
    if (!(b0 >= -kTolerance)) return false;
    weights[0] = std::max(b0, 0.0f);
    weights[1] = std::max(b1, 0.0f);
    weights[2] = std::max(b2, 0.0f);
    return true;
}

Triangle::Triangle(const Point3D& p0, const Point3D& p1, const Point3D& p2)
    : m_p0(p0), m_p1(p1), m_p2(p2) {}

// The axes depend on the corners alone, so every point of one triangle gets the same orientation.
Transform Triangle::GetFrameAtPoint(const Triangle& triangle, const Point3D& point) {
    return Transform::FromPointAndAxes(point, triangle.m_p1 - triangle.m_p0,
                                       triangle.m_p2 - triangle.m_p0);
}

Point3D Triangle::GetPosition(const SurfaceParameters& p) const {
    if (p.IsTriangle()) return m_p0 * p.u + m_p1 * p.v + m_p2 * (1.0f - p.u - p.v);
    // The square root spreads uniform (u, v) evenly over the triangle's area.
    const float s = std::sqrt(p.u);
    // The part with u below a given value is a smaller triangle at p0 with side ratio s and area
    // share s² = u. For u = 0.25 and v = 0.5, s is 0.5 and the weights are 0.5, 0.25 and 0.25.
    return m_p0 * (1.0f - s) + m_p1 * (s * (1.0f - p.v)) + m_p2 * (s * p.v);
}

Point3D Triangle::GetNormalAtParameter(const SurfaceParameters&) const {
    return Normalize(Cross(m_p1 - m_p0, m_p2 - m_p0));
}

Transform Triangle::GetFrameAtParameter(const SurfaceParameters& p) const {
    return GetFrameAtPoint(*this, GetPosition(p));
}

// directions may be null when only the curvatures are wanted; otherwise it must hold two entries.
bool Triangle::GetPrincipalDirections(const SurfaceParameters& p, float k[2],
                                      Point3D* directions) const {
    k[0] = 0.0f;
    k[1] = 0.0f;
    if (directions) {
        directions[0] = Normalize(GetDerivativeU(p));
        directions[1] = Normalize(GetDerivativeV(p));
    }
    return true;
}

float Triangle::GetArea(const SurfaceParameters&) const {
    return GetTotalArea();
}

float Triangle::GetTotalArea() const {
    return 0.5f * Length(Cross(m_p1 - m_p0, m_p2 - m_p0));
}

// Starts from a corner, so no sentinel values are needed. A triangle lying in an axis plane gets a
// box of zero thickness.
bool Triangle::GetBounds(Point3D& min, Point3D& max) const {
    min = GetVertex(0);
    max = min;
    for (int i = 1; i < kCornerCount; ++i) {
        const Point3D corner = GetVertex(i);
        for (int k = 0; k < 3; ++k) {
            min[k] = std::min(min[k], corner[k]);
            max[k] = std::max(max[k], corner[k]);
        }
    }
    return true;
}

// The translation is the point on the ray, with its rounding, not one rebuilt from u and v. frame
// is left alone on a miss.
bool Triangle::IntersectNearest(const Ray& ray, Transform& frame) const {
    float t, u, v;
    if (!IntersectRayTriangle(ray, m_p0, m_p1, m_p2, t, u, v)) return false;
    frame = GetFrameAtPoint(*this, ray.origin + ray.direction * t);
    return true;
}

bool Triangle::IsOccluded(const Ray& ray) const {
    float t, u, v;
    return IntersectRayTriangle(ray, m_p0, m_p1, m_p2, t, u, v);
}

int Triangle::GetVertexCount() const {
    return kCornerCount;
}

Point3D Triangle::GetVertex(int index) const {
    switch (index) {
        case 0:
            return m_p0;
        case 1:
            return m_p1;
        case 2:
            return m_p2;
        default:
            return {0, 0, 0};
    }
}

int Triangle::GetVerticesPerFace(int) const {
    return kCornerCount;
}

int Triangle::GetFaceVertexIndices(int, int* out) const {
    out[0] = 0;
    out[1] = 1;
    out[2] = 2;
    return kCornerCount;
}

int Triangle::GetFaceVertices(int, Point3D* out) const {
    out[0] = m_p0;
    out[1] = m_p1;
    out[2] = m_p2;
    return kCornerCount;
}

bool Triangle::HasVertexNormals() const {
    return false;
}

// The same expression as GetNormalAtParameter, so code that asks for vertex normals despite
// HasVertexNormals gets flat shading.
Point3D Triangle::GetVertexNormal(int) const {
    return Normalize(Cross(m_p1 - m_p0, m_p2 - m_p0));
}

int Triangle::GetElementCount() const {
    return 1;
}

Point3D Triangle::GetCenter() const {
    return (m_p0 + m_p1 + m_p2) / static_cast<float>(kCornerCount);
}

// The triangle flag makes GetPosition read the pair back as weights, with p2's recomputed as 1 − u
// − v. Weights found are never negative, so −1 marks failure; test for it first, since GetPosition
// would turn (−1, −1) into 3·p2 − p0 − p1.
SurfaceParameters Triangle::PointToParameters(const Point3D& point) const {
    float weights[3];
    if (!TriangleBarycentrics(m_p0, m_p1, m_p2, point, weights))
        return {-1.0f, -1.0f, 0, SurfaceParameters::kTriangleFlag};
    return {weights[0], weights[1], 0, SurfaceParameters::kTriangleFlag};
}

}  // namespace vsdk
