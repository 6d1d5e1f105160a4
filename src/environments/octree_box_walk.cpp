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

#include "environments/box_walk.h"
#include "environments/octree.h"
#include "environments/triangle_record.h"
#include "foundation/processor_features.h"

namespace vsdk {

namespace {

using namespace box_walk;

// Asks for an entered leaf's entries and record quads.
struct FetchQuads {
    const RecordQuad* quads;
    const uint32_t* entries;

    [[gnu::always_inline]] void operator()(BoxChild leaf) const {
        __builtin_prefetch(entries + leaf.First());
        const char* line = reinterpret_cast<const char*>(quads + leaf.First() / 4);
        const char* end =
            reinterpret_cast<const char*>(quads + (size_t{leaf.First()} + leaf.count + 3) / 4);
        for (; line < end; line += kCacheLineSize)
            __builtin_prefetch(line);
    }
};

// Hands each triangle of leaf that the ray meets below bound() to hit(id, t, u, v), in the
// leaf's order and four tested at a time; answers true as soon as hit does.
template <class Bound, class Hit>
[[gnu::always_inline]] inline bool TestLeaf(BoxChild leaf, const RecordQuad* quads,
                                            const uint32_t* entries, const QuadShear& shear,
                                            Bound bound, Hit hit) {
    const uint32_t start = leaf.First(), end = start + leaf.count;
    // Most quads meet nothing: their lanes outside the run are left unmasked.
    const RecordQuad* quad = quads + start / 4;
    for (uint32_t pos = start & ~3u; pos < end; pos += 4, ++quad) {
        float t[4], u[4], v[4], facing[4];
        uint32_t hits = IntersectRecordQuad(*quad, shear, bound(), t, u, v, facing);
        if (hits == 0) continue;
        for (hits &= RunLanes(pos, start, end); hits != 0; hits &= hits - 1u) {
            const auto j = static_cast<uint32_t>(std::countr_zero(hits));
            if (hit(entries[pos + j], t[j], u[j], v[j])) return true;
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
    // Made at the first leaf entered: many rays that enter the root's box reach none.
    LazyQuadShear shear;
    NearestCandidates nearest(t > 0.0f ? t : (ray.openEnd ? FLT_MAX : 1.0f));
    const uint32_t* entries = m_leafEntries.data();
    const RecordQuad* quads = m_leafQuads.data();
    DownBoxes<kMaxBoxDepth, true>(
        m_childBoxes.data(), BoxRay(origin, d), nearest.reach,
        FetchQuads{quads, entries}, [&](BoxChild leaf) __attribute__((always_inline)) {
            return TestLeaf(
                leaf, quads, entries, shear.Get(d, origin),
                [&]() __attribute__((always_inline)) { return nearest.Bound(); },
                [&](uint32_t id, float tt, float u, float v) __attribute__((always_inline)) {
                    if (!mailbox.Excludes(id)) nearest.Take(id, tt, u, v, m_cache->hitTables);
                    return false;
                });
        });
    if (!nearest.found) return 0;
    // Which of two triangles met at one parameter counts follows the leaf walk's order.
    if (nearest.Tied()) return -1;
    t = nearest.limit;
    out = {1.0f - nearest.bestU - nearest.bestV, nearest.bestU, static_cast<int32_t>(nearest.best),
           1u};
    hitPoint = ray.origin + d * nearest.limit;
    return 1;
}

[[gnu::always_inline]] inline bool Octree::OccludedByBoxesBody(const Ray& ray, OctreeHit& out,
                                                               uint32_t thread) const {
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    if (!EntersRoot(ray, walked, 0.0f)) return false;
    const ElementMailbox& mailbox = m_cache->mailboxes[thread];
    const Point3D& origin = walked.origin;
    const Point3D& d = ray.direction;
    LazyQuadShear shear;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    const float reach = Widened(limit);
    const uint32_t* entries = m_leafEntries.data();
    const RecordQuad* quads = m_leafQuads.data();
    return DownBoxes<kMaxBoxDepth, false>(
        m_childBoxes.data(), BoxRay(origin, d), reach,
        FetchQuads{quads, entries}, [&](BoxChild leaf) __attribute__((always_inline)) {
            return TestLeaf(
                leaf, quads, entries,
                shear.Get(d, origin), [&]() __attribute__((always_inline)) { return limit; },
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
