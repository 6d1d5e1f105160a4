// octree_traversal.cpp: single-ray walks down the tree, front to back through the cubes a
// ray crosses. Stamps keep every triangle and instance to one test per query, whichever
// leaves hold it.
#include <emmintrin.h>
#include <xmmintrin.h>
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "environments/octree.h"
#include "foundation/handle.h"

namespace vsdk {

namespace {

constexpr float kEndTolerance = 1e-5f;

template <class Node>
bool InsideCube(const Point3D& p, const Node& node) {
    const float low = -kEndTolerance, high = node.edge + kEndTolerance;
    const Point3D r = p - node.min;
    return r.x >= low && r.x <= high && r.y >= low && r.y <= high && r.z >= low && r.z <= high;
}

// Starts the loads of a run of record quads at once, so that their misses overlap.
void PrefetchQuads(const RecordQuad* quads, uint32_t count) {
    const char* begin = reinterpret_cast<const char*>(quads);
    const char* end = reinterpret_cast<const char*>(quads + count);
    for (const char* line = begin; line < end; line += kCacheLineSize)
        __builtin_prefetch(line);
}

}  // namespace

Ray RelativeRay(const Ray& ray, const Point3D& centre) {
    Ray relative = ray;
    relative.origin = ray.origin - centre;
    relative.end = relative.origin + ray.direction;
    return relative;
}

const OctreeNode* ExitOctreeNode(const OctreeNode& node, Point3D& q, const Point3D& d) {
    const int face = ExitCubeFace(node.min, node.edge, q, d);
    return face < 0 ? nullptr : node.neighbours[face];
}

namespace {

// The ray's start and reciprocal direction for the stack walk, in lanes x, y, z (lane 3
// unused). An axis the ray hardly moves along (the reciprocal not finite) never crosses a
// plane; the child there is the one holding the start.
struct WalkRay {
    WalkRay(const Point3D& start, const Point3D& direction) {
        o = _mm_set_ps(0.0f, start.z, start.y, start.x);
        inverse =
            _mm_div_ps(_mm_set1_ps(1.0f), _mm_set_ps(1.0f, direction.z, direction.y, direction.x));
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), inverse);
        moving = _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(FLT_MAX)),
                            _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1)));
        movingBits = static_cast<uint32_t>(_mm_movemask_ps(moving));
        negative =
            _mm_cmplt_ps(_mm_set_ps(0.0f, direction.z, direction.y, direction.x), _mm_setzero_ps());
        negativeBits = static_cast<uint32_t>(_mm_movemask_ps(negative)) & movingBits;
    }
    __m128 o;
    __m128 inverse;
    __m128 moving;
    __m128 negative;
    uint32_t movingBits;
    uint32_t negativeBits;
};

// A cube the stack walk derived from its parent's, as the build made it.
struct WalkCube {
    Point3D min;
    float edge;
};

__m128 Lanes(const Point3D& p) {
    return _mm_set_ps(0.0f, p.z, p.y, p.x);
}

// Fills frame's order for the cube at min with the given edge, met over [enter, leave]. A
// point on a mid-plane belongs to the lower child, as in ChildIndexAt.
[[gnu::always_inline]] inline void OrderChildren(WalkFrame& frame, const WalkRay& ray, float enter,
                                                 float leave) {
    const __m128 mid = _mm_add_ps(Lanes(frame.min), _mm_set1_ps(frame.edge * 0.5f));
    const __m128 t = _mm_mul_ps(_mm_sub_ps(mid, ray.o), ray.inverse);
    const __m128 from = _mm_set1_ps(enter);
    // Moving down, the mid-plane itself is already the lower child's.
    const __m128 crossedLanes = _mm_or_ps(_mm_and_ps(ray.negative, _mm_cmple_ps(t, from)),
                                          _mm_andnot_ps(ray.negative, _mm_cmplt_ps(t, from)));
    const uint32_t moving = ray.movingBits;
    const uint32_t crossed = static_cast<uint32_t>(_mm_movemask_ps(crossedLanes)) & moving;
    const uint32_t above = static_cast<uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(ray.o, mid)));
    uint32_t child = ((crossed ^ ray.negativeBits) & moving) | (above & ~moving & 7u);
    const uint32_t before =
        static_cast<uint32_t>(_mm_movemask_ps(_mm_cmplt_ps(t, _mm_set1_ps(leave))));
    const uint32_t pending = moving & ~crossed & before;
    alignas(16) float crossing[4];
    _mm_store_ps(crossing, t);
    // Each pending axis's place among them by parameter; ties keep the axis order.
    int axisAt[3] = {0, 0, 0};
    uint32_t count = 0;
    for (int k = 0; k < 3; ++k) {
        if ((pending >> k & 1u) == 0) continue;
        uint32_t rank = 0;
        for (int j = 0; j < 3; ++j) {
            if (j == k || (pending >> j & 1u) == 0) continue;
            rank += crossing[j] < crossing[k] || (crossing[j] == crossing[k] && j < k) ? 1u : 0u;
        }
        axisAt[rank] = k;
        ++count;
    }
    frame.enter = enter;
    frame.order = child;
    for (uint32_t i = 0; i < count; ++i) {
        const int axis = axisAt[i];
        frame.exits[i] = crossing[axis];
        child ^= 1u << axis;
        frame.order |= child << (3 * (i + 1));
    }
    frame.exits[count] = leave;
    frame.count = count + 1;
    frame.next = 0;
}

// Whether the start lies within the root's slabs on the axes the ray does not move along.
bool InsideRootSlabs(const WalkRay& ray, const Point3D& low, const Point3D& high) {
    const __m128 inside =
        _mm_and_ps(_mm_cmpge_ps(ray.o, Lanes(low)), _mm_cmple_ps(ray.o, Lanes(high)));
    const uint32_t bits = static_cast<uint32_t>(_mm_movemask_ps(inside));
    return (~bits & ~ray.movingBits & 7u) == 0;
}

// Narrows [enter, leave] to the ray's stretch in the box [low, high] on the axes it moves
// along.
void RootInterval(const WalkRay& ray, const Point3D& low, const Point3D& high, float& enter,
                  float& leave) {
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, _mm_mul_ps(_mm_sub_ps(Lanes(low), ray.o), ray.inverse));
    _mm_store_ps(b, _mm_mul_ps(_mm_sub_ps(Lanes(high), ray.o), ray.inverse));
    for (int k = 0; k < 3; ++k) {
        if ((ray.movingBits >> k & 1u) == 0) continue;
        enter = std::max(enter, std::min(a[k], b[k]));
        leave = std::min(leave, std::max(a[k], b[k]));
    }
}

// Whether the ray over [enter, leave] meets the content box of child of group, whose cube
// is at min with the given edge: the arithmetic of WalkLinkGroup::BoxValue, lane by lane.
[[gnu::always_inline]] inline bool MeetsGroupBox(const WalkLinkGroup& group, uint32_t child,
                                                 const Point3D& min, float edge, const WalkRay& ray,
                                                 float enter, float leave) {
    uint64_t packed;
    std::memcpy(&packed, &group.box[8 * child], sizeof packed);
    const __m128i zero = _mm_setzero_si128();
    const __m128i words = _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(packed)), zero);
    const __m128 lowSteps = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
    const __m128 highSteps = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
    const __m128 base = _mm_sub_ps(Lanes(min), _mm_set1_ps(edge * WalkNode::kBoxPad));
    const __m128 scale = _mm_set1_ps(edge * WalkLinkGroup::kBoxScale);
    const __m128 low = _mm_add_ps(base, _mm_mul_ps(lowSteps, scale));
    const __m128 high = _mm_add_ps(base, _mm_mul_ps(highSteps, scale));
    const __m128 a = _mm_mul_ps(_mm_sub_ps(low, ray.o), ray.inverse);
    const __m128 b = _mm_mul_ps(_mm_sub_ps(high, ray.o), ray.inverse);
    // An axis the ray does not move along (and lane 3) constrains nothing when the start
    // lies within the box there, and shuts the box otherwise.
    const __m128 infinity = _mm_set1_ps(HUGE_VALF);
    const __m128 inside = _mm_or_ps(_mm_and_ps(_mm_cmpge_ps(ray.o, low), _mm_cmple_ps(ray.o, high)),
                                    _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0)));
    const __m128 still =
        _mm_or_ps(_mm_andnot_ps(inside, infinity), _mm_and_ps(inside, _mm_set1_ps(-HUGE_VALF)));
    __m128 near =
        _mm_or_ps(_mm_and_ps(ray.moving, _mm_min_ps(a, b)), _mm_andnot_ps(ray.moving, still));
    __m128 far =
        _mm_or_ps(_mm_and_ps(ray.moving, _mm_max_ps(a, b)), _mm_andnot_ps(ray.moving, infinity));
    near = _mm_max_ps(near, _mm_shuffle_ps(near, near, _MM_SHUFFLE(1, 0, 3, 2)));
    near = _mm_max_ps(near, _mm_shuffle_ps(near, near, _MM_SHUFFLE(2, 3, 0, 1)));
    far = _mm_min_ps(far, _mm_shuffle_ps(far, far, _MM_SHUFFLE(1, 0, 3, 2)));
    far = _mm_min_ps(far, _mm_shuffle_ps(far, far, _MM_SHUFFLE(2, 3, 0, 1)));
    return std::max(enter, _mm_cvtss_f32(near)) <= std::min(leave, _mm_cvtss_f32(far));
}

}  // namespace

template <class Visit>
bool Octree::Walk(const Ray& ray, float limit, Visit& visit, uint32_t thread) const {
    Point3D q;
    if (EnterRoot(ray, q, limit) == nullptr) return false;
    visit.Begin();
    const WalkNode& root = m_walk[0];
    if (root.IsLeaf()) {
        if (root.EntryCount() > 0) {
            const int result = visit.Leaf(root);
            if (result >= 0) return result != 0;
        }
        const int result = visit.End(root);
        if (result >= 0) return result != 0;
        return visit.Exit();
    }
    // Parameters from the walk's start q, near the tree whatever the origin's distance.
    const WalkRay walk(q, ray.direction);
    const Point3D rootHigh = root.min + Point3D{root.edge, root.edge, root.edge};
    if (!InsideRootSlabs(walk, root.min, rootHigh)) return visit.Exit();
    float enter = 0.0f, leave = FLT_MAX;
    RootInterval(walk, root.min, rootHigh, enter, leave);
    if (!(enter <= leave)) return visit.Exit();
    const WalkNode* nodes = m_walk.data();
    const WalkLinkGroup* groups = m_walkLinks.data();
    // Asks for what the children the ray crosses will read, so that their misses overlap.
    const auto prefetch = [&](const WalkFrame& frame) {
        const WalkLinkGroup& group = groups[frame.link / 8];
        for (uint32_t at = 0; at < frame.count; ++at) {
            const uint32_t child = frame.order >> (3 * at) & 7u;
            const uint32_t info = group.info[child];
            if ((info & WalkNode::kInner) != 0) {
                const char* line = reinterpret_cast<const char*>(groups + group.link[child] / 8);
                __builtin_prefetch(line);
                __builtin_prefetch(line + kCacheLineSize);
            } else if ((info & (WalkNode::kCountMask | WalkNode::kInstances)) != 0) {
                __builtin_prefetch(nodes + frame.link + child);
                const uint32_t first = group.link[child];
                __builtin_prefetch(m_leafEntries.data() + first);
                if (!m_leafQuads.empty())
                    PrefetchQuads(m_leafQuads.data() + first / 4,
                                  ((info & WalkNode::kCountMask) + 3) / 4);
            }
        }
    };
    WalkFrame* stack = m_walkStacks[thread].data();
    uint32_t depth = 1;
    stack[0].min = root.min;
    stack[0].edge = root.edge;
    stack[0].link = root.link;
    OrderChildren(stack[0], walk, enter, leave);
    prefetch(stack[0]);
    while (depth > 0) {
        WalkFrame& frame = stack[depth - 1];
        if (frame.next == frame.count) {
            --depth;
            continue;
        }
        const uint32_t at = frame.next++;
        const uint32_t child = frame.order >> (3 * at) & 7u;
        const float childEnter = at == 0 ? frame.enter : frame.exits[at - 1];
        const float childLeave = frame.exits[at];
        const uint32_t index = frame.link + child;
        const WalkLinkGroup& group = groups[index / 8];
        const uint32_t info = group.info[child];
        // The child's cube by the build's own arithmetic.
        const float half = frame.edge * 0.5f;
        Point3D min = frame.min;
        if (child & 1u) min.x += half;
        if (child & 2u) min.y += half;
        if (child & 4u) min.z += half;
        // A child whose contents the ray misses is left whole.
        const bool entered = (info & WalkNode::kBoxTest) == 0 ||
                             MeetsGroupBox(group, child, min, half, walk, childEnter, childLeave);
        if (entered && (info & WalkNode::kInner) != 0) {
            assert(depth < m_walkStacks[thread].size() && "the build counts every inner level");
            WalkFrame& below = stack[depth++];
            below.min = min;
            below.edge = half;
            below.link = group.link[child];
            OrderChildren(below, walk, childEnter, childLeave);
            prefetch(below);
            continue;
        }
        if (entered && (info & (WalkNode::kCountMask | WalkNode::kInstances)) != 0) {
            const int result = visit.Leaf(nodes[index]);
            if (result >= 0) return result != 0;
        }
        const int result = visit.End(WalkCube{min, half});
        if (result >= 0) return result != 0;
    }
    return visit.Exit();
}

template <bool kCached>
bool Octree::TestElement(uint32_t id, const Point3D& origin, const Point3D& direction, float limit,
                         float& t, float& u, float& v, float& facing) const {
    if constexpr (kCached) {
        return IntersectRecord(m_cache->records[id], origin, direction, limit, t, u, v, facing);
    } else {
        const uint32_t* triple = m_cache->indices + 3 * size_t{id};
        const Point3D& a = m_cache->vertices[triple[0]];
        const Point3D e1 = m_cache->vertices[triple[1]] - a;
        const Point3D e2 = m_cache->vertices[triple[2]] - a;
        const Point3D p = Cross(direction, e2);
        const float det = Dot(e1, p);
        if (!(det <= -kTinyFloat || det >= kTinyFloat)) return false;
        const Point3D s = origin - a;
        const Point3D qv = Cross(s, e1);
        t = Dot(e2, qv) / det;
        if (!(t > 0.0f && t < limit)) return false;
        u = Dot(s, p) / det;
        if (!(u >= 0.0f && u <= 1.0f)) return false;
        v = Dot(direction, qv) / det;
        if (!(v >= 0.0f && u + v <= 1.0f)) return false;
        if (IsAtOrigin(origin + direction * t, origin)) return false;
        facing = -det;
        return true;
    }
}

namespace {

// The walk's callbacks as one record: Leaf and End answer −1 to go on, else the result.
template <class LeafFn, class EndFn, class BeginFn, class ExitFn>
struct Visitor {
    LeafFn leaf;
    EndFn end;
    BeginFn begin;
    ExitFn exit;
    void Begin() { begin(); }
    int Leaf(const WalkNode& node) { return leaf(node); }
    /// cube: a WalkNode or a WalkCube.
    template <class Cube>
    int End(const Cube& cube) {
        return end(cube);
    }
    bool Exit() { return exit(); }
};

template <class LeafFn, class EndFn, class BeginFn, class ExitFn>
Visitor<LeafFn, EndFn, BeginFn, ExitFn> MakeVisitor(LeafFn leaf, EndFn end, BeginFn begin,
                                                    ExitFn exit) {
    return {leaf, end, begin, exit};
}

}  // namespace

template <bool kCached, class Hit>
bool Octree::TestLeafElements(const WalkNode& leaf, ElementMailbox& mailbox, const Point3D& origin,
                              const Point3D& direction, const float& limit, Hit hit) const {
    const uint32_t* entries = LeafEntries(leaf);
    const uint32_t count = leaf.ElementCount();
    if constexpr (kCached) {
        const RecordQuad* quads = m_leafQuads.data() + leaf.link / 4;
        PrefetchQuads(quads, (count + 3) / 4);
        for (uint32_t first = 0; first < count; first += 4) {
            const uint32_t lanes = std::min(4u, count - first);
            uint32_t taken = 0;
            for (uint32_t j = 0; j < lanes; ++j)
                taken |= (mailbox.Take(entries[first + j]) ? 1u : 0u) << j;
            if (taken == 0) continue;
            float t[4], u[4], v[4], facing[4];
            const uint32_t hits = taken & IntersectRecordQuad(quads[first / 4], origin, direction,
                                                              limit, t, u, v, facing);
            // In entry order, each against the limit its predecessors left.
            for (uint32_t j = 0; j < lanes; ++j) {
                if ((hits >> j & 1u) == 0 || !(t[j] < limit)) continue;
                if (hit(entries[first + j], t[j], u[j], v[j], facing[j])) return true;
            }
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = entries[i];
            if (!mailbox.Take(id)) continue;
            float t, u, v, facing;
            if (!TestElement<false>(id, origin, direction, limit, t, u, v, facing)) continue;
            if (hit(id, t, u, v, facing)) return true;
        }
    }
    return false;
}

template <bool kCached>
bool Octree::NearestWalk(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                         HitFilter filter, void* context, int32_t instance, uint32_t thread) const {
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    ElementMailbox& instanceStamps = m_instanceStamps[thread];
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    // The walk runs in the tree's coordinates; the vertex form tests in the mesh's own.
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    const Point3D& local = walked.origin;
    const Point3D testOrigin = kCached ? local : o;
    const float enterLimit = t > 0.0f ? t : 0.0f;
    float limit = FLT_MAX;
    bool endKnown = false;
    Point3D end = local;
    if (t > 0.0f) {
        limit = t;
        end = local + d * t;
        endKnown = true;
    } else if (!ray.openEnd) {
        limit = 1.0f;
        end = local + d;
        endKnown = true;
    }
    bool found = false;
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkNode& node) -> int {
            const uint32_t* entries = LeafEntries(node);
            const uint32_t split = node.ElementCount();
            const uint32_t total = node.EntryCount();
            bool inLeaf = false;
            float bestU = 0.0f, bestV = 0.0f;
            uint32_t bestId = 0;
            TestLeafElements<kCached>(
                node, mailbox, testOrigin, d, limit,
                [&](uint32_t id, float tt, float u, float v, float facing) {
                    if (filter != nullptr) {
                        const HitCandidate candidate{
                            instance, static_cast<int32_t>(id), tt, facing, u, v, context};
                        if (!filter(candidate)) return false;
                    }
                    limit = tt;
                    bestU = u;
                    bestV = v;
                    bestId = id;
                    inLeaf = true;
                    return false;
                });
            if (inLeaf) {
                t = limit;
                out = {1.0f - bestU - bestV, bestU, static_cast<int32_t>(bestId), 1u};
                end = local + d * limit;
                hitPoint = o + d * limit;
                endKnown = true;
                found = true;
            }
            for (uint32_t i = split; i < total; ++i) {
                const uint32_t k = entries[i];
                if (!instancesBegun) {
                    instanceStamps.BeginPass(static_cast<uint32_t>(m_instances.size()));
                    instancesBegun = true;
                }
                if (!instanceStamps.Take(k)) continue;
                const OctreeInstance& placed = m_instances[k];
                if (placed.child == nullptr) continue;
                const Ray placedRay = placed.frame != nullptr ? ray.ToFrame(*placed.frame) : ray;
                float localT = endKnown ? limit : 0.0f;
                OctreeHit hit;
                Point3D localPoint;
                if (!placed.child->IntersectNearest(placedRay, hit, localPoint, localT, filter,
                                                    context, static_cast<int32_t>(k), thread)) {
                    continue;
                }
                limit = localT;
                t = localT;
                out = hit;
                out.source = 1 + 2 * (k + 1);
                hitPoint =
                    placed.frame != nullptr ? placed.frame->TransformPoint(localPoint) : localPoint;
                end = local + d * localT;
                endKnown = true;
                found = true;
            }
            return -1;
        },
        [&](const auto& cube) -> int {
            if (endKnown && InsideCube(end, cube)) return found ? 1 : 0;
            return -1;
        },
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return found; });
    return Walk(walked, enterLimit, visit, thread);
}

template <bool kCached>
bool Octree::OccludedWalk(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    ElementMailbox& instanceStamps = m_instanceStamps[thread];
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    // The walk runs in the tree's coordinates; the vertex form tests in the mesh's own.
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    const Point3D& local = walked.origin;
    const Point3D testOrigin = kCached ? local : o;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    const Point3D end = local + d;
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkNode& node) -> int {
            const uint32_t* entries = LeafEntries(node);
            const uint32_t split = node.ElementCount();
            const uint32_t total = node.EntryCount();
            const bool blocked =
                TestLeafElements<kCached>(node, mailbox, testOrigin, d, limit,
                                          [&](uint32_t id, float, float u, float v, float) {
                                              out = {1.0f - u - v, u, static_cast<int32_t>(id), 1u};
                                              return true;
                                          });
            if (blocked) return 1;
            for (uint32_t i = split; i < total; ++i) {
                const uint32_t k = entries[i];
                if (!instancesBegun) {
                    instanceStamps.BeginPass(static_cast<uint32_t>(m_instances.size()));
                    instancesBegun = true;
                }
                if (!instanceStamps.Take(k)) continue;
                const OctreeInstance& placed = m_instances[k];
                if (placed.child == nullptr) continue;
                const Ray placedRay = placed.frame != nullptr ? ray.ToFrame(*placed.frame) : ray;
                if (placed.child->IsOccluded(placedRay, out, thread)) {
                    out.source = 1 + 2 * (k + 1);
                    return 1;
                }
            }
            return -1;
        },
        [&](const auto& cube) -> int { return !ray.openEnd && InsideCube(end, cube) ? 0 : -1; },
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return false; });
    return Walk(walked, 0.0f, visit, thread);
}

template <bool kCached>
bool Octree::VisitWalk(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                       uint32_t thread) const {
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    ElementMailbox& instanceStamps = m_instanceStamps[thread];
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    // The walk runs in the tree's coordinates; the vertex form tests in the mesh's own.
    const Ray walked = RelativeRay(ray, m_recordOrigin);
    const Point3D& local = walked.origin;
    const Point3D testOrigin = kCached ? local : o;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    const Point3D end = local + d;
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkNode& node) -> int {
            const uint32_t* entries = LeafEntries(node);
            const uint32_t split = node.ElementCount();
            const uint32_t total = node.EntryCount();
            const bool stopped = TestLeafElements<kCached>(
                node, mailbox, testOrigin, d, limit,
                [&](uint32_t id, float tt, float u, float v, float facing) {
                    const HitCandidate candidate{
                        instance, static_cast<int32_t>(id), tt, facing, u, v, context};
                    return filter(candidate);
                });
            if (stopped) return 1;
            for (uint32_t i = split; i < total; ++i) {
                const uint32_t k = entries[i];
                if (!instancesBegun) {
                    instanceStamps.BeginPass(static_cast<uint32_t>(m_instances.size()));
                    instancesBegun = true;
                }
                if (!instanceStamps.Take(k)) continue;
                const OctreeInstance& placed = m_instances[k];
                if (placed.child == nullptr) continue;
                const Ray placedRay = placed.frame != nullptr ? ray.ToFrame(*placed.frame) : ray;
                if (placed.child->VisitHits(placedRay, filter, context, static_cast<int32_t>(k),
                                            thread)) {
                    return 1;
                }
            }
            return -1;
        },
        [&](const auto& cube) -> int { return !ray.openEnd && InsideCube(end, cube) ? 0 : -1; },
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return false; });
    return Walk(walked, 0.0f, visit, thread);
}

bool Octree::IsOccluded(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    return IsCached() ? OccludedWalk<true>(ray, out, thread)
                      : OccludedWalk<false>(ray, out, thread);
}

bool Octree::IntersectNearest(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                              HitFilter filter, void* context, int32_t instance,
                              uint32_t thread) const {
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    return IsCached()
               ? NearestWalk<true>(ray, out, hitPoint, t, filter, context, instance, thread)
               : NearestWalk<false>(ray, out, hitPoint, t, filter, context, instance, thread);
}

bool Octree::IntersectNearestUnfiltered(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                                        uint32_t thread) const {
    return IntersectNearest(ray, out, hitPoint, t, nullptr, nullptr, -1, thread);
}

bool Octree::VisitHits(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                       uint32_t thread) const {
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    return IsCached() ? VisitWalk<true>(ray, filter, context, instance, thread)
                      : VisitWalk<false>(ray, filter, context, instance, thread);
}

namespace {

uint32_t VisitElementsNear(const OctreeNode& node, const Point3D& p, float radiusSquared,
                           bool (*visitor)(uint32_t, void*), void* data, uint32_t first,
                           uint32_t end, ElementMailbox& stamps) {
    if (node.IsLeaf()) {
        if (node.cell == nullptr) return 0;
        uint32_t count = 0;
        const uint32_t split = node.cell->ElementCount();
        for (uint32_t i = 0; i < split; ++i) {
            const uint32_t id = node.cell->entries[i];
            if (id < first || id >= end || !stamps.Take(id)) continue;
            if (visitor(id - first, data)) ++count;
        }
        return count;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const OctreeNode& child = node.children[i];
        float sum = 0.0f;
        const float c[3] = {p.x, p.y, p.z};
        const float m[3] = {child.min.x, child.min.y, child.min.z};
        for (int k = 0; k < 3; ++k) {
            float gap = 0.0f;
            if (c[k] < m[k]) gap = m[k] - c[k];
            if (c[k] > m[k] + child.edge) gap = c[k] - (m[k] + child.edge);
            sum += gap * gap;
        }
        if (radiusSquared > sum) {
            count += VisitElementsNear(child, p, radiusSquared, visitor, data, first, end, stamps);
        }
    }
    return count;
}

}  // namespace

uint32_t Octree::FindElementsNear(const Point3D& point, float radius,
                                  bool (*visitor)(uint32_t, void*), uint32_t first, uint32_t end,
                                  void* data, uint32_t thread) const {
    if (!IsBuilt() || visitor == nullptr || !ThreadIsValid(thread)) return 0;
    const Point3D local = point - m_recordOrigin;
    if (!InsideCube(local, m_root)) return 0;
    ElementMailbox& stamps = m_cache->mailboxes[thread];
    stamps.BeginPass(m_elementCount);
    return VisitElementsNear(m_root, local, radius * radius, visitor, data, first, end, stamps);
}

}  // namespace vsdk
