// clearance_hull.cpp: triangles clipped to the bounds of a widened convex hull.
// Every comparison keeps a gap of the float roundings: touching is never clear.
#include "geometry/clearance_hull.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <emmintrin.h>

namespace vsdk {

namespace {

using Vector = ClearanceHull::Vector;

double Dot(const Vector& a, const Vector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

double Component(const Vector& v, int axis) {
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool IsFinite(const Vector& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

double LargestSize(const Vector& v) {
    return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
}

/// value as a float, moved out by margin first: a margin of at least half a float spacing at
/// value's size keeps the float on the outer side of value.
float Outward(double value, double margin) {
    return static_cast<float>(value + margin);
}

}  // namespace

double ClearanceHull::RoundingAt(double size) {
    return kRoundingUlps * static_cast<double>(FLT_EPSILON) * std::max(1.0, size);
}

void ClearanceHull::Clear() {
    m_pointCount = 0;
    m_normalCount = 0;
    m_finished = false;
}

bool ClearanceHull::AddPoint(double x, double y, double z, double radius) {
    m_finished = false;
    if (m_pointCount == kMostPoints) return false;
    m_points[m_pointCount] = {x, y, z};
    m_radii[m_pointCount] = radius;
    ++m_pointCount;
    return true;
}

bool ClearanceHull::AddNormal(double x, double y, double z) {
    m_finished = false;
    if (m_normalCount == kMostNormals) return false;
    m_normals[m_normalCount++] = {x, y, z};
    return true;
}

bool ClearanceHull::Finish() {
    m_finished = false;
    if (m_pointCount == 0) return false;
    // x and y in one pair of lanes, z in another; each bound is std::min(bound, p − r) (and
    // so for max) in lanes, and anything not finite or a negative radius fails the whole.
    const __m128d zero = _mm_setzero_pd();
    __m128d lowXY = _mm_set1_pd(DBL_MAX), highXY = _mm_set1_pd(-DBL_MAX);
    __m128d lowZ = lowXY, highZ = highXY;
    __m128d bad = zero;
    for (uint32_t i = 0; i < m_pointCount; ++i) {
        const Vector& p = m_points[i];
        const __m128d r = _mm_set1_pd(m_radii[i]);
        const __m128d xy = _mm_loadu_pd(&p.x);
        const __m128d zr = _mm_set_pd(m_radii[i], p.z);
        // v − v is 0 for every finite v and not a number otherwise.
        bad = _mm_or_pd(bad, _mm_or_pd(_mm_cmpneq_pd(_mm_sub_pd(xy, xy), zero),
                                       _mm_cmpneq_pd(_mm_sub_pd(zr, zr), zero)));
        bad = _mm_or_pd(bad, _mm_cmplt_pd(r, zero));
        lowXY = _mm_min_pd(_mm_sub_pd(xy, r), lowXY);
        highXY = _mm_max_pd(_mm_add_pd(xy, r), highXY);
        lowZ = _mm_min_sd(_mm_sub_sd(zr, r), lowZ);
        highZ = _mm_max_sd(_mm_add_sd(zr, r), highZ);
    }
    if (_mm_movemask_pd(bad) != 0) return false;
    double bounds[4];
    _mm_storeu_pd(bounds, lowXY);
    _mm_storeu_pd(bounds + 2, highXY);
    m_low = {bounds[0], bounds[1], _mm_cvtsd_f64(lowZ)};
    m_high = {bounds[2], bounds[3], _mm_cvtsd_f64(highZ)};
    m_size = std::max({1.0, LargestSize(m_low), LargestSize(m_high)});
    for (uint32_t i = 0; i < m_normalCount; ++i) {
        const Vector& n = m_normals[i];
        if (!IsFinite(n)) return false;
        // The square root in a lane: std::sqrt's error path is a call, and a finite sum of
        // squares never takes it; both are correctly rounded.
        m_normalLengths[i] = _mm_cvtsd_f64(_mm_sqrt_sd(zero, _mm_set_sd(Dot(n, n))));
    }
    MakeExtents();
    // Grown by the test rounding and by as much again for the rounding to floats.
    const double grow = 2.0 * RoundingAt(m_size);
    m_floatLow = {Outward(m_low.x, -grow), Outward(m_low.y, -grow), Outward(m_low.z, -grow)};
    m_floatHigh = {Outward(m_high.x, grow), Outward(m_high.y, grow), Outward(m_high.z, grow)};
    m_finished = true;
    return true;
}

bool ClearanceHull::BoxMayMeet(const Point3D& low, const Point3D& high) const {
    // Written so that a box with a coordinate that is not a number may meet the hull.
    return m_finished &&
           !(low.x > m_floatHigh.x || low.y > m_floatHigh.y || low.z > m_floatHigh.z ||
             high.x < m_floatLow.x || high.y < m_floatLow.y || high.z < m_floatLow.z);
}

void ClearanceHull::MakeExtents() {
    // Two normals a lane pair, two pairs a pass over the points, each lane's terms summed in
    // Dot's order, so that every extent is the one a normal alone would get. A lone last
    // normal fills both lanes of its pair; a lone last pair takes a pass of its own.
    struct Pair {
        uint32_t first, second;
        __m128d x, y, z, length, low, high;
    };
    const auto makePair = [this](uint32_t i) {
        const uint32_t k = i + 1 < m_normalCount ? i + 1 : i;
        return Pair{i,
                    k,
                    _mm_set_pd(m_normals[k].x, m_normals[i].x),
                    _mm_set_pd(m_normals[k].y, m_normals[i].y),
                    _mm_set_pd(m_normals[k].z, m_normals[i].z),
                    _mm_set_pd(m_normalLengths[k], m_normalLengths[i]),
                    _mm_set1_pd(DBL_MAX),
                    _mm_set1_pd(-DBL_MAX)};
    };
    const auto take = [](Pair& pair, __m128d x, __m128d y, __m128d z, __m128d radius) {
        const __m128d d = _mm_add_pd(_mm_add_pd(_mm_mul_pd(pair.x, x), _mm_mul_pd(pair.y, y)),
                                     _mm_mul_pd(pair.z, z));
        const __m128d r = _mm_mul_pd(radius, pair.length);
        // min(x, low) answers low unless x < low, as std::min(low, x) does; so for max.
        pair.low = _mm_min_pd(_mm_sub_pd(d, r), pair.low);
        pair.high = _mm_max_pd(_mm_add_pd(d, r), pair.high);
    };
    const auto store = [this](const Pair& pair) {
        double lows[2], highs[2];
        _mm_storeu_pd(lows, pair.low);
        _mm_storeu_pd(highs, pair.high);
        m_normalLow[pair.first] = lows[0];
        m_normalHigh[pair.first] = highs[0];
        m_normalLow[pair.second] = lows[1];
        m_normalHigh[pair.second] = highs[1];
    };
    for (uint32_t i = 0; i < m_normalCount; i += 4) {
        Pair a = makePair(i);
        if (i + 2 >= m_normalCount) {
            for (uint32_t j = 0; j < m_pointCount; ++j) {
                const Vector& p = m_points[j];
                take(a, _mm_set1_pd(p.x), _mm_set1_pd(p.y), _mm_set1_pd(p.z),
                     _mm_set1_pd(m_radii[j]));
            }
            store(a);
            continue;
        }
        Pair b = makePair(i + 2);
        for (uint32_t j = 0; j < m_pointCount; ++j) {
            const Vector& p = m_points[j];
            const __m128d x = _mm_set1_pd(p.x), y = _mm_set1_pd(p.y), z = _mm_set1_pd(p.z);
            const __m128d radius = _mm_set1_pd(m_radii[j]);
            take(a, x, y, z, radius);
            take(b, x, y, z, radius);
        }
        store(a);
        store(b);
    }
}

uint32_t ClearanceHull::MakeSlabs(const Point3D& origin, double size, Slab* slabs) const {
    if (!m_finished || !std::isfinite(size)) return 0;
    const Vector o{origin.x, origin.y, origin.z};
    const double slack = RoundingAt(std::max({m_size, LargestSize(o), size}));
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_normalCount; ++i) {
        const Vector& normal = m_normals[i];
        const Point3D axis{static_cast<float>(normal.x), static_cast<float>(normal.y),
                           static_cast<float>(normal.z)};
        // The float axis differs from the normal: its extent is bounded by the normal's and
        // the difference's.
        const Vector error{axis.x - normal.x, axis.y - normal.y, axis.z - normal.z};
        const double sum = std::fabs(axis.x) + std::fabs(axis.y) + std::fabs(axis.z);
        const double reach = (std::fabs(error.x) + std::fabs(error.y) + std::fabs(error.z)) *
                             (m_size + LargestSize(o) + size);
        // A float dot product of three terms errs by under three roundings of their sizes.
        const double gap = slack * m_normalLengths[i] + reach +
                           4.0 * static_cast<double>(FLT_EPSILON) * sum * size;
        const double shift = Dot(normal, o);
        // Twice the gap: the second covers the rounding to floats.
        slabs[count++] = {axis, Outward(m_normalLow[i] - shift, -2.0 * gap),
                          Outward(m_normalHigh[i] - shift, 2.0 * gap)};
    }
    return count;
}

bool ClearanceHull::Separates(const Point3D& a, const Point3D& b, const Point3D& c,
                              const Point3D& origin) const {
    if (!m_finished) return false;
    const Vector o{origin.x, origin.y, origin.z};
    // The triangle, then what is left of it inside each slab in turn.
    Vector polygons[2][kMostCorners];
    Vector* polygon = polygons[0];
    polygon[0] = {a.x + o.x, a.y + o.y, a.z + o.z};
    polygon[1] = {b.x + o.x, b.y + o.y, b.z + o.z};
    polygon[2] = {c.x + o.x, c.y + o.y, c.z + o.z};
    uint32_t count = 3;
    double size = std::max(m_size, LargestSize(o));
    for (uint32_t i = 0; i < count; ++i) {
        if (!IsFinite(polygon[i])) return false;
        size = std::max(size, LargestSize(polygon[i]));
    }
    const double slack = RoundingAt(size);
    for (int k = 0; k < 3; ++k) {
        const double low = Component(m_low, k) - slack, high = Component(m_high, k) + slack;
        const double c0 = Component(polygon[0], k), c1 = Component(polygon[1], k),
                     c2 = Component(polygon[2], k);
        if (std::min({c0, c1, c2}) > high || std::max({c0, c1, c2}) < low) return true;
    }
    // The hull lies in the slab along each normal; the triangle is clipped to the half-spaces
    // of both sides of every slab (the intersection holds the hull, widened by the slack): when
    // nothing is left, no part of the triangle meets the hull.
    for (uint32_t i = 0; i < 2 * m_normalCount; ++i) {
        const uint32_t n = i / 2;
        const double gap = slack * m_normalLengths[n];
        const double sign = i % 2 == 0 ? 1.0 : -1.0;
        const Vector axis{sign * m_normals[n].x, sign * m_normals[n].y, sign * m_normals[n].z};
        const double limit = i % 2 == 0 ? m_normalHigh[n] + gap : -(m_normalLow[n] - gap);
        double beyond[kMostCorners];
        bool anyInside = false, anyBeyond = false;
        for (uint32_t j = 0; j < count; ++j) {
            beyond[j] = Dot(axis, polygon[j]) - limit;
            anyBeyond = anyBeyond || beyond[j] > 0.0;
            anyInside = anyInside || !(beyond[j] > 0.0);
        }
        if (!anyInside) return true;
        if (!anyBeyond) continue;
        Vector* clipped = polygon == polygons[0] ? polygons[1] : polygons[0];
        uint32_t kept = 0;
        for (uint32_t j = 0; j < count; ++j) {
            const uint32_t next = j + 1 == count ? 0 : j + 1;
            const bool inside = !(beyond[j] > 0.0);
            if (inside) clipped[kept++] = polygon[j];
            if (inside != !(beyond[next] > 0.0)) {
                const double t = beyond[j] / (beyond[j] - beyond[next]);
                const Vector& p = polygon[j];
                const Vector& q = polygon[next];
                clipped[kept++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t,
                                   p.z + (q.z - p.z) * t};
            }
        }
        polygon = clipped;
        count = kept;
    }
    return false;
}

}  // namespace vsdk
