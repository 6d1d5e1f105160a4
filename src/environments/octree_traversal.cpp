// octree_traversal.cpp: single-ray walks from leaf to leaf along the neighbour links.
// Stamps keep every hit triangle and every instance to one offer per query, whichever leaves
// hold it.
#include <emmintrin.h>
#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include "environments/octree.h"
#include "environments/slab_lanes.h"
#include "foundation/handle.h"

namespace vsdk {

namespace {

constexpr float kEndTolerance = 1e-5f;
// A walk crosses far fewer leaves; the cap only guards against a stalled exit step.
constexpr uint32_t kMaxSteps = 1u << 22;

// std::nextafter(x, +∞), the finite positive values without the library call: their next
// float up is the next bit pattern (past FLT_MAX, +∞).
[[gnu::always_inline]] inline float NextUp(float x) {
    if (x > 0.0f && x < INFINITY) return std::bit_cast<float>(std::bit_cast<uint32_t>(x) + 1u);
    return std::nextafter(x, INFINITY);
}

template <class Node>
[[gnu::always_inline]] inline bool InsideCube(const Point3D& p, const Node& node) {
    const float low = -kEndTolerance, high = node.edge + kEndTolerance;
    const Point3D r = p - node.min;
    return r.x >= low && r.x <= high && r.y >= low && r.y <= high && r.z >= low && r.z <= high;
}

// Speeds below this leave the content box test to double precision: their reciprocals
// would stretch float rounding beyond the quick test's margin.
constexpr float kLeastQuickSpeed = 1e-20f;

// The ray for the content box tests: in float with the reciprocals of its speeds for the
// quick test, one axis to a lane, and the ray itself for the double test of the rare close
// case.
struct SlabRay {
    /// Unset: a walk makes it only at the first content box it meets.
    SlabRay() = default;
    [[gnu::always_inline]] explicit SlabRay(const Ray& walked) : ray(&walked) {
        const __m128 d = octree_detail::PointLanes(walked.direction);
        const __m128 speed = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
        const __m128 moving = _mm_cmpgt_ps(speed, _mm_setzero_ps());
        const __m128 slow = _mm_and_ps(moving, _mm_cmplt_ps(speed, _mm_set1_ps(kLeastQuickSpeed)));
        quick = (_mm_movemask_ps(slow) & 7) == 0;
        line.origin = octree_detail::PointLanes(walked.origin);
        // The reciprocals of the speeds that are not zero, all three in one division.
        const __m128 one = _mm_set1_ps(1.0f);
        line.inverses = _mm_and_ps(moving, _mm_div_ps(one, _mm_or_ps(_mm_and_ps(moving, speed),
                                                                     _mm_andnot_ps(moving, one))));
        line.up = _mm_cmpgt_ps(d, _mm_setzero_ps());
        // The fourth lane counts as an axis the ray runs along, inside any slab.
        line.along = _mm_cmpeq_ps(line.inverses, _mm_setzero_ps());
        line.alongAxes = _mm_movemask_ps(line.along) & 7;
    }
    const Ray* ray = nullptr;
    SlabLine line;
    bool quick = false;
};

// Whether the ray's line meets the box [low, high], in double.
bool MeetsBox(const Point3D& low, const Point3D& high, const Ray& ray) {
    const double lo[3] = {low.x, low.y, low.z};
    const double hi[3] = {high.x, high.y, high.z};
    double entryNum = 0.0, entryDen = 0.0, exitNum = 0.0, exitDen = 0.0;
    bool constrained = false;
    for (int k = 0; k < 3; ++k) {
        const double o = ray.origin[k], d = ray.direction[k];
        const double enter = d > 0.0 ? lo[k] - o : o - hi[k];
        const double leave = d > 0.0 ? hi[k] - o : o - lo[k];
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
    return !constrained || entryNum * exitDen <= exitNum * entryDen;
}

// Whether the ray's line meets the walk node's content box, whose outward steps hold the
// containment margin already. The steps become coordinates as WalkNode::BoxValue makes them.
[[gnu::always_inline]] inline bool MeetsContentBox(const WalkNode& node, const SlabRay& ray) {
    __m128 low, high;
    ContentBoxLanes(node, low, high);
    if (ray.quick) {
        const int quick = QuickSlabSide(low, high, ray.line);
        if (quick != 0) return quick > 0;
    }
    alignas(16) float lo[4], hi[4];
    _mm_store_ps(lo, low);
    _mm_store_ps(hi, high);
    return MeetsBox({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]}, *ray.ray);
}

}  // namespace

Ray RelativeRay(const Ray& ray, const Point3D& centre) {
    Ray relative = ray;
    relative.origin = ray.origin - centre;
    relative.end = relative.origin + ray.direction;
    return relative;
}

template <class Visit>
[[gnu::always_inline]] inline bool Octree::Walk(const Ray& ray, const Point3D& entry,
                                                Visit& visit) const {
    visit.Begin();
    // The walk's point and direction stay one axis to a lane from step to step.
    __m128 q = _mm_setr_ps(entry.x, entry.y, entry.z, 0.0f);
    const ExitDirection direction(ray.direction);
    // Made at the first content box met: many walks meet none (and an optional would clear
    // its storage on every walk).
    SlabRay slabs;
    bool slabsMade = false;
    const WalkNode* nodes = m_walk.data();
    const WalkNode* node = nodes;
    // EnterRoot leaves an origin inside the entry box as the entry point.
    const WalkFetch fetch =
        FetchFrom(entry.x == ray.origin.x && entry.y == ray.origin.y && entry.z == ray.origin.z);
    for (uint32_t step = 0; step < kMaxSteps; ++step) {
        if (fetch.ahead) PrefetchAhead(*node, direction);
        // A node whose contents the ray misses is left whole; the root's box was met on entry.
        bool entered = true;
        if (step != 0 && (node->info & WalkNode::kBoxTest) != 0) {
            if (!slabsMade) {
                slabs = SlabRay(ray);
                slabsMade = true;
            }
            entered = MeetsContentBox(*node, slabs);
        }
        __m128 cube, edge;
        const WalkNode* current = StepCube(*node, entered, q, cube, edge, fetch);
        // The way out does not depend on the leaf's tests: fetch the next node meanwhile.
        __m128 next = q;
        const int face = ExitCubeFace(cube, edge, next, direction);
        const uint32_t following = face < 0 ? WalkNode::kNone : current->neighbours[face];
        if (following != WalkNode::kNone) __builtin_prefetch(nodes + following);
        if (entered && current->EntryCount() > 0) {
            const int result = visit.Leaf(*current);
            if (result >= 0) return result != 0;
        }
        const int result = visit.End(*current);
        if (result >= 0) return result != 0;
        if (following == WalkNode::kNone) break;
        q = next;
        node = nodes + following;
    }
    return visit.Exit();
}

template <bool kCached>
[[gnu::always_inline]] inline bool Octree::TestElement(uint32_t id, const ShearedRay& sheared,
                                                       const Point3D& origin,
                                                       const Point3D& direction, float limit,
                                                       float& t, float& u, float& v,
                                                       float& facing) const {
    if constexpr (kCached) {
        return IntersectRecord(GetRecord(id), sheared, origin, direction, limit, t, u, v, facing);
    } else {
        const uint32_t* triple = m_cache->indices + 3 * size_t{id};
        const Point3D& a = m_cache->vertices[triple[0]];
        const Point3D& b = m_cache->vertices[triple[1]];
        const Point3D& c = m_cache->vertices[triple[2]];
        float hitT, hitU, hitV;
        if (!WatertightLineHit(sheared, origin, a, b, c, hitT, hitU, hitV)) return false;
        if (!(hitT > 0.0f && hitT < limit)) return false;
        if (IsAtOrigin(direction * hitT, Point3D{0.0f, 0.0f, 0.0f})) return false;
        t = hitT;
        u = hitU;
        v = hitV;
        facing = Dot(Cross(b - a, c - a), direction);
        return true;
    }
}

namespace {

// The walk's callbacks as one record: Leaf and End answer −1 to go on, else the result.
// The callbacks, the lambdas of the walks below, are forced inline like every piece of a walk
// body, so that each copy of a walk holds its own (a lambda takes the attribute in its GNU
// spelling only).
template <class LeafFn, class EndFn, class BeginFn, class ExitFn>
struct Visitor {
    LeafFn leaf;
    EndFn end;
    BeginFn begin;
    ExitFn exit;
    [[gnu::always_inline]] void Begin() { begin(); }
    [[gnu::always_inline]] int Leaf(const WalkNode& node) { return leaf(node); }
    [[gnu::always_inline]] int End(const WalkNode& node) { return end(node); }
    [[gnu::always_inline]] bool Exit() { return exit(); }
};

template <class LeafFn, class EndFn, class BeginFn, class ExitFn>
Visitor<LeafFn, EndFn, BeginFn, ExitFn> MakeVisitor(LeafFn leaf, EndFn end, BeginFn begin,
                                                    ExitFn exit) {
    return {leaf, end, begin, exit};
}

// Tests the records at positions [start, start + count) of quads (four to a quad), four at a
// time against bound (read again for every quad), and calls hit(id, t, u, v, facing) for each
// met, in position order, whose id (ids holds one per position) takes(id, t) takes, until hit
// answers true; answers whether it did.
template <class Takes, class Hit>
[[gnu::always_inline]] inline bool VisitRecordQuads(const RecordQuad* quads, const uint32_t* ids,
                                                    uint32_t start, uint32_t count,
                                                    const QuadShear& shear, const float& bound,
                                                    Takes takes, Hit hit) {
    const uint32_t end = start + count;
    // Most quads meet nothing: their lanes outside the run are left unmasked.
    const RecordQuad* quad = quads + start / 4;
    for (uint32_t pos = start & ~3u; pos < end; pos += 4, ++quad) {
        float t[4], u[4], v[4], facing[4];
        uint32_t hits = IntersectRecordQuad(*quad, shear, bound, t, u, v, facing);
        if (hits == 0) continue;
        for (hits &= RunLanes(pos, start, end); hits != 0; hits &= hits - 1u) {
            const auto j = static_cast<uint32_t>(__builtin_ctz(hits));
            const uint32_t id = ids[pos + j];
            if (!takes(id, t[j])) continue;
            if (hit(id, t[j], u[j], v[j], facing[j])) return true;
        }
    }
    return false;
}

}  // namespace

template <bool kCached, class Hit>
[[gnu::always_inline]] inline bool Octree::TestLeafElements(
    const WalkNode& leaf, ElementMailbox& mailbox, bool stamped, LazyQuadShear& shear,
    const Point3D& origin, const Point3D& direction, const float& limit, Hit hit) const {
    const uint32_t* entries = LeafEntries(leaf);
    const uint32_t count = leaf.ElementCount();
    const auto offered = [&](uint32_t id) __attribute__((always_inline)) {
        return stamped ? mailbox.Take(id) : !mailbox.Excludes(id);
    };
    if constexpr (kCached) {
        // The descent to the leaf asked for its quads already; each entry is taken against
        // the limit its predecessors left.
        return VisitRecordQuads(
            m_leafQuads.data(), m_leafEntries.data(), leaf.link, count,
            shear.Get(direction, origin), limit,
            [&](uint32_t id, float t)
                __attribute__((always_inline)) { return t < limit && offered(id); },
            hit);
    } else {
        const ShearedRay& sheared = shear.GetSheared(direction);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t id = entries[i];
            float t, u, v, facing;
            if (!TestElement<false>(id, sheared, origin, direction, limit, t, u, v, facing))
                continue;
            if (!offered(id)) continue;
            if (hit(id, t, u, v, facing)) return true;
        }
    }
    return false;
}

template <class Instance>
[[gnu::always_inline]] inline bool Octree::TestLeafInstances(const WalkNode& leaf,
                                                             ElementMailbox& stamps, bool& begun,
                                                             const Ray& ray,
                                                             Instance instance) const {
    const uint32_t* entries = LeafEntries(leaf);
    const uint32_t total = leaf.EntryCount();
    for (uint32_t i = leaf.ElementCount(); i < total; ++i) {
        const uint32_t k = entries[i];
        if (!begun) {
            stamps.BeginPass(static_cast<uint32_t>(m_instances.size()));
            begun = true;
        }
        if (!stamps.Take(k)) continue;
        const OctreeInstance& placed = m_instances[k];
        if (placed.child == nullptr) continue;
        const Ray placedRay = placed.frame != nullptr ? ray.ToFrame(*placed.frame) : ray;
        if (instance(k, placed, placedRay)) return true;
    }
    return false;
}

void Octree::BuildTinyQuads() {
    m_tinyQuads.clear();
    m_tinyBoxes.clear();
    m_tinyIds.clear();
    m_tinyCount = 0;
    // The records are those the leaves' quads keep (see RecordPlace); none uncached.
    if (!IsCached() || HasInstances() || m_elementCount > kMostTinyElements) return;
    // The triangles the walks can meet: those of the leaves (a degenerate one is in none).
    std::vector<uint32_t> ids;
    for (const WalkNode& node : m_walk) {
        if (!node.IsLeaf()) continue;
        const uint32_t* entries = LeafEntries(node);
        ids.insert(ids.end(), entries, entries + node.ElementCount());
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return;
    m_tinyCount = static_cast<uint32_t>(ids.size());
    m_tinyIds.assign((ids.size() + 7) / 8 * 8, ids.back());
    std::copy(ids.begin(), ids.end(), m_tinyIds.begin());
    m_tinyQuads.resize((ids.size() + 3) / 4);
    for (size_t i = 0; i < m_tinyQuads.size() * 4; ++i)
        m_tinyQuads[i / 4].Set(static_cast<uint32_t>(i % 4), GetRecord(m_tinyIds[i]));
#if defined(VSDK_WIDE_COPIES)
    m_tinyOcts.clear();
    m_tinyOcts.resize(m_tinyIds.size() / 8);
    for (size_t i = 0; i < m_tinyIds.size(); ++i)
        m_tinyOcts[i / 8].Set(static_cast<uint32_t>(i % 8), GetRecord(m_tinyIds[i]));
#endif
    BuildTinyBoxes();
}

void Octree::BuildTinyBoxes() {
    m_tinyBoxes.resize(m_tinyQuads.size());
    for (size_t i = 0; i < m_tinyQuads.size(); ++i) {
        const RecordQuad& quad = m_tinyQuads[i];
        TinyBox& box = m_tinyBoxes[i];
        for (int axis = 0; axis < 3; ++axis) {
            const int row = TriangleRecord::kCornerRow + 3 * axis;
            // The least of a, b and c as min(a, min(b, c)) in lanes takes, lane by lane.
            const __m128 a = _mm_load_ps(quad.values[row]);
            const __m128 b = _mm_load_ps(quad.values[row + 1]);
            const __m128 c = _mm_load_ps(quad.values[row + 2]);
            _mm_store_ps(box.low[axis], _mm_min_ps(a, _mm_min_ps(b, c)));
            _mm_store_ps(box.high[axis], _mm_max_ps(a, _mm_max_ps(b, c)));
        }
    }
}

#if defined(VSDK_WIDE_COPIES)
template <class Hit>
[[VSDK_WIDE_TARGET]] bool Octree::TestTinyElementsWide(const ElementMailbox& mailbox,
                                                       const QuadShear& shear, float bound,
                                                       Hit hit) const {
    // The lanes of the eights in position order, as the fours take them: the same hits
    // reach hit in the same order, the bound being fixed for the whole query.
    const uint32_t end = m_tinyCount;
    const RecordOct* octs = m_tinyOcts.data();
    const uint32_t* ids = m_tinyIds.data();
    const OctShear wide(shear);
    for (uint32_t pos = 0; pos < end; pos += 8) {
        alignas(32) float t[8], u[8], v[8], facing[8];
        uint32_t hits = IntersectRecordOct(octs[pos / 8], wide, bound, t, u, v, facing);
        if (end - pos < 8) hits &= (1u << (end - pos)) - 1u;
        for (; hits != 0; hits &= hits - 1u) {
            const auto j = static_cast<uint32_t>(__builtin_ctz(hits));
            const uint32_t id = ids[pos + j];
            if (mailbox.Excludes(id)) continue;
            if (hit(id, t[j], u[j], v[j], facing[j])) return true;
        }
    }
    return false;
}
#endif

template <class Hit>
[[gnu::always_inline]] inline bool Octree::TestTinyElements(const ElementMailbox& mailbox,
                                                            const QuadShear& shear, float bound,
                                                            Hit hit) const {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse()) return TestTinyElementsWide(mailbox, shear, bound, hit);
#endif
    return VisitRecordQuads(
        m_tinyQuads.data(), m_tinyIds.data(), 0, m_tinyCount, shear, bound,
        [&](uint32_t id, float) __attribute__((always_inline)) { return !mailbox.Excludes(id); },
        hit);
}

[[gnu::always_inline]] inline int Octree::NearestTiny(const Ray& ray, const Point3D& origin,
                                                      OctreeHit& out, Point3D& hitPoint, float& t,
                                                      HitFilter filter, void* context,
                                                      int32_t instance, uint32_t thread) const {
    const ElementMailbox& mailbox = m_cache->mailboxes[thread];
    const Point3D& d = ray.direction;
    float limit = t > 0.0f ? t : (ray.openEnd ? FLT_MAX : 1.0f);
    bool found = false;
    // The parameter at which a second taken triangle met the ray as near as the best.
    float tied = -1.0f;
    uint32_t best = 0;
    float bestU = 0.0f, bestV = 0.0f;
    const QuadShear shear(d, origin);
    // Bounded just above the limit, so that a triangle met at the same parameter is seen.
    TestTinyElements(
        mailbox, shear, NextUp(limit),
        [&](uint32_t id, float tt, float u, float v, float facing) __attribute__((always_inline)) {
            // A parameter at the caller's limit never counts, one at the best so far only
            // decides whether the walk must choose.
            if (tt > limit || (tt == limit && !found)) return false;
            if (filter != nullptr) {
                const HitCandidate candidate{instance, static_cast<int32_t>(id), tt, facing, u, v,
                                             context};
                if (!filter(candidate)) return false;
            }
            if (tt < limit) {
                limit = tt;
                best = id;
                bestU = u;
                bestV = v;
                found = true;
            } else {
                tied = tt;
            }
            return false;
        });
    if (!found) return 0;
    if (tied == limit) return -1;
    t = limit;
    out = {1.0f - bestU - bestV, bestU, static_cast<int32_t>(best), 1u};
    hitPoint = ray.origin + d * limit;
    return 1;
}

namespace {

// A walk's ray in the tree's coordinates, and the origin its triangle tests take: the
// records' frame for the cached form, the mesh's own for the vertex form.
struct WalkedRay {
    WalkedRay(const Ray& ray, const Point3D& recordOrigin, bool cached)
        : walked(RelativeRay(ray, recordOrigin)), testOrigin(cached ? walked.origin : ray.origin) {}
    Ray walked;
    Point3D testOrigin;
};

}  // namespace

template <bool kCached, class Hit, class Instance, class Stops>
[[gnu::always_inline]] inline bool Octree::StoppingWalk(const Ray& ray, uint32_t thread,
                                                        bool stamped, Hit hit, Instance instance,
                                                        bool seeksStops, Stops stops) const {
    const WalkedRay frame(ray, m_recordOrigin, kCached);
    const Ray& walked = frame.walked;
    // Most rays that miss end here, before the walk's state is set up.
    Point3D entry;
    if (EnterRoot(walked, entry, 0.0f) == nullptr) return false;
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    ElementMailbox& instanceStamps = m_instanceStamps[thread];
    const Point3D& testOrigin = frame.testOrigin;
    const Point3D& d = ray.direction;
    const float limit = ray.openEnd ? FLT_MAX : 1.0f;
    if constexpr (kCached) {
        if (IsTiny()) {
            const QuadShear shear(d, testOrigin);
            if (!stamped) {
                // The first hit ends the query (see OccludedWalkBody): whichever comes first.
                return TestTinyElements(mailbox, shear, limit, hit);
            }
            // A filter that sees every hit sees them in the walk's order: with more than one,
            // the walk gives it.
            uint32_t count = 0;
            uint32_t id = 0;
            float tt = 0.0f, u = 0.0f, v = 0.0f, facing = 0.0f;
            // Unless every hit stops the query alike (see VisitHits): then the first serves.
            bool allStop = seeksStops;
            TestTinyElements(
                mailbox, shear, limit,
                [&](uint32_t hitId, float hitT, float hitU, float hitV, float hitFacing)
                    __attribute__((always_inline)) {
                        if (count == 0) {
                            id = hitId;
                            tt = hitT;
                            u = hitU;
                            v = hitV;
                            facing = hitFacing;
                        }
                        allStop = allStop && stops(hitId, hitT, hitU, hitV, hitFacing);
                        return ++count > 1 && !allStop;
                    });
            if (count == 0) return false;
            if (count == 1 || allStop) return hit(id, tt, u, v, facing);
        }
    }
    const Point3D end = walked.origin + d;
    bool instancesBegun = false;
    LazyQuadShear shear;
    auto visit = MakeVisitor(
        [&](const WalkNode& node) __attribute__((always_inline)) {
            if (TestLeafElements<kCached>(node, mailbox, stamped, shear, testOrigin, d, limit, hit))
                return 1;
            return TestLeafInstances(node, instanceStamps, instancesBegun, ray, instance) ? 1 : -1;
        },
        [&](const WalkNode& node) __attribute__((always_inline)) {
            return !ray.openEnd && InsideCube(end, node) ? 0 : -1;
        },
        [&]() __attribute__((always_inline)) {
            if (stamped) mailbox.BeginPass(m_elementCount);
        },
        [&]() __attribute__((always_inline)) { return false; });
    return Walk(walked, entry, visit);
}

template <bool kCached>
[[gnu::always_inline]] inline bool Octree::NearestWalkBody(const Ray& ray, OctreeHit& out,
                                                           Point3D& hitPoint, float& t,
                                                           HitFilter filter, void* context,
                                                           int32_t instance,
                                                           uint32_t thread) const {
    const WalkedRay frame(ray, m_recordOrigin, kCached);
    const Ray& walked = frame.walked;
    // Most rays that miss end here, before the walk's state is set up.
    Point3D entry;
    if (EnterRoot(walked, entry, t > 0.0f ? t : 0.0f) == nullptr) return false;
    if constexpr (kCached) {
        if (IsTiny()) {
            const int answer = NearestTiny(ray, walked.origin, out, hitPoint, t, filter, context,
                                           instance, thread);
            if (answer >= 0) return answer != 0;
        }
    }
    ElementMailbox& mailbox = m_cache->mailboxes[thread];
    ElementMailbox& instanceStamps = m_instanceStamps[thread];
    const Point3D& local = walked.origin;
    const Point3D& testOrigin = frame.testOrigin;
    const Point3D& o = ray.origin;
    const Point3D& d = ray.direction;
    LazyQuadShear shear;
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
    // A hit nearer than all before it: the walk now ends where it lies.
    const auto confirm = [&](float at, const OctreeHit& hit, const Point3D& point)
        __attribute__((always_inline)) {
        limit = at;
        t = at;
        out = hit;
        hitPoint = point;
        end = local + d * at;
        endKnown = true;
        found = true;
    };
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkNode& node) __attribute__((always_inline)) {
            bool inLeaf = false;
            float bestU = 0.0f, bestV = 0.0f;
            uint32_t bestId = 0;
            // Unfiltered, every hit sets the limit, which a repeat of it cannot pass.
            TestLeafElements<kCached>(
                node, mailbox, filter != nullptr, shear, testOrigin, d, limit,
                [&](uint32_t id, float tt, float u, float v, float facing)
                    __attribute__((always_inline)) {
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
            if (inLeaf)
                confirm(limit, {1.0f - bestU - bestV, bestU, static_cast<int32_t>(bestId), 1u},
                        o + d * limit);
            TestLeafInstances(
                node, instanceStamps, instancesBegun, ray,
                [&](uint32_t k, const OctreeInstance& placed,
                    const Ray& placedRay) __attribute__((always_inline)) {
                    float localT = endKnown ? limit : 0.0f;
                    OctreeHit hit;
                    Point3D localPoint;
                    if (!placed.child->IntersectNearest(placedRay, hit, localPoint, localT, filter,
                                                        context, static_cast<int32_t>(k), thread)) {
                        return false;
                    }
                    hit.source = 1 + 2 * (k + 1);
                    confirm(localT, hit,
                            placed.frame != nullptr ? placed.frame->TransformPoint(localPoint)
                                                    : localPoint);
                    return false;
                });
            return -1;
        },
        [&](const WalkNode& node) __attribute__((always_inline)) {
            if (endKnown && InsideCube(end, node)) return found ? 1 : 0;
            return -1;
        },
        [&]() __attribute__((always_inline)) {
            if (filter != nullptr) mailbox.BeginPass(m_elementCount);
        },
        [&]() __attribute__((always_inline)) { return found; });
    return Walk(walked, entry, visit);
}

template <bool kCached>
[[gnu::always_inline]] inline bool Octree::OccludedWalkBody(const Ray& ray, OctreeHit& out,
                                                            uint32_t thread) const {
    // The first hit ends the walk: nothing is offered twice.
    return StoppingWalk<kCached>(
        ray, thread, false,
        [&](uint32_t id, float, float u, float v, float) __attribute__((always_inline)) {
            out = {1.0f - u - v, u, static_cast<int32_t>(id), 1u};
            return true;
        },
        [&](uint32_t k, const OctreeInstance& placed, const Ray& placedRay)
            __attribute__((always_inline)) {
                if (!placed.child->IsOccluded(placedRay, out, thread)) return false;
                out.source = 1 + 2 * (k + 1);
                return true;
            },
        false, [](uint32_t, float, float, float, float) { return false; });
}

template <bool kCached>
[[gnu::always_inline]] inline bool Octree::VisitWalkBody(const Ray& ray, HitFilter filter,
                                                         void* context, int32_t instance,
                                                         uint32_t thread, HitFilter stops) const {
    const auto judged = [&](HitFilter judge, uint32_t id, float tt, float u, float v, float facing)
        __attribute__((always_inline)) {
        const HitCandidate candidate{instance, static_cast<int32_t>(id), tt, facing, u, v, context};
        return judge(candidate);
    };
    return StoppingWalk<kCached>(
        ray, thread, true,
        [&](uint32_t id, float tt, float u, float v, float facing)
            __attribute__((always_inline)) { return judged(filter, id, tt, u, v, facing); },
        [&](uint32_t k, const OctreeInstance& placed, const Ray& placedRay)
            __attribute__((always_inline)) {
                return placed.child->VisitHits(placedRay, filter, context, static_cast<int32_t>(k),
                                               thread);
            },
        stops != nullptr,
        [&](uint32_t id, float tt, float u, float v, float facing)
            __attribute__((always_inline)) { return judged(stops, id, tt, u, v, facing); });
}

// The copies of the walks: one body each, compiled once for the baseline and once wide.
template <bool kCached>
bool Octree::NearestWalk(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                         HitFilter filter, void* context, int32_t instance, uint32_t thread) const {
    return NearestWalkBody<kCached>(ray, out, hitPoint, t, filter, context, instance, thread);
}

template <bool kCached>
bool Octree::OccludedWalk(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    return OccludedWalkBody<kCached>(ray, out, thread);
}

template <bool kCached>
bool Octree::VisitWalk(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                       uint32_t thread, HitFilter stops) const {
    return VisitWalkBody<kCached>(ray, filter, context, instance, thread, stops);
}

#if defined(VSDK_WIDE_COPIES)
template <bool kCached>
[[VSDK_WIDE_TARGET]] bool Octree::NearestWalkWide(const Ray& ray, OctreeHit& out, Point3D& hitPoint,
                                                  float& t, HitFilter filter, void* context,
                                                  int32_t instance, uint32_t thread) const {
    return NearestWalkBody<kCached>(ray, out, hitPoint, t, filter, context, instance, thread);
}

template <bool kCached>
[[VSDK_WIDE_TARGET]] bool Octree::OccludedWalkWide(const Ray& ray, OctreeHit& out,
                                                   uint32_t thread) const {
    return OccludedWalkBody<kCached>(ray, out, thread);
}

template <bool kCached>
[[VSDK_WIDE_TARGET]] bool Octree::VisitWalkWide(const Ray& ray, HitFilter filter, void* context,
                                                int32_t instance, uint32_t thread,
                                                HitFilter stops) const {
    return VisitWalkBody<kCached>(ray, filter, context, instance, thread, stops);
}
#endif

// The walks down the child boxes hand their ties to these.
template bool Octree::NearestWalk<true>(const Ray&, OctreeHit&, Point3D&, float&, HitFilter, void*,
                                        int32_t, uint32_t) const;
#if defined(VSDK_WIDE_COPIES)
template bool Octree::NearestWalkWide<true>(const Ray&, OctreeHit&, Point3D&, float&, HitFilter,
                                            void*, int32_t, uint32_t) const;
#endif

bool Octree::IsOccluded(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    if (TakesByBoxes(ray, thread)) return OccludedByBoxesCopy(ray, out, thread);
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    if (m_far.IsFar(ray.origin)) return OccludedFromFar(ray, out, thread);
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse())
        return IsCached() ? OccludedWalkWide<true>(ray, out, thread)
                          : OccludedWalkWide<false>(ray, out, thread);
#endif
    return IsCached() ? OccludedWalk<true>(ray, out, thread)
                      : OccludedWalk<false>(ray, out, thread);
}

bool Octree::IntersectNearest(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                              HitFilter filter, void* context, int32_t instance,
                              uint32_t thread) const {
    if (filter == nullptr && TakesByBoxes(ray, thread)) {
        return NearestByBoxesCopy(ray, out, hitPoint, t, thread);
    }
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    if (m_far.IsFar(ray.origin))
        return NearestFromFar(ray, out, hitPoint, t, filter, context, instance, thread);
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse())
        return IsCached()
                   ? NearestWalkWide<true>(ray, out, hitPoint, t, filter, context, instance, thread)
                   : NearestWalkWide<false>(ray, out, hitPoint, t, filter, context, instance,
                                            thread);
#endif
    return IsCached()
               ? NearestWalk<true>(ray, out, hitPoint, t, filter, context, instance, thread)
               : NearestWalk<false>(ray, out, hitPoint, t, filter, context, instance, thread);
}

bool Octree::IntersectNearestUnfiltered(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                                        uint32_t thread) const {
    // The query a render asks most, passed on without a second call.
    if (TakesByBoxes(ray, thread)) {
        return NearestByBoxesCopy(ray, out, hitPoint, t, thread);
    }
    return IntersectNearest(ray, out, hitPoint, t, nullptr, nullptr, -1, thread);
}

bool Octree::VisitHits(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                       uint32_t thread, HitFilter stops) const {
    if (!IsBuilt() || !ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    // The restarted ray's candidates reach the filter mapped: all of them are offered.
    if (m_far.IsFar(ray.origin)) return VisitFromFar(ray, filter, context, instance, thread);
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse())
        return IsCached() ? VisitWalkWide<true>(ray, filter, context, instance, thread, stops)
                          : VisitWalkWide<false>(ray, filter, context, instance, thread, stops);
#endif
    return IsCached() ? VisitWalk<true>(ray, filter, context, instance, thread, stops)
                      : VisitWalk<false>(ray, filter, context, instance, thread, stops);
}

namespace {

// A filter's view of a restarted ray: candidates reach it with the parameter of the ray the
// caller gave.
struct RestartedFilter {
    HitFilter filter;
    void* context;
    const RestartedRay* restarted;

    static bool Judge(const HitCandidate& candidate) {
        const RestartedFilter& self = *static_cast<const RestartedFilter*>(candidate.context);
        HitCandidate mapped = candidate;
        mapped.t = self.restarted->ToOriginal(candidate.t);
        mapped.context = self.context;
        return self.filter(mapped);
    }
};

}  // namespace

// The restart point lies within reach, so the queries below take the restarted ray as it is.
bool Octree::NearestFromFar(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                            HitFilter filter, void* context, int32_t instance,
                            uint32_t thread) const {
    RestartedRay restarted;
    if (!m_far.Restart(ray, restarted) || m_far.IsFar(restarted.ray.origin)) return false;
    float limit = 0.0f;
    if (t > 0.0f) {
        limit = restarted.ToRestarted(t);
        if (!(limit > 0.0f)) return false;
    }
    RestartedFilter mapped{filter, context, &restarted};
    const bool found = filter != nullptr
                           ? IntersectNearest(restarted.ray, out, hitPoint, limit,
                                              &RestartedFilter::Judge, &mapped, instance, thread)
                           : IntersectNearest(restarted.ray, out, hitPoint, limit, nullptr, context,
                                              instance, thread);
    if (found) t = restarted.ToOriginal(limit);
    return found;
}

bool Octree::OccludedFromFar(const Ray& ray, OctreeHit& out, uint32_t thread) const {
    RestartedRay restarted;
    if (!m_far.Restart(ray, restarted) || m_far.IsFar(restarted.ray.origin)) return false;
    return IsOccluded(restarted.ray, out, thread);
}

bool Octree::VisitFromFar(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                          uint32_t thread) const {
    RestartedRay restarted;
    if (!m_far.Restart(ray, restarted) || m_far.IsFar(restarted.ray.origin)) return false;
    RestartedFilter mapped{filter, context, &restarted};
    return VisitHits(restarted.ray, &RestartedFilter::Judge, &mapped, instance, thread);
}

namespace {

uint32_t VisitElementsNear(const Octree& tree, const WalkNode& node, const Point3D& p,
                           float radiusSquared, bool (*visitor)(uint32_t, void*), void* data,
                           uint32_t first, uint32_t end, ElementMailbox& stamps) {
    if (node.IsLeaf()) {
        uint32_t count = 0;
        const uint32_t split = node.ElementCount();
        const uint32_t* entries = tree.GetLeafEntries().data() + node.link;
        for (uint32_t i = 0; i < split; ++i) {
            const uint32_t id = entries[i];
            if (id < first || id >= end || !stamps.Take(id)) continue;
            if (visitor(id - first, data)) ++count;
        }
        return count;
    }
    uint32_t count = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        const WalkNode& child = tree.GetWalkNodes()[node.link + i];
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
            count +=
                VisitElementsNear(tree, child, p, radiusSquared, visitor, data, first, end, stamps);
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
    return VisitElementsNear(*this, m_walk.front(), local, radius * radius, visitor, data, first,
                             end, stamps);
}

}  // namespace vsdk
