// octree_box_walk.cpp: single-ray queries that go down the octree through its children's
// boxes, eight at a time and the nearer first, rather than from leaf to leaf. A ray that
// passes the contents by is turned away high in the tree, where the leaf walk would cross
// every empty leaf on its way; the triangles are tested exactly as the leaf walk tests them.
#include <immintrin.h>
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstring>

#include "environments/octree.h"
#include "environments/triangle_record.h"
#include "foundation/processor_features.h"

// Eight lanes are one register in the wide copy and two in the baseline copy. Every function
// here that takes or gives lanes is inlined, so the baseline's way of passing them never
// applies.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace vsdk {

namespace {

// One float per child of a node, eight lanes.
using Lanes = float __attribute__((vector_size(32)));
using LaneMasks = int32_t __attribute__((vector_size(32)));

// The boxes are widened beyond the rounding of the box tests (see BuildChildBoxes), so that
// a box the exact ray meets is always entered. A hit's own parameter is rounded too: a child
// counts as before the limit up to a relative 2^-20 beyond it.
constexpr float kLimitSlack = 0x1p-20f;
constexpr float kLimitFloor = 1e-37f;

[[gnu::always_inline]] inline Lanes Spread(float value) {
    return Lanes{} + value;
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

// The ray as the box tests take it: its origin and the reciprocals of its speeds in every
// lane, and per axis the row of the face it meets first and of the face it leaves by.
struct BoxRay {
    [[gnu::always_inline]] BoxRay(const Point3D& o, const Point3D& d) {
        for (uint32_t a = 0; a < 3; ++a) {
            origin[a] = Spread(o[a]);
            inverse[a] = Spread(1.0f / d[a]);
            near[a] = d[a] > 0.0f ? a : 3 + a;
            far[a] = d[a] > 0.0f ? 3 + a : a;
        }
    }
    Lanes origin[3];
    Lanes inverse[3];
    uint32_t near[3];
    uint32_t far[3];
};

[[gnu::always_inline]] inline Lanes Row(const ChildBoxes& node, uint32_t row) {
    Lanes values;
    std::memcpy(&values, node.bounds[row], sizeof values);
    return values;
}

// The children whose boxes the ray enters before limit, as bits, and each one's entry
// parameter (the largest of the slabs' entries, below zero for a box holding the origin).
[[gnu::always_inline]] inline uint32_t EnterChildren(const ChildBoxes& node, const BoxRay& ray,
                                                     float limit, Lanes& entry) {
    Lanes enter[3], leave[3];
    for (uint32_t a = 0; a < 3; ++a) {
        enter[a] = (Row(node, ray.near[a]) - ray.origin[a]) * ray.inverse[a];
        leave[a] = (Row(node, ray.far[a]) - ray.origin[a]) * ray.inverse[a];
    }
    const Lanes first = Larger(Larger(enter[0], enter[1]), enter[2]);
    const Lanes last = Smaller(Smaller(leave[0], leave[1]), leave[2]);
    // An inverted box's entry lies beyond its exit: never entered.
    const LaneMasks in = (first <= last) & (last >= Lanes{}) & (first <= Spread(Widened(limit)));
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
// limit to leaf(child), which answers true to end the walk (and may lower the limit). With
// kNearerFirst the nearer children go first, which a nearest query needs to cut the walk
// short; an occlusion query ends at any blocker and takes them in their own order, sparing the
// sort (a tenth of its time on camera and on random rays). Answers whether leaf ended it.
template <uint32_t kDepth, bool kNearerFirst, class Leaf>
[[gnu::always_inline]] inline bool DownBoxes(const ChildBoxes* boxes, const RecordQuad* quads,
                                             const uint32_t* entries, const BoxRay& ray,
                                             const float& limit, Leaf leaf) {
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
            uint32_t mask = EnterChildren(node, ray, limit, entry);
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
                    __builtin_prefetch(entries + 4 * size_t{child.FirstQuad()});
                    const char* line = reinterpret_cast<const char*>(quads + child.FirstQuad());
                    const char* end = line + (child.count + 3) / 4 * sizeof(RecordQuad);
                    for (; line < end; line += kCacheLineSize)
                        __builtin_prefetch(line);
                }
                const auto first = static_cast<uint32_t>(std::countr_zero(mask));
                mask &= mask - 1;
                if (mask == 0) {
                    current = node.Child(first);
                    continue;
                }
                if constexpr (!kNearerFirst) {
                    // Any blocker ends the walk: the children go in their own order.
                    for (; mask != 0; mask &= mask - 1) {
                        const auto k = static_cast<uint32_t>(std::countr_zero(mask));
                        stack[size++] = BoxEntry::Of(node.Child(k), entry[k]);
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
        for (;;) {
            if (size == 0) return false;
            --size;
            if (!(stack[size].entry > Widened(limit))) break;
        }
        current = stack[size].Child();
    }
}

// Hands each triangle of leaf that the ray meets below bound() to hit(id, t, u, v), in the
// leaf's order and four tested at a time; answers true as soon as hit does.
template <class Bound, class Hit>
[[gnu::always_inline]] inline bool TestLeaf(BoxChild leaf, const RecordQuad* quads,
                                            const uint32_t* entries, const Point3D& origin,
                                            const Point3D& d, Bound bound, Hit hit) {
    const RecordQuad* own = quads + leaf.FirstQuad();
    const uint32_t* ids = entries + 4 * size_t{leaf.FirstQuad()};
    for (uint32_t first = 0; first < leaf.count; first += 4) {
        const uint32_t lanes = std::min(4u, leaf.count - first);
        float t[4], u[4], v[4], facing[4];
        uint32_t hits = IntersectRecordQuad(own[first / 4], origin, d, bound(), t, u, v, facing) &
                        ((1u << lanes) - 1u);
        for (; hits != 0; hits &= hits - 1u) {
            const auto j = static_cast<uint32_t>(std::countr_zero(hits));
            if (hit(ids[first + j], t[j], u[j], v[j])) return true;
        }
    }
    return false;
}

}  // namespace

[[gnu::always_inline]] inline int Octree::NearestByBoxesBody(const Ray& ray, OctreeHit& out,
                                                             Point3D& hitPoint, float& t,
                                                             uint32_t thread) const {
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    if (!EntersRoot(ray, walked, t > 0.0f ? t : 0.0f)) return 0;
    const ElementMailbox& mailbox = m_cache->mailboxes[thread];
    const Point3D& origin = walked.origin;
    const Point3D& d = ray.direction;
    float limit = t > 0.0f ? t : (ray.openEnd ? FLT_MAX : 1.0f);
    bool found = false;
    uint32_t bestId = 0;
    float bestU = 0.0f, bestV = 0.0f;
    // The parameter at which a second triangle met the ray as near as the best one.
    float tied = -1.0f;
    const uint32_t* entries = m_leafEntries.data();
    const RecordQuad* quads = m_leafQuads.data();
    DownBoxes<kMaxBoxDepth, true>(
        m_childBoxes.data(), quads, entries, BoxRay(origin, d),
        limit, [&](BoxChild leaf) __attribute__((always_inline)) {
            // Bounded just above the nearest hit, so that a second triangle met as near is seen.
            return TestLeaf(
                leaf, quads, entries, origin,
                d, [&]() __attribute__((always_inline)) { return JustAbove(limit); },
                [&](uint32_t id, float tt, float u, float v) __attribute__((always_inline)) {
                    if (mailbox.Excludes(id)) return false;
                    if (tt < limit) {
                        // The caller reads the nearest triangle's entries next: they come
                        // while the walk goes on.
                        m_cache->hitTables.Ask(id);
                        limit = tt;
                        bestId = id;
                        bestU = u;
                        bestV = v;
                        found = true;
                    } else if (tt == limit && id != bestId) {
                        tied = limit;
                    }
                    return false;
                });
        });
    if (!found) return 0;
    // Which of two triangles met at one parameter counts follows the leaf walk's order.
    if (tied == limit) return -1;
    t = limit;
    out = {1.0f - bestU - bestV, bestU, static_cast<int32_t>(bestId), 1u};
    hitPoint = ray.origin + d * limit;
    return 1;
}

[[gnu::always_inline]] inline bool Octree::OccludedByBoxesBody(const Ray& ray, OctreeHit& out,
                                                               uint32_t thread) const {
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    if (!EntersRoot(ray, walked, 0.0f)) return false;
    const ElementMailbox& mailbox = m_cache->mailboxes[thread];
    const Point3D& origin = walked.origin;
    const Point3D& d = ray.direction;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    const uint32_t* entries = m_leafEntries.data();
    const RecordQuad* quads = m_leafQuads.data();
    return DownBoxes<kMaxBoxDepth, false>(
        m_childBoxes.data(), quads, entries, BoxRay(origin, d),
        limit, [&](BoxChild leaf) __attribute__((always_inline)) {
            return TestLeaf(
                leaf, quads, entries, origin,
                d, [&]() __attribute__((always_inline)) { return limit; },
                [&](uint32_t id, float tt, float u, float v) __attribute__((always_inline)) {
                    if (!(tt < limit) || mailbox.Excludes(id)) return false;
                    out = {1.0f - u - v, u, static_cast<int32_t>(id), 1u};
                    return true;
                });
        });
}

// The copies: one body each, compiled once for the baseline and once wide.
bool Octree::NearestByBoxes(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                            uint32_t thread) const {
    const int answer = NearestByBoxesBody(ray, out, hitPoint, t, thread);
    if (answer >= 0) return answer != 0;
    return NearestWalk<true>(ray, out, hitPoint, t, nullptr, nullptr, -1, thread);
}

int Octree::NearestOrTieByBoxes(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                                uint32_t thread) const {
    return NearestByBoxesBody(ray, out, hitPoint, t, thread);
}

bool Octree::OccludedByBoxes(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    return OccludedByBoxesBody(ray, out, thread);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] bool Octree::NearestByBoxesWide(const Ray& ray, OctreeHit& out,
                                                     Point3D& hitPoint, float& t,
                                                     uint32_t thread) const {
    const int answer = NearestByBoxesBody(ray, out, hitPoint, t, thread);
    if (answer >= 0) return answer != 0;
    return NearestWalkWide<true>(ray, out, hitPoint, t, nullptr, nullptr, -1, thread);
}

[[VSDK_WIDE_TARGET]] int Octree::NearestOrTieByBoxesWide(const Ray& ray, OctreeHit& out,
                                                         Point3D& hitPoint, float& t,
                                                         uint32_t thread) const {
    return NearestByBoxesBody(ray, out, hitPoint, t, thread);
}

[[VSDK_WIDE_TARGET]] bool Octree::OccludedByBoxesWide(const Ray& ray, OctreeHit& out,
                                                      uint32_t thread) const {
    return OccludedByBoxesBody(ray, out, thread);
}
#endif

}  // namespace vsdk
