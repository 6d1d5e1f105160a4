// octree_batch.cpp: many rays from one origin, traced as packets of rays sharing a leaf.
// A leaf confirms a hit only inside its content box; other rays move on and regroup.
#include <algorithm>
#include <cfloat>

#include "environments/octree.h"

namespace vsdk {

namespace {

constexpr float kLeafTolerance = 1e-5f;
constexpr uint32_t kPacketMinimum = 4;
constexpr uint32_t kMaxSteps = 1u << 22;

// The leaf's content box widened beyond the leaf test's own 1e-5 where coordinates are
// large enough for their float spacing to exceed it.
void AcceptanceBox(const OctreeNode& leaf, Point3D& low, Point3D& high) {
    leaf.GetContentBox(low, high);
    const float extra = ContainmentMargin(low, high) - kLeafTolerance;
    low = low - Point3D{extra, extra, extra};
    high = high + Point3D{extra, extra, extra};
}

bool InsideBox(const Point3D& p, const Point3D& low, const Point3D& high, float margin) {
    return p.x >= low.x - margin && p.x <= high.x + margin && p.y >= low.y - margin &&
           p.y <= high.y + margin && p.z >= low.z - margin && p.z <= high.z + margin;
}

}  // namespace

bool Octree::TraceSingle(const OctreeNode* start, const Point3D& from, const Point3D& origin,
                         const Point3D& direction, OctreeHit& hit, uint32_t thread) const {
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    mailbox.BeginPass(m_elementCount);
    const WalkNode* nodes = m_walk.data();
    const Point3D testOrigin = origin - m_recordOrigin;
    __m128 q = _mm_setr_ps(from.x, from.y, from.z, 0.0f);
    const ExitDirection exitDirection(direction);
    const WalkNode* node = nodes + start->walkIndex;
    // The nearest candidate no leaf confirmed yet, reported if the ray leaves the octree.
    float pendingT = FLT_MAX;
    OctreeHit pending;
    for (uint32_t step = 0; step < kMaxSteps; ++step) {
        const WalkNode* leaf = DescendWalk(*node, q);
        const uint32_t index = static_cast<uint32_t>(leaf - nodes);
        // The way out does not depend on the leaf's tests: fetch the next node meanwhile.
        const int face = ExitCubeFace(leaf->min, leaf->edge, q, exitDirection);
        const uint32_t following = face < 0 ? WalkNode::kNone : leaf->neighbours[face];
        if (following != WalkNode::kNone) __builtin_prefetch(nodes + following);
        const uint32_t count = leaf->ElementCount();
        if (count > 0) {
            const uint32_t* entries = LeafEntries(*leaf);
            const RecordQuad* quads = m_leafQuads.data() + leaf->link / 4;
            float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
            int32_t bestId = -1;
            for (uint32_t first = 0; first < count; first += 4) {
                // Every entry is taken before its test; only the fresh ones are tested.
                const uint32_t lanes = std::min(4u, count - first);
                uint32_t fresh = 0;
                for (uint32_t j = 0; j < lanes; ++j)
                    fresh |= mailbox.Take(entries[first + j]) ? 1u << j : 0u;
                if (fresh == 0) continue;
                float t[4], u[4], v[4], facing[4];
                uint32_t hits = IntersectRecordQuad(quads[first / 4], testOrigin, direction, best,
                                                    t, u, v, facing) &
                                fresh;
                // In entry order, each against the nearest its predecessors left.
                for (; hits != 0; hits &= hits - 1u) {
                    const auto j = static_cast<uint32_t>(__builtin_ctz(hits));
                    if (!(t[j] < best)) continue;
                    best = t[j];
                    bestU = u[j];
                    bestV = v[j];
                    bestId = static_cast<int32_t>(entries[first + j]);
                }
            }
            if (bestId >= 0) {
                Point3D low, high;
                AcceptanceBox(*m_walkSources[index], low, high);
                const OctreeHit found{1.0f - bestU - bestV, bestU, bestId, 1u};
                if (InsideBox(testOrigin + direction * best, low, high, kLeafTolerance)) {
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

uint32_t Octree::TracePacket(const OctreeNode* leaf, uint32_t count, uint32_t* indices,
                             const OctreeNode** leaves, const Point3D& origin, Point3D* points,
                             const Point3D* directions, OctreeHit* hits, uint32_t thread) const {
    uint32_t found = 0;
    uint32_t continuing = 0;
    if (leaf->cell != nullptr && !leaf->cell->entries.empty()) {
        const OctreeCell& cell = *leaf->cell;
        const ElementMailbox& mailbox = m_cache->mailboxes[thread];
        const TriangleRecord* records = m_cache->records.data();
        Point3D low, high;
        AcceptanceBox(*leaf, low, high);
        const Point3D testOrigin = origin - m_recordOrigin;
        uint32_t next = 0;
        // Four at a time while a ray remains after the group; the rest one by one.
        for (; count > kPacketMinimum && next + kPacketMinimum < count; next += kPacketMinimum) {
            uint32_t rays[4];
            const Point3D* group[4];
            LeafHit* results[4];
            LeafHit leafHits[4];
            for (int k = 0; k < 4; ++k) {
                rays[k] = indices[next + k];
                group[k] = &directions[rays[k]];
                results[k] = &leafHits[k];
            }
            IntersectLeafFourRays(cell.entries.data(), static_cast<uint32_t>(cell.entries.size()),
                                  records, mailbox, testOrigin, group, results, low, high, rays,
                                  indices, continuing);
            for (int k = 0; k < 4; ++k) {
                // Only confirmed hits are written; the others were handed on.
                if (leafHits[k].element < 0) continue;
                hits[rays[k]] = {leafHits[k].w0, leafHits[k].w1, leafHits[k].element, 1u};
                ++found;
            }
        }
        for (; next < count; ++next) {
            const uint32_t ray = indices[next];
            const Point3D& d = directions[ray];
            float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
            int32_t bestId = -1;
            for (const uint32_t id : cell.entries) {
                if ((mailbox.stamps[id] & ElementMailbox::kExcluded) != 0) continue;
                float t, u, v, facing;
                if (!IntersectRecord(records[id], testOrigin, d, best, t, u, v, facing)) continue;
                best = t;
                bestU = u;
                bestV = v;
                bestId = static_cast<int32_t>(id);
            }
            if (bestId >= 0 && InsideBox(testOrigin + d * best, low, high, kLeafTolerance)) {
                hits[ray] = {1.0f - bestU - bestV, bestU, bestId, 1u};
                ++found;
            } else {
                indices[continuing++] = ray;
            }
        }
    } else {
        continuing = count;
    }
    // Move the continuing rays on to their next leaves (found through the walk form, whose
    // nodes are smaller) and keep rays of one leaf together.
    const WalkNode& walkLeaf = m_walk[leaf->walkIndex];
    for (uint32_t i = 0; i < continuing; ++i) {
        const uint32_t ray = indices[i];
        const int face = ExitCubeFace(walkLeaf.min, walkLeaf.edge, points[ray], directions[ray]);
        const uint32_t next = face < 0 ? WalkNode::kNone : walkLeaf.neighbours[face];
        leaves[ray] = next != WalkNode::kNone
                          ? m_walkSources[static_cast<size_t>(
                                DescendWalk(m_walk[next], points[ray]) - m_walk.data())]
                          : nullptr;
    }
    std::sort(indices, indices + continuing,
              [leaves](uint32_t a, uint32_t b) { return leaves[a] < leaves[b]; });
    for (uint32_t start = 0; start < continuing;) {
        const OctreeNode* next = leaves[indices[start]];
        uint32_t end = start + 1;
        while (end < continuing && leaves[indices[end]] == next)
            ++end;
        const uint32_t run = end - start;
        if (next == nullptr) {
            // Left the octree without a hit.
        } else if (run >= kPacketMinimum) {
            found += TracePacket(next, run, indices + start, leaves, origin, points, directions,
                                 hits, thread);
        } else {
            for (uint32_t i = start; i < end; ++i) {
                const uint32_t ray = indices[i];
                if (TraceSingle(next, points[ray], origin, directions[ray], hits[ray], thread))
                    ++found;
            }
        }
        start = end;
    }
    return found;
}

uint32_t Octree::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                       const Point3D* directions, OctreeHit* hits,
                                       uint32_t* indices, Point3D* points,
                                       const OctreeNode** leaves, uint32_t thread) const {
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
    Point3D offset, extent;
    const OctreeNode* start = m_root.FindLeaf(local, offset, extent);
    if (start != nullptr && count >= kPacketMinimum) {
        uint32_t valid = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (!Ray::FromOrigin(origin, directions[i]).IsTraceable()) continue;
            indices[valid++] = i;
            points[i] = local;
        }
        return TracePacket(start, valid, indices, leaves, origin, points, directions, hits, thread);
    }
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Ray ray = Ray::FromOrigin(origin, directions[i]);
        if (!ray.IsTraceable()) continue;
        Point3D from = local;
        const OctreeNode* node = start;
        if (node == nullptr) {
            node = EnterRoot(RelativeRay(ray, m_recordOrigin), from, 0.0f);
            if (node == nullptr) continue;
        }
        if (TraceSingle(node, from, origin, directions[i], hits[i], thread)) ++found;
    }
    return found;
}

bool Octree::LeafBlocksSegment(const WalkNode& leaf, const uint16_t* stamps, const Point3D& origin,
                               const Point3D& direction) const {
    const uint32_t* entries = LeafEntries(leaf);
    const RecordQuad* quads = m_leafQuads.data() + leaf.link / 4;
    const uint32_t count = leaf.ElementCount();
    for (uint32_t first = 0; first < count; first += 4) {
        float t[4], u[4], v[4], facing[4];
        uint32_t hits =
            IntersectRecordQuad(quads[first / 4], origin, direction, 1.0f, t, u, v, facing) &
            ((1u << std::min(4u, count - first)) - 1u);
        for (; hits != 0; hits &= hits - 1u) {
            const uint32_t id = entries[first + static_cast<uint32_t>(__builtin_ctz(hits))];
            if ((stamps[id] & ElementMailbox::kExcluded) == 0) return true;
        }
    }
    return false;
}

uint32_t Octree::IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                 uint8_t* blocked, uint32_t thread) const {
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
    const uint16_t* stamps = mailbox.stamps.data();
    const WalkNode* nodes = m_walk.data();
    const Point3D testOrigin = origin - m_recordOrigin;
    // The leaf holding an origin inside the root's entry box, where every segment starts.
    const WalkNode* start = InsideBox(testOrigin, m_entryLow, m_entryHigh, 0.0f)
                                ? DescendWalk(*nodes, testOrigin)
                                : nullptr;
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Ray segment = Ray::Segment(origin, targets[i]);
        if (!segment.IsTraceable()) continue;
        const Point3D& d = segment.direction;
        Point3D entry = testOrigin;
        const WalkNode* node = start;
        if (node == nullptr) {
            if (EnterRoot(RelativeRay(segment, m_recordOrigin), entry, 1.0f) == nullptr) continue;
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
        for (uint32_t step = 0; step < kMaxSteps; ++step) {
            const WalkNode* leaf = DescendWalk(*node, q);
            // The way out does not depend on the leaf's tests: fetch the next node meanwhile.
            const int face =
                leaf == endLeaf ? -1 : ExitCubeFace(leaf->min, leaf->edge, q, exitDirection);
            const uint32_t following = face < 0 ? WalkNode::kNone : leaf->neighbours[face];
            if (following != WalkNode::kNone) __builtin_prefetch(nodes + following);
            if (leaf->ElementCount() > 0 && LeafBlocksSegment(*leaf, stamps, testOrigin, d)) {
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

}  // namespace vsdk
