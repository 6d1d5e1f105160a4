// far_origin.cpp: the reach of a tree's box and the restart of rays from beyond it.
// The restart point is rounded to float once, where floats are as fine as the box's own.
#include "environments/far_origin.h"

#include <algorithm>
#include <cmath>

namespace vsdk {

namespace {

// Box sizes beyond the box at which an origin counts as far.
constexpr double kReachSizes = 4.0;
// The reach is also many float steps of the box's coordinates, so that a restart point,
// one box size out and rounded to float, always lies within it however small the box.
constexpr double kReachRelative = 1.0 / (1 << 16);
// The restart clips against the box widened by far more than the trees' own tolerances, so
// that no ray a tree would enter is given up.
constexpr double kClipSizes = 1e-4;
constexpr double kClipRelative = 1.0 / (1 << 20);
// The quick miss test's margin: a share of the box size and reach, many float steps of the
// box's coordinates, and a floor far above the spacing of subnormal floats. Each slab
// parameter of the test takes three roundings (the difference, the reciprocal, the
// product); for an origin within the reach, the parameters that decide whether a ray meets
// the box lie within reach + size of zero, so their error stays below 2^-19 of that. A ray
// that meets the box keeps a stretch of parameters as long as the margin inside the widened
// box, which that error cannot close.
constexpr double kQuickShare = 1.0 / (1 << 12);
constexpr double kQuickRelative = 1.0 / (1 << 20);
constexpr double kQuickFloor = 0x1p-100;

}  // namespace

void FarOriginBox::Set(const Point3D& low, const Point3D& high, const Point3D& shift) {
    const double lo[3] = {double(low.x) + shift.x, double(low.y) + shift.y,
                          double(low.z) + shift.z};
    const double hi[3] = {double(high.x) + shift.x, double(high.y) + shift.y,
                          double(high.z) + shift.z};
    double size = 0.0, magnitude = 0.0;
    for (int k = 0; k < 3; ++k) {
        size = std::max(size, hi[k] - lo[k]);
        magnitude = std::max({magnitude, std::fabs(lo[k]), std::fabs(hi[k])});
    }
    size = std::max({size, kClipRelative * magnitude, double(FLT_MIN)});
    const double clip = kClipSizes * size + kClipRelative * magnitude;
    const double reach = std::max(kReachSizes * size, kReachRelative * (magnitude + size));
    for (int k = 0; k < 3; ++k) {
        m_low[k] = lo[k] - clip;
        m_high[k] = hi[k] + clip;
        m_nearLow[k] = static_cast<float>(std::max(lo[k] - reach, -double(FLT_MAX)));
        m_nearHigh[k] = static_cast<float>(std::min(hi[k] + reach, double(FLT_MAX)));
    }
    m_size = size;
    const double margin = kQuickShare * (size + reach) + kQuickRelative * magnitude + kQuickFloor;
    // With the reach inside half the float range, no difference of a face and an origin
    // overflows. A box beyond it takes the inverted quick box: nothing surely misses.
    const double half = 0.5 * double(FLT_MAX);
    bool fits = true;
    for (int k = 0; k < 3; ++k)
        fits = fits && lo[k] - std::max(reach, margin) >= -half &&
               hi[k] + std::max(reach, margin) <= half;
    for (int k = 0; k < 3; ++k) {
        m_quickLow[k] = fits ? static_cast<float>(lo[k] - margin) : FLT_MAX;
        m_quickHigh[k] = fits ? static_cast<float>(hi[k] + margin) : -FLT_MAX;
    }
}

bool FarOriginBox::Restart(const Ray& ray, RestartedRay& restarted) const {
    const double o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const double d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    double enter = -HUGE_VAL, leave = HUGE_VAL;
    for (int k = 0; k < 3; ++k) {
        if (d[k] == 0.0) {
            if (o[k] < m_low[k] || o[k] > m_high[k]) return false;
            continue;
        }
        const double a = (m_low[k] - o[k]) / d[k], b = (m_high[k] - o[k]) / d[k];
        enter = std::max(enter, std::min(a, b));
        leave = std::min(leave, std::max(a, b));
    }
    if (!(enter <= leave) || !(leave > 0.0)) return false;
    if (!ray.openEnd && !(enter < 1.0)) return false;
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double skipped = std::max(0.0, enter - m_size / length);
    const double scale = ray.openEnd ? 1.0 : 1.0 - skipped;
    const auto along = [&](int k) { return static_cast<float>(o[k] + skipped * d[k]); };
    const auto scaled = [&](int k) { return static_cast<float>(d[k] * scale); };
    Ray& moved = restarted.ray;
    moved.origin = {along(0), along(1), along(2)};
    moved.direction = ray.openEnd ? ray.direction : Point3D{scaled(0), scaled(1), scaled(2)};
    moved.end = moved.origin + moved.direction;
    moved.openStart = ray.openStart;
    moved.openEnd = ray.openEnd;
    restarted.skipped = skipped;
    restarted.scale = scale;
    return true;
}

}  // namespace vsdk
