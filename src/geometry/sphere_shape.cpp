// sphere_shape.cpp: exact derivatives, the quadratic ray test and the volume test.
// Roots keep the solver's order; IntersectAll therefore reports the far hit first at times.
#include "geometry/sphere_shape.h"

#include <cmath>

#include "foundation/math_constants.h"
#include "foundation/numeric.h"

namespace vsdk {

namespace {

/// Half a turn in u: the shift of the odd bands of v, which lie on the far side.
constexpr float kHalfTurn = 0.5f;

/// The trigonometry of one parameter record after folding v into [0, 1].
struct SpherePoint {
    float w;  // 2v′ − 1: the cosine of the polar angle from +z
    float s;  // its sine, √(1 − w²)
    float cosPhi;
    float sinPhi;
};

// Folds any v into [0, 1]: each odd band runs backwards and turns half round, as a path does when
// it crosses a pole. For v = 1.25 the band is 1, folded is 0.75, w is 0.5 and u gains 0.5. For v =
// −0.25 the band is −1, folded is 0.25 and w is −0.5.
SpherePoint Unfold(const SurfaceParameters& p) {
    const float band = std::floor(p.v);
    const float inBand = p.v - band;
    // fmod keeps the sign of band, so −1 gives −1; comparing with 0 rather than 1 catches odd
    // bands on both sides.
    const bool odd = std::fmod(band, 2.0f) != 0.0f;
    const float folded = odd ? 1.0f - inBand : inBand;
    const float shift = odd ? kHalfTurn : 0.0f;
    const float w = 2.0f * folded - 1.0f;
    const float phi = kTwoPi * (p.u + shift);
    // folded stays within [0, 1], so w stays within [−1, 1] and the square root is real.
    return {w, std::sqrt(1.0f - w * w), std::cos(phi), std::sin(phi)};
}

}  // namespace

Point3D SphereShape::GetPosition(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    return Point3D{s.s * s.cosPhi, s.s * s.sinPhi, s.w} * m_radius;
}

Point3D SphereShape::GetDerivativeU(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    return Point3D{-s.sinPhi, s.cosPhi, 0.0f} * (kTwoPi * m_radius * s.s);
}

// With w = 2v′ − 1 and s = √(1 − w²), ds/dv′ is −2w/s, which gives the radial part, while z grows
// by 2r. On the equator w is 0 and the result points straight up.
Point3D SphereShape::GetDerivativeV(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    const float k = -2.0f * m_radius * s.w / s.s;
    return {k * s.cosPhi, k * s.sinPhi, 2.0f * m_radius};
}

Point3D SphereShape::GetSecondDerivativeUU(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    return Point3D{s.cosPhi, s.sinPhi, 0.0f} * (-kFourPi * kPi * m_radius * s.s);
}

// The u derivative has length 2π·r·s; differentiating s brings in −2w/s, hence 4π·r·w/s with the
// signs of sine and cosine swapped.
Point3D SphereShape::GetSecondDerivativeUV(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    const float k = kFourPi * m_radius * s.w / s.s;
    return {k * s.sinPhi, -k * s.cosPhi, 0.0f};
}

// Differentiating −2w/s once more gives −4/s³, written here as (1 − w²)·s in the divisor. z is
// linear in v′, so its term is 0.
Point3D SphereShape::GetSecondDerivativeVV(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    const float k = -4.0f * m_radius / ((1.0f - s.w * s.w) * s.s);
    return {k * s.cosPhi, k * s.sinPhi, 0.0f};
}

Point3D SphereShape::GetNormalAtParameter(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    return {s.s * s.cosPhi, s.s * s.sinPhi, s.w};
}

// Built from the sines and cosines, not from GetDerivativeV, which divides by s; the axes
// therefore stay finite and of unit length at the poles too. Column 0 × column 1 gives column 2, a
// right-handed frame.
Transform SphereShape::GetFrameAtParameter(const SurfaceParameters& p) const {
    const SpherePoint s = Unfold(p);
    const Point3D normal{s.s * s.cosPhi, s.s * s.sinPhi, s.w};
    Transform frame;
    frame.SetColumn(0, {s.w * s.cosPhi, s.w * s.sinPhi, -s.s});
    frame.SetColumn(1, {-s.sinPhi, s.cosPhi, 0.0f});
    frame.SetColumn(2, normal);
    frame.translation = normal * m_radius;
    frame.type = Transform::kOrthonormal;
    return frame;
}

// The derivatives are perpendicular, with lengths 2π·r·s and 2r/s, so s cancels and the density
// equals the total area over the unit square.
float SphereShape::GetArea(const SurfaceParameters&) const {
    return kFourPi * m_radius * m_radius;
}

float SphereShape::GetTotalArea() const {
    return kFourPi * m_radius * m_radius;
}

bool SphereShape::GetBounds(Point3D& min, Point3D& max) const {
    min = {-m_radius, -m_radius, -m_radius};
    max = {m_radius, m_radius, m_radius};
    return true;
}

// Puts origin + t·direction into |p|² = r². direction is not normalised, so a is kept and t counts
// multiples of it. For r = 1, origin (0, 0, −3) and direction (0, 0, 2): a = 4, b = −12, c = 8,
// and the roots are 1 and 2. A segment keeps neither, a ray from a point keeps both.
int SphereShape::FindRoots(const Ray& ray, float roots[2]) const {
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    // The centre is the origin, so the centre terms of B and C vanish.
    const float a = Dot(d, d);
    const float b = 2.0f * Dot(o, d);
    const float c = Dot(o, o) - m_radius * m_radius;
    float solved[2];
    const int count = SolveQuadratic(a, b, c, solved);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (ray.Accepts(solved[i])) roots[kept++] = solved[i];
    }
    return kept;
}

// Goes through the parameters so that the rounding of the hit does not reach the frame. A z
// rounded just past r gives v slightly above 1, which Unfold folds back. The qualified calls
// bypass virtual dispatch.
Transform SphereShape::FrameAtHit(const Ray& ray, float t) const {
    const Point3D hit = ray.origin + ray.direction * t;
    return SphereShape::GetFrameAtParameter(SphereShape::PointToParameters(hit));
}

bool SphereShape::IntersectNearest(const Ray& ray, Transform& frame) const {
    float roots[2];
    const int count = FindRoots(ray, roots);
    if (count == 0) return false;
    // The solver's order is not relied on, so two kept roots are compared.
    const float t = count == 2 && roots[1] < roots[0] ? roots[1] : roots[0];
    frame = FrameAtHit(ray, t);
    return true;
}

int SphereShape::IntersectAll(const Ray& ray, Array<Transform>& frames) const {
    float roots[2];
    const int count = FindRoots(ray, roots);
    // Allocates only when the capacity is below the root count, so an array with room for two
    // serves ray after ray.
    if (frames.Capacity() < static_cast<uint32_t>(count))
        frames.Reallocate(static_cast<uint32_t>(count));
    frames.SetSize(count);
    for (int i = 0; i < count; ++i)
        frames[static_cast<uint32_t>(i)] = FrameAtHit(ray, roots[i]);
    return count;
}

bool SphereShape::IsOccluded(const Ray& ray) const {
    float roots[2];
    return FindRoots(ray, roots) > 0;
}

// g is the parameter where the line comes nearest to the centre, clamped to an end only where that
// end is closed. For r = 1, origin (0, 0, −3) and direction (0, 0, 1), g is 3: a segment stops at
// distance 2 and fails, an open end reaches the centre and passes. Unlike IsOccluded, a segment
// wholly inside passes.
bool SphereShape::IntersectsVolume(const Ray& ray) const {
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    const float g = Dot(-o, d) / Dot(d, d);
    Point3D closest;
    if (!ray.openStart && g <= 0.0f) {
        closest = o;
    } else if (!ray.openEnd && g >= 1.0f) {
        closest = o + d;
    } else {
        closest = o + d * g;
    }
    return m_radius >= Length(closest);
}

Point3D SphereShape::GetNormalAtPoint(const Point3D& point) const {
    return Normalize(point);
}

float SphereShape::GetSignedDistance(const Point3D& point) const {
    return Length(point) - m_radius;
}

bool SphereShape::IsEmpty() const {
    return m_radius == 0.0f;
}

int SphereShape::GetElementCount() const {
    return 1;
}

bool SphereShape::ReservedFlag10() const {
    return true;
}

bool SphereShape::ReservedFlag13(float) const {
    return true;
}

Point3D SphereShape::GetCenter() const {
    return {0, 0, 0};
}

// Inverts GetPosition for points on the sphere. atan2 gives (−π, π], so negative angles gain a
// full turn: (0, −r, 0) gives φ = 3π/2, u = 0.75 and v = 0.5.
SurfaceParameters SphereShape::PointToParameters(const Point3D& point) const {
    float phi = std::atan2(point.y, point.x);
    if (phi < 0.0f) phi += kTwoPi;
    float u = phi / kTwoPi;
    // Just below 2π the sum rounds to 2π itself; that longitude is u = 0.
    if (u >= 1.0f) u = 0.0f;
    return {u, (point.z / m_radius + 1.0f) * 0.5f, 0, 0};
}

}  // namespace vsdk
