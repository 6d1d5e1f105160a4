// polygon_cube_overlap.cpp: face, bevel and corner plane rejections, then the exact tests.
// For boxes with unequal sides the diagonal test uses the normal of the mapped polygon.
#include "geometry/polygon_cube_overlap.h"

#include <cmath>

namespace vsdk {

namespace {

constexpr uint32_t kMaxVertices = 100;
constexpr float kHalf = 0.5f;
constexpr float kCornerPlane = 1.5f;

uint32_t FaceOutcode(const Point3D& p) {
    uint32_t code = 0;
    if (p.x > kHalf) code |= 1;
    if (p.x < -kHalf) code |= 2;
    if (p.y > kHalf) code |= 4;
    if (p.y < -kHalf) code |= 8;
    if (p.z > kHalf) code |= 16;
    if (p.z < -kHalf) code |= 32;
    return code;
}

uint32_t BevelOutcode(const Point3D& p) {
    uint32_t code = 0;
    if (p.x + p.y > 1) code |= 1;
    if (p.x + p.y < -1) code |= 2;
    if (p.x - p.y > 1) code |= 4;
    if (p.x - p.y < -1) code |= 8;
    if (p.x + p.z > 1) code |= 16;
    if (p.x + p.z < -1) code |= 32;
    if (p.x - p.z > 1) code |= 64;
    if (p.x - p.z < -1) code |= 128;
    if (p.y + p.z > 1) code |= 256;
    if (p.y + p.z < -1) code |= 512;
    if (p.y - p.z > 1) code |= 1024;
    if (p.y - p.z < -1) code |= 2048;
    return code;
}

uint32_t CornerOutcode(const Point3D& p) {
    uint32_t code = 0;
    if (p.x + p.y + p.z > kCornerPlane) code |= 1;
    if (p.x + p.y + p.z < -kCornerPlane) code |= 2;
    if (p.x + p.y - p.z > kCornerPlane) code |= 4;
    if (p.x + p.y - p.z < -kCornerPlane) code |= 8;
    if (p.x - p.y + p.z > kCornerPlane) code |= 16;
    if (p.x - p.y + p.z < -kCornerPlane) code |= 32;
    if (p.x - p.y - p.z > kCornerPlane) code |= 64;
    if (p.x - p.y - p.z < -kCornerPlane) code |= 128;
    return code;
}

}  // namespace

float HalfSizeBound(float size) {
    // The product holds at most 26 significant bits, so the double is exact; a float quotient
    // rounds above 0.5 exactly when the exact one exceeds 0.5 + 2^−25, the midpoint to the next
    // float up, whose tie goes to 0.5 itself.
    const double exact = static_cast<double>(size) * (0.5 + 0x1p-25);
    float bound = static_cast<float>(exact);
    if (static_cast<double>(bound) > exact) bound = std::nextafter(bound, -HUGE_VALF);
    return bound;
}

bool SegmentIntersectsCube(const Point3D& a, const Point3D& b) {
    const Point3D d = b - a;
    float sign[3];
    for (int k = 0; k < 3; ++k) {
        sign[k] = d[k] < 0.0f ? -1.0f : 1.0f;
        if (sign[k] * a[k] > kHalf || sign[k] * b[k] < -kHalf) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const float e = d[k] * a[j] - d[j] * a[k];
        const float h = d[k] * sign[j] + d[j] * sign[k];
        if (4.0f * e * e > h * h) return false;
    }
    return true;
}

bool PolygonContainsPoint(uint32_t n, const Point3D* r, const Point3D& normal,
                          const Point3D& point) {
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    int dropped = 2;
    if (ax > ay && ax > az) {
        dropped = 0;
    } else if (ax <= ay && ay > az) {
        dropped = 1;
    }
    int xAxis = (dropped + 1) % 3, yAxis = (dropped + 2) % 3;
    if (normal[dropped] < 0.0f) {
        xAxis = (dropped + 2) % 3;
        yAxis = (dropped + 1) % 3;
    }
    const float px = point[xAxis], py = point[yAxis];
    int crossings = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Point3D& v = r[i];
        const Point3D& w = r[(i + 1) % n];
        const float vx = v[xAxis], vy = v[yAxis];
        const float wx = w[xAxis], wy = w[yAxis];
        const int dx = static_cast<int>(wx > px) - static_cast<int>(vx > px);
        if (dx == 0) continue;
        if ((wy > py) != (vy > py)) {
            const float side = static_cast<float>(dx);
            if (side * (px - vx) * (wy - vy) <= side * (py - vy) * (wx - vx)) crossings += dx;
        } else if (vy <= py) {
            crossings += dx;
        }
    }
    return crossings != 0;
}

bool PolygonIntersectsCube(uint32_t n, const Point3D* r, const Point3D& normal) {
    for (uint32_t i = 0; i < n; ++i) {
        if (SegmentIntersectsCube(r[i], r[(i + 1) % n])) return true;
    }
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return false;
    const Point3D diagonal{normal.x < 0.0f ? -1.0f : 1.0f, normal.y < 0.0f ? -1.0f : 1.0f,
                           normal.z < 0.0f ? -1.0f : 1.0f};
    const float t = Dot(normal, r[0]) / Dot(normal, diagonal);
    if (!(t >= -kHalf && t <= kHalf)) return false;
    return PolygonContainsPoint(n, r, normal, diagonal * t);
}

bool FastPolygonIntersectsCube(uint32_t n, const Point3D* v, const Point3D& centre,
                               const Point3D& size) {
    if (n > kMaxVertices) return true;
    if (n == 0) return false;
    Point3D r[kMaxVertices];
    for (uint32_t i = 0; i < n; ++i) {
        r[i] = {(v[i].x - centre.x) / size.x, (v[i].y - centre.y) / size.y,
                (v[i].z - centre.z) / size.z};
    }
    if (n == 1) return FaceOutcode(r[0]) == 0;
    if (n == 2) return SegmentIntersectsCube(r[0], r[1]);
    uint32_t all = ~0u;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t code = FaceOutcode(r[i]);
        if (code == 0) return true;
        all &= code;
    }
    if (all != 0) return false;
    uint32_t bevel = ~0u;
    for (uint32_t i = 0; i < n && bevel != 0; ++i)
        bevel &= BevelOutcode(r[i]);
    if (bevel != 0) return false;
    uint32_t corner = ~0u;
    for (uint32_t i = 0; i < n && corner != 0; ++i)
        corner &= CornerOutcode(r[i]);
    if (corner != 0) return false;
    // The plane of the mapped vertices: for a box with unequal sides the mapping tilts it.
    const Point3D normal = Cross(r[1] - r[0], r[2] - r[0]);
    return PolygonIntersectsCube(n, r, normal);
}

}  // namespace vsdk
