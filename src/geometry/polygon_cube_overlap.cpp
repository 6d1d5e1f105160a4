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

namespace {

// Whether the cube diagonal nearest the normal passes through the polygon in cube space.
bool DiagonalMeetsPolygon(uint32_t n, const Point3D* r, const Point3D& normal) {
    if (normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f) return false;
    const Point3D diagonal{normal.x < 0.0f ? -1.0f : 1.0f, normal.y < 0.0f ? -1.0f : 1.0f,
                           normal.z < 0.0f ? -1.0f : 1.0f};
    const float t = Dot(normal, r[0]) / Dot(normal, diagonal);
    if (!(t >= -kHalf && t <= kHalf)) return false;
    return PolygonContainsPoint(n, r, normal, diagonal * t);
}

// The all-lanes test of a compare: lane 3 repeats lane 0, so all four set means all corners.
bool AllCorners(__m128 compare) {
    return _mm_movemask_ps(compare) == 0xF;
}

}  // namespace

bool PolygonIntersectsCube(uint32_t n, const Point3D* r, const Point3D& normal) {
    for (uint32_t i = 0; i < n; ++i) {
        if (SegmentIntersectsCube(r[i], r[(i + 1) % n])) return true;
    }
    return DiagonalMeetsPolygon(n, r, normal);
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

bool TriangleOutsideIntersectsCube(const TriangleLanes& lanes, const Point3D& centre,
                                   const Point3D& size) {
    // Every step below is the full test's own float operation in the same order, done for the
    // three corners (or edges) in lanes 0 to 2; lane 3 repeats lane 0. The full test's face
    // outcodes are known here: none zero, and no face with all corners beyond it.
    const __m128 x =
        _mm_div_ps(_mm_sub_ps(lanes.axes[0], _mm_set1_ps(centre.x)), _mm_set1_ps(size.x));
    const __m128 y =
        _mm_div_ps(_mm_sub_ps(lanes.axes[1], _mm_set1_ps(centre.y)), _mm_set1_ps(size.y));
    const __m128 z =
        _mm_div_ps(_mm_sub_ps(lanes.axes[2], _mm_set1_ps(centre.z)), _mm_set1_ps(size.z));
    const __m128 one = _mm_set1_ps(1.0f), minusOne = _mm_set1_ps(-1.0f);
    const __m128 xPlusY = _mm_add_ps(x, y), xMinusY = _mm_sub_ps(x, y);
    const __m128 xPlusZ = _mm_add_ps(x, z), xMinusZ = _mm_sub_ps(x, z);
    const __m128 yPlusZ = _mm_add_ps(y, z), yMinusZ = _mm_sub_ps(y, z);
    bool beyond = false;
    const __m128 edgeSums[] = {xPlusY, xMinusY, xPlusZ, xMinusZ, yPlusZ, yMinusZ};
    for (const __m128 sum : edgeSums) {
        beyond |= AllCorners(_mm_cmpgt_ps(sum, one));
        beyond |= AllCorners(_mm_cmplt_ps(sum, minusOne));
    }
    if (beyond) return false;
    const __m128 cornerPlane = _mm_set1_ps(kCornerPlane),
                 minusCornerPlane = _mm_set1_ps(-kCornerPlane);
    const __m128 cornerSums[] = {_mm_add_ps(xPlusY, z), _mm_sub_ps(xPlusY, z),
                                 _mm_add_ps(xMinusY, z), _mm_sub_ps(xMinusY, z)};
    for (const __m128 sum : cornerSums) {
        beyond |= AllCorners(_mm_cmpgt_ps(sum, cornerPlane));
        beyond |= AllCorners(_mm_cmplt_ps(sum, minusCornerPlane));
    }
    if (beyond) return false;

    // SegmentIntersectsCube of edge i, from corner i to corner i + 1, in lane i.
    const __m128 a[3] = {x, y, z};
    __m128 b[3], d[3], sign[3];
    const __m128 zero = _mm_setzero_ps(), half = _mm_set1_ps(kHalf),
                 minusHalf = _mm_set1_ps(-kHalf);
    __m128 missed = zero;
    for (int k = 0; k < 3; ++k) {
        b[k] = _mm_shuffle_ps(a[k], a[k], _MM_SHUFFLE(1, 0, 2, 1));
        d[k] = _mm_sub_ps(b[k], a[k]);
        const __m128 negative = _mm_cmplt_ps(d[k], zero);
        sign[k] = _mm_or_ps(_mm_and_ps(negative, minusOne), _mm_andnot_ps(negative, one));
        missed = _mm_or_ps(missed, _mm_cmpgt_ps(_mm_mul_ps(sign[k], a[k]), half));
        missed = _mm_or_ps(missed, _mm_cmplt_ps(_mm_mul_ps(sign[k], b[k]), minusHalf));
    }
    const __m128 four = _mm_set1_ps(4.0f);
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3, k = (i + 2) % 3;
        const __m128 e = _mm_sub_ps(_mm_mul_ps(d[k], a[j]), _mm_mul_ps(d[j], a[k]));
        const __m128 h = _mm_add_ps(_mm_mul_ps(d[k], sign[j]), _mm_mul_ps(d[j], sign[k]));
        missed =
            _mm_or_ps(missed, _mm_cmpgt_ps(_mm_mul_ps(_mm_mul_ps(four, e), e), _mm_mul_ps(h, h)));
    }
    if (!AllCorners(missed)) return true;

    alignas(16) float lane[3][4];
    for (int k = 0; k < 3; ++k)
        _mm_store_ps(lane[k], a[k]);
    const Point3D r[3] = {{lane[0][0], lane[1][0], lane[2][0]},
                          {lane[0][1], lane[1][1], lane[2][1]},
                          {lane[0][2], lane[1][2], lane[2][2]}};
    return DiagonalMeetsPolygon(3, r, Cross(r[1] - r[0], r[2] - r[0]));
}

}  // namespace vsdk
