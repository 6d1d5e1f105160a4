// far_origin.h: rays from far outside a tree, restarted close to it along their own line.
// A float hit test loses precision with the distance from the origin; the skip is taken in double.
#pragma once

#include <xmmintrin.h>
#include <cfloat>

#include "foundation/point3d.h"
#include "geometry/ray.h"

namespace vsdk {

/// A ray restarted at a point of its own line: parameter t of the restarted ray is
/// skipped + scale·t on the original one. An unbounded ray keeps its direction (scale 1);
/// a segment keeps its end, its direction scaled to the part that is left.
struct RestartedRay {
    Ray ray;
    double skipped = 0.0;
    double scale = 1.0;

    float ToOriginal(float t) const { return static_cast<float>(skipped + scale * t); }
    float ToRestarted(float t) const { return static_cast<float>((t - skipped) / scale); }
};

/// The box of a tree's contents and the reach beyond which an origin counts as far: more
/// than four box sizes outside it on some axis. Set by a build, read by every query.
class FarOriginBox {
  public:
    /// The box [low + shift, high + shift], taken in double.
    void Set(const Point3D& low, const Point3D& high, const Point3D& shift);
    /// No origin is far.
    void Clear() { *this = FarOriginBox(); }

    /// Whether origin lies beyond the reach (a finite origin; one branch per query).
    bool IsFar(const Point3D& origin) const {
        // In lanes; the fourth compares 0 with 0, never far.
        const __m128 o = _mm_setr_ps(origin.x, origin.y, origin.z, 0.0f);
        return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(o, _mm_load_ps(m_nearLow)),
                                         _mm_cmpgt_ps(o, _mm_load_ps(m_nearHigh)))) != 0;
    }
    /// The ray restarted one box size before it enters the box, within the reach; false when
    /// its line misses the box, the box lies behind it or a segment ends before it (nothing
    /// there to hit).
    bool Restart(const Ray& ray, RestartedRay& restarted) const;

  private:
    /// x, y, z and a padding 0.
    alignas(16) float m_nearLow[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    alignas(16) float m_nearHigh[4] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    double m_low[3] = {0, 0, 0};
    double m_high[3] = {0, 0, 0};
    double m_size = 0.0;
};

}  // namespace vsdk
