// box_walk.h: the walk down a tree through its children's boxes, eight at a time and the
// nearer first, for the octree and the kd-tree alike. Every function is inlined into its
// caller's copies (baseline and wide), so the way lanes are passed between functions never
// applies: -Wpsabi's note about it is off wherever this is included (only the walks).
#pragma once

#include <immintrin.h>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "environments/child_boxes.h"
#include "environments/triangle_record.h"
#include "foundation/handle.h"
#include "foundation/point3d.h"
#include "foundation/processor_features.h"

#pragma GCC diagnostic ignored "-Wpsabi"

namespace vsdk::box_walk {

// One float per child of a node, eight lanes.
using Lanes = float __attribute__((vector_size(32)));
using LaneMasks = int32_t __attribute__((vector_size(32)));

// The boxes are widened beyond the rounding of the box tests (see BuildChildBoxes), so that
// a box the exact ray meets is always entered. A hit's own parameter is rounded too: a child
// counts as before the limit up to a relative 2^-20 beyond it.
constexpr float kLimitSlack = 0x1p-20f;
constexpr float kLimitFloor = 1e-37f;

// The value in every lane as it is, by a shuffle: added to zero lanes, it would cost an
// addition at every node (the sum is not folded, as it turns −0 into +0, which no
// comparison here tells apart).
[[gnu::always_inline]] inline Lanes Spread(float value) {
    const Lanes first{value};
    return __builtin_shufflevector(first, first, 0, 0, 0, 0, 0, 0, 0, 0);
}

[[gnu::always_inline]] inline Lanes Larger(Lanes a, Lanes b) {
    return a > b ? a : b;
}

[[gnu::always_inline]] inline Lanes Smaller(Lanes a, Lanes b) {
    return a < b ? a : b;
}

// The bits of the lanes that are set, lane k at bit k. In halves, with the baseline's
// instructions, which the wide copy takes as they are.
[[gnu::always_inline]] inline uint32_t LaneBits(LaneMasks masks) {
    __m128i halves[2];
    std::memcpy(halves, &masks, sizeof halves);
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(halves[0])) |
                                 (_mm_movemask_ps(_mm_castsi128_ps(halves[1])) << 4));
}

// The widest the parameter of a box entry may be and still count as before the limit.
[[gnu::always_inline]] inline float Widened(float limit) {
    return limit + limit * kLimitSlack + kLimitFloor;
}

// The least float above a positive limit: a quad test bounded by it also reports the
// triangles met exactly at the limit.
[[gnu::always_inline]] inline float JustAbove(float limit) {
    return std::bit_cast<float>(std::bit_cast<uint32_t>(limit) + 1u);
}

// The nearest of the triangles a walk down the boxes meets, from the start limit, and
// whether a second triangle met the ray at that parameter. The leaf tests are bounded just
// above the limit (Bound) so that such a triangle is seen; the walk then leaves the ray to
// the tree's own walk, whose order decides which of the two counts.
struct NearestCandidates {
    explicit NearestCandidates(float start) : limit(start), reach(Widened(start)) {}

    [[gnu::always_inline]] float Bound() const { return JustAbove(limit); }
    // A triangle met at t with weights u and v, not kept out: a nearer one becomes the best,
    // and its lines in tables are asked for, as the caller reads them after the query.
    [[gnu::always_inline]] void Take(uint32_t id, float t, float u, float v,
                                     const HitTables& tables) {
        if (t < limit) {
            tables.Ask(id);
            limit = t;
            reach = Widened(t);
            best = id;
            bestU = u;
            bestV = v;
            found = true;
        } else if (t == limit && id != best) {
            tied = limit;
        }
    }
    [[gnu::always_inline]] bool Tied() const { return tied == limit; }

    float limit;
    // Widened(limit), what the walk down the boxes compares entries with: kept beside the
    // limit, which changes a few times a ray, rather than made again at every node.
    float reach;
    bool found = false;
    uint32_t best = 0;
    float bestU = 0.0f, bestV = 0.0f;
    // The parameter at which a second triangle met the ray as near as the best one.
    float tied = -1.0f;
};

// The ray as the box tests take it: its origin and the reciprocals of its speeds in every
// lane, and per axis where in a node's bounds the row of the face it meets first and of the
// face it leaves by start, in bytes (pointer-sized: every node's test adds them as they are).
struct BoxRay {
    [[gnu::always_inline]] BoxRay(const Point3D& o, const Point3D& d) {
        constexpr size_t kRowBytes = sizeof(ChildBoxes::bounds[0]);
        // The three reciprocals in one division, each lane rounded as its own division.
        alignas(16) float inverses[4];
        _mm_store_ps(inverses, _mm_div_ps(_mm_set1_ps(1.0f), _mm_setr_ps(d.x, d.y, d.z, 1.0f)));
        for (uint32_t a = 0; a < 3; ++a) {
            origin[a] = Spread(o[a]);
            inverse[a] = Spread(inverses[a]);
            near[a] = (d[a] > 0.0f ? a : 3 + a) * kRowBytes;
            far[a] = (d[a] > 0.0f ? 3 + a : a) * kRowBytes;
        }
    }
    Lanes origin[3];
    Lanes inverse[3];
    size_t near[3];
    size_t far[3];
};

// The row of node's bounds that starts offset bytes in.
[[gnu::always_inline]] inline Lanes Row(const ChildBoxes& node, size_t offset) {
    Lanes values;
    std::memcpy(&values, reinterpret_cast<const char*>(node.bounds) + offset, sizeof values);
    return values;
}

// The children whose boxes the ray enters before a limit, as bits, and each one's entry
// parameter (the largest of the slabs' entries, below zero for a box holding the origin);
// reach is the limit Widened.
[[gnu::always_inline]] inline uint32_t EnterChildren(const ChildBoxes& node, const BoxRay& ray,
                                                     float reach, Lanes& entry) {
    Lanes enter[3], leave[3];
    for (uint32_t a = 0; a < 3; ++a) {
        enter[a] = (Row(node, ray.near[a]) - ray.origin[a]) * ray.inverse[a];
        leave[a] = (Row(node, ray.far[a]) - ray.origin[a]) * ray.inverse[a];
    }
    const Lanes first = Larger(Larger(enter[0], enter[1]), enter[2]);
    const Lanes last = Smaller(Smaller(leave[0], leave[1]), leave[2]);
    // An inverted box's entry lies beyond its exit: never entered.
    const LaneMasks in = (first <= last) & (last >= Lanes{}) & (first <= Spread(reach));
    entry = first;
    return LaneBits(in);
}

// A child put aside for later, with its entry parameter; left unset until pushed, as a walk's
// stack is mostly unused.
struct BoxEntry {
    int32_t code;
    uint32_t count;
    float entry;

    static BoxEntry Of(BoxChild child, float entry) { return {child.code, child.count, entry}; }
    BoxChild Child() const { return {code, count}; }
};

// Goes down the child boxes from the root's and hands each leaf the ray enters before the
// limit to leaf(child), which answers true to end the walk (and may lower the limit, and
// reach with it: reach is always the limit Widened, see NearestCandidates); every
// entered leaf's data is asked for by fetchLeaf(child) as soon as its box is met. With
// kNearerFirst the nearer children go first, which a nearest query needs to cut the walk
// short; an occlusion query ends at any blocker and takes them in their own order, sparing the
// sort (a tenth of its time on camera and on random rays), and its leaf never lowers the
// limit. Answers whether leaf ended it.
template <uint32_t kDepth, bool kNearerFirst, class FetchLeaf, class Leaf>
[[gnu::always_inline]] inline bool DownBoxes(const ChildBoxes* boxes, const BoxRay& ray,
                                             const float& reach, FetchLeaf fetchLeaf, Leaf leaf) {
    // Each level puts aside at most seven children.
    constexpr uint32_t kStack = 7 * kDepth + 1;
    BoxEntry stack[kStack];
    uint32_t size = 0;
    // The root's child boxes come first.
    BoxChild current{0, 0};
    for (;;) {
        if (!current.IsLeaf()) {
            const ChildBoxes& node = boxes[current.code];
            Lanes entry;
            uint32_t mask = EnterChildren(node, ray, reach, entry);
            if (mask != 0) {
                // Every entered child is asked for now: their lines arrive together.
                for (uint32_t bits = mask; bits != 0; bits &= bits - 1) {
                    const BoxChild child =
                        node.Child(static_cast<uint32_t>(std::countr_zero(bits)));
                    if (!child.IsLeaf()) {
                        const char* line = reinterpret_cast<const char*>(boxes + child.code);
                        for (uint32_t k = 0; k < sizeof(ChildBoxes); k += kCacheLineSize)
                            __builtin_prefetch(line + k);
                        continue;
                    }
                    fetchLeaf(child);
                }
                const auto first = static_cast<uint32_t>(std::countr_zero(mask));
                mask &= mask - 1;
                if (mask == 0) {
                    current = node.Child(first);
                    continue;
                }
                if constexpr (!kNearerFirst) {
                    // Any blocker ends the walk: the children go in their own order, and as
                    // the limit stays where it starts, every child put aside is still entered
                    // before it when taken up: its entry is neither kept nor read again.
                    for (; mask != 0; mask &= mask - 1) {
                        const BoxChild child =
                            node.Child(static_cast<uint32_t>(std::countr_zero(mask)));
                        stack[size].code = child.code;
                        stack[size].count = child.count;
                        ++size;
                    }
                    current = node.Child(first);
                    continue;
                }
                const auto second = static_cast<uint32_t>(std::countr_zero(mask));
                mask &= mask - 1;
                if (mask == 0) {
                    const bool firstNearer = entry[first] <= entry[second];
                    const uint32_t nearer = firstNearer ? first : second;
                    const uint32_t farther = firstNearer ? second : first;
                    stack[size++] = BoxEntry::Of(node.Child(farther), entry[farther]);
                    current = node.Child(nearer);
                    continue;
                }
                // Three or more: the farthest at the bottom, by an insertion sort of the few.
                const uint32_t base = size;
                stack[size++] = BoxEntry::Of(node.Child(first), entry[first]);
                stack[size++] = BoxEntry::Of(node.Child(second), entry[second]);
                for (; mask != 0; mask &= mask - 1) {
                    const auto k = static_cast<uint32_t>(std::countr_zero(mask));
                    stack[size++] = BoxEntry::Of(node.Child(k), entry[k]);
                }
                for (uint32_t i = base + 1; i < size; ++i) {
                    const BoxEntry moved = stack[i];
                    uint32_t j = i;
                    for (; j > base && stack[j - 1].entry < moved.entry; --j)
                        stack[j] = stack[j - 1];
                    stack[j] = moved;
                }
                current = stack[--size].Child();
                continue;
            }
        } else if (leaf(current)) {
            return true;
        }
        // The next child put aside that the ray still enters before the limit.
        if constexpr (kNearerFirst) {
            for (;;) {
                if (size == 0) return false;
                --size;
                if (!(stack[size].entry > reach)) break;
            }
        } else {
            if (size == 0) return false;
            --size;
        }
        current = stack[size].Child();
    }
}

}  // namespace vsdk::box_walk
