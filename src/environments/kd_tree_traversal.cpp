// kd_tree_traversal.cpp: rays through the split planes, front to back with a fixed stack, and
// unfiltered rays from inside the box down the children's boxes. Each query thread stamps the
// hits in its own mailbox, so a shared triangle counts once.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "environments/box_walk.h"
#include "environments/kd_tree.h"

namespace vsdk {

namespace {

float Axis(const Point3D& p, int k) {
    return k == 0 ? p.x : (k == 1 ? p.y : p.z);
}
// IntersectRecord on four records at once (IntersectFourRows). Lanes pass the limit tMax given;
// callers compare again with their own. Answers the mask of lanes hit.
struct FourHits {
    alignas(16) float t[4];
    alignas(16) float u[4];
    alignas(16) float v[4];
    alignas(16) float facing[4];
};
template <class Line>
[[gnu::always_inline]] inline uint32_t IntersectFourRecords(
    const Line* parts, const QuadShear& q, [[maybe_unused]] const Point3D& direction, float tMax,
    FourHits& out) {
#if defined(__SSE2__)
    // Row j is value j of the four records: 16 bytes each, the group's lines side by side.
    static_assert(sizeof(Line) == 4 * sizeof(__m128));
    return IntersectFourRows(&parts[0].values[0][0], q, tMax, out.t, out.u, out.v, out.facing);
#else
    uint32_t mask = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        TriangleRecord record;
        for (uint32_t j = 0; j < 12; ++j)
            record.values[j] = parts[j / 4].values[j % 4][k];
        if (IntersectRecord(record, q.Sheared(), q.Origin(), direction, tMax, out.t[k], out.u[k],
                            out.v[k], out.facing[k]))
            mask |= 1u << k;
    }
    return mask;
#endif
}

template <class Line>
uint32_t IdAt(const Line* idLines, uint32_t k) {
    return idLines[k / 16].ids[k % 16];
}

// The ray of the group-box test, relative to the records' origin: its direction scaled
// to a largest component of 1, components below kTinyComponent raised to it (so no
// product is NaN and the ray moves by nothing that matters), their reciprocals, and
// the margin that widens every box. The margin is many float steps of the largest
// coordinate a hit can involve, so a box never refuses a triangle the record test
// would accept: that test's own rounding stays far inside it.
constexpr float kTinyComponent = 1e-20f;
constexpr float kBoxMargin = 1e-5f;
// Lines of a far leaf asked for when it is put aside: its numbers and group boxes.
constexpr uint32_t kEarlyLines = 4;
// Leaves of up to this many lines are asked for whole on arrival.
constexpr uint32_t kLinesAskedWhole = 24;
// Relative slack of the walk's parameter comparisons: far more than their rounding.
constexpr float kWiden = 1.0f + 1e-5f;
constexpr float kNarrow = 1.0f - 1e-5f;

// Asks for the lines from first up to end, in order. A loop would cost three instructions
// beside each prefetch, which a leaf's few lines feel: the counts of a leaf asked for whole
// jump into one unrolled run.
template <class Line>
[[gnu::always_inline]] inline void AskLines(const Line* first, const Line* end) {
    static_assert(kLinesAskedWhole == 24, "one case for every count a leaf asked for whole has");
    switch (end - first) {
        case 21:
            __builtin_prefetch(end - 21);
            [[fallthrough]];
        case 20:
            __builtin_prefetch(end - 20);
            [[fallthrough]];
        case 19:
            __builtin_prefetch(end - 19);
            [[fallthrough]];
        case 18:
            __builtin_prefetch(end - 18);
            [[fallthrough]];
        case 17:
            __builtin_prefetch(end - 17);
            [[fallthrough]];
        case 16:
            __builtin_prefetch(end - 16);
            [[fallthrough]];
        case 15:
            __builtin_prefetch(end - 15);
            [[fallthrough]];
        case 14:
            __builtin_prefetch(end - 14);
            [[fallthrough]];
        case 13:
            __builtin_prefetch(end - 13);
            [[fallthrough]];
        case 12:
            __builtin_prefetch(end - 12);
            [[fallthrough]];
        case 11:
            __builtin_prefetch(end - 11);
            [[fallthrough]];
        case 10:
            __builtin_prefetch(end - 10);
            [[fallthrough]];
        case 9:
            __builtin_prefetch(end - 9);
            [[fallthrough]];
        case 8:
            __builtin_prefetch(end - 8);
            [[fallthrough]];
        case 7:
            __builtin_prefetch(end - 7);
            [[fallthrough]];
        case 6:
            __builtin_prefetch(end - 6);
            [[fallthrough]];
        case 5:
            __builtin_prefetch(end - 5);
            [[fallthrough]];
        case 4:
            __builtin_prefetch(end - 4);
            [[fallthrough]];
        case 3:
            __builtin_prefetch(end - 3);
            [[fallthrough]];
        case 2:
            __builtin_prefetch(end - 2);
            [[fallthrough]];
        case 1:
            __builtin_prefetch(end - 1);
            [[fallthrough]];
        case 0:
            return;
        default:
            for (const Line* line = first; line < end; ++line)
                __builtin_prefetch(line);
    }
}
struct BoxRay {
    float margin;
#if defined(__SSE2__)
    // Origin, reciprocals and margin in every lane.
    __m128 origins[3];
    __m128 inverses[3];
    __m128 margins;
    // The same by axis, lane k for axis k; the fourth lanes 0 and 1.
    __m128 originAxes;
    __m128 inverseAxes;
#else
    float origin[3];
    float inverse[3];
#endif
};
[[gnu::always_inline]] inline BoxRay MakeBoxRay(const Point3D& relative, const Point3D& D,
                                                float halfExtent) {
    BoxRay ray{};
    const float reach =
        std::max({std::fabs(relative.x), std::fabs(relative.y), std::fabs(relative.z)});
    ray.margin = kBoxMargin * (reach + halfExtent);
    const float scale = std::max({std::fabs(D.x), std::fabs(D.y), std::fabs(D.z)});
#if defined(__SSE2__)
    // Three components to a division: each lane rounds as its own division would.
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(kTinyComponent);
    __m128 d = _mm_div_ps(_mm_setr_ps(D.x, D.y, D.z, scale), _mm_set1_ps(scale));
    const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, d), tiny);
    d = _mm_or_ps(_mm_andnot_ps(small, d), _mm_and_ps(small, _mm_or_ps(tiny, _mm_and_ps(sign, d))));
    const __m128 inverse = _mm_div_ps(_mm_set1_ps(1.0f), d);
    ray.origins[0] = _mm_set1_ps(relative.x);
    ray.origins[1] = _mm_set1_ps(relative.y);
    ray.origins[2] = _mm_set1_ps(relative.z);
    ray.inverses[0] = _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(0, 0, 0, 0));
    ray.inverses[1] = _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(1, 1, 1, 1));
    ray.inverses[2] = _mm_shuffle_ps(inverse, inverse, _MM_SHUFFLE(2, 2, 2, 2));
    ray.margins = _mm_set1_ps(ray.margin);
    ray.originAxes = _mm_setr_ps(relative.x, relative.y, relative.z, 0.0f);
    ray.inverseAxes = inverse;
#else
    for (int k = 0; k < 3; ++k) {
        float d = Axis(D, k) / scale;
        if (std::fabs(d) < kTinyComponent) d = std::copysign(kTinyComponent, d);
        ray.origin[k] = Axis(relative, k);
        ray.inverse[k] = 1.0f / d;
    }
#endif
    return ray;
}

// Which of four group boxes (two lines, lane by group) the widened slabs let the ray's
// line meet at or beyond its origin.
template <class Line>
[[gnu::always_inline]] inline uint32_t BoxesHit(const Line* boxes, const BoxRay& ray) {
#if defined(__SSE2__)
    const __m128 margin = ray.margins;
    __m128 nearest = _mm_set1_ps(-FLT_MAX), farthest = _mm_set1_ps(FLT_MAX);
    for (int k = 0; k < 3; ++k) {
        const int hi = k + 3;
        const __m128 low = _mm_sub_ps(_mm_load_ps(boxes[0].values[k]), margin);
        const __m128 high = _mm_add_ps(_mm_load_ps(boxes[hi / 4].values[hi % 4]), margin);
        const __m128 o = ray.origins[k], inverse = ray.inverses[k];
        const __m128 t0 = _mm_mul_ps(_mm_sub_ps(low, o), inverse);
        const __m128 t1 = _mm_mul_ps(_mm_sub_ps(high, o), inverse);
        nearest = _mm_max_ps(nearest, _mm_min_ps(t0, t1));
        farthest = _mm_min_ps(farthest, _mm_max_ps(t0, t1));
    }
    const __m128 ok =
        _mm_and_ps(_mm_cmple_ps(nearest, farthest), _mm_cmpge_ps(farthest, _mm_setzero_ps()));
    return static_cast<uint32_t>(_mm_movemask_ps(ok));
#else
    uint32_t mask = 0;
    for (int lane = 0; lane < 4; ++lane) {
        float nearest = -FLT_MAX, farthest = FLT_MAX;
        for (int k = 0; k < 3; ++k) {
            const int hi = k + 3;
            const float t0 =
                (boxes[0].values[k][lane] - ray.margin - ray.origin[k]) * ray.inverse[k];
            const float t1 =
                (boxes[hi / 4].values[hi % 4][lane] + ray.margin - ray.origin[k]) * ray.inverse[k];
            nearest = std::max(nearest, std::min(t0, t1));
            farthest = std::min(farthest, std::max(t0, t1));
        }
        if (nearest <= farthest && farthest >= 0.0f) mask |= 1u << lane;
    }
    return mask;
#endif
}

// Whether the ray's line meets a content box as BoxesHit would: the same operations on each
// axis, so a box holding group boxes passes wherever one of them does (every step rounds
// monotonically, so the slabs of the larger box hold those of the smaller). The box is
// stored where it is read, 16-byte aligned: four minima, then four maxima.
[[gnu::always_inline]] inline bool BoxHit(const void* stored, const BoxRay& ray) {
#if defined(__SSE2__)
    const auto* values = static_cast<const float*>(stored);
    const __m128 low = _mm_sub_ps(_mm_load_ps(values), ray.margins);
    const __m128 high = _mm_add_ps(_mm_load_ps(values + 4), ray.margins);
    const __m128 t0 = _mm_mul_ps(_mm_sub_ps(low, ray.originAxes), ray.inverseAxes);
    const __m128 t1 = _mm_mul_ps(_mm_sub_ps(high, ray.originAxes), ray.inverseAxes);
    __m128 nearest = _mm_min_ps(t0, t1), farthest = _mm_max_ps(t0, t1);
    nearest = _mm_max_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(1, 0, 3, 2)));
    nearest = _mm_max_ps(nearest, _mm_shuffle_ps(nearest, nearest, _MM_SHUFFLE(2, 3, 0, 1)));
    farthest = _mm_min_ps(farthest, _mm_shuffle_ps(farthest, farthest, _MM_SHUFFLE(1, 0, 3, 2)));
    farthest = _mm_min_ps(farthest, _mm_shuffle_ps(farthest, farthest, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_comile_ss(nearest, farthest) && _mm_comige_ss(farthest, _mm_setzero_ps());
#else
    float box[8];
    std::memcpy(box, stored, sizeof box);
    float nearest = -FLT_MAX, farthest = FLT_MAX;
    for (int k = 0; k < 3; ++k) {
        const float t0 = (box[k] - ray.margin - ray.origin[k]) * ray.inverse[k];
        const float t1 = (box[4 + k] + ray.margin - ray.origin[k]) * ray.inverse[k];
        nearest = std::max(nearest, std::min(t0, t1));
        farthest = std::min(farthest, std::max(t0, t1));
    }
    return nearest <= farthest && farthest >= 0.0f;
#endif
}

// Whether 0 < t <= limit, for a limit of +0 or more (not −0): positive floats order as
// their bits, and every other t (zeros, negatives, NaN) lands outside that range of bits,
// so one comparison decides.
bool InOpenClosed(float t, float limit) {
    uint32_t tBits, limitBits;
    std::memcpy(&tBits, &t, sizeof t);
    std::memcpy(&limitBits, &limit, sizeof limit);
    return tBits - 1u < limitBits;
}

}  // namespace

KDTree::KDTree(const Handle<GeometryPrimitive>& held) : Aggregate(held) {}
KDTree::~KDTree() = default;

const KDTree& KDTree::Root() const {
    const KDTree* node = this;
    while (node->parent != nullptr)
        node = node->parent;
    return *node;
}

const KDTree* KDTree::Descend(const Point3D& point) const {
    const KDTree* node = this;
    while (node->childCount != 0)
        node = Axis(point, static_cast<int>(node->splitAxis)) > node->splitPosition
                   ? node->children[1].get()
                   : node->children[0].get();
    return node;
}

uint32_t KDTree::CountNodes() const {
    return childCount == 0 ? 1 : 1 + children[0]->CountNodes() + children[1]->CountNodes();
}
uint32_t KDTree::CountLeaves() const {
    return childCount == 0 ? 1 : children[0]->CountLeaves() + children[1]->CountLeaves();
}
uint32_t KDTree::GetDepth() const {
    return childCount == 0 ? 0 : 1 + std::max(children[0]->GetDepth(), children[1]->GetDepth());
}

std::vector<uint8_t> KDTree::CopyWalkForm() const {
    std::vector<uint8_t> bytes;
    if (!m_walk) return bytes;
    const auto append = [&bytes](const auto& items) {
        const auto* first = reinterpret_cast<const uint8_t*>(items.data());
        bytes.insert(bytes.end(), first, first + items.size() * sizeof(items[0]));
    };
    append(m_walk->nodes);
    append(m_walk->lines);
    append(m_walk->childBoxes);
    return bytes;
}

namespace {

// Whether point lies in the box [low, high] widened by tolerance; inlined into every query's
// root clip.
[[gnu::always_inline]] inline bool InsideBox(const Point3D& low, const Point3D& high,
                                             const Point3D& point, float tolerance) {
    for (int k = 0; k < 3; ++k) {
        const float p = Axis(point, k);
        if (!(p >= Axis(low, k) - tolerance && p <= Axis(high, k) + tolerance)) return false;
    }
    return true;
}

}  // namespace

bool KDTree::IsInside(const Point3D& point, float tolerance) const {
    return InsideBox(boxMin, boxMax, point, tolerance);
}

int KDTree::GetShapeType() const {
    return ShapeType::kKDTree;
}

bool KDTree::FindRange(const Point3D& origin, const Point3D& direction, float& t0,
                       float& t1) const {
    return ClipToRoot(origin, direction, InsideBox(boxMin, boxMax, origin, kTolerance), t0, t1);
}

[[gnu::always_inline]] inline bool KDTree::ClipToRoot(const Point3D& origin,
                                                      const Point3D& direction, bool inside,
                                                      float& t0, float& t1) const {
    // Slab clipping in double precision, fractions compared by cross-multiplication. Inside,
    // the range starts at 0 and its exit is taken on the box widened by the tolerance, which
    // holds the origin; axes the ray runs along do not bound it.
    if (inside) {
        double farNum = 0, farDen = 0;
        bool first = true;
        for (int k = 0; k < 3; ++k) {
            const double c = direction[k];
            if (c == 0) continue;
            const double low = double(boxMin[k]) - double(kTolerance);
            const double a = double(origin[k]) - low;
            const double f0 = c > 0 ? double(boxMax[k]) + double(kTolerance) - low - a : a;
            const double d = c > 0 ? c : -c;
            if (first || f0 * farDen < farNum * d) {
                farNum = f0;
                farDen = d;
            }
            first = false;
        }
        t0 = 0.0f;
        t1 = static_cast<float>(std::max(farDen > 0 ? farNum / farDen : double(FLT_MAX), 0.0));
        return true;
    }
    double nearNum = 0, nearDen = 0, farNum = 0, farDen = 0;
    for (int k = 0; k < 3; ++k) {
        const double low = boxMin[k];
        const double a = double(origin[k]) - low;
        const double w = double(boxMax[k]) - low;
        const double c = direction[k];
        const double n0 = c > 0 ? -a : a - w;
        const double f0 = c > 0 ? w - a : a;
        const double d = c > 0 ? c : -c;
        if (k == 0 || n0 * nearDen > nearNum * d) {
            nearNum = n0;
            nearDen = d;
        }
        if (k == 0 || f0 * farDen < farNum * d) {
            farNum = f0;
            farDen = d;
        }
    }
    if (!(farNum * nearDen >= farDen * nearNum) || nearDen == 0) return false;
    const double near = std::max(0.0, nearNum / nearDen);
    const double far = farDen > 0 ? farNum / farDen : double(FLT_MAX);
    if (far < near) return false;
    t0 = static_cast<float>(near);
    t1 = static_cast<float>(std::max(far, near));
    return true;
}

bool KDTree::Walk(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                  ElementMailbox* mailbox, HitFilter filter, const void* context) const {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse()) return WalkWide(ray, anyHit, hit, point, mailbox, filter, context);
#endif
    return WalkBaseline(ray, anyHit, hit, point, mailbox, filter, context);
}

// Inlined into both copies with the root clip and the far test, so each runs them in its
// own instruction set.
template <bool kWide>
[[gnu::always_inline]] inline bool KDTree::WalkBody(const Ray& ray, bool anyHit,
                                                    SurfaceParameters& hit, Point3D& point,
                                                    ElementMailbox* mailbox, HitFilter filter,
                                                    const void* context) const {
    if (!IsWalkable() || !ray.IsTraceable()) return false;
    if (m_walk->far.IsFar(ray.origin))
        return WalkFromFar(ray, anyHit, hit, point, mailbox, filter, context);
    return WalkNear<kWide>(ray, InsideBox(boxMin, boxMax, ray.origin, kTolerance), anyHit, hit,
                           point, mailbox, filter, context);
}

template <bool kWide>
[[gnu::always_inline]] inline bool KDTree::WalkNear(const Ray& ray, bool inside, bool anyHit,
                                                    SurfaceParameters& hit, Point3D& point,
                                                    ElementMailbox* mailbox, HitFilter filter,
                                                    const void* context) const {
    // Without a filter every candidate counts as it comes, whichever way the tree is walked.
    // From inside the box a ray goes down the boxes, which turn it away from the parts it
    // passes by. From outside, the leaves it meets first come in order along it and the walk
    // confirms the first hit there sooner than the boxes' sort would (camera rays on the
    // knot: 0.63 against 0.56 of the reference BVH's rate; random rays from inside 0.42
    // against 0.63).
    if (inside) {
        if (filter == nullptr && WalksByBoxes(ray.direction)) {
#if defined(VSDK_WIDE_COPIES)
            const int answer = kWide ? ByBoxesWide(ray, anyHit, hit, point, mailbox)
                                     : ByBoxesBaseline(ray, anyHit, hit, point, mailbox);
#else
            const int answer = ByBoxesBaseline(ray, anyHit, hit, point, mailbox);
#endif
            if (answer >= 0) return answer != 0;
        }
    } else if (m_walk->far.SurelyMisses(ray)) {
        // Most rays from outside that miss the box are told in float, before the exact clip.
        return false;
    }
    float t0, t1;
    if (!ClipToRoot(ray.origin, ray.direction, inside, t0, t1)) return false;
#if defined(VSDK_WIDE_COPIES)
    if constexpr (kWide)
        return anyHit ? WalkRangeWide<true>(ray, t0, t1, hit, point, mailbox, filter, context)
                      : WalkRangeWide<false>(ray, t0, t1, hit, point, mailbox, filter, context);
#endif
    return anyHit ? WalkRangeBaseline<true>(ray, t0, t1, hit, point, mailbox, filter, context)
                  : WalkRangeBaseline<false>(ray, t0, t1, hit, point, mailbox, filter, context);
}

bool KDTree::WalkFromFar(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                         ElementMailbox* mailbox, HitFilter filter, const void* context) const {
    // The walk reports hits by weights and point, which need no mapping back; the restart
    // point lies within reach, so the walk takes it as it is.
    RestartedRay restarted;
    if (!m_walk->far.Restart(ray, restarted) || m_walk->far.IsFar(restarted.ray.origin))
        return false;
    return Walk(restarted.ray, anyHit, hit, point, mailbox, filter, context);
}

// The leaf tests above are forced inline: with several copies of the walk, g++ would call them.
template <bool kAnyHit>
bool KDTree::WalkRange(const Ray& ray, float t0, float t1, SurfaceParameters& hit, Point3D& point,
                       ElementMailbox* mailbox, HitFilter filter, const void* context) const {
    const WalkNode* nodes = m_walk->nodes.data();
    const WalkLine* lines = m_walk->lines.data();
    const Point3D& O = ray.origin;
    const Point3D& D = ray.direction;
    const Point3D relative = O - recordOrigin;
    // The record tests' shear, made at the first group tested: most rays that enter the box
    // pass it by empty parts, or leaves whose group boxes they miss.
    LazyQuadShear shear;
    const float origin[3] = {O.x, O.y, O.z}, direction[3] = {D.x, D.y, D.z};
    // NaN along an axis the ray runs along: no plane of that axis is crossed.
#if defined(__SSE2__)
    alignas(16) float inverse[4];
    {
        const __m128 d = _mm_setr_ps(D.x, D.y, D.z, 1.0f);
        const __m128 along = _mm_cmpeq_ps(d, _mm_setzero_ps());
        _mm_store_ps(
            inverse,
            _mm_or_ps(_mm_andnot_ps(along, _mm_div_ps(_mm_set1_ps(1.0f), d)),
                      _mm_and_ps(along, _mm_set1_ps(std::numeric_limits<float>::quiet_NaN()))));
    }
#else
    float inverse[3];
    for (int k = 0; k < 3; ++k)
        inverse[k] =
            direction[k] == 0.0f ? std::numeric_limits<float>::quiet_NaN() : 1.0f / direction[k];
#endif
    const Point3D half = (boxMax - boxMin) * 0.5f;
    const BoxRay boxRay = MakeBoxRay(relative, D, std::max({half.x, half.y, half.z}));
    float tMax = ray.openEnd == 0 ? 1.0f : FLT_MAX;
    // Parts of the ray beyond the best hit (or the end) hold nothing nearer.
    if (!(t0 <= tMax * kWiden)) return false;
    bool recorded = false;
    // The pass starts with the first candidate hit: a test repeated in a later leaf gives
    // the same answer against a limit no larger, so only candidates need a stamp, and a
    // ray without one never touches the mailbox. Without a filter every candidate is
    // recorded (and ends an any-hit walk), so a repeat of it can no longer pass the
    // limit: such a walk stamps nothing and reads only the caller's exclusions.
    bool stamping = false;
    // The far end is kept widened too, as the walk compares with it: 16 bytes a part.
    struct Pending {
        uint32_t node;
        float t0, t1, t1Wide;
    };
    std::array<Pending, kMaxDepth> stack;
    uint32_t pending = 0;
    // Pointer-sized: g++ then moves it between fewer registers on each step.
    size_t node = 0;
    // The far end widened, as the crossings are compared with it; a far end of −0 (a
    // range from an origin on a face) counts as +0 there.
    float t1Wide = std::fabs(t1) * kWiden;
    for (;;) {
        const uint32_t info = nodes[node].info;
        // Until a hit is recorded, a part whose contents' box the ray misses is passed
        // over: its leaves would test no group and leave the waiting parts as they are.
        // After one, walking it may confirm that hit at one of its leaves, so it is walked.
        if ((info & 3u) != kLeafAxis && ((info & kBoxedBit) == 0 || recorded ||
                                         BoxHit(nodes + (info >> 3) - kNodesPerBox, boxRay))) {
            const uint32_t axis = info & 3u;
            const float split = nodes[node].split;
            const float o = origin[axis], d = direction[axis];
            // The origin's side first; a point on the plane belongs below it.
            const bool belowFirst = o < split || (o == split && d <= 0.0f);
            const uint32_t near = (info >> 3) + (belowFirst ? 0u : 1u);
            const uint32_t far = (info >> 3) + (belowFirst ? 1u : 0u);
            const float tSplit = (split - o) * inverse[axis];
            // The comparisons lean towards walking both sides, so rounding near a
            // plane only adds a leaf; a hit is confirmed only well inside its range.
            if (!InOpenClosed(tSplit, t1Wide)) {
                node = near;
                continue;
            }
            const float tSplitWide = tSplit * kWiden;
            if (tSplitWide < t0) {
                node = far;
            } else {
                stack[pending++] = {far, tSplit, t1, t1Wide};
                // What waits behind the near side starts loading now: a leaf's first
                // lines, or an inner node's children, on a line the descent may not have
                // read yet (the nodes lie depth first).
                const uint32_t farInfo = nodes[far].info;
                if ((farInfo & 3u) != kLeafAxis) {
                    __builtin_prefetch(nodes + (farInfo >> 3));
                } else if (nodes[far].count != 0) {
                    for (uint32_t line = 0; line < kEarlyLines; ++line)
                        __builtin_prefetch(lines + (farInfo >> 2) + line);
                }
                node = near;
                t1 = tSplit;
                t1Wide = tSplitWide;
            }
            continue;
        }
        const uint32_t count = (info & 3u) == kLeafAxis ? nodes[node].count : 0;
        if (count != 0) {
            const uint32_t leaf = info >> 2;
            // The node gives every line of the leaf: all are asked for at once, so their
            // misses overlap. The records of a large leaf wait for their group's box,
            // which spares most of them; in a small one, waiting would cost more than
            // the lines it spares.
            const uint32_t groupCount = (count + 3) / 4;
            const uint32_t idLineCount = (count + kIdsPerLine - 1) / kIdsPerLine;
            const uint32_t headLines = idLineCount + (groupCount + 3) / 4 * kLinesPerBoxes;
            const uint32_t leafLines = headLines + groupCount * kLinesPerGroup;
            const uint32_t askedLines = leafLines <= kLinesAskedWhole ? leafLines : headLines;
            // Every leaf with triangles has a line of numbers and two of boxes: those
            // three are asked for without a loop, most leaves having no more.
            static_assert(kLinesPerBoxes == 2);
            __builtin_prefetch(lines + leaf);
            __builtin_prefetch(lines + leaf + 1);
            __builtin_prefetch(lines + leaf + 2);
            AskLines(lines + leaf + 3, lines + leaf + askedLines);
            const WalkLine* idLines = lines + leaf;
            const WalkLine* boxes = idLines + idLineCount;
            const WalkLine* groups = boxes + (groupCount + 3) / 4 * kLinesPerBoxes;
            // Only groups whose widened box the ray meets are tested, four triangles at a
            // time, in list order; the lanes are then taken in order too, so ties and the
            // filter see what one test per triangle would show them.
            for (uint32_t set = 0; set < groupCount; set += 4) {
                uint32_t met = BoxesHit(boxes + set / 4 * kLinesPerBoxes, boxRay) &
                               ((1u << std::min(4u, groupCount - set)) - 1u);
                // A leaf asked for whole has its records on the way already.
                for (uint32_t m = askedLines < leafLines ? met : 0u; m != 0; m &= m - 1u)
                    for (uint32_t line = 0; line < kLinesPerGroup; ++line)
                        __builtin_prefetch(groups + (set + __builtin_ctz(m)) * kLinesPerGroup +
                                           line);
                for (; met != 0; met &= met - 1u) {
                    const uint32_t g = set + static_cast<uint32_t>(__builtin_ctz(met));
                    const uint32_t base = 4 * g;
                    const uint32_t lanes = std::min(4u, count - base);
                    FourHits found;
                    uint32_t mask =
                        IntersectFourRecords(groups + g * kLinesPerGroup,
                                             shear.Get(D, relative, inverse), D, tMax, found) &
                        ((1u << lanes) - 1u);
                    for (; mask != 0; mask &= mask - 1u) {
                        const int k = __builtin_ctz(mask);
                        // The any-hit walk's limit never moves, so the lane test stands.
                        if (!kAnyHit && !(found.t[k] < tMax)) continue;
                        const uint32_t id = IdAt(idLines, base + k);
                        if (mailbox != nullptr && filter == nullptr) {
                            if (mailbox->Excludes(id)) continue;
                        } else if (mailbox != nullptr) {
                            if (!stamping) {
                                mailbox->BeginPass(static_cast<uint32_t>(cache->records.size()));
                                stamping = true;
                            }
                            // Taken before, or excluded by the caller.
                            if (!mailbox->Take(id)) continue;
                        }
                        const auto e = static_cast<int32_t>(id);
                        if (filter != nullptr &&
                            !filter(context, e, found.u[k], found.v[k], found.facing[k]))
                            continue;
                        hit = {1.0f - found.u[k] - found.v[k], found.u[k], e,
                               SurfaceParameters::kTriangleFlag};
                        if constexpr (kAnyHit) return true;
                        // The caller reads the nearest triangle's entries next: they come
                        // while the walk goes on.
                        cache->hitTables.Ask(id);
                        tMax = found.t[k];
                        recorded = true;
                    }
                }
            }
        }
        // Confirmed when it lies before this leaf's far end, with room for rounding.
        if (recorded && tMax <= t1 * kNarrow) break;
        // The next waiting part that may hold something nearer than the best hit.
        for (;;) {
            if (pending == 0) {
                if (recorded) point = O + D * tMax;
                return recorded;
            }
            --pending;
            t0 = stack[pending].t0;
            if (t0 <= tMax * kWiden) break;
        }
        node = stack[pending].node;
        t1 = stack[pending].t1;
        t1Wide = stack[pending].t1Wide;
    }
    point = O + D * tMax;
    return true;
}

// The two copies of the walk: one body each, compiled for its instruction set.
bool KDTree::WalkBaseline(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                          ElementMailbox* mailbox, HitFilter filter, const void* context) const {
    return WalkBody<false>(ray, anyHit, hit, point, mailbox, filter, context);
}

template <bool kAnyHit>
bool KDTree::WalkRangeBaseline(const Ray& ray, float t0, float t1, SurfaceParameters& hit,
                               Point3D& point, ElementMailbox* mailbox, HitFilter filter,
                               const void* context) const {
    return WalkRange<kAnyHit>(ray, t0, t1, hit, point, mailbox, filter, context);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] bool KDTree::WalkWide(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                           Point3D& point, ElementMailbox* mailbox,
                                           HitFilter filter, const void* context) const {
    return WalkBody<true>(ray, anyHit, hit, point, mailbox, filter, context);
}

template <bool kAnyHit>
[[VSDK_WIDE_TARGET]] bool KDTree::WalkRangeWide(const Ray& ray, float t0, float t1,
                                                SurfaceParameters& hit, Point3D& point,
                                                ElementMailbox* mailbox, HitFilter filter,
                                                const void* context) const {
    return WalkRange<kAnyHit>(ray, t0, t1, hit, point, mailbox, filter, context);
}
#endif

template <bool kAnyHit>
[[gnu::always_inline]] inline int KDTree::ByBoxesBody(const Ray& ray, SurfaceParameters& hit,
                                                      Point3D& point,
                                                      const ElementMailbox* mailbox) const {
    const WalkLine* lines = m_walk->lines.data();
    const Point3D relative = ray.origin - recordOrigin;
    const Point3D& D = ray.direction;
    // The record tests' shear and the group-box ray are made at the first leaf: most rays
    // that miss never reach one.
    LazyQuadShear shear;
    BoxRay groupRay;
    bool groupRayMade = false;
    box_walk::NearestCandidates nearest(ray.openEnd == 0 ? 1.0f : FLT_MAX);
    // The walk's limit: the any-hit form's stays where it starts.
    const float& limit = nearest.limit;
    // A leaf's test as the walk makes it: the groups whose widened box the ray meets, four
    // triangles at a time, in list order; hands each triangle met below bound to take.
    const auto testLeaf = [&](BoxChild leaf, float bound, auto take)
        __attribute__((always_inline)) {
        const uint32_t count = leaf.count;
        const WalkLine* idLines = lines + leaf.First();
        const uint32_t groupCount = (count + 3) / 4;
        const uint32_t idLineCount = (count + kIdsPerLine - 1) / kIdsPerLine;
        const WalkLine* boxes = idLines + idLineCount;
        const WalkLine* groups = boxes + (groupCount + 3) / 4 * kLinesPerBoxes;
        const uint32_t headLines = idLineCount + (groupCount + 3) / 4 * kLinesPerBoxes;
        const uint32_t leafLines = headLines + groupCount * kLinesPerGroup;
        const bool whole = leafLines <= kLinesAskedWhole;
        // The head came on entry; the rest of a small leaf is asked for now.
        if (whole) AskLines(idLines + kEarlyLines, idLines + leafLines);
        if (!groupRayMade) {
            const Point3D half = (boxMax - boxMin) * 0.5f;
            groupRay = MakeBoxRay(relative, D, std::max({half.x, half.y, half.z}));
            groupRayMade = true;
        }
        const QuadShear& quadShear = shear.Get(D, relative);
        for (uint32_t set = 0; set < groupCount; set += 4) {
            uint32_t met = BoxesHit(boxes + set / 4 * kLinesPerBoxes, groupRay) &
                           ((1u << std::min(4u, groupCount - set)) - 1u);
            for (uint32_t m = whole ? 0u : met; m != 0; m &= m - 1u)
                for (uint32_t line = 0; line < kLinesPerGroup; ++line)
                    __builtin_prefetch(groups + (set + __builtin_ctz(m)) * kLinesPerGroup + line);
            for (; met != 0; met &= met - 1u) {
                const uint32_t g = set + static_cast<uint32_t>(__builtin_ctz(met));
                const uint32_t lanes = std::min(4u, count - 4 * g);
                FourHits four;
                uint32_t mask =
                    IntersectFourRecords(groups + g * kLinesPerGroup, quadShear, D, bound, four) &
                    ((1u << lanes) - 1u);
                for (; mask != 0; mask &= mask - 1u) {
                    const int k = __builtin_ctz(mask);
                    if (take(IdAt(idLines, 4 * g + k), four.t[k], four.u[k], four.v[k]))
                        return true;
                }
            }
        }
        return false;
    };
    // An entered leaf's first lines are asked for as soon as its box is met, as the walk asks
    // for a far leaf's: its numbers and group boxes, most often.
    const auto fetchLeaf = [lines](BoxChild leaf) __attribute__((always_inline)) {
        for (uint32_t line = 0; line < kEarlyLines; ++line)
            __builtin_prefetch(lines + leaf.First() + line);
    };
    const bool blocked = box_walk::DownBoxes<kMaxBoxLevels, !kAnyHit>(
        m_walk->childBoxes.data(), box_walk::BoxRay(relative, D), nearest.reach,
        fetchLeaf, [&](BoxChild leaf) __attribute__((always_inline)) {
            if constexpr (kAnyHit) {
                return testLeaf(
                    leaf, limit,
                    [&](uint32_t id, float t, float u, float v) __attribute__((always_inline)) {
                        if (!(t < limit) || (mailbox != nullptr && mailbox->Excludes(id)))
                            return false;
                        hit = {1.0f - u - v, u, static_cast<int32_t>(id),
                               SurfaceParameters::kTriangleFlag};
                        return true;
                    });
            }
            return testLeaf(
                leaf, nearest.Bound(),
                [&](uint32_t id, float t, float u, float v) __attribute__((always_inline)) {
                    if (mailbox == nullptr || !mailbox->Excludes(id))
                        nearest.Take(id, t, u, v, cache->hitTables);
                    return false;
                });
        });
    if constexpr (kAnyHit) return blocked ? 1 : 0;
    if (!nearest.found) return 0;
    if (nearest.Tied()) return -1;
    hit = {1.0f - nearest.bestU - nearest.bestV, nearest.bestU, static_cast<int32_t>(nearest.best),
           SurfaceParameters::kTriangleFlag};
    point = ray.origin + D * nearest.limit;
    return 1;
}

int KDTree::ByBoxesBaseline(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
                            const ElementMailbox* mailbox) const {
    return anyHit ? ByBoxesBody<true>(ray, hit, point, mailbox)
                  : ByBoxesBody<false>(ray, hit, point, mailbox);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] int KDTree::ByBoxesWide(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                             Point3D& point, const ElementMailbox* mailbox) const {
    return anyHit ? ByBoxesBody<true>(ray, hit, point, mailbox)
                  : ByBoxesBody<false>(ray, hit, point, mailbox);
}
#endif

bool KDTree::IntersectNearest(const Ray& ray, SurfaceParameters& hit, Point3D& point,
                              int32_t thread, HitFilter filter, const void* context) const {
    hit.element = -1;
    const KDTree& root = Root();
    return root.Walk(ray, false, hit, point, root.MailboxOf(thread), filter, context);
}

bool KDTree::IsOccluded(const Ray& ray, SurfaceParameters& hit, int32_t thread) const {
    Point3D point;
    const KDTree& root = Root();
    return root.Walk(ray, true, hit, point, root.MailboxOf(thread), nullptr, nullptr);
}

uint32_t KDTree::IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                 uint8_t* results, int32_t thread) const {
    const KDTree& root = Root();
    return root.Batch(true, count, origin, targets, results, nullptr, root.MailboxOf(thread));
}

uint32_t KDTree::Batch(bool anyHit, uint32_t count, const Point3D& origin, const Point3D* ends,
                       uint8_t* blocked, SurfaceParameters* results,
                       ElementMailbox* mailbox) const {
#if defined(VSDK_WIDE_COPIES)
    if (WideCopiesInUse()) return BatchWide(anyHit, count, origin, ends, blocked, results, mailbox);
#endif
    return BatchBaseline(anyHit, count, origin, ends, blocked, results, mailbox);
}

// The single queries' steps in their order, those of the tree and the origin taken out of
// the loop: a batch's rays from inside the box then cost a walk each and little more.
template <bool kWide, bool kAnyHit>
[[gnu::always_inline]] inline uint32_t KDTree::BatchBody(uint32_t count, const Point3D& origin,
                                                         const Point3D* ends, uint8_t* blocked,
                                                         SurfaceParameters* results,
                                                         ElementMailbox* mailbox) const {
    const bool walkable = IsWalkable();
    // A ray that is not traceable is missed before either test: an origin that is not
    // finite misses every ray, whatever they say of it.
    const bool far = walkable && m_walk->far.IsFar(origin);
    const bool inside = InsideBox(boxMin, boxMax, origin, kTolerance);
    uint32_t hits = 0;
    SurfaceParameters hit;
    Point3D point;
    for (uint32_t i = 0; i < count; ++i) {
        const Ray ray = kAnyHit ? Ray::Segment(origin, ends[i]) : Ray::FromOrigin(origin, ends[i]);
        SurfaceParameters& answer = kAnyHit ? hit : results[i];
        if constexpr (!kAnyHit) answer.element = -1;
        bool found = false;
        if (walkable && ray.IsTraceable()) {
            found = far ? WalkFromFar(ray, kAnyHit, answer, point, mailbox, nullptr, nullptr)
                        : WalkNear<kWide>(ray, inside, kAnyHit, answer, point, mailbox, nullptr,
                                          nullptr);
        }
        if constexpr (kAnyHit) blocked[i] = found ? 1 : 0;
        hits += found ? 1u : 0u;
    }
    return hits;
}

uint32_t KDTree::BatchBaseline(bool anyHit, uint32_t count, const Point3D& origin,
                               const Point3D* ends, uint8_t* blocked, SurfaceParameters* results,
                               ElementMailbox* mailbox) const {
    return anyHit ? BatchBody<false, true>(count, origin, ends, blocked, results, mailbox)
                  : BatchBody<false, false>(count, origin, ends, blocked, results, mailbox);
}

#if defined(VSDK_WIDE_COPIES)
[[VSDK_WIDE_TARGET]] uint32_t KDTree::BatchWide(bool anyHit, uint32_t count, const Point3D& origin,
                                                const Point3D* ends, uint8_t* blocked,
                                                SurfaceParameters* results,
                                                ElementMailbox* mailbox) const {
    return anyHit ? BatchBody<true, true>(count, origin, ends, blocked, results, mailbox)
                  : BatchBody<true, false>(count, origin, ends, blocked, results, mailbox);
}
#endif

ElementMailbox* KDTree::GetMailbox(int32_t thread) const {
    return Root().MailboxOf(thread);
}

ElementMailbox* KDTree::MailboxOf(int32_t thread) const {
    if (thread < 0 || !cache || static_cast<size_t>(thread) >= cache->mailboxes.size())
        return nullptr;
    return &cache->mailboxes[static_cast<size_t>(thread)];
}

uint32_t KDTree::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                       const Point3D* directions, SurfaceParameters* results,
                                       int32_t thread) const {
    // One ray after another: the rays of a batch part within a few leaves, so walking them
    // together only adds the work of keeping them together.
    const KDTree& root = Root();
    return root.Batch(false, count, origin, directions, nullptr, results, root.MailboxOf(thread));
}

bool KDTree::IntersectNearest(const Ray& ray, Transform& frame) const {
    int element = 0;
    return IntersectNearestElement(ray, frame, element);
}

bool KDTree::IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const {
    SurfaceParameters hit{0.0f, 0.0f, -1, 0};
    Point3D point;
    if (!IntersectNearest(ray, hit, point, -1)) return false;
    frame = GetFrameAtParameter(hit);
    frame.translation = point;
    element = hit.element;
    return true;
}

bool KDTree::IsOccluded(const Ray& ray) const {
    SurfaceParameters hit;
    return IsOccluded(ray, hit, -1);
}

}  // namespace vsdk
