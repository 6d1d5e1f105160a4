// ray.h: the ray or segment passed by reference to every intersection query.
// Parameters count multiples of direction (not lengths), so hits found in different frames compare.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include <xmmintrin.h>

#include "foundation/point3d.h"
#include "foundation/transform.h"

namespace vsdk {

/// A ray or a segment. The point at parameter t is origin + t·direction; direction is
/// end − origin and is not normalised. A hit at t counts when (openStart or t > 0) and
/// (openEnd or t < 1): a segment has both flags clear, a ray from a point has openEnd set.
/// Whoever builds a Ray keeps the three vectors consistent; the kernels read only origin,
/// direction and the flags, while end serves the code that shortens or rebuilds rays.
struct Ray {
    Point3D origin{0, 0, 0};
    Point3D end{0, 0, 0};
    Point3D direction{0, 0, 0};
    uint8_t openStart = 0;
    uint8_t openEnd = 0;

    /// The segment from a to b, both ends excluded; shadow tests between two points use it.
    static Ray Segment(const Point3D& a, const Point3D& b) {
        Ray ray;
        ray.origin = a;
        ray.end = b;
        ray.direction = b - a;
        return ray;
    }
    /// The unbounded ray from origin along direction (hits with t > 0).
    static Ray FromOrigin(const Point3D& origin, const Point3D& direction) {
        Ray ray;
        ray.origin = origin;
        ray.end = origin + direction;
        ray.direction = direction;
        ray.openEnd = 1;
        return ray;
    }

    Point3D PointAt(float t) const { return origin + direction * t; }
    /// Whether origin and direction are finite and the direction is not zero: the rays an
    /// environment answers (any other misses).
    bool IsTraceable() const {
        return IsTraceable(_mm_setr_ps(origin.x, origin.y, origin.z, 0.0f),
                           _mm_setr_ps(direction.x, direction.y, direction.z, 0.0f));
    }
    /// IsTraceable for an origin and a direction one axis to a lane, the fourth lanes zero.
    static bool IsTraceable(__m128 o, __m128 d) {
        // x − x is zero for a finite x alone.
        const __m128 zero = _mm_setzero_ps();
        const __m128 finite =
            _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(o, o), zero), _mm_cmpeq_ps(_mm_sub_ps(d, d), zero));
        return _mm_movemask_ps(finite) == 15 && (_mm_movemask_ps(_mm_cmpneq_ps(d, zero)) & 7) != 0;
    }
    /// Whether a hit at parameter t lies in the ray's range; a NaN parameter is accepted
    /// only where a flag skips the comparison.
    bool Accepts(float t) const { return (openStart || t > 0.0f) && (openEnd || t < 1.0f); }
    /// The inclusive range [LowerLimit, UpperLimit] of a scan that lowers its upper limit to
    /// each hit it accepts (the nearest hit over a mesh): an open end reaches the largest
    /// float, a closed one stops at 0 or 1. Both limits count, unlike Accepts.
    float LowerLimit() const { return openStart ? -std::numeric_limits<float>::max() : 0.0f; }
    float UpperLimit() const { return openEnd ? std::numeric_limits<float>::max() : 1.0f; }

    /// The same ray in the coordinates of frame (frame maps those coordinates to the ray's):
    /// both points are carried by the inverse, the direction is rebuilt from them, so the
    /// parameters of hits do not change.
    Ray ToFrame(const Transform& frame) const {
        Ray ray = *this;
        ray.origin = frame.InverseTransformPoint(origin);
        ray.end = frame.InverseTransformPoint(end);
        ray.direction = ray.end - ray.origin;
        return ray;
    }

    /// Moves the start along the line by at most epsilon, to leave a surface. An unbounded
    /// ray keeps its direction (end follows the origin); a segment keeps its end.
    void MoveStart(float epsilon) {
        const float lengthSquared = LengthSquared(direction);
        const float step = lengthSquared > 1.0f ? epsilon / std::sqrt(lengthSquared) : epsilon;
        origin += direction * step;
        if (openEnd) {
            end = origin + direction;
        } else {
            direction = end - origin;
        }
    }
};

}  // namespace vsdk
