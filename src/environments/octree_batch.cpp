// octree_batch.cpp: many rays from one origin. Each goes alone down the child boxes where
// those walks take it (see octree_box_walk.cpp); the others are traced as packets of rays
// sharing a leaf. A leaf confirms a hit only inside its content box; other rays move on and
// regroup.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/octree.h"
#include "environments/slab_lanes.h"

namespace vsdk {

namespace {

constexpr float kLeafTolerance = 1e-5f;
constexpr uint32_t kPacketMinimum = 4;
constexpr uint32_t kMaxSteps = 1u << 22;

[[gnu::always_inline]] inline bool InsideBox(const Point3D& p, const Point3D& low,
                                             const Point3D& high, float margin) {
    return p.x >= low.x - margin && p.x <= high.x + margin && p.y >= low.y - margin &&
           p.y <= high.y + margin && p.z >= low.z - margin && p.z <= high.z + margin;
}

// A ray's line against the walk nodes' content boxes: made once per ray.
[[gnu::always_inline]] inline SlabLine ProbeLine(const Point3D& origin, const Point3D& direction) {
    const __m128 d = _mm_setr_ps(direction.x, direction.y, direction.z, 0.0f);
    const __m128 speed = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    SlabLine line;
    line.origin = _mm_setr_ps(origin.x, origin.y, origin.z, 0.0f);
    line.inverses = _mm_div_ps(_mm_set1_ps(1.0f), speed);
    line.up = _mm_cmpgt_ps(d, _mm_setzero_ps());
    // The fourth lane counts as an axis the ray runs along.
    line.along = _mm_cmpeq_ps(speed, _mm_setzero_ps());
    line.alongAxes = _mm_movemask_ps(line.along) & 7;
    return line;
}

// Whether p lies in the node's cube widened by far more than the rounding of its children's
// cubes: a leaf holding p may lie below the node.
bool NearCube(const Point3D& p, const WalkNode& node) {
    constexpr float kShare = 1.0f / 1024.0f;
    const float margin = node.edge * kShare + ContainmentMargin(node.min, node.min);
    const float low = -margin, high = node.edge + margin;
    const Point3D r = p - node.min;
    return r.x >= low && r.x <= high && r.y >= low && r.y <= high && r.z >= low && r.z <= high;
}

// Whether the ray's line misses the content box of a walk node with a box test beyond
// doubt, so that nothing below the node meets the ray; an unclear case counts as met. The
// box is the one the single walk tests.
[[gnu::always_inline]] inline bool MissesContentBox(const WalkNode& node, const SlabLine& line) {
    __m128 low, high;
    ContentBoxLanes(node, low, high);
    return QuickSlabSide(low, high, line) < 0;
}

// A ray's line for MissesContentBox, made at the first node that asks: many walks meet no
// node with a box test.
class LazyProbe {
  public:
    LazyProbe(const Point3D& origin, const Point3D& direction)
        : m_origin(origin), m_direction(direction) {}
    [[gnu::always_inline]] bool Misses(const WalkNode& node) {
        if (!m_made) {
            m_line = ProbeLine(m_origin, m_direction);
            m_made = true;
        }
        return MissesContentBox(node, m_line);
    }

  private:
    const Point3D& m_origin;
    const Point3D& m_direction;
    SlabLine m_line{};
    bool m_made = false;
};

}  // namespace

AcceptanceBox Octree::AcceptanceBoxOf(const OctreeNode& leaf) {
    // Beyond the leaf test's own tolerance, kLeafTolerance, by what the containment margin
    // adds to it.
    AcceptanceBox box;
    leaf.GetContentBox(box.low, box.high);
    const float extra = ContainmentMargin(box.low, box.high) - kLeafTolerance;
    box.low = box.low - Point3D{extra, extra, extra};
    box.high = box.high + Point3D{extra, extra, extra};
    return box;
}

[[gnu::always_inline]] inline bool Octree::TraceSingleBody(const WalkNode* start,
                                                           const Point3D& from,
                                                           const Point3D& origin,
                                                           const Point3D& direction, OctreeHit& hit,
                                                           uint32_t thread, bool inside) const {
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    mailbox.BeginPass(m_elementCount);
    const WalkNode* nodes = m_walk.data();
    const Point3D testOrigin = origin - m_recordOrigin;
    __m128 q = _mm_setr_ps(from.x, from.y, from.z, 0.0f);
    const ExitDirection exitDirection(direction);
    const QuadShear shear(direction, testOrigin);
    const WalkNode* node = start;
    // The nearest candidate no leaf confirmed yet, reported if the ray leaves the octree.
    float pendingT = FLT_MAX;
    OctreeHit pending;
    LazyProbe probe(testOrigin, direction);
    const WalkFetch fetch = FetchFrom(inside);
    for (uint32_t step = 0; step < kMaxSteps; ++step) {
        if (fetch.ahead) PrefetchAhead(*node, exitDirection);
        // A node whose contents the line misses is left whole: none of its tests could hit.
        // The root, where a walk from outside starts, had its box met on entry.
        const bool entered =
            (node->info & WalkNode::kBoxTest) == 0 || node == nodes || !probe.Misses(*node);
        __m128 cube, edge;
        const WalkNode* leaf = StepCube(*node, entered, q, cube, edge, fetch);
        const uint32_t index = static_cast<uint32_t>(leaf - nodes);
        // The way out does not depend on the leaf's tests: fetch the next node meanwhile.
        const int face = ExitCubeFace(cube, edge, q, exitDirection);
        const uint32_t following = face < 0 ? WalkNode::kNone : leaf->neighbours[face];
        if (following != WalkNode::kNone) __builtin_prefetch(nodes + following);
        const uint32_t count = entered ? leaf->ElementCount() : 0;
        if (count > 0) {
            // Read only after the tests, which give its line time to arrive.
            const AcceptanceBox& box = GetAcceptanceBox(index);
            __builtin_prefetch(&box);
            const uint32_t* entries = m_leafEntries.data();
            const RecordQuad* quads = m_leafQuads.data();
            float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
            int32_t bestId = -1;
            const uint32_t start = leaf->link, end = start + count;
            const RecordQuad* quad = quads + start / 4;
            for (uint32_t pos = start & ~3u; pos < end; pos += 4, ++quad) {
                // Each entry counts once per ray. Tested without a limit, a miss stays a miss
                // in any later leaf, so only hits are taken (the rest need no stamp); the
                // fresh ones then meet the nearest their predecessors left, in entry order.
                float t[4], u[4], v[4], facing[4];
                uint32_t hits = IntersectRecordQuad(*quad, shear, FLT_MAX, t, u, v, facing);
                if (hits == 0) continue;
                for (hits &= RunLanes(pos, start, end); hits != 0; hits &= hits - 1u) {
                    const auto j = static_cast<uint32_t>(__builtin_ctz(hits));
                    if (!mailbox.Take(entries[pos + j]) || !(t[j] < best)) continue;
                    best = t[j];
                    bestU = u[j];
                    bestV = v[j];
                    bestId = static_cast<int32_t>(entries[pos + j]);
                }
            }
            if (bestId >= 0) {
                const OctreeHit found{1.0f - bestU - bestV, bestU, bestId, 1u};
                if (InsideBox(testOrigin + direction * best, box.low, box.high, kLeafTolerance)) {
                    hit = found;
                    return true;
                }
                // Tested again in a later leaf, which may confirm it.
                mailbox.stamps[static_cast<uint32_t>(bestId)] =
                    static_cast<uint16_t>(mailbox.stamp - 1);
                if (best < pendingT) {
                    pendingT = best;
                    pending = found;
                }
            }
        }
        if (following == WalkNode::kNone) break;
        node = nodes + following;
    }
    if (pending.element < 0) return false;
    hit = pending;
    return true;
}

template <bool kWide>
[[gnu::always_inline]] inline uint32_t Octree::TracePacketBody(
    const WalkNode* leaf, uint32_t count, uint32_t* indices, const WalkNode** leaves,
    const Point3D& origin, Point3D* points, const Point3D* directions, OctreeHit* hits,
    uint32_t thread) const {
    uint32_t found = 0;
    uint32_t continuing = 0;
    const WalkNode& walkLeaf = *leaf;
    const uint32_t elements = walkLeaf.ElementCount();
    if (elements > 0) {
        const ElementMailbox& mailbox = m_cache->mailboxes[thread];
        const uint32_t* entries = m_leafEntries.data();
        const RecordQuad* quads = m_leafQuads.data();
        const uint32_t start = walkLeaf.link, end = start + elements;
        const AcceptanceBox& box = GetAcceptanceBox(static_cast<size_t>(leaf - m_walk.data()));
        const Point3D testOrigin = origin - m_recordOrigin;
        for (uint32_t next = 0; next < count; ++next) {
            const uint32_t ray = indices[next];
            const Point3D& d = directions[ray];
            float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
            int32_t bestId = -1;
            // A ray whose line misses the contents meets none of them.
            const bool boxed = (walkLeaf.info & WalkNode::kBoxTest) != 0;
            const uint32_t tested =
                boxed && MissesContentBox(walkLeaf, ProbeLine(testOrigin, d)) ? 0 : elements;
            // Made only for a ray that tests.
            LazyQuadShear shear;
            const RecordQuad* quad = quads + start / 4;
            for (uint32_t pos = start & ~3u; pos < start + tested; pos += 4, ++quad) {
                float t[4], u[4], v[4], facing[4];
                uint32_t met =
                    IntersectRecordQuad(*quad, shear.Get(d, testOrigin), FLT_MAX, t, u, v, facing);
                if (met == 0) continue;
                // In entry order, each against the nearest its predecessors left.
                for (met &= RunLanes(pos, start, end); met != 0; met &= met - 1u) {
                    const auto j = static_cast<uint32_t>(__builtin_ctz(met));
                    const uint32_t id = entries[pos + j];
                    if (!(t[j] < best) || mailbox.Excludes(id)) continue;
                    best = t[j];
                    bestU = u[j];
                    bestV = v[j];
                    bestId = static_cast<int32_t>(id);
                }
            }
            // Only confirmed hits are written; the other rays are handed on.
            if (bestId >= 0 &&
                InsideBox(testOrigin + d * best, box.low, box.high, kLeafTolerance)) {
                hits[ray] = {1.0f - bestU - bestV, bestU, bestId, 1u};
                ++found;
            } else {
                indices[continuing++] = ray;
            }
        }
    } else {
        continuing = count;
    }
    // Move the continuing rays on to their next leaves and keep rays of one leaf together.
    for (uint32_t i = 0; i < continuing; ++i) {
        const uint32_t ray = indices[i];
        const int face = ExitCubeFace(walkLeaf.min, walkLeaf.edge, points[ray], directions[ray]);
        const uint32_t next = face < 0 ? WalkNode::kNone : walkLeaf.neighbours[face];
        leaves[ray] = next != WalkNode::kNone ? DescendWalk(m_walk[next], points[ray]) : nullptr;
    }
    std::sort(indices, indices + continuing,
              [leaves](uint32_t a, uint32_t b) { return leaves[a] < leaves[b]; });
    for (uint32_t start = 0; start < continuing;) {
        const WalkNode* next = leaves[indices[start]];
        uint32_t end = start + 1;
        while (end < continuing && leaves[indices[end]] == next)
            ++end;
        const uint32_t run = end - start;
        if (next == nullptr) {
            // Left the octree without a hit.
        } else if (run >= kPacketMinimum) {
            found += TracePacketCopy<kWide>(next, run, indices + start, leaves, origin, points,
                                            directions, hits, thread);
        } else {
            for (uint32_t i = start; i < end; ++i) {
                const uint32_t ray = indices[i];
                // A packet starts from an origin inside the tree.
                if (TraceSingleCopy<kWide>(next, points[ray], origin, directions[ray], hits[ray],
                                           thread, true))
                    ++found;
            }
        }
        start = end;
    }
    return found;
}

template <bool kWide>
[[gnu::always_inline]] inline uint32_t Octree::NearestBatchBody(
    uint32_t count, const Point3D& origin, const Point3D* directions, OctreeHit* hits,
    uint32_t* indices, Point3D* points, const WalkNode** leaves, uint32_t thread) const {
    for (uint32_t i = 0; i < count; ++i)
        hits[i].element = -1;
    if (!IsBuilt() || !IsCached() || !ThreadIsValid(thread)) return 0;
    const Ray probe = Ray::FromOrigin(origin, {1, 0, 0});
    if (!probe.IsTraceable()) return 0;
    m_cache->mailboxes[thread].Reserve(m_elementCount);
    if (m_far.IsFar(origin)) {
        // Each ray is restarted on its own line: the single query does that.
        uint32_t found = 0;
        for (uint32_t i = 0; i < count; ++i) {
            Point3D point;
            float t = 0.0f;
            if (IntersectNearestUnfiltered(Ray::FromOrigin(origin, directions[i]), hits[i], point,
                                           t, thread))
                ++found;
        }
        return found;
    }
    const Point3D local = origin - m_recordOrigin;
    // The leaf holding an origin inside the root's entry box.
    const WalkNode* start = InsideBox(local, m_entryLow, m_entryHigh, 0.0f)
                                ? DescendWalk(m_walk.front(), local)
                                : nullptr;
    // The rays that the walks down the child boxes take go alone, as the single query takes
    // them; the others, and those whose nearest hit ties with a second triangle (where the
    // batch's order decides), are walked from leaf to leaf, in packets where the origin lies
    // in a leaf.
    uint32_t found = 0, left = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // Stored as the walk reads it back (see RayInPieces).
        const Ray ray = FromOriginInPieces(origin, directions[i]);
        if (!ray.IsTraceable()) continue;
        if (WalksByBoxes(ray.direction)) {
            Point3D point;
            float t = 0.0f;
            const int answer = NearestOrTieByBoxesCopy(ray, hits[i], point, t, thread);
            if (answer >= 0) {
                found += static_cast<uint32_t>(answer);
                continue;
            }
        }
        indices[left++] = i;
    }
    if (start != nullptr && left >= kPacketMinimum) {
        for (uint32_t k = 0; k < left; ++k)
            points[indices[k]] = local;
        return found + TracePacketCopy<kWide>(start, left, indices, leaves, origin, points,
                                              directions, hits, thread);
    }
    // The rays relative to the tree, their origin and directions in lanes for the tests at the
    // root (see EnterBox).
    const __m128 localLanes = octree_detail::PointLanes(local);
    for (uint32_t k = 0; k < left; ++k) {
        const uint32_t i = indices[k];
        const __m128 direction = octree_detail::PointLanes(directions[i]);
        Point3D from = local;
        const WalkNode* node = start;
        if (node == nullptr) {
            node =
                EnterRoot(localLanes, direction, Ray::FromOrigin(local, directions[i]), from, 0.0f);
            if (node == nullptr) continue;
        }
        if (TraceSingleCopy<kWide>(node, from, origin, directions[i], hits[i], thread,
                                   start != nullptr))
            ++found;
    }
    return found;
}

[[gnu::always_inline]] inline bool Octree::LeafBlocksSegment(const WalkNode& leaf,
                                                             const ElementMailbox& mailbox,
                                                             const Point3D& origin,
                                                             const Point3D& direction) const {
    const uint32_t* entries = m_leafEntries.data();
    const RecordQuad* quads = m_leafQuads.data();
    const uint32_t start = leaf.link, end = start + leaf.ElementCount();
    const QuadShear shear(direction, origin);
    const RecordQuad* quad = quads + start / 4;
    for (uint32_t pos = start & ~3u; pos < end; pos += 4, ++quad) {
        float t[4], u[4], v[4], facing[4];
        uint32_t hits = IntersectRecordQuad(*quad, shear, 1.0f, t, u, v, facing);
        if (hits == 0) continue;
        for (hits &= RunLanes(pos, start, end); hits != 0; hits &= hits - 1u) {
            const uint32_t id = entries[pos + static_cast<uint32_t>(__builtin_ctz(hits))];
            if (!mailbox.Excludes(id)) return true;
        }
    }
    return false;
}

[[gnu::always_inline]] inline uint32_t Octree::OccludedBatchBody(uint32_t count,
                                                                 const Point3D& origin,
                                                                 const Point3D* targets,
                                                                 uint8_t* blocked,
                                                                 uint32_t thread) const {
    for (uint32_t i = 0; i < count; ++i)
        blocked[i] = 0;
    if (!IsBuilt() || !ThreadIsValid(thread)) return 0;
    // From far away each segment is restarted on its own line, as the single query does.
    if (!IsCached() || HasInstances() || m_far.IsFar(origin)) {
        uint32_t found = 0;
        OctreeHit hit;
        for (uint32_t i = 0; i < count; ++i) {
            blocked[i] = IsOccluded(Ray::Segment(origin, targets[i]), hit, thread) ? 1 : 0;
            found += blocked[i];
        }
        return found;
    }
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    mailbox.Reserve(m_elementCount);
    // A miss stays a miss in a later leaf and the first hit ends the segment, so no stamp
    // is written: they only keep out the excluded triangles.
    const WalkNode* nodes = m_walk.data();
    const Point3D testOrigin = origin - m_recordOrigin;
    // The leaf holding an origin inside the root's entry box, where every segment starts.
    const WalkNode* start = InsideBox(testOrigin, m_entryLow, m_entryHigh, 0.0f)
                                ? DescendWalk(*nodes, testOrigin)
                                : nullptr;
    // Segments from outside the tree come as a bundle (see FetchFrom).
    const WalkFetch fetch = FetchFrom(start != nullptr);
    uint32_t found = 0;
    // The segments relative to the tree, their origin and directions in lanes for the tests
    // at the root (see EnterBox).
    const __m128 worldLanes = octree_detail::PointLanes(origin);
    const __m128 localLanes = octree_detail::PointLanes(testOrigin);
    for (uint32_t i = 0; i < count; ++i) {
        const __m128 direction = _mm_sub_ps(octree_detail::PointLanes(targets[i]), worldLanes);
        if (!Ray::IsTraceable(worldLanes, direction)) continue;
        // Segments that the walks down the child boxes take go alone, as the single query
        // takes them.
        const Ray alone = SegmentInPieces(origin, targets[i]);
        if (WalksByBoxes(alone.direction)) {
            OctreeHit hit;
            if (OccludedByBoxesCopy(alone, hit, thread)) {
                blocked[i] = 1;
                ++found;
            }
            continue;
        }
        // The direction again as the ray's field, for the walk and the double test: the root
        // test takes the lanes above rather than read this back just after it is stored.
        Ray segment;
        segment.origin = testOrigin;
        segment.direction = targets[i] - origin;
        segment.end = testOrigin + segment.direction;
        const Point3D& d = segment.direction;
        Point3D entry = testOrigin;
        const WalkNode* node = start;
        if (node == nullptr) {
            if (EnterRoot(localLanes, direction, segment, entry, 1.0f) == nullptr) continue;
            node = nodes;
        }
        __m128 q = _mm_setr_ps(entry.x, entry.y, entry.z, 0.0f);
        const ExitDirection exitDirection(d);
        // The segment ends in the leaf holding its target, when the root's cube does.
        const WalkNode* endLeaf = nullptr;
        const Point3D target = targets[i] - m_recordOrigin;
        const Point3D r = target - m_root.min;
        const float high = m_root.edge + kLeafTolerance;
        if (r.x >= -kLeafTolerance && r.x <= high && r.y >= -kLeafTolerance && r.y <= high &&
            r.z >= -kLeafTolerance && r.z <= high) {
            endLeaf = DescendWalk(*nodes, target);
        }
        LazyProbe probe(testOrigin, d);
        for (uint32_t step = 0; step < kMaxSteps; ++step) {
            if (fetch.ahead) PrefetchAhead(*node, exitDirection);
            // A node whose contents the line misses is left whole, unless the walk ends
            // below it. The root, where a segment from outside starts, had its box met on
            // entry.
            const bool entered = (node->info & WalkNode::kBoxTest) == 0 || node == nodes ||
                                 !probe.Misses(*node) ||
                                 (!node->IsLeaf() && endLeaf != nullptr && NearCube(target, *node));
            __m128 cube, edge;
            const WalkNode* leaf = StepCube(*node, entered, q, cube, edge, fetch);
            // The way out does not depend on the leaf's tests: fetch the next node meanwhile.
            const int face = leaf == endLeaf ? -1 : ExitCubeFace(cube, edge, q, exitDirection);
            const uint32_t following = face < 0 ? WalkNode::kNone : leaf->neighbours[face];
            if (following != WalkNode::kNone) __builtin_prefetch(nodes + following);
            if (entered && leaf->ElementCount() > 0 &&
                LeafBlocksSegment(*leaf, mailbox, testOrigin, d)) {
                blocked[i] = 1;
                ++found;
                break;
            }
            if (following == WalkNode::kNone) break;
            node = nodes + following;
        }
    }
    return found;
}

// The copies of the batch forms: one body each, compiled once for the baseline and once wide.
bool Octree::TraceSingle(const WalkNode* start, const Point3D& from, const Point3D& origin,
                         const Point3D& direction, OctreeHit& hit, uint32_t thread,
                         bool inside) const {
    return TraceSingleBody(start, from, origin, direction, hit, thread, inside);
}

uint32_t Octree::TracePacket(const WalkNode* leaf, uint32_t count, uint32_t* indices,
                             const WalkNode** leaves, const Point3D& origin, Point3D* points,
                             const Point3D* directions, OctreeHit* hits, uint32_t thread) const {
    return TracePacketBody<false>(leaf, count, indices, leaves, origin, points, directions, hits,
                                  thread);
}

uint32_t Octree::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                       const Point3D* directions, OctreeHit* hits,
                                       uint32_t* indices, Point3D* points, const WalkNode** leaves,
                                       uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse())
        return IntersectNearestBatchWide(count, origin, directions, hits, indices, points, leaves,
                                         thread);
#endif
    return NearestBatchBody<false>(count, origin, directions, hits, indices, points, leaves,
                                   thread);
}

uint32_t Octree::IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                 uint8_t* blocked, uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse()) return IsOccludedBatchWide(count, origin, targets, blocked, thread);
#endif
    return OccludedBatchBody(count, origin, targets, blocked, thread);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] bool Octree::TraceSingleWide(const WalkNode* start, const Point3D& from,
                                                  const Point3D& origin, const Point3D& direction,
                                                  OctreeHit& hit, uint32_t thread,
                                                  bool inside) const {
    return TraceSingleBody(start, from, origin, direction, hit, thread, inside);
}

[[VSDK_WIDE_TARGET]] uint32_t Octree::TracePacketWide(const WalkNode* leaf, uint32_t count,
                                                      uint32_t* indices, const WalkNode** leaves,
                                                      const Point3D& origin, Point3D* points,
                                                      const Point3D* directions, OctreeHit* hits,
                                                      uint32_t thread) const {
    return TracePacketBody<true>(leaf, count, indices, leaves, origin, points, directions, hits,
                                 thread);
}

[[VSDK_WIDE_TARGET]] uint32_t Octree::IntersectNearestBatchWide(
    uint32_t count, const Point3D& origin, const Point3D* directions, OctreeHit* hits,
    uint32_t* indices, Point3D* points, const WalkNode** leaves, uint32_t thread) const {
    return NearestBatchBody<true>(count, origin, directions, hits, indices, points, leaves, thread);
}

[[VSDK_WIDE_TARGET]] uint32_t Octree::IsOccludedBatchWide(uint32_t count, const Point3D& origin,
                                                          const Point3D* targets, uint8_t* blocked,
                                                          uint32_t thread) const {
    return OccludedBatchBody(count, origin, targets, blocked, thread);
}
#endif

}  // namespace vsdk
