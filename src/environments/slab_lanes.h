// slab_lanes.h: a ray's line against a box's slabs in float, one axis to an SSE lane, for
// the quick box tests that settle the clear cases before an exact test.
#pragma once

#include <emmintrin.h>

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

}  // namespace vsdk
