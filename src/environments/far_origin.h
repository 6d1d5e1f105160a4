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
    /// Whether the line of a traceable ray from within the reach surely misses the box, or
    /// meets it only behind the origin: a float slab test on the box widened by a margin
    /// that its rounding never crosses. False where it cannot tell, and without a box.
    [[gnu::always_inline]] bool SurelyMisses(const Ray& ray) const {
        const __m128 sign = _mm_set1_ps(-0.0f);
        const __m128 o = _mm_setr_ps(ray.origin.x, ray.origin.y, ray.origin.z, 0.0f);
        const __m128 d = _mm_setr_ps(ray.direction.x, ray.direction.y, ray.direction.z, 0.0f);
        // The reciprocals of the direction scaled to a largest component of 1, each one
        // rounding; those of components below 2^-64 of it (and of the fourth lane) held at
        // 2^64, which moves the ray by nothing the margin notices.
        __m128 scale = _mm_andnot_ps(sign, d);
        scale = _mm_max_ps(scale, _mm_shuffle_ps(scale, scale, _MM_SHUFFLE(1, 0, 3, 2)));
        scale = _mm_max_ps(scale, _mm_shuffle_ps(scale, scale, _MM_SHUFFLE(2, 3, 0, 1)));
        __m128 inverse = _mm_div_ps(scale, d);
        const __m128 most = _mm_set1_ps(0x1p64f);
        const __m128 big = _mm_cmpgt_ps(_mm_andnot_ps(sign, inverse), most);
        inverse = _mm_or_ps(_mm_andnot_ps(big, inverse),
                            _mm_and_ps(big, _mm_or_ps(most, _mm_and_ps(sign, inverse))));
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(m_quickLow), o), inverse);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(_mm_load_ps(m_quickHigh), o), inverse);
        __m128 enter = _mm_min_ps(t0, t1), leave = _mm_max_ps(t0, t1);
        enter = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(1, 0, 3, 2)));
        enter = _mm_max_ps(enter, _mm_shuffle_ps(enter, enter, _MM_SHUFFLE(2, 3, 0, 1)));
        leave = _mm_min_ps(leave, _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(1, 0, 3, 2)));
        leave = _mm_min_ps(leave, _mm_shuffle_ps(leave, leave, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_comigt_ss(enter, leave) || _mm_comilt_ss(leave, _mm_setzero_ps());
    }

  private:
    /// x, y, z and a padding 0.
    alignas(16) float m_nearLow[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    alignas(16) float m_nearHigh[4] = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    /// The box widened by the quick test's margin, x, y, z and a padding −FLT_MAX / FLT_MAX
    /// (no bound); inverted, so that nothing surely misses, without a box.
    alignas(16) float m_quickLow[4] = {FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX};
    alignas(16) float m_quickHigh[4] = {-FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX};
    double m_low[3] = {0, 0, 0};
    double m_high[3] = {0, 0, 0};
    double m_size = 0.0;
};

}  // namespace vsdk
