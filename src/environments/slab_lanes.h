// slab_lanes.h: a ray's line against a box's slabs in float, one axis to an SSE lane, for
// the quick box tests that settle the clear cases before an exact test.
#pragma once

#include <emmintrin.h>
#include <cfloat>
#include <cmath>

namespace vsdk {

/// The distances from the origin to the face the ray enters through and the face it leaves
/// through, axis by axis; up marks the lanes whose direction is positive (the others count as
/// moving down).
struct SlabDistances {
    __m128 enter;
    __m128 leave;
};

[[gnu::always_inline]] inline SlabDistances SlabDistancesOf(__m128 low, __m128 high, __m128 origin,
                                                            __m128 up) {
    return {_mm_or_ps(_mm_and_ps(up, _mm_sub_ps(low, origin)),
                      _mm_andnot_ps(up, _mm_sub_ps(origin, high))),
            _mm_or_ps(_mm_and_ps(up, _mm_sub_ps(high, origin)),
                      _mm_andnot_ps(up, _mm_sub_ps(origin, low)))};
}

/// Whether the origin lies outside the slab of an axis in along (those the ray does not move
/// along), among the first three lanes: the signs of the distances decide it exactly.
[[gnu::always_inline]] inline bool OutsideAlongSlab(const SlabDistances& slab, __m128 along) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 outside =
        _mm_or_ps(_mm_cmpgt_ps(slab.enter, zero), _mm_cmplt_ps(slab.leave, zero));
    return (_mm_movemask_ps(_mm_and_ps(outside, along)) & 7) != 0;
}

/// value, with fill in the lanes of mask.
[[gnu::always_inline]] inline __m128 FillLanes(__m128 mask, float fill, __m128 value) {
    return _mm_or_ps(_mm_and_ps(mask, _mm_set1_ps(fill)), _mm_andnot_ps(mask, value));
}

/// The largest of the first three lanes of entries (where the line has entered every slab)
/// and the smallest of exits (where it leaves the first).
[[gnu::always_inline]] inline void EntryAndExit(__m128 entries, __m128 exits, float& entry,
                                                float& exit) {
    const __m128 entryPair = _mm_max_ps(entries, _mm_movehl_ps(entries, entries));
    const __m128 exitPair = _mm_min_ps(exits, _mm_movehl_ps(exits, exits));
    entry = _mm_cvtss_f32(
        _mm_max_ss(entryPair, _mm_shuffle_ps(entryPair, entryPair, _MM_SHUFFLE(1, 1, 1, 1))));
    exit = _mm_cvtss_f32(
        _mm_min_ss(exitPair, _mm_shuffle_ps(exitPair, exitPair, _MM_SHUFFLE(1, 1, 1, 1))));
}

/// A ray's line for the quick box tests, one axis to a lane: its origin, the reciprocals of
/// its speeds (not read on axes it runs along), the lanes whose direction is positive, and
/// those it runs along (the fourth lane among them, inside any slab), also as a mask of the
/// first three.
struct SlabLine {
    __m128 origin;
    __m128 inverses;
    __m128 up;
    __m128 along;
    int alongAxes;
};

/// The line's entry and exit parameters carry a few float steps of rounding (the difference,
/// the reciprocal, the product); they settle a box test only where they stand apart by far
/// more: kSlabMargin of their size plus kSlabFloor.
constexpr float kSlabMargin = 1e-5f;
constexpr float kSlabFloor = 1e-30f;

/// Whether the line meets the box [low, high] (a lane an axis), where its float parameters
/// settle it beyond doubt: 1 meets, -1 misses, 0 unsettled (NaN or infinite parameters among
/// them). An axis the line runs along is decided exactly.
[[gnu::always_inline]] inline int QuickSlabSide(__m128 low, __m128 high, const SlabLine& line) {
    const SlabDistances slab = SlabDistancesOf(low, high, line.origin, line.up);
    if (line.alongAxes != 0) {
        if (OutsideAlongSlab(slab, line.along)) return -1;
        if (line.alongAxes == 7) return 1;
    }
    // An axis the line runs along bounds neither parameter.
    float entry, exit;
    EntryAndExit(FillLanes(line.along, -FLT_MAX, _mm_mul_ps(slab.enter, line.inverses)),
                 FillLanes(line.along, FLT_MAX, _mm_mul_ps(slab.leave, line.inverses)), entry,
                 exit);
    const float margin = kSlabMargin * (std::fabs(entry) + std::fabs(exit)) + kSlabFloor;
    if (exit - entry > margin) return 1;
    if (entry - exit > margin) return -1;
    return 0;
}

}  // namespace vsdk
