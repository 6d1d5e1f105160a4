// octree_traversal.cpp: single-ray walks from leaf to leaf along the neighbour links.
// Stamps keep every triangle and instance to one test per query, whichever leaves hold it.
#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "environments/octree.h"

namespace vsdk {

namespace {

constexpr float kEndTolerance = 1e-5f;
// Box parameters are widened by this factor against float rounding of the slab tests.
constexpr float kGrow = 1.0f + 1.0f / (1 << 19);
// Direction components below this size are taken as parallel to their slabs, whose
// reciprocal is then a large finite number (no infinity times zero).
constexpr float kParallel = 1e-30f;
constexpr float kLargeReciprocal = 1e30f;

// Four lanes of the children's slab tests, in the compiler's vector form (one SSE register).
using FourFloats = float __attribute__((vector_size(16)));
using FourInts = int32_t __attribute__((vector_size(16)));
using FourBytes = uint8_t __attribute__((vector_size(4)));

inline FourFloats Steps(const uint8_t* row) {
#if defined(__SSE2__)
    // Widened by unpacking: the generic conversion goes lane by lane here.
    int32_t word;
    std::memcpy(&word, row, sizeof(word));
    const __m128i zero = _mm_setzero_si128();
    const __m128i lanes =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
    return reinterpret_cast<FourFloats>(_mm_cvtepi32_ps(lanes));
#else
    FourBytes bytes;
    std::memcpy(&bytes, row, sizeof(bytes));
    return __builtin_convertvector(bytes, FourFloats);
#endif
}

inline FourFloats Max(FourFloats a, FourFloats b) {
    return a > b ? a : b;
}

inline FourFloats Min(FourFloats a, FourFloats b) {
    return a < b ? a : b;
}

// Bit i set for each nonzero byte i of word (the bytes' high bits gathered by one product).
inline uint32_t NonZeroBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kGather = 0x0102040810204080ull;
    const uint64_t high = (((word & kLow7) + kLow7) | word) & ~kLow7;
    return static_cast<uint32_t>(((high >> 7) * kGather) >> 56);
}

// Bit i set when lane i of the comparison holds.
inline uint32_t BitsOf(FourInts lanes) {
#if defined(__SSE2__)
    return static_cast<uint32_t>(_mm_movemask_ps(reinterpret_cast<__m128>(lanes)));
#else
    const FourInts weights = {1, 2, 4, 8};
    const FourInts bits = lanes & weights;
    return static_cast<uint32_t>(bits[0] | bits[1] | bits[2] | bits[3]);
#endif
}

// The eight child bits reordered so that bit j stands for child j ^ octant: the children
// in the order a ray of that octant meets their cubes.
inline uint32_t InOctantOrder(uint32_t bits, uint32_t octant) {
    if (octant & 1u) bits = ((bits & 0x55u) << 1) | ((bits >> 1) & 0x55u);
    if (octant & 2u) bits = ((bits & 0x33u) << 2) | ((bits >> 2) & 0x33u);
    if (octant & 4u) bits = ((bits & 0x0Fu) << 4) | ((bits >> 4) & 0x0Fu);
    return bits;
}

template <class Node>
bool InsideCube(const Point3D& p, const Node& node) {
    const float low = -kEndTolerance, high = node.edge + kEndTolerance;
    const Point3D r = p - node.min;
    return r.x >= low && r.x <= high && r.y >= low && r.y <= high && r.z >= low && r.z <= high;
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

WalkLeaf Octree::LeafAt(uint32_t first, uint32_t kind) const {
    if (kind != WalkNode::kLongLeaf) {
        return {m_leafEntries.data() + first, PacksAt(first), kind, nullptr, 0};
    }
    const LongLeaf& leaf = m_longLeaves[m_leafEntries[first]];
    const uint32_t* entries = m_leafEntries.data() + leaf.first;
    return {entries, PacksAt(leaf.first), leaf.elements,
            entries + WalkNode::PackedLength(leaf.elements), leaf.instances};
}

template <class Visit>
bool Octree::Walk(const Ray& ray, Visit& visit, uint32_t thread) const {
    if (m_walk.empty() && m_longLeaves.empty()) return false;
    const float o[3] = {ray.origin.x, ray.origin.y, ray.origin.z};
    const float d[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    float inverse[3];
    uint32_t octant = 0;
    for (int k = 0; k < 3; ++k) {
        inverse[k] =
            std::fabs(d[k]) < kParallel ? std::copysign(kLargeReciprocal, d[k]) : 1.0f / d[k];
        if (std::signbit(inverse[k])) octant |= 1u << k;
    }
    // The root's content box, met from t = 0 on.
    const float low[3] = {m_walkLow.x, m_walkLow.y, m_walkLow.z};
    const float high[3] = {m_walkHigh.x, m_walkHigh.y, m_walkHigh.z};
    float enter = 0.0f, leave = visit.Limit() * kGrow;
    for (int k = 0; k < 3; ++k) {
        const float a = (low[k] - o[k]) * inverse[k], b = (high[k] - o[k]) * inverse[k];
        enter = std::max(enter, std::min(a, b));
        leave = std::min(leave, std::max(a, b));
    }
    if (!(enter <= leave * kGrow)) return false;
    visit.Begin();

    // Rows of a node's steps holding each axis' near and far planes for this direction.
    uint32_t nearRow[3], farRow[3];
    for (uint32_t k = 0; k < 3; ++k) {
        const bool negative = (octant >> k & 1u) != 0;
        nearRow[k] = negative ? k + 3 : k;
        farRow[k] = negative ? k : k + 3;
    }
    WalkEntry local[kLocalWalkStack];
    WalkEntry* stack = m_walkStacks.empty() ? local : m_walkStacks[thread].entries.data();
    uint32_t size = 0;
    stack[size++] = {m_root.min, m_root.edge, enter, m_walk.empty() ? WalkEntry::kLeaf : 0,
                     WalkNode::kLongLeaf};
    while (size > 0) {
        const WalkEntry entry = stack[--size];
        if (entry.entry > visit.Limit() * kGrow) continue;
        if ((entry.link & WalkEntry::kLeaf) != 0) {
            const int result = visit.Leaf(LeafAt(entry.link & ~WalkEntry::kLeaf, entry.count));
            if (result >= 0) return result != 0;
            continue;
        }
        const WalkNode& node = m_walk[entry.link];
        // Each step's plane parameter is base + scale · step per axis.
        const float edge = entry.edge;
        const float step = edge * WalkNode::kStepShare;
        const float min[3] = {entry.min.x, entry.min.y, entry.min.z};
        float base[3], scale[3];
        for (int k = 0; k < 3; ++k) {
            base[k] = (min[k] - edge * WalkNode::kBoxPad - o[k]) * inverse[k];
            scale[k] = step * inverse[k];
        }
        // The children's slabs four at a time.
        const float limit = visit.Limit() * kGrow;
        float entries[8];
        uint32_t met = 0;
        for (uint32_t first = 0; first < 8; first += 4) {
            FourFloats near = FourFloats{} + 0.0f, far = FourFloats{} + limit;
            for (uint32_t k = 0; k < 3; ++k) {
                near = Max(near, base[k] + scale[k] * Steps(node.box[nearRow[k]].data() + first));
                far = Min(far, base[k] + scale[k] * Steps(node.box[farRow[k]].data() + first));
            }
            met |= BitsOf(near <= far * kGrow) << first;
            std::memcpy(entries + first, &near, sizeof(near));
        }
        uint64_t kinds;
        std::memcpy(&kinds, node.kind.data(), sizeof(kinds));
        const uint32_t present = NonZeroBytes(kinds);
        const uint32_t inner = ~NonZeroBytes(~kinds) & 0xFFu;
        uint32_t whole = 0;
        if ((node.innerChildren & WalkNode::kHasWhole) != 0) {
            for (uint32_t c = 0; c < 8; ++c)
                whole |= (node.box[0][c] > node.box[3][c] ? 1u : 0u) << c;
            whole &= present;
        }
        const uint32_t entered = (met & present) | whole;
        if (entered == 0) continue;
        // Where each leaf child's run starts.
        uint32_t runs[8];
        if ((entered & ~inner) != 0) {
            uint32_t position = node.leafEntries;
            for (uint32_t c = 0; c < 8; ++c) {
                runs[c] = position;
                position += WalkNode::RunLength(node.kind[c]);
            }
        }
        const uint32_t firstInner = node.innerChildren & ~WalkNode::kHasWhole;
        const float half = edge * 0.5f;
        // Pushed far to near, so that the nearest child is entered first.
        for (uint32_t order = InOctantOrder(entered, octant); order != 0;) {
            const auto j = static_cast<uint32_t>(31 - __builtin_clz(order));
            order &= ~(1u << j);
            const uint32_t c = j ^ octant;
            WalkEntry& child = stack[size++];
            child.entry = (whole >> c & 1u) != 0 ? entry.entry : entries[c];
            if ((inner >> c & 1u) == 0) {
                // A leaf's cube is not read again.
                child.min = entry.min;
                child.edge = half;
                child.link = WalkEntry::kLeaf | runs[c];
                child.count = node.kind[c];
                __builtin_prefetch(m_leafEntries.data() + runs[c]);
                if (!m_leafPacks.empty()) __builtin_prefetch(PacksAt(runs[c]));
            } else {
                // Adding half or exactly 0: the build's own steps, without branches.
                child.min = {entry.min.x + half * static_cast<float>(c & 1u),
                             entry.min.y + half * static_cast<float>(c >> 1 & 1u),
                             entry.min.z + half * static_cast<float>(c >> 2 & 1u)};
                child.edge = half;
                child.link = firstInner + WalkNode::Rank(inner, c);
                __builtin_prefetch(m_walk.data() + child.link);
            }
        }
    }
    return visit.Exit();
}

bool Octree::TestMeshElement(uint32_t id, const Point3D& origin, const Point3D& direction,
                             float limit, float& t, float& u, float& v, float& facing) const {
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

namespace {

// IntersectRecord on the four lanes of a pack, operation for operation (so each lane's
// answer is the single test's): bit i set where lane i is met with t below tMax.
uint32_t IntersectPack(const RecordPack& pack, const Point3D& origin, const Point3D& direction,
                       float tMax, FourFloats& t, FourFloats& u, FourFloats& v,
                       FourFloats& facing) {
    FourFloats r[12];
    std::memcpy(r, pack.values.data(), sizeof(r));
    const FourFloats den = r[0] * direction.x + r[1] * direction.y + r[2] * direction.z;
    const FourFloats num = r[0] * origin.x + r[1] * origin.y + r[2] * origin.z + r[3];
    FourInts met = den * num < 0.0f;
    t = num / -den;
    met &= t < tMax;
    const FourFloats px = origin.x + direction.x * t;
    const FourFloats py = origin.y + direction.y * t;
    const FourFloats pz = origin.z + direction.z * t;
    u = r[4] * px + r[5] * py + r[6] * pz + r[7];
    met &= (u >= 0.0f) & (u <= 1.0f);
    v = r[8] * px + r[9] * py + r[10] * pz + r[11];
    met &= (v >= 0.0f) & (u + v <= 1.0f);
    const FourFloats dx = px - origin.x, dy = py - origin.y, dz = pz - origin.z;
    met &= ~((dx * dx < kTinyFloat) & (dy * dy < kTinyFloat) & (dz * dz < kTinyFloat));
    facing = den;
    return BitsOf(met);
}

void PrefetchPacks(const RecordPack* packs, uint32_t count) {
    constexpr size_t kLine = 64;
    const char* first = reinterpret_cast<const char*>(packs);
    const size_t bytes = sizeof(RecordPack) * count;
    for (size_t offset = 0; offset < bytes; offset += kLine)
        __builtin_prefetch(first + offset);
}

// The walk's callbacks as one record: Leaf answers −1 to go on, else the result; the walk
// skips boxes entered beyond the limit, which the leaves may lower.
template <class LeafFn, class BeginFn, class ExitFn>
struct Visitor {
    LeafFn leaf;
    BeginFn begin;
    ExitFn exit;
    const float& limit;
    void Begin() { begin(); }
    int Leaf(const WalkLeaf& node) { return leaf(node); }
    float Limit() const { return limit; }
    bool Exit() { return exit(); }
};

template <class LeafFn, class BeginFn, class ExitFn>
Visitor<LeafFn, BeginFn, ExitFn> MakeVisitor(LeafFn leaf, BeginFn begin, ExitFn exit,
                                             const float& limit) {
    return {leaf, begin, exit, limit};
}

}  // namespace

template <bool kCached, class Hit>
bool Octree::VisitLeafElements(const WalkLeaf& leaf, const Point3D& origin,
                               const Point3D& direction, const float& limit,
                               ElementMailbox& mailbox, Hit hit) const {
    // An element is taken only once it is met: one that misses misses again later, as
    // the limit only falls.
    if constexpr (kCached) {
        constexpr uint32_t kLanes = RecordPack::kLanes;
        const uint32_t packs = (leaf.elementCount + kLanes - 1) / kLanes;
        PrefetchPacks(leaf.packs, packs);
        for (uint32_t p = 0; p < packs; ++p) {
            FourFloats t, u, v, facing;
            uint32_t met = IntersectPack(leaf.packs[p], origin, direction, limit, t, u, v, facing);
            while (met != 0) {
                const auto lane = static_cast<uint32_t>(__builtin_ctz(met));
                met &= met - 1;
                // An earlier lane's hit may have lowered the limit.
                if (!(t[lane] < limit)) continue;
                const uint32_t id = leaf.elements[p * kLanes + lane];
                if (!mailbox.Take(id)) continue;
                if (hit(id, t[lane], u[lane], v[lane], facing[lane])) return true;
            }
        }
    } else {
        for (uint32_t i = 0; i < leaf.elementCount; ++i) {
            const uint32_t id = leaf.elements[i];
            float t, u, v, facing;
            if (!TestMeshElement(id, origin, direction, limit, t, u, v, facing)) continue;
            if (!mailbox.Take(id)) continue;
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
    float limit = FLT_MAX;
    bool endKnown = false;
    if (t > 0.0f) {
        limit = t;
        endKnown = true;
    } else if (!ray.openEnd) {
        limit = 1.0f;
        endKnown = true;
    }
    bool found = false;
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkLeaf& node) -> int {
            bool inLeaf = false;
            float bestU = 0.0f, bestV = 0.0f;
            uint32_t bestId = 0;
            VisitLeafElements<kCached>(
                node, testOrigin, d, limit, mailbox,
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
                hitPoint = o + d * limit;
                endKnown = true;
                found = true;
            }
            for (uint32_t i = 0; i < node.instanceCount; ++i) {
                const uint32_t k = node.instances[i];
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
                endKnown = true;
                found = true;
            }
            return -1;
        },
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return found; }, limit);
    return Walk(walked, visit, thread);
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
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkLeaf& node) -> int {
            const bool met = VisitLeafElements<kCached>(
                node, testOrigin, d, limit, mailbox,
                [&](uint32_t id, float, float u, float v, float) {
                    out = {1.0f - u - v, u, static_cast<int32_t>(id), 1u};
                    return true;
                });
            if (met) return 1;
            for (uint32_t i = 0; i < node.instanceCount; ++i) {
                const uint32_t k = node.instances[i];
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
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return false; }, limit);
    return Walk(walked, visit, thread);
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
    bool instancesBegun = false;
    auto visit = MakeVisitor(
        [&](const WalkLeaf& node) -> int {
            const bool stopped = VisitLeafElements<kCached>(
                node, testOrigin, d, limit, mailbox,
                [&](uint32_t id, float tt, float u, float v, float facing) {
                    const HitCandidate candidate{
                        instance, static_cast<int32_t>(id), tt, facing, u, v, context};
                    return filter(candidate);
                });
            if (stopped) return 1;
            for (uint32_t i = 0; i < node.instanceCount; ++i) {
                const uint32_t k = node.instances[i];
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
        [&]() { mailbox.BeginPass(m_elementCount); }, [&]() { return false; }, limit);
    return Walk(walked, visit, thread);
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
