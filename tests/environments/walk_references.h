// walk_references.h: plain forms of the kd-tree's and the octree's single-ray walks, over the
// built node trees and the triangle records one test at a time. Every triangle a leaf lists
// is stamped before its test, as the walks first did, and every part of the ray is checked
// against the best hit before it is walked, so that the compact walks can be held to these
// answers bit for bit: the same triangle, weights and point, the same candidates offered to a
// filter in the same order.
#pragma once

#include <emmintrin.h>
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <vector>

#include "environments/kd_tree.h"
#include "environments/octree.h"
#include "environments/triangle_record.h"
#include "geometry/ray.h"

namespace vsdk::walk_references {

inline float Axis(const Point3D& p, uint32_t k) {
    return k == 0 ? p.x : (k == 1 ? p.y : p.z);
}

// KDTree::FindRange in its first form: one slab loop for origins inside and outside the root
// box (widened by the tolerance when it holds the origin), in double precision, fractions
// compared by cross-multiplication.
inline bool KDTreeRange(const KDTree& root, const Point3D& origin, const Point3D& direction,
                        float& t0, float& t1) {
    const bool inside = root.IsInside(origin, KDTree::kTolerance);
    const double widen = inside ? KDTree::kTolerance : 0.0;
    double nearNum = 0, nearDen = 0, farNum = 0, farDen = 0;
    bool first = true;
    for (uint32_t k = 0; k < 3; ++k) {
        const double low = double(Axis(root.boxMin, k)) - widen;
        const double a = double(Axis(origin, k)) - low;
        const double w = double(Axis(root.boxMax, k)) + widen - low;
        const double c = Axis(direction, k);
        if (inside && c == 0) continue;
        const double n0 = c > 0 ? -a : a - w;
        const double f0 = c > 0 ? w - a : a;
        const double d = c > 0 ? c : -c;
        if (first || n0 * nearDen > nearNum * d) {
            nearNum = n0;
            nearDen = d;
        }
        if (first || f0 * farDen < farNum * d) {
            farNum = f0;
            farDen = d;
        }
        first = false;
    }
    if (!inside && (!(farNum * nearDen >= farDen * nearNum) || nearDen == 0)) return false;
    const double near = inside ? 0.0 : std::max(0.0, nearNum / nearDen);
    const double far = farDen > 0 ? farNum / farDen : double(FLT_MAX);
    if (far < near && !inside) return false;
    t0 = static_cast<float>(near);
    t1 = static_cast<float>(std::max(far, near));
    return true;
}

// KDTree::IntersectNearest (anyHit false) and IsOccluded (true) for a ray near the tree.
inline bool KDTreeWalk(const KDTree& root, const Ray& ray, bool anyHit, SurfaceParameters& hit,
                       Point3D& point, ElementMailbox* mailbox, KDTree::HitFilter filter,
                       const void* context) {
    constexpr float kWiden = 1.0f + 1e-5f, kNarrow = 1.0f - 1e-5f;
    if (!root.cache || root.cache->records.empty()) return false;
    const Point3D& O = ray.origin;
    const Point3D& D = ray.direction;
    float t0 = 0.0f, t1 = 0.0f;
    if (!KDTreeRange(root, O, D, t0, t1)) return false;
    const std::vector<TriangleRecord>& records = root.cache->records;
    if (mailbox != nullptr) mailbox->BeginPass(static_cast<uint32_t>(records.size()));
    const Point3D relative = O - root.recordOrigin;
    const float inverse[3] = {1.0f / D.x, 1.0f / D.y, 1.0f / D.z};
    float tMax = ray.openEnd == 0 ? 1.0f : FLT_MAX;
    bool recorded = false;
    struct Pending {
        const KDTree* node;
        float t0, t1;
    };
    std::vector<Pending> stack;
    const KDTree* node = &root;
    for (;;) {
        if (t0 <= tMax * kWiden) {
            if (node->childCount != 0) {
                // The side of the origin first (on the plane: the side the ray goes to, the
                // lower one for a ray along it); the other where the ray crosses in range.
                const uint32_t k = node->splitAxis;
                const float gap = node->splitPosition - Axis(O, k);
                const bool upper = gap < 0.0f || (gap == 0.0f && Axis(D, k) > 0.0f);
                const KDTree* first = node->children[upper ? 1 : 0].get();
                const KDTree* second = node->children[upper ? 0 : 1].get();
                const float crossing = gap * inverse[k];
                const bool crosses =
                    Axis(D, k) != 0.0f && crossing > 0.0f && !(crossing > t1 * kWiden);
                if (crosses && crossing * kWiden < t0) {
                    node = second;
                } else if (crosses) {
                    stack.push_back({second, crossing, t1});
                    t1 = crossing;
                    node = first;
                } else {
                    node = first;
                }
                continue;
            }
            for (const int32_t e : node->elements) {
                if (mailbox != nullptr && !mailbox->Take(static_cast<uint32_t>(e))) continue;
                float t, u, v, facing;
                if (!IntersectRecord(records[static_cast<size_t>(e)], relative, D, tMax, t, u, v,
                                     facing))
                    continue;
                if (filter != nullptr && !filter(context, e, u, v, facing)) continue;
                hit = {1.0f - u - v, u, e, SurfaceParameters::kTriangleFlag};
                if (anyHit) return true;
                tMax = t;
                recorded = true;
            }
            if (recorded && tMax <= t1 * kNarrow) break;
        }
        if (stack.empty()) break;
        node = stack.back().node;
        t0 = stack.back().t0;
        t1 = stack.back().t1;
        stack.pop_back();
    }
    if (recorded) point = O + D * tMax;
    return recorded;
}

// ExitCubeFace one axis at a time: the distance to the face ahead (0 when already past it)
// over the speed, the axes compared by cross-multiplication, ties to the later axis, an axis
// with no speed never the exit.
inline int ExitCube(const Point3D& min, float edge, Point3D& q, const Point3D& d) {
    float distance[3], speed[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const float value =
            Axis(d, k) > 0.0f ? Axis(min, k) + edge - Axis(q, k) : Axis(q, k) - Axis(min, k);
        distance[k] = value > 0.0f ? value : 0.0f;
        speed[k] = std::fabs(Axis(d, k));
    }
    int axis = -1;
    for (int k = 0; k < 3; ++k) {
        if (speed[k] == 0.0f) continue;
        if (axis < 0 || distance[k] * speed[axis] <= distance[axis] * speed[k]) axis = k;
    }
    if (axis < 0) return -1;
    const float step = distance[axis] / speed[axis];
    q = q + d * step;
    const bool up = d[axis] > 0.0f;
    q[axis] = up ? min[axis] + edge : min[axis];
    return 2 * axis + (up ? 1 : 0);
}

// ExitCubeFace in its table form: the exit axis looked up from the comparisons' bits, its
// lane mask loaded from kLaneMasks and its quotient read back through memory.
inline int ExitCubeByTable(__m128 low, __m128 edge, __m128& q, const ExitDirection& d) {
    const __m128 high = _mm_add_ps(low, edge);
    const __m128 gap =
        _mm_or_ps(_mm_and_ps(d.up, _mm_sub_ps(high, q)), _mm_andnot_ps(d.up, _mm_sub_ps(q, low)));
    const __m128 distance = _mm_max_ps(gap, _mm_setzero_ps());
    const __m128 speed = d.speed;
    const __m128 later = _mm_mul_ps(_mm_shuffle_ps(distance, distance, _MM_SHUFFLE(3, 2, 2, 1)),
                                    _mm_shuffle_ps(speed, speed, _MM_SHUFFLE(3, 1, 0, 0)));
    const __m128 earlier = _mm_mul_ps(_mm_shuffle_ps(distance, distance, _MM_SHUFFLE(3, 1, 0, 0)),
                                      _mm_shuffle_ps(speed, speed, _MM_SHUFFLE(3, 2, 2, 1)));
    const int sooner = _mm_movemask_ps(_mm_cmple_ps(later, earlier)) & 7;
    const int axis = octree_detail::kExitAxes[static_cast<size_t>(d.still | (sooner << 3))];
    if (axis < 0) return -1;
    const __m128 lane = _mm_castsi128_ps(
        _mm_load_si128(reinterpret_cast<const __m128i*>(octree_detail::kLaneMasks[axis].data())));
    alignas(16) float quotients[4];
    _mm_store_ps(quotients, _mm_div_ps(distance, speed));
    const __m128 step = _mm_set1_ps(quotients[axis]);
    const __m128 moved = _mm_add_ps(q, _mm_mul_ps(d.direction, step));
    const __m128 face = _mm_or_ps(_mm_and_ps(d.up, high), _mm_andnot_ps(d.up, low));
    q = _mm_or_ps(_mm_and_ps(lane, face), _mm_andnot_ps(lane, moved));
    return 2 * axis + ((d.upAxes >> axis) & 1);
}

// The entries a walk leaf lists (elements first).
inline std::vector<uint32_t> LeafList(const Octree& tree, const WalkNode& leaf) {
    const uint32_t* entries = tree.GetLeafEntries().data() + leaf.link;
    return {entries, entries + leaf.EntryCount()};
}

// Moves q to the face through which the ray along d leaves node's cube (ExitCube) and answers
// the walk node across it, null at the octree's boundary.
inline const WalkNode* ExitNode(const Octree& tree, const WalkNode& node, Point3D& q,
                                const Point3D& d) {
    const int face = ExitCube(node.min, node.edge, q, d);
    if (face < 0) return nullptr;
    const uint32_t next = node.neighbours[static_cast<size_t>(face)];
    return next == WalkNode::kNone ? nullptr : &tree.GetWalkNodes()[next];
}

// Whether p lies in node's cube widened by the walk's end tolerance.
inline bool InsideCube(const Point3D& p, const WalkNode& node) {
    constexpr float kEndTolerance = 1e-5f;
    const float low = -kEndTolerance, high = node.edge + kEndTolerance;
    const Point3D r = p - node.min;
    return r.x >= low && r.x <= high && r.y >= low && r.y <= high && r.z >= low && r.z <= high;
}

// Whether the ray's line meets the walk node's content box: the largest entry and the
// smallest exit parameter over the slabs, in long double (far finer than the rounding of
// either), an axis the ray runs along bounding nothing but the origin.
inline bool MeetsContentBox(const WalkNode& node, const Ray& ray) {
    long double entry = -HUGE_VALL, exit = HUGE_VALL;
    for (uint32_t k = 0; k < 3; ++k) {
        const int axis = static_cast<int>(k);
        const long double lo = node.BoxValue(axis, node.box[k]);
        const long double hi = node.BoxValue(axis, node.box[k + 3]);
        const long double o = Axis(ray.origin, k), d = Axis(ray.direction, k);
        if (d == 0.0L) {
            if (o < lo || o > hi) return false;
            continue;
        }
        const long double a = (lo - o) / d, b = (hi - o) / d;
        entry = std::max(entry, std::min(a, b));
        exit = std::min(exit, std::max(a, b));
    }
    return entry <= exit;
}

// The walk leaf below node holding p, each child's cube found from its parent's.
inline const WalkNode* DescendWalk(const Octree::WalkNodes& nodes, const WalkNode& node,
                                   const Point3D& p) {
    Point3D min = node.min;
    float edge = node.edge;
    for (const WalkNode* at = &node;;) {
        if (at->IsLeaf()) return at;
        const uint32_t child = ChildIndexAt(min, edge, p);
        edge *= 0.5f;
        min = min + Point3D{(child & 1u) != 0 ? edge : 0.0f, (child & 2u) != 0 ? edge : 0.0f,
                            (child & 4u) != 0 ? edge : 0.0f};
        at = &nodes[at->link + child];
    }
}

// The walk leaf holding p when p lies in the root's content box widened by the containment
// margin, else null.
inline const WalkNode* FindLeaf(const Octree& tree, const Point3D& p) {
    Point3D low, high;
    tree.GetRoot().GetEntryBox(low, high);
    const bool inside = p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y &&
                        p.z >= low.z && p.z <= high.z;
    return inside ? DescendWalk(tree.GetWalkNodes(), tree.GetWalkNodes()[0], p) : nullptr;
}

// EnterBox in its first form: the closed box holds the origin, or one slab loop in double
// precision, the fractions compared by cross-multiplication.
inline bool EnterBoxInDouble(const Point3D& low, const Point3D& high, const Ray& ray,
                             Point3D& point, float limit) {
    const Point3D& o = ray.origin;
    if (o.x >= low.x && o.x <= high.x && o.y >= low.y && o.y <= high.y && o.z >= low.z &&
        o.z <= high.z) {
        point = o;
        return true;
    }
    double entryNum = 0.0, entryDen = 0.0, exitNum = 0.0, exitDen = 0.0;
    bool constrained = false;
    for (uint32_t k = 0; k < 3; ++k) {
        const double d = Axis(ray.direction, k);
        const double origin = Axis(o, k), lo = Axis(low, k), hi = Axis(high, k);
        const double enter = d > 0.0 ? lo - origin : origin - hi;
        const double leave = d > 0.0 ? hi - origin : origin - lo;
        const double den = std::fabs(d);
        if (den == 0.0) {
            if (enter > 0.0 || leave < 0.0) return false;
            continue;
        }
        if (!constrained || enter * entryDen > entryNum * den) {
            entryNum = enter;
            entryDen = den;
        }
        if (!constrained || leave * exitDen < exitNum * den) {
            exitNum = leave;
            exitDen = den;
        }
        constrained = true;
    }
    if (!constrained) return false;
    if (exitNum * entryDen < entryNum * exitDen || exitNum < 0.0) return false;
    const auto t = static_cast<float>(entryNum / entryDen);
    if (limit > 0.0f && t >= limit) return false;
    point = o + ray.direction * t;
    return true;
}

// Octree::IntersectNearest (anyHit false, t 0 on entry) and IsOccluded (anyHit true) for a
// ray near a cached octree without instances, through its walk form: t receives the
// nearest hit's parameter.
inline bool OctreeWalk(const Octree& tree, const Ray& ray, bool anyHit, OctreeHit& out,
                       Point3D& hitPoint, float& t, ElementMailbox& mailbox, HitFilter filter,
                       void* context) {
    if (!tree.IsBuilt() || !ray.IsTraceable()) return false;
    const auto& nodes = tree.GetWalkNodes();
    const uint32_t* entries = tree.GetLeafEntries().data();
    const Ray walked = RelativeRay(ray, tree.GetRecordOrigin());
    const Point3D& local = walked.origin;
    const Point3D& d = ray.direction;
    Point3D low, high, q;
    tree.GetRoot().GetEntryBox(low, high);
    if (!EnterBox(low, high, walked, q, 0.0f)) return false;
    mailbox.BeginPass(tree.GetTriangleCount());
    float limit = ray.openEnd ? FLT_MAX : 1.0f;
    bool endKnown = !ray.openEnd;
    Point3D end = local + d;
    bool found = false;
    const WalkNode* node = &nodes[0];
    for (bool first = true;; first = false) {
        // A node whose content box the ray's line misses is passed whole.
        const bool entered =
            first || (node->info & WalkNode::kBoxTest) == 0 || MeetsContentBox(*node, walked);
        const WalkNode* current = entered ? DescendWalk(nodes, *node, q) : node;
        Point3D next = q;
        const int face = ExitCube(current->min, current->edge, next, d);
        const uint32_t following = face < 0 ? WalkNode::kNone : current->neighbours[face];
        if (entered && current->IsLeaf()) {
            bool inLeaf = false;
            float bestU = 0.0f, bestV = 0.0f;
            uint32_t bestId = 0;
            for (uint32_t i = 0; i < current->ElementCount(); ++i) {
                const uint32_t id = entries[current->link + i];
                if (!mailbox.Take(id)) continue;
                float tt, u, v, facing;
                if (!IntersectRecord(tree.GetRecord(id), local, d, limit, tt, u, v, facing))
                    continue;
                if (filter != nullptr &&
                    !filter({-1, static_cast<int32_t>(id), tt, facing, u, v, context}))
                    continue;
                if (anyHit) {
                    out = {1.0f - u - v, u, static_cast<int32_t>(id), 1u};
                    return true;
                }
                limit = tt;
                bestU = u;
                bestV = v;
                bestId = id;
                inLeaf = true;
            }
            if (inLeaf) {
                t = limit;
                out = {1.0f - bestU - bestV, bestU, static_cast<int32_t>(bestId), 1u};
                end = local + d * limit;
                hitPoint = ray.origin + d * limit;
                endKnown = true;
                found = true;
            }
        }
        if (endKnown && InsideCube(end, *current)) return found;
        if (following == WalkNode::kNone) return found;
        q = next;
        node = &nodes[following];
    }
}

// Where a batch ray walks from: the leaf holding the origin when there is one (start), with q
// the origin in the tree's frame, else the root with q its entry point; null when the ray
// misses the root's entry box below limit.
inline const WalkNode* BatchStart(const Octree& tree, const WalkNode* start, const Ray& ray,
                                  float limit, Point3D& q) {
    q = ray.origin - tree.GetRecordOrigin();
    if (start != nullptr) return start;
    Point3D low, high;
    tree.GetRoot().GetEntryBox(low, high);
    return EnterBox(low, high, RelativeRay(ray, tree.GetRecordOrigin()), q, limit)
               ? &tree.GetWalkNodes()[0]
               : nullptr;
}

// Octree::IsOccludedBatch for an origin near a cached octree without instances, over the
// walk nodes, every content box entered: each segment walked from the leaf holding the origin (or
// the root's entry point) to the leaf holding its target, each listed triangle tested in turn and
// stamped when hit. Answers the number of blocked segments.
inline uint32_t OctreeOccludedBatch(const Octree& tree, uint32_t count, const Point3D& origin,
                                    const Point3D* targets, uint8_t* blocked,
                                    ElementMailbox& mailbox) {
    constexpr float kTolerance = 1e-5f;
    const auto& nodes = tree.GetWalkNodes();
    const WalkNode& root = nodes[0];
    const Point3D testOrigin = origin - tree.GetRecordOrigin();
    const WalkNode* start = FindLeaf(tree, testOrigin);
    uint32_t found = 0;
    for (uint32_t i = 0; i < count; ++i) {
        blocked[i] = 0;
        const Ray segment = Ray::Segment(origin, targets[i]);
        if (!segment.IsTraceable()) continue;
        Point3D q;
        const WalkNode* node = BatchStart(tree, start, segment, 1.0f, q);
        if (node == nullptr) continue;
        mailbox.BeginPass(tree.GetTriangleCount());
        const Point3D target = targets[i] - tree.GetRecordOrigin();
        const Point3D r = target - root.min;
        const float reach = root.edge + kTolerance;
        const bool ends = r.x >= -kTolerance && r.x <= reach && r.y >= -kTolerance &&
                          r.y <= reach && r.z >= -kTolerance && r.z <= reach;
        const WalkNode* endLeaf = ends ? DescendWalk(nodes, root, target) : nullptr;
        while (node != nullptr && blocked[i] == 0) {
            const WalkNode* leaf = DescendWalk(nodes, *node, q);
            for (const uint32_t id : LeafList(tree, *leaf)) {
                float t, u, v, facing;
                if (IntersectRecord(tree.GetRecord(id), testOrigin, segment.direction, 1.0f, t, u,
                                    v, facing) &&
                    mailbox.Take(id)) {
                    blocked[i] = 1;
                    ++found;
                    break;
                }
            }
            if (leaf == endLeaf) break;
            node = ExitNode(tree, *leaf, q, segment.direction);
        }
    }
    return found;
}

// Octree::IntersectNearestBatch for an origin near a cached octree without instances, over
// the walk nodes, every content box entered: packets of rays sharing a leaf, four rays at a time,
// regrouped leaf by leaf; a run of fewer than four rays goes on one ray at a time, each listed
// triangle stamped before its test. A leaf confirms a hit inside its acceptance box only.
class OctreeNearestBatch {
  public:
    OctreeNearestBatch(const Octree& tree, ElementMailbox& mailbox)
        : m_tree(tree), m_mailbox(mailbox), m_records(tree.CopyRecords()) {}

    uint32_t Trace(uint32_t count, const Point3D& origin, const Point3D* directions,
                   OctreeHit* hits) {
        for (uint32_t i = 0; i < count; ++i)
            hits[i].element = -1;
        m_testOrigin = origin - m_tree.GetRecordOrigin();
        m_directions = directions;
        m_hits = hits;
        m_indices.assign(count, 0);
        m_points.assign(count, m_testOrigin);
        m_leaves.assign(count, nullptr);
        const WalkNode* start = FindLeaf(m_tree, m_testOrigin);
        if (start != nullptr && count >= kPacketMinimum) {
            uint32_t valid = 0;
            for (uint32_t i = 0; i < count; ++i) {
                if (Ray::FromOrigin(origin, directions[i]).IsTraceable()) m_indices[valid++] = i;
            }
            return Packet(start, valid, m_indices.data());
        }
        uint32_t found = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const Ray ray = Ray::FromOrigin(origin, directions[i]);
            if (!ray.IsTraceable()) continue;
            Point3D from;
            const WalkNode* node = BatchStart(m_tree, start, ray, 0.0f, from);
            if (node != nullptr && Single(node, from, directions[i], hits[i])) ++found;
        }
        return found;
    }

  private:
    static constexpr float kTolerance = 1e-5f;
    static constexpr uint32_t kPacketMinimum = 4;

    // The tree's own (their bounds are checked against the leaves' triangles elsewhere).
    void AcceptanceBox(const WalkNode& leaf, Point3D& low, Point3D& high) const {
        const auto& box =
            m_tree.GetAcceptanceBox(static_cast<size_t>(&leaf - m_tree.GetWalkNodes().data()));
        low = box.low;
        high = box.high;
    }
    static bool Inside(const Point3D& p, const Point3D& low, const Point3D& high) {
        return p.x >= low.x - kTolerance && p.x <= high.x + kTolerance &&
               p.y >= low.y - kTolerance && p.y <= high.y + kTolerance &&
               p.z >= low.z - kTolerance && p.z <= high.z + kTolerance;
    }

    // Four rays against the leaf's entries (excluded ones skipped), triangle by triangle, by
    // the single-ray test below the ray's best. A ray whose nearest hit lies inside [low, high]
    // widened by the tolerance gets it; the others are appended to continuing. Answers the
    // hits written.
    uint32_t FourRays(const std::vector<uint32_t>& entries, const uint32_t rays[4],
                      const Point3D& low, const Point3D& high, uint32_t* continuing,
                      uint32_t& continuingCount) {
        float best[4] = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
        float bestU[4] = {0, 0, 0, 0}, bestV[4] = {0, 0, 0, 0};
        int32_t bestElement[4] = {-1, -1, -1, -1};
        for (const uint32_t element : entries) {
            if ((m_mailbox.stamps[element] & ElementMailbox::kExcluded) != 0) continue;
            const TriangleRecord& r = m_records[element];
            for (int k = 0; k < 4; ++k) {
                const Point3D& d = m_directions[rays[k]];
                float t, u, v, facing;
                if (!IntersectRecord(r, m_testOrigin, d, best[k], t, u, v, facing)) continue;
                best[k] = t;
                bestU[k] = u;
                bestV[k] = v;
                bestElement[k] = static_cast<int32_t>(element);
            }
        }
        uint32_t found = 0;
        for (int k = 0; k < 4; ++k) {
            const Point3D& d = m_directions[rays[k]];
            if (bestElement[k] >= 0 && Inside(m_testOrigin + d * best[k], low, high)) {
                m_hits[rays[k]] = {1.0f - bestU[k] - bestV[k], bestU[k], bestElement[k], 1u};
                ++found;
            } else {
                continuing[continuingCount++] = rays[k];
            }
        }
        return found;
    }

    // The nearest hit below best among the entries admit lets through, in entry order: its
    // element (−1 for none), with best, u and v updated.
    template <class Admit>
    int32_t NearestInLeaf(const std::vector<uint32_t>& entries, const Point3D& d, float& best,
                          float& bestU, float& bestV, Admit admit) const {
        int32_t bestId = -1;
        for (const uint32_t id : entries) {
            if (!admit(id)) continue;
            float t, u, v, facing;
            if (!IntersectRecord(m_records[id], m_testOrigin, d, best, t, u, v, facing)) continue;
            best = t;
            bestU = u;
            bestV = v;
            bestId = static_cast<int32_t>(id);
        }
        return bestId;
    }

    bool Single(const WalkNode* node, Point3D q, const Point3D& d, OctreeHit& hit) {
        m_mailbox.BeginPass(m_tree.GetTriangleCount());
        float pendingT = FLT_MAX;
        OctreeHit pending;
        while (node != nullptr) {
            const WalkNode* leaf = DescendWalk(m_tree.GetWalkNodes(), *node, q);
            if (leaf->EntryCount() > 0) {
                float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
                const int32_t bestId =
                    NearestInLeaf(LeafList(m_tree, *leaf), d, best, bestU, bestV,
                                  [this](uint32_t id) { return m_mailbox.Take(id); });
                if (bestId >= 0) {
                    Point3D low, high;
                    AcceptanceBox(*leaf, low, high);
                    const OctreeHit found{1.0f - bestU - bestV, bestU, bestId, 1u};
                    if (Inside(m_testOrigin + d * best, low, high)) {
                        hit = found;
                        return true;
                    }
                    m_mailbox.stamps[static_cast<uint32_t>(bestId)] =
                        static_cast<uint16_t>(m_mailbox.stamp - 1);
                    if (best < pendingT) {
                        pendingT = best;
                        pending = found;
                    }
                }
            }
            node = ExitNode(m_tree, *leaf, q, d);
        }
        if (pending.element < 0) return false;
        hit = pending;
        return true;
    }

    uint32_t Packet(const WalkNode* leaf, uint32_t count, uint32_t* indices) {
        uint32_t found = 0, continuing = 0;
        const std::vector<uint32_t> entries = LeafList(m_tree, *leaf);
        if (!entries.empty()) {
            Point3D low, high;
            AcceptanceBox(*leaf, low, high);
            uint32_t next = 0;
            for (; count > kPacketMinimum && next + kPacketMinimum < count;
                 next += kPacketMinimum) {
                uint32_t rays[4];
                for (int k = 0; k < 4; ++k)
                    rays[k] = indices[next + k];
                found += FourRays(entries, rays, low, high, indices, continuing);
            }
            for (; next < count; ++next) {
                const uint32_t ray = indices[next];
                const Point3D& d = m_directions[ray];
                float best = FLT_MAX, bestU = 0.0f, bestV = 0.0f;
                const int32_t bestId =
                    NearestInLeaf(entries, d, best, bestU, bestV, [this](uint32_t id) {
                        return (m_mailbox.stamps[id] & ElementMailbox::kExcluded) == 0;
                    });
                if (bestId >= 0 && Inside(m_testOrigin + d * best, low, high)) {
                    m_hits[ray] = {1.0f - bestU - bestV, bestU, bestId, 1u};
                    ++found;
                } else {
                    indices[continuing++] = ray;
                }
            }
        } else {
            continuing = count;
        }
        for (uint32_t i = 0; i < continuing; ++i) {
            const uint32_t ray = indices[i];
            const WalkNode* next = ExitNode(m_tree, *leaf, m_points[ray], m_directions[ray]);
            m_leaves[ray] = next != nullptr
                                ? DescendWalk(m_tree.GetWalkNodes(), *next, m_points[ray])
                                : nullptr;
        }
        std::sort(indices, indices + continuing,
                  [this](uint32_t a, uint32_t b) { return m_leaves[a] < m_leaves[b]; });
        for (uint32_t start = 0; start < continuing;) {
            const WalkNode* next = m_leaves[indices[start]];
            uint32_t end = start + 1;
            while (end < continuing && m_leaves[indices[end]] == next)
                ++end;
            if (next != nullptr && end - start >= kPacketMinimum) {
                found += Packet(next, end - start, indices + start);
            } else if (next != nullptr) {
                for (uint32_t i = start; i < end; ++i) {
                    const uint32_t ray = indices[i];
                    if (Single(next, m_points[ray], m_directions[ray], m_hits[ray])) ++found;
                }
            }
            start = end;
        }
        return found;
    }

    const Octree& m_tree;
    ElementMailbox& m_mailbox;
    std::vector<TriangleRecord> m_records;
    Point3D m_testOrigin{0, 0, 0};
    const Point3D* m_directions = nullptr;
    OctreeHit* m_hits = nullptr;
    std::vector<uint32_t> m_indices;
    std::vector<Point3D> m_points;
    std::vector<const WalkNode*> m_leaves;
};

}  // namespace vsdk::walk_references
