// octree.h: the octree over a scene's triangles and placed shared meshes, and its records.
// Built once on one thread; afterwards any number of threads query it, each with its own stamps.
#pragma once

#include <emmintrin.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "environments/build_threads.h"
#include "environments/child_boxes.h"
#include "environments/far_origin.h"
#include "environments/slab_lanes.h"
#include "environments/triangle_record.h"
#include "foundation/handle.h"
#include "foundation/large_page_allocator.h"
#include "foundation/point3d.h"
#include "foundation/processor_features.h"
#include "foundation/transform.h"
#include "geometry/aggregate.h"
#include "geometry/ray.h"

namespace vsdk {

class ClearanceHull;
class MeshShape;
class Octree;

/// A triangle mesh that lends the octree's build its lists to read straight: its triangles
/// are the index triples that name three vertices of the list, each corner the listed vertex
/// plus zero (a negative zero reads positive, as a frame's sums make it).
class ListedMesh : public GeometryPrimitive {
  public:
    struct Lists {
        const Point3D* vertices = nullptr;
        const uint32_t* indices = nullptr;
        uint32_t vertexCount = 0;
        uint32_t triangleCount = 0;

        /// A plain mesh's lists, which it must keep as they are while these are read.
        static Lists Of(const MeshShape& mesh);
        /// The corners' vertex numbers of a triangle that names three vertices of the list,
        /// else null.
        const uint32_t* Corners(uint32_t triangle) const {
            if (triangle >= triangleCount) return nullptr;
            const uint32_t* corners = indices + size_t{3} * triangle;
            const bool named =
                corners[0] < vertexCount && corners[1] < vertexCount && corners[2] < vertexCount;
            return named ? corners : nullptr;
        }
    };
    virtual Lists GetLists() const = 0;
};

/// The tolerance of the octree's containment tests (1e-5), grown with the coordinates'
/// size where 1e-5 falls below their float spacing.
inline float ContainmentMargin(const Point3D& low, const Point3D& high) {
    constexpr float kContainment = 1e-5f;
    constexpr float kRelative = 1.0f / (1 << 20);
    const float size = std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(low.z),
                                 std::fabs(high.x), std::fabs(high.y), std::fabs(high.z)});
    return kContainment + size * kRelative;
}

/// The element list of a leaf: element ids of the octree's own mesh first, then the
/// indices of the instance records whose shapes reach into the leaf.
struct OctreeCell {
    std::vector<uint32_t> entries;
    uint32_t instanceCount = 0;

    uint32_t ElementCount() const { return static_cast<uint32_t>(entries.size()) - instanceCount; }
};

/// One cube of the octree. An inner node's eight children are consecutive: child i takes
/// the upper half of x, y, z for bits 0, 1, 2 of i. The content box is stored in order
/// (cornerA minimum) when it is small compared with the cube and swapped otherwise.
struct alignas(64) OctreeNode {
    static constexpr uint32_t kLeafTag = 1;

    // One cache line: the fields a descent reads first. The face neighbours are linked in
    // the walk form only (Octree::GetNeighbour).
    Point3D min{0, 0, 0};
    float edge = 0.0f;
    uint32_t tag = ~0u;
    /// The index of the node's copy in the walk form.
    uint32_t walkIndex = 0;
    /// Inner node: the first of its eight children.
    OctreeNode* children = nullptr;
    /// Leaf: its element list, null when it holds nothing. Once the walk form is made, the
    /// leaf's run of the walk's entries holds the list, and this names one empty cell that
    /// every leaf holding something shares.
    OctreeCell* cell = nullptr;
    Point3D cornerA{0, 0, 0};
    Point3D cornerB{0, 0, 0};

    bool IsLeaf() const { return (tag & kLeafTag) != 0; }
    /// Whether the content box pair is stored swapped (the contents fill the cube).
    bool IsBoxSwapped() const {
        return cornerA.x + cornerA.y + cornerA.z >= cornerB.x + cornerB.y + cornerB.z;
    }
    void GetContentBox(Point3D& low, Point3D& high) const {
        low = IsBoxSwapped() ? cornerB : cornerA;
        high = IsBoxSwapped() ? cornerA : cornerB;
    }
    /// The child holding p (a point on a mid-plane goes to the lower child).
    const OctreeNode* ChildAt(const Point3D& p) const;
    /// The leaf below this node holding p.
    const OctreeNode* Descend(const Point3D& p) const;
    /// The leaf holding point when it lies in the content box widened by 1e-5; otherwise
    /// null, with point − box minimum in offset and the box extent in extent.
    const OctreeNode* FindLeaf(const Point3D& point, Point3D& offset, Point3D& extent) const;
    /// The content box widened by the containment margin: the box a ray enters.
    void GetEntryBox(Point3D& low, Point3D& high) const;
};

static_assert(sizeof(OctreeNode) == 64, "a built node fills one cache line");

namespace octree_detail {

// The float slab test of EnterBox: each parameter (face − origin) / speed is off by at most
// two roundings, a relative 2^-23 (a subtraction whose result is subnormal is exact, and a
// subnormal quotient is off by at most 2^-150), and the signs of the differences are exact.
// Where the entry, the exit and the runner-up entry stand apart by kEnterMargin of their size
// plus kEnterFloor, these parameters rank as the exact ones do, and the double test (whose
// products round by 2^-53) ranks them alike: it would choose the same entry axis and give the
// same answer. Overflowed parameters make the margin infinite and go to the exact test.
inline constexpr float kEnterMargin = 1e-5f;
inline constexpr float kEnterFloor = 1e-30f;

// What the float test settles: a miss, an entry through one axis, or nothing.
inline constexpr int kEnterUnsettled = -2;
inline constexpr int kEnterMissed = -1;

// The point one axis to a lane, the fourth lane zero: x and y in one load, z in another.
[[gnu::always_inline]] inline __m128 PointLanes(const Point3D& p) {
    const __m128 xy = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(&p.x));
    return _mm_movelh_ps(xy, _mm_load_ss(&p.z));
}

// The entry axis of the ray into [lo, hi] (its origin o outside, its direction d), kEnterMissed,
// or kEnterUnsettled when the parameters stand too close for float precision.
[[gnu::always_inline]] inline int QuickEnterAxis(__m128 lo, __m128 hi, __m128 o, __m128 d) {
    const __m128 zero = _mm_setzero_ps();
    // Infinite or NaN coordinates are left to the double test: x·0 is NaN for them alone.
    const __m128 finite = _mm_add_ps(_mm_add_ps(_mm_mul_ps(o, zero), _mm_mul_ps(d, zero)),
                                     _mm_add_ps(_mm_mul_ps(lo, zero), _mm_mul_ps(hi, zero)));
    if (_mm_movemask_ps(_mm_cmpunord_ps(finite, finite)) != 0) return kEnterUnsettled;
    // As the double test takes them: an axis that does not move counts as moving down, and
    // the fourth lane as an axis the ray runs along, inside its slab.
    const __m128 up = _mm_cmpgt_ps(d, zero);
    const __m128 along = _mm_cmpeq_ps(d, zero);
    const SlabDistances slab = SlabDistancesOf(lo, hi, o, up);
    // Outside the slab of an axis it runs along: decided exactly, as the double test decides.
    if (OutsideAlongSlab(slab, along)) return kEnterMissed;
    const int alongAxes = _mm_movemask_ps(along) & 7;
    if (alongAxes == 7) return kEnterUnsettled;
    const __m128 speed = _mm_andnot_ps(_mm_set1_ps(-0.0f), d);
    // The quotients of the lanes along an axis are not read.
    const __m128 entries = FillLanes(along, -INFINITY, _mm_div_ps(slab.enter, speed));
    float entry, exit;
    EntryAndExit(entries, FillLanes(along, INFINITY, _mm_div_ps(slab.leave, speed)), entry, exit);
    // A negative exit parameter has a negative exact one: the box lies behind.
    if (exit < 0.0f) return kEnterMissed;
    const float margin = kEnterMargin * (std::fabs(entry) + std::fabs(exit)) + kEnterFloor;
    if (entry - exit > margin) return kEnterMissed;
    if (!(exit - entry > margin)) return kEnterUnsettled;
    // The entry axis, when every other entry parameter lies clearly below it.
    const float runnerUp = entry - (2.0f * kEnterMargin * std::fabs(entry) + kEnterFloor);
    const int near = _mm_movemask_ps(_mm_cmpge_ps(entries, _mm_set1_ps(runnerUp))) & 7;
    if (near == 0 || (near & (near - 1)) != 0) return kEnterUnsettled;
    return __builtin_ctz(static_cast<unsigned>(near));
}

// EnterBox for an origin outside the box, all in double precision, the fractions compared by
// cross-multiplication.
[[gnu::noinline]] bool EnterBoxInDouble(const Point3D& low, const Point3D& high, const Ray& ray,
                                        Point3D& point, float limit);

}  // namespace octree_detail

/// Whether the ray meets the box [low, high] with the entry parameter below a positive
/// limit; point receives the origin when it lies inside, else the entry point.
// Inline, so that each copy of a walk keeps it in its own instruction set: most primary rays
// end here.
[[gnu::always_inline]] inline bool EnterBox(const Point3D& low, const Point3D& high, __m128 origin,
                                            __m128 direction, const Ray& ray, Point3D& point,
                                            float limit) {
    using namespace octree_detail;
    const Point3D& o = ray.origin;
    const __m128 lo = PointLanes(low);
    const __m128 hi = PointLanes(high);
    // The closed box, all axes at once (the fourth lanes compare 0 with 0).
    if (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(origin, lo), _mm_cmple_ps(origin, hi))) == 15) {
        point = o;
        return true;
    }
    const int axis = QuickEnterAxis(lo, hi, origin, direction);
    if (axis == kEnterMissed) return false;
    if (axis == kEnterUnsettled) return EnterBoxInDouble(low, high, ray, point, limit);
    // The entry parameter of that axis, as the double test computes it.
    const double d = ray.direction[axis];
    const double entryNum =
        d > 0.0 ? double(low[axis]) - double(o[axis]) : double(o[axis]) - double(high[axis]);
    const auto t = static_cast<float>(entryNum / std::fabs(d));
    if (limit > 0.0f && t >= limit) return false;
    point = o + ray.direction * t;
    return true;
}

/// EnterBox for a ray in memory. A caller that has just made the ray should hand its origin
/// and direction over in lanes instead: loads of fields written moments before in other
/// pieces than the loads take wait until the stores reach the cache, and most camera rays
/// are settled by this test alone.
[[gnu::always_inline]] inline bool EnterBox(const Point3D& low, const Point3D& high, const Ray& ray,
                                            Point3D& point, float limit) {
    return EnterBox(low, high, octree_detail::PointLanes(ray.origin),
                    octree_detail::PointLanes(ray.direction), ray, point, limit);
}

/// The index of the child of the cube at min with the given edge that holds p (a point on
/// a mid-plane goes to the lower child).
inline uint32_t ChildIndexAt(const Point3D& min, float edge, const Point3D& p) {
    const float half = edge * 0.5f;
    return (p.x > min.x + half ? 1u : 0u) | (p.y > min.y + half ? 2u : 0u) |
           (p.z > min.z + half ? 4u : 0u);
}

namespace octree_detail {

// The exit axis by the axes that do not move (bits 0-2) and the pairs reached no later
// (bit 3: axis 1 no later than axis 0, bit 4: 2 than 0, bit 5: 2 than 1): the first axis
// that moves, then each later one reached no later than the axis chosen before it; −1 when
// none moves.
constexpr std::array<int8_t, 64> MakeExitAxes() {
    std::array<int8_t, 64> axes{};
    for (int bits = 0; bits < 64; ++bits) {
        const bool moves[3] = {(bits & 1) == 0, (bits & 2) == 0, (bits & 4) == 0};
        int axis = moves[0] ? 0 : -1;
        if (moves[1] && (axis < 0 || (bits & 8) != 0)) axis = 1;
        if (moves[2] && (axis < 0 || (bits & (axis == 0 ? 16 : 32)) != 0)) axis = 2;
        axes[static_cast<size_t>(bits)] = static_cast<int8_t>(axis);
    }
    return axes;
}
inline constexpr std::array<int8_t, 64> kExitAxes = MakeExitAxes();

// The exit faces of kExitAxes packed per direction, by the axes that do not move (bits 0-2)
// and those that move up (bits 3-5): three bits for each of the sixteen comparison masks (the
// fourth lane's bit ignored), 7 when no axis moves. A ray takes its word once, and a step
// shifts it by its comparisons instead of waiting on a table load.
constexpr std::array<uint64_t, 64> MakeExitFaces() {
    std::array<uint64_t, 64> faces{};
    for (int bits = 0; bits < 64; ++bits) {
        const int still = bits & 7, up = bits >> 3;
        uint64_t packed = 0;
        for (int sooner = 0; sooner < 16; ++sooner) {
            const int axis = kExitAxes[static_cast<size_t>(still | ((sooner & 7) << 3))];
            const int face = axis < 0 ? 7 : 2 * axis + ((up >> axis) & 1);
            packed |= static_cast<uint64_t>(face) << (3 * sooner);
        }
        faces[static_cast<size_t>(bits)] = packed;
    }
    return faces;
}
inline constexpr std::array<uint64_t, 64> kExitFaces = MakeExitFaces();

// All bits set in lane i of entry i.
alignas(16) inline constexpr std::array<std::array<int32_t, 4>, 3> kLaneMasks = {
    {{-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0}}};

}  // namespace octree_detail

/// A direction as the exit step takes it, one axis to a lane: made once per ray.
struct ExitDirection {
    explicit ExitDirection(const Point3D& d)
        : direction(_mm_setr_ps(d.x, d.y, d.z, 0.0f)),
          speed(_mm_andnot_ps(_mm_set1_ps(-0.0f), direction)),
          up(_mm_cmpgt_ps(direction, _mm_setzero_ps())),
          still(_mm_movemask_ps(_mm_cmpeq_ps(speed, _mm_setzero_ps())) & 7),
          upAxes(_mm_movemask_ps(up)),
          faces(octree_detail::kExitFaces[static_cast<size_t>(still | ((upAxes & 7) << 3))]),
          ahead{static_cast<uint8_t>(upAxes & 1), static_cast<uint8_t>(2 + ((upAxes >> 1) & 1)),
                static_cast<uint8_t>(4 + ((upAxes >> 2) & 1))} {}
    __m128 direction;
    __m128 speed;
    __m128 up;
    // The axes that do not move and those that move up, as bits.
    int still;
    int upAxes;
    // The exit face by the comparisons' mask, three bits each (octree_detail::kExitFaces).
    uint64_t faces;
    // Per axis the face the ray may leave a cube by (an axis that does not move counts as
    // moving down: its face is never taken).
    std::array<uint8_t, 3> ahead;
};

/// ExitCubeFace for the cube at low with edge in every lane, a point and a direction one axis
/// to a lane (the fourth lanes are ignored).
[[gnu::always_inline]] inline int ExitCubeFace(__m128 low, __m128 edge, __m128& q,
                                               const ExitDirection& d) {
    if (d.still == 7) return -1;
    // All three axes at once and without branches: the way out of a cube is as good as
    // random for the predictor. Per axis the distance to the face ahead (0 when already past
    // it) and the speed; the axis is chosen by cross-multiplied comparisons.
    const __m128 high = _mm_add_ps(low, edge);
    const __m128 gap =
        _mm_or_ps(_mm_and_ps(d.up, _mm_sub_ps(high, q)), _mm_andnot_ps(d.up, _mm_sub_ps(q, low)));
    const __m128 distance = _mm_max_ps(gap, _mm_setzero_ps());
    const __m128 speed = d.speed;
    // (d1 s0, d2 s0, d2 s1) against (d0 s1, d0 s2, d1 s2).
    const __m128 later = _mm_mul_ps(_mm_shuffle_ps(distance, distance, _MM_SHUFFLE(3, 2, 2, 1)),
                                    _mm_shuffle_ps(speed, speed, _MM_SHUFFLE(3, 1, 0, 0)));
    const __m128 earlier = _mm_mul_ps(_mm_shuffle_ps(distance, distance, _MM_SHUFFLE(3, 1, 0, 0)),
                                      _mm_shuffle_ps(speed, speed, _MM_SHUFFLE(3, 2, 2, 1)));
    const int sooner = _mm_movemask_ps(_mm_cmple_ps(later, earlier));
    // The face from the direction's word shifted by the comparisons, no table load between.
    const int face = static_cast<int>((d.faces >> (3 * sooner)) & 7);
    const int axis = face >> 1;
    // Lane masks rather than a round trip through memory: a vector load of lanes just
    // written one by one would wait for the stores at every step.
    const __m128 lane = _mm_castsi128_ps(
        _mm_load_si128(reinterpret_cast<const __m128i*>(octree_detail::kLaneMasks[axis].data())));
    // The quotient of the exit axis spread to all lanes. The quotients are stored whole while
    // the axis is still being chosen, and the one lane is read back: that load is served from
    // the store and waits only for the axis, a shorter chain than gathering the lane in
    // registers.
    alignas(16) float quotients[4];
    _mm_store_ps(quotients, _mm_div_ps(distance, speed));
    const __m128 step = _mm_set1_ps(quotients[axis]);
    const __m128 moved = _mm_add_ps(q, _mm_mul_ps(d.direction, step));
    const __m128 planes = _mm_or_ps(_mm_and_ps(d.up, high), _mm_andnot_ps(d.up, low));
    // The exit coordinate is the face's own, not the sum's.
    q = _mm_or_ps(_mm_and_ps(lane, planes), _mm_andnot_ps(lane, moved));
    return face;
}

/// ExitCubeFace for a point and a direction one axis to a lane (the fourth lane is ignored).
inline int ExitCubeFace(const Point3D& min, float edge, __m128& q, const ExitDirection& d) {
    return ExitCubeFace(_mm_setr_ps(min.x, min.y, min.z, 0.0f), _mm_set1_ps(edge), q, d);
}

/// Moves q to the face through which the ray along d leaves the cube at min with the given
/// edge (ties go to the later axis; a zero component never exits) and answers the face
/// (−x, +x, −y, +y, −z, +z as 0 … 5), or −1 when d is zero.
inline int ExitCubeFace(const Point3D& min, float edge, Point3D& q, const Point3D& d) {
    __m128 point = _mm_setr_ps(q.x, q.y, q.z, 0.0f);
    const int face = ExitCubeFace(min, edge, point, ExitDirection(d));
    alignas(16) float moved[4];
    _mm_store_ps(moved, point);
    q = {moved[0], moved[1], moved[2]};
    return face;
}

/// The single-ray walk's copy of a node, one cache line: links are indices into the walk
/// array, a leaf's entries a run of one shared list (elements first), and the content box,
/// widened by the containment margin, is kept in 65535 steps, rounded outwards.
struct alignas(64) WalkNode {
    static constexpr uint32_t kNone = ~0u;
    static constexpr uint32_t kInner = 1u << 31;
    /// The content box fills little of the cube, so a ray is tested against it first.
    static constexpr uint32_t kBoxTest = 1u << 30;
    static constexpr uint32_t kCountMask = kBoxTest - 1;
    static constexpr float kBoxStep = 1.0f / 65535.0f;
    static constexpr float kBoxPad = 1.0f / 16.0f;

    Point3D min{0, 0, 0};
    float edge = 0.0f;
    /// Face neighbours in the order of OctreeNode's, kNone outside the root.
    std::array<uint32_t, 6> neighbours{kNone, kNone, kNone, kNone, kNone, kNone};
    /// Inner node: the index of its first child; leaf: the position of its first entry.
    uint32_t link = 0;
    /// kInner, kBoxTest and, for a leaf, its element count.
    uint32_t info = 0;
    /// Leaf: the instance entries behind its elements.
    uint32_t instances = 0;
    std::array<uint16_t, 6> box{};

    bool IsLeaf() const { return (info & kInner) == 0; }
    uint32_t ElementCount() const { return info & kCountMask; }
    uint32_t EntryCount() const { return ElementCount() + instances; }
    /// The coordinate of a box step: the steps span the cube and 1/16 of its edge on either
    /// side, room for the containment margin.
    float BoxValue(int axis, uint16_t step) const {
        const float origin = axis == 0 ? min.x : (axis == 1 ? min.y : min.z);
        return (origin - edge * kBoxPad) +
               edge * (1.0f + 2.0f * kBoxPad) * (static_cast<float>(step) * kBoxStep);
    }
};
static_assert(sizeof(WalkNode) == 64, "a walk node fills one cache line");
static_assert(offsetof(WalkNode, instances) == 48 && offsetof(WalkNode, box) == 52,
              "the content box test loads the instance count and the box as one 16-byte run");

/// The walk node's content box, one axis to a lane (the fourth lanes are not meaningful): the
/// six steps in one load of the line's last 16 bytes (the instance count, then the box),
/// made coordinates as WalkNode::BoxValue makes them.
[[gnu::always_inline]] inline void ContentBoxLanes(const WalkNode& node, __m128& low,
                                                   __m128& high) {
    const __m128 base = _mm_sub_ps(_mm_setr_ps(node.min.x, node.min.y, node.min.z, 0.0f),
                                   _mm_set1_ps(node.edge * WalkNode::kBoxPad));
    const __m128 scale = _mm_set1_ps(node.edge * (1.0f + 2.0f * WalkNode::kBoxPad));
    const __m128 step = _mm_set1_ps(WalkNode::kBoxStep);
    const auto value = [&](__m128i steps) {
        return _mm_add_ps(base, _mm_mul_ps(scale, _mm_mul_ps(_mm_cvtepi32_ps(steps), step)));
    };
    const __m128i tail = _mm_load_si128(reinterpret_cast<const __m128i*>(&node.instances));
    const __m128i zero = _mm_setzero_si128();
    low = value(_mm_unpacklo_epi16(_mm_srli_si128(tail, 4), zero));
    high = value(_mm_unpackhi_epi16(_mm_srli_si128(tail, 2), zero));
}

/// Where a batch confirms a hit found in a leaf: its content box, widened where the coordinates
/// are large enough for their float spacing to exceed the leaf test's tolerance.
struct AcceptanceBox {
    Point3D low{0, 0, 0};
    Point3D high{0, 0, 0};
};

/// Which of 64 walk nodes in a row hold elements (bit k for node 64w + k) and how many do
/// before them: only those nodes keep an acceptance box, found by the count of holders
/// before the node.
struct AcceptanceRank {
    uint64_t holders = 0;
    uint32_t before = 0;
};

/// What a walk asks for before it needs it: each leaf's entries and records as it reaches
/// the leaf, and the nodes one step ahead.
struct WalkFetch {
    bool leaves = true;
    bool ahead = false;
};

/// The walk node's cube in lanes: its corner in the first three lanes of min and its edge in
/// every lane of edge, from one load of the line's first 16 bytes (the edge lands in min's
/// fourth lane, which the cube's users ignore).
[[gnu::always_inline]] inline void CubeLanes(const WalkNode& node, __m128& min, __m128& edge) {
    min = _mm_load_ps(&node.min.x);
    edge = _mm_shuffle_ps(min, min, _MM_SHUFFLE(3, 3, 3, 3));
}
static_assert(offsetof(WalkNode, min) == 0 && offsetof(WalkNode, edge) == 12,
              "a walk node's corner and edge load as one 16-byte run");

/// The lanes of the record quad from entry position pos (a multiple of four, below end) that
/// hold entries of the leaf run [start, end): a run starts anywhere in its first quad, and
/// the next one may start in its last.
[[gnu::always_inline]] inline uint32_t RunLanes(uint32_t pos, uint32_t start, uint32_t end) {
    const uint32_t lanes = end - pos < 4 ? (1u << (end - pos)) - 1u : 15u;
    return pos < start ? lanes & (15u << (start - pos)) : lanes;
}

/// The link and info words of eight walk nodes, a group of siblings on one cache line: a
/// descent reads only these, finding each child's cube from its parent's.
struct alignas(64) WalkLinkGroup {
    std::array<uint32_t, 8> link{};
    std::array<uint32_t, 8> info{};
};

/// The ray with its origin taken relative to centre (the direction is kept).
Ray RelativeRay(const Ray& ray, const Point3D& centre);

static_assert(sizeof(Ray) == 40 && offsetof(Ray, end) == 12 && offsetof(Ray, direction) == 24 &&
                  offsetof(Ray, openStart) == 36 && offsetof(Ray, openEnd) == 37,
              "RayInPieces writes this layout");

/// A ray of origin a, end b and direction d with the flags of openEnd, stored in the pieces
/// the octree's walks read a ray back in: 16 bytes from the origin, 16 from end.y, then 8. A
/// load of 16 bytes that spans several narrower stores made just before waits until they
/// reach the cache; one store of its own place and size is passed straight on.
[[gnu::always_inline]] inline Ray RayInPieces(const Point3D& a, const Point3D& b, const Point3D& d,
                                              bool openEnd) {
    Ray ray;
    _mm_storeu_ps(&ray.origin.x, _mm_setr_ps(a.x, a.y, a.z, b.x));
    _mm_storeu_ps(&ray.end.y, _mm_setr_ps(b.y, b.z, d.x, d.y));
    // direction.z, then the flags (openStart clear) and the padding.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&ray.direction.z),
                     _mm_setr_epi32(std::bit_cast<int32_t>(d.z), openEnd ? 0x100 : 0, 0, 0));
    return ray;
}

/// Ray::Segment(a, b) in the pieces of RayInPieces.
[[gnu::always_inline]] inline Ray SegmentInPieces(const Point3D& a, const Point3D& b) {
    return RayInPieces(a, b, b - a, false);
}

/// Ray::FromOrigin(origin, direction) in the pieces of RayInPieces.
[[gnu::always_inline]] inline Ray FromOriginInPieces(const Point3D& origin,
                                                     const Point3D& direction) {
    return RayInPieces(origin, origin + direction, direction, true);
}

/// Fixed blocks of items, appended in order and freed together; items never move.
template <class T, uint32_t N>
class BlockPool {
  public:
    static constexpr uint32_t kItemsPerBlock = N;

    using Block = std::array<T, N>;

    /// Appends count default items (count divides N, so a group never straddles blocks).
    T* Add(uint32_t count = 1) {
        std::unique_ptr<Block> none;
        return Add(count, none);
    }
    /// The same, taking spare (a default block, made when empty) as the block it starts.
    T* Add(uint32_t count, std::unique_ptr<Block>& spare) {
        if (m_blocks.empty() || m_used + count > N) {
            m_blocks.push_back(spare != nullptr ? std::move(spare) : std::make_unique<Block>());
            m_used = 0;
        }
        T* item = m_blocks.back()->data() + m_used;
        m_used += count;
        return item;
    }
    /// Creates the first block when there is none.
    void Start() {
        if (m_blocks.empty()) {
            m_blocks.push_back(std::make_unique<std::array<T, N>>());
            m_used = 0;
        }
    }
    void Reset() {
        m_blocks.clear();
        m_used = 0;
    }
    bool IsStarted() const { return !m_blocks.empty(); }
    uint32_t BlockCount() const { return static_cast<uint32_t>(m_blocks.size()); }
    uint64_t ItemCount() const {
        return m_blocks.empty() ? 0 : uint64_t{N} * (m_blocks.size() - 1) + m_used;
    }

  private:
    std::vector<std::unique_ptr<Block>> m_blocks;
    uint32_t m_used = 0;
};

/// One placement of a shared mesh: its octree (in the mesh's own coordinates), the frame of
/// the placing model (referenced, not copied), the scene-wide id of its first triangle
/// and the model's index.
struct OctreeInstance {
    Octree* child = nullptr;
    const Transform* frame = nullptr;
    uint32_t firstElementId = 0;
    uint32_t modelIndex = 0;
};

/// The result of one ray: the weights of corners a and b, the triangle (−1: none) and the
/// source: 1 for this octree's mesh, 1 + 2·(instance + 1) inside an instance.
struct OctreeHit {
    float w0 = 0.0f;
    float w1 = 0.0f;
    int32_t element = -1;
    uint32_t source = 0;
};

/// A triangle hit offered to a filter: the instance it lies in (−1 for the octree the query
/// started in), the triangle, the ray parameter, the facing value (≥ 0: met from behind),
/// the weights of corners b and c, and the caller's context.
struct HitCandidate {
    int32_t instance = -1;
    int32_t element = -1;
    float t = 0.0f;
    float facing = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    void* context = nullptr;
};

/// Accepts a candidate as the nearest so far, or, for VisitHits, stops the walk.
using HitFilter = bool (*)(const HitCandidate& candidate);

/// The build's counts and store sizes.
struct OctreeStatistics {
    uint64_t triangles = 0;
    uint64_t nodes = 0;
    uint64_t leaves = 0;
    uint64_t instances = 0;
    /// Bytes by the block and record sizes of the stores, over this octree and its children.
    uint64_t storageBytes = 0;
};

/// The octree shape (type 25) of the Octree Environment. Its elements are the triangles of
/// its inner shape (the held primitive, which the environment may release after a cached
/// build: the records then stand for it); placed shared meshes are child octrees referred to
/// from the instance table. Bounds: the built root box, else the inner shape's united with
/// the placed instances'.
///
/// Queries take the calling thread's index, below the count given to SetThreadCount; they
/// write only that thread's stamps. A ray with a non-finite component or a zero direction
/// misses.
class Octree final : public Aggregate {
  public:
    // The walk's arrays are read at scattered places by every query: large pages spare the
    // address translation a miss per step on big trees. The build writes every item of them
    // on its threads (see UnfilledLargePageAllocator).
    using WalkNodes = std::vector<WalkNode, UnfilledLargePageAllocator<WalkNode>>;
    using EntryList = std::vector<uint32_t, UnfilledLargePageAllocator<uint32_t>>;
    static constexpr uint32_t kNodesPerBlock = 64;
    static constexpr uint32_t kWordsPerBlock = 512;
    static constexpr uint32_t kCellsPerBlock = 256;

    explicit Octree(const Handle<GeometryPrimitive>& inner = Handle<GeometryPrimitive>());
    ~Octree() override;

    bool GetBounds(Point3D& min, Point3D& max) const override;
    /// The larger of the record count and the inner shape's element count.
    int GetElementCount() const override;
    int GetShapeType() const override;

    /// Builds the tree over the inner shape's proper triangles and the instance records:
    /// leaves hold at most elementLimit triangles and instanceLimit instances unless the
    /// cell volume (relative to the root's by minVolumeFactor) or the re-binning budget
    /// ends subdivision. With caching every triangle gets a record; without, the queries
    /// read the inner mesh. False, unbuilt, when there is nothing to bound or once stop
    /// (null: never) is set, which the build polls as it goes.
    bool Build(uint32_t instanceLimit, uint32_t elementLimit, uint32_t budget,
               float minVolumeFactor, float smallNodeFactor, bool caching,
               const std::atomic<bool>* stop = nullptr);
    /// Places shape under frame (referenced; it must outlive the octree's use). Placements
    /// of one shape share one child octree, built at once with caching on (polling stop).
    void AddInstance(const Handle<GeometryPrimitive>& shape, const Transform* frame,
                     uint32_t modelIndex, uint32_t firstElementId, uint32_t instanceLimit,
                     uint32_t elementLimit, uint32_t budget, float minVolumeFactor,
                     float smallNodeFactor, const std::atomic<bool>* stop = nullptr);
    /// Gives count query threads (0 means 1) their stamps, sized for the elements and
    /// instances so that no query grows them; child octrees alike.
    void SetThreadCount(uint32_t count);
    uint32_t GetThreadCount() const;
    /// Releases the tree, the records and stamps, the instances and the inner shape.
    void Clear();

    bool IsBuilt() const { return !m_walk.empty(); }
    bool IsCached() const { return !m_recordPlaces.empty(); }
    bool ReadsInnerMesh() const { return m_cache->vertices != nullptr; }
    bool HasInstances() const { return !m_instances.empty(); }
    const std::vector<OctreeInstance>& GetInstances() const { return m_instances; }
    /// The element count the stamps are sized for.
    uint32_t GetTriangleCount() const { return m_elementCount; }
    uint64_t CountTriangles() const;
    uint64_t CountNodes() const;
    uint64_t CountLeaves() const;
    OctreeStatistics GetStatistics() const;
    /// The point the tree's coordinates are relative to.
    const Point3D& GetRecordOrigin() const { return m_recordOrigin; }
    /// n·direction for a cached triangle that a leaf lists (≥ 0: met from behind); 0 for
    /// any other.
    float GetFacing(uint32_t element, const Point3D& direction) const {
        const uint32_t place = RecordPlace(element);
        if (place == kNoRecordPlace) return 0.0f;
        const RecordQuad& quad = m_leafQuads[place / 4];
        const uint32_t lane = place % 4;
        // As TriangleRecord::NormalDot.
        return quad.values[0][lane] * direction.x + quad.values[1][lane] * direction.y +
               quad.values[2][lane] * direction.z;
    }
    /// The built tree's root node: its cube and content box (the nodes below it go once the
    /// walk form is made; see GetWalkNodes).
    const OctreeNode& GetRoot() const { return m_root; }
    /// Whether the single-ray queries test every triangle at once rather than walk the tree:
    /// a cached tree without instances of at most kMostTinyElements triangles.
    bool IsTiny() const { return !m_tinyQuads.empty(); }
    /// The walk form: the nodes (the root first) and the leaves' shared entry list.
    const WalkNodes& GetWalkNodes() const { return m_walk; }
    const EntryList& GetLeafEntries() const { return m_leafEntries; }
    /// With caching, the records of the leaf entries in fours (see m_leafQuads).
    const std::vector<RecordQuad, UnfilledLargePageAllocator<RecordQuad>>& GetLeafQuads() const {
        return m_leafQuads;
    }
    /// The child boxes the walks down the boxes take (empty where they are not built).
    const std::vector<ChildBoxes, UnfilledLargePageAllocator<ChildBoxes>>& GetChildBoxes() const {
        return m_childBoxes;
    }
    /// With caching, the acceptance box of the walk leaf at walkIndex, which must hold
    /// elements (see m_acceptanceBoxes).
    const AcceptanceBox& GetAcceptanceBox(size_t walkIndex) const {
        return m_acceptanceBoxes[AcceptanceIndex(walkIndex)];
    }
    /// How many acceptance boxes are kept: one per walk leaf that holds elements.
    size_t GetAcceptanceBoxCount() const { return m_acceptanceBoxes.size(); }
    /// The record of a cached triangle that a leaf lists, relative to GetRecordOrigin, from
    /// the leaf records that hold it; a zero record for any other.
    TriangleRecord GetRecord(uint32_t element) const;
    /// GetRecord of every element id (empty uncached).
    std::vector<TriangleRecord> CopyRecords() const;
    /// The stamps of thread (bit 15 of an entry excludes that triangle).
    ElementMailbox& GetMailbox(uint32_t thread) const { return m_cache->mailboxes[thread]; }

    /// Whether a triangle meets the ray with 0 < t < its limit; out holds the hit found.
    bool IsOccluded(const Ray& ray, OctreeHit& out, uint32_t thread) const;
    /// The nearest hit the filter accepts (null: every hit), with t on entry a limit when
    /// positive; on a hit t, out and hitPoint (in this octree's space) are set.
    bool IntersectNearest(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                          HitFilter filter, void* context, int32_t instance, uint32_t thread) const;
    /// The nearest hit of any triangle not excluded in the thread's stamps.
    bool IntersectNearestUnfiltered(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                                    uint32_t thread) const;
    /// Offers every hit in range to the filter, each triangle once; true as soon as the
    /// filter answers true. stops, when given, tells without acting whether the filter
    /// (same context) would answer true for a candidate at once, doing for it only what it
    /// does for every such candidate alike: where every hit in range is such, a tiny tree
    /// offers the first it finds rather than the walk's first.
    bool VisitHits(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                   uint32_t thread, HitFilter stops = nullptr) const;
    /// Whether no triangle of this tree meets hull (in world space) for certain: false for a
    /// tree with instances or without records, and once the leaves the hull's box reaches
    /// hold more than ClearanceHull::kMostTreeTests triangles.
    bool ClearsHull(const ClearanceHull& hull) const;
    /// Calls visitor(id − first, data) once for every triangle id in [first, end) of the
    /// leaves within radius of point; answers the number of true answers.
    uint32_t FindElementsNear(const Point3D& point, float radius, bool (*visitor)(uint32_t, void*),
                              uint32_t first, uint32_t end, void* data, uint32_t thread) const;
    /// The nearest triangle of each unbounded ray from origin (element −1: none); the
    /// octree must be cached and without instances. Answers the number of hits.
    uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin, const Point3D* directions,
                                   OctreeHit* hits, uint32_t* indices, Point3D* points,
                                   const WalkNode** leaves, uint32_t thread) const;
    /// The tables whose lines the unfiltered nearest queries ask for (see HitTables); a
    /// Clear unsets them.
    HitTables& GetHitTables() { return m_cache->hitTables; }
    /// One byte per segment from origin to a target: 1 when a triangle blocks it.
    uint32_t IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                             uint8_t* blocked, uint32_t thread) const;

  private:
    struct BuildContext;
    /// Walks the leaves along the ray from entry, where EnterRoot put it.
    template <class Visit>
    bool Walk(const Ray& ray, const Point3D& entry, Visit& visit) const;
    /// The root when the ray meets its entry box (the origin, or the entry point when the
    /// origin lies outside, in point); null on a miss or when a positive limit is at or below
    /// the entry parameter.
    [[gnu::always_inline]] const WalkNode* EnterRoot(const Ray& ray, Point3D& point,
                                                     float limit) const {
        return EnterBox(m_entryLow, m_entryHigh, ray, point, limit) ? m_walk.data() : nullptr;
    }
    /// EnterRoot with the ray's origin and direction in lanes as well (see EnterBox).
    [[gnu::always_inline]] const WalkNode* EnterRoot(__m128 origin, __m128 direction,
                                                     const Ray& ray, Point3D& point,
                                                     float limit) const {
        return EnterBox(m_entryLow, m_entryHigh, origin, direction, ray, point, limit)
                   ? m_walk.data()
                   : nullptr;
    }
    /// Whether walked, the ray in the tree's frame, meets the root's entry box below a positive
    /// limit. The test takes the ray's lanes from ray rather than read walked back just after
    /// it is stored (see EnterBox).
    [[gnu::always_inline]] bool EntersRoot(const Ray& ray, const Ray& walked, float limit) const {
        const __m128 origin = _mm_sub_ps(octree_detail::PointLanes(ray.origin),
                                         octree_detail::PointLanes(m_recordOrigin));
        Point3D entry;
        return EnterRoot(origin, octree_detail::PointLanes(ray.direction), walked, entry, limit) !=
               nullptr;
    }
    /// The walk leaf below node that holds p, its entries and records prefetched.
    const WalkNode* DescendWalk(const WalkNode& node, const Point3D& p) const;
    /// DescendWalk for a point one axis to a lane (the fourth lane is ignored).
    const WalkNode* DescendWalk(const WalkNode& node, __m128 point) const;
    /// DescendWalk that also gives the leaf's cube: its corner in the first three lanes of min
    /// and its edge in every lane of edge, worked out on the way down as the build made them,
    /// so that a walk's exit step need not wait for the leaf's line. The leaf's entries and
    /// records are asked for only when fetch.leaves is set.
    const WalkNode* DescendWalk(const WalkNode& node, __m128 point, __m128& min, __m128& edge,
                                const WalkFetch& fetch) const;
    /// The node a walk step leaves, with its cube as DescendWalk gives it: the leaf below
    /// node holding point when entered, else node itself, stepped over whole.
    const WalkNode* StepCube(const WalkNode& node, bool entered, __m128 point, __m128& min,
                             __m128& edge, const WalkFetch& fetch) const;
    /// Whether the walks ask for the nodes ahead: only where the walk nodes outgrow the caches
    /// close to a core (a small tree's stay there and the requests would only cost).
    bool FetchesAhead() const { return m_walk.size() * sizeof(WalkNode) > kPrefetchAheadBytes; }
    /// What a walk from an origin inside the tree's entry box or outside it asks for ahead,
    /// decided once, before its loop. Rays from outside (a camera's, a light's beyond the
    /// scene) come in bundles that share their nodes and records and find them in the caches,
    /// where the requests would only cost (about 6 % of a camera ray's walk); rays from inside
    /// (bounces, shadow rays, gathers) scatter and need them (3-8 % of a random ray's walk).
    WalkFetch FetchFrom(bool inside) const {
        return {inside && FetchesLeaves(), inside && FetchesAhead()};
    }
    /// Whether the walks ask for a leaf's records before testing them: not where every
    /// record fits the caches close to a core (a small scene's stay there).
    bool FetchesLeaves() const {
        return m_leafQuads.size() * sizeof(RecordQuad) > kPrefetchLeavesBytes;
    }
    /// Starts the loads of the nodes across node's faces that a ray along d may leave by: the
    /// next step's node is read one step sooner than its link is known (far apart in memory,
    /// the nodes of a walk would otherwise come one miss at a time).
    void PrefetchAhead(const WalkNode& node, const ExitDirection& d) const;
    /// Starts the loads of the entries from first and the records of a leaf with info.
    void PrefetchLeaf(uint32_t first, uint32_t info) const;
    /// Whether an element entry of a walk leaf that mailbox does not exclude meets the
    /// segment from origin along direction (records' frame) with 0 < t < 1.
    bool LeafBlocksSegment(const WalkNode& leaf, const ElementMailbox& mailbox,
                           const Point3D& origin, const Point3D& direction) const;
    /// The entries of a walk leaf.
    const uint32_t* LeafEntries(const WalkNode& leaf) const {
        return m_leafEntries.data() + leaf.link;
    }
    /// Copies the built tree into the walk's compact form, its nodes linked to their face
    /// neighbours and bounded on the way (LinkAndBound), on the build's threads; with caching,
    /// the acceptance boxes too, and followed receives what FillLeafQuads reads of each walk
    /// node: how its leaf run ends and whether it had a list (cleared without caching).
    void BuildWalk(BuildThreads& threads, bool caching, std::vector<uint8_t>& followed);
    /// The records of the walk leaves' elements made into the leaf quads, and where each
    /// element's lies, from the mesh and the walk form alone (the built nodes may be gone).
    void FillLeafQuads(BuildThreads& threads, const std::vector<uint8_t>& followed);
    template <bool kCached>
    bool TestElement(uint32_t id, const ShearedRay& sheared, const Point3D& origin,
                     const Point3D& direction, float limit, float& t, float& u, float& v,
                     float& facing) const;
    /// Tests the element entries of a walk leaf in order against limit (read again after
    /// every hit) and calls hit(id, t, u, v, facing) for each hit not excluded in mailbox
    /// until it answers true; answers whether it did. Only hits are stamped: a test repeated
    /// in a later leaf answers the same against a limit no larger. Without stamped, hits
    /// are not stamped at all: for a caller that takes every hit, as its own limit (or its
    /// end) then keeps a repeat from being offered. shear is the walk's, for direction from
    /// origin, made at the first leaf that tests.
    template <bool kCached, class Hit>
    bool TestLeafElements(const WalkNode& leaf, ElementMailbox& mailbox, bool stamped,
                          LazyQuadShear& shear, const Point3D& origin, const Point3D& direction,
                          const float& limit, Hit hit) const;
    /// Calls instance(k, placed, placedRay) for each instance entry of a walk leaf not yet
    /// taken in stamps (whose pass begins at the first one met: begun records it), with the
    /// ray in the instance's frame, until it answers true; answers whether it did.
    template <class Instance>
    bool TestLeafInstances(const WalkNode& leaf, ElementMailbox& stamps, bool& begun,
                           const Ray& ray, Instance instance) const;
    /// A walk that stops at the first element hit(id, t, u, v, facing) or instance
    /// instance(k, placed, placedRay) answers true for, within the ray's reach. With
    /// seeksStops, where stops(id, t, u, v, facing) holds for every element a tiny tree's
    /// ray meets, the first it finds is the one offered (see VisitHits).
    template <bool kCached, class Hit, class Instance, class Stops>
    bool StoppingWalk(const Ray& ray, uint32_t thread, bool stamped, Hit hit, Instance instance,
                      bool seeksStops, Stops stops) const;
    // Each walk has one body and two copies of it: the baseline one and, where the processor
    // runs it, the wide one (VSDK_WIDE_TARGET). The public queries choose between them.
    template <bool kCached>
    bool NearestWalkBody(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                         HitFilter filter, void* context, int32_t instance, uint32_t thread) const;
    // The baseline copies stay out of the public queries, which mostly take the walks down
    // the child boxes and should not set up a whole walk's frame for them.
    template <bool kCached>
    [[gnu::noinline]] bool NearestWalk(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                                       HitFilter filter, void* context, int32_t instance,
                                       uint32_t thread) const;
    template <bool kCached>
    bool OccludedWalkBody(const Ray& ray, OctreeHit& out, uint32_t thread) const;
    template <bool kCached>
    [[gnu::noinline]] bool OccludedWalk(const Ray& ray, OctreeHit& out, uint32_t thread) const;
    template <bool kCached>
    bool VisitWalkBody(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                       uint32_t thread, HitFilter stops) const;
    template <bool kCached>
    bool VisitWalk(const Ray& ray, HitFilter filter, void* context, int32_t instance,
                   uint32_t thread, HitFilter stops) const;
#if defined(VSDK_WIDE_COPIES)
    template <bool kCached>
    [[VSDK_WIDE_TARGET]] bool NearestWalkWide(const Ray& ray, OctreeHit& out, Point3D& hitPoint,
                                              float& t, HitFilter filter, void* context,
                                              int32_t instance, uint32_t thread) const;
    template <bool kCached>
    [[VSDK_WIDE_TARGET]] bool OccludedWalkWide(const Ray& ray, OctreeHit& out,
                                               uint32_t thread) const;
    template <bool kCached>
    [[VSDK_WIDE_TARGET]] bool VisitWalkWide(const Ray& ray, HitFilter filter, void* context,
                                            int32_t instance, uint32_t thread,
                                            HitFilter stops) const;
#endif
    /// The queries of a ray from far outside the tree: restarted close to it, with the
    /// parameters a caller or a filter sees mapped back to the ray given.
    [[gnu::cold, gnu::noinline]] bool NearestFromFar(const Ray& ray, OctreeHit& out,
                                                     Point3D& hitPoint, float& t, HitFilter filter,
                                                     void* context, int32_t instance,
                                                     uint32_t thread) const;
    [[gnu::cold, gnu::noinline]] bool OccludedFromFar(const Ray& ray, OctreeHit& out,
                                                      uint32_t thread) const;
    [[gnu::cold, gnu::noinline]] bool VisitFromFar(const Ray& ray, HitFilter filter, void* context,
                                                   int32_t instance, uint32_t thread) const;
    // The batch forms alike, their bodies taking the copy (kWide) of the pieces they call.
    template <bool kWide>
    uint32_t NearestBatchBody(uint32_t count, const Point3D& origin, const Point3D* directions,
                              OctreeHit* hits, uint32_t* indices, Point3D* points,
                              const WalkNode** leaves, uint32_t thread) const;
    uint32_t OccludedBatchBody(uint32_t count, const Point3D& origin, const Point3D* targets,
                               uint8_t* blocked, uint32_t thread) const;
    template <bool kWide>
    uint32_t TracePacketBody(const WalkNode* leaf, uint32_t count, uint32_t* indices,
                             const WalkNode** leaves, const Point3D& origin, Point3D* points,
                             const Point3D* directions, OctreeHit* hits, uint32_t thread) const;
    uint32_t TracePacket(const WalkNode* leaf, uint32_t count, uint32_t* indices,
                         const WalkNode** leaves, const Point3D& origin, Point3D* points,
                         const Point3D* directions, OctreeHit* hits, uint32_t thread) const;
    /// The nearest hit of one ray of a batch, walked from start (a leaf or the root) at from
    /// through the walk form; a hit counts where a leaf's acceptance box holds it, else the
    /// nearest such candidate once the ray leaves the tree.
    bool TraceSingleBody(const WalkNode* start, const Point3D& from, const Point3D& origin,
                         const Point3D& direction, OctreeHit& hit, uint32_t thread,
                         bool inside) const;
    bool TraceSingle(const WalkNode* start, const Point3D& from, const Point3D& origin,
                     const Point3D& direction, OctreeHit& hit, uint32_t thread, bool inside) const;
    /// Whether the walks down the child boxes take a ray along direction: they are built, and
    /// every axis moves at a speed for which their box tests hold (see BuildChildBoxes).
    bool WalksByBoxes(const Point3D& direction) const {
        return BoxesTakeSpeeds(direction, m_boxLeastSpeed);
    }
    /// Whether a query of the ray on thread goes down the child boxes: a built tree, a valid
    /// thread, a traceable ray whose origin is not far and whose direction the walks take.
    [[gnu::always_inline]] bool TakesByBoxes(const Ray& ray, uint32_t thread) const {
        return WalksByBoxes(ray.direction) && ray.IsTraceable() && IsBuilt() &&
               ThreadIsValid(thread) && !m_far.IsFar(ray.origin);
    }
    /// The unfiltered nearest hit and the occlusion test, down the child boxes (the nearer
    /// children first) rather than from leaf to leaf, with the leaf walk's answers. Where a
    /// second triangle meets the ray at the nearest hit's parameter, the leaf walk's order
    /// decides which counts: the nearest body then answers −1, and its copies leave the ray to
    /// the leaf walk; else 1 on a hit, 0 on a miss.
    int NearestByBoxesBody(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                           uint32_t thread) const;
    bool OccludedByBoxesBody(const Ray& ray, OctreeHit& out, uint32_t thread) const;
    bool NearestByBoxes(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                        uint32_t thread) const;
    bool OccludedByBoxes(const Ray& ray, OctreeHit& out, uint32_t thread) const;
#if defined(VSDK_WIDE_COPIES)
    [[VSDK_WIDE_TARGET]] bool NearestByBoxesWide(const Ray& ray, OctreeHit& out, Point3D& hitPoint,
                                                 float& t, uint32_t thread) const;
    [[VSDK_WIDE_TARGET]] bool OccludedByBoxesWide(const Ray& ray, OctreeHit& out,
                                                  uint32_t thread) const;
#endif
    /// NearestByBoxesBody's own answer, ties left to the caller's leaf walk.
    int NearestOrTieByBoxes(const Ray& ray, OctreeHit& out, Point3D& hitPoint, float& t,
                            uint32_t thread) const;
#if defined(VSDK_WIDE_COPIES)
    [[VSDK_WIDE_TARGET]] int NearestOrTieByBoxesWide(const Ray& ray, OctreeHit& out,
                                                     Point3D& hitPoint, float& t,
                                                     uint32_t thread) const;
#endif
    /// The copy of the walks down the child boxes that the walks take.
    [[gnu::always_inline]] bool NearestByBoxesCopy(const Ray& ray, OctreeHit& out,
                                                   Point3D& hitPoint, float& t,
                                                   uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
        if (WideCopiesInUse()) return NearestByBoxesWide(ray, out, hitPoint, t, thread);
#endif
        return NearestByBoxes(ray, out, hitPoint, t, thread);
    }
    [[gnu::always_inline]] int NearestOrTieByBoxesCopy(const Ray& ray, OctreeHit& out,
                                                       Point3D& hitPoint, float& t,
                                                       uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
        if (WideCopiesInUse()) return NearestOrTieByBoxesWide(ray, out, hitPoint, t, thread);
#endif
        return NearestOrTieByBoxes(ray, out, hitPoint, t, thread);
    }
    [[gnu::always_inline]] bool OccludedByBoxesCopy(const Ray& ray, OctreeHit& out,
                                                    uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
        if (WideCopiesInUse()) return OccludedByBoxesWide(ray, out, thread);
#endif
        return OccludedByBoxes(ray, out, thread);
    }
#if defined(VSDK_WIDE_COPIES)
    [[VSDK_WIDE_TARGET]] uint32_t IntersectNearestBatchWide(
        uint32_t count, const Point3D& origin, const Point3D* directions, OctreeHit* hits,
        uint32_t* indices, Point3D* points, const WalkNode** leaves, uint32_t thread) const;
    [[VSDK_WIDE_TARGET]] uint32_t IsOccludedBatchWide(uint32_t count, const Point3D& origin,
                                                      const Point3D* targets, uint8_t* blocked,
                                                      uint32_t thread) const;
    [[VSDK_WIDE_TARGET]] uint32_t TracePacketWide(const WalkNode* leaf, uint32_t count,
                                                  uint32_t* indices, const WalkNode** leaves,
                                                  const Point3D& origin, Point3D* points,
                                                  const Point3D* directions, OctreeHit* hits,
                                                  uint32_t thread) const;
    [[VSDK_WIDE_TARGET]] bool TraceSingleWide(const WalkNode* start, const Point3D& from,
                                              const Point3D& origin, const Point3D& direction,
                                              OctreeHit& hit, uint32_t thread, bool inside) const;
#endif
    /// TracePacket and TraceSingle in the copy a body of copy kWide calls.
    template <bool kWide>
    uint32_t TracePacketCopy(const WalkNode* leaf, uint32_t count, uint32_t* indices,
                             const WalkNode** leaves, const Point3D& origin, Point3D* points,
                             const Point3D* directions, OctreeHit* hits, uint32_t thread) const {
#if defined(VSDK_WIDE_COPIES)
        if constexpr (kWide)
            return TracePacketWide(leaf, count, indices, leaves, origin, points, directions, hits,
                                   thread);
#endif
        return TracePacket(leaf, count, indices, leaves, origin, points, directions, hits, thread);
    }
    template <bool kWide>
    bool TraceSingleCopy(const WalkNode* start, const Point3D& from, const Point3D& origin,
                         const Point3D& direction, OctreeHit& hit, uint32_t thread,
                         bool inside) const {
#if defined(VSDK_WIDE_COPIES)
        if constexpr (kWide)
            return TraceSingleWide(start, from, origin, direction, hit, thread, inside);
#endif
        return TraceSingle(start, from, origin, direction, hit, thread, inside);
    }
    bool ThreadIsValid(uint32_t thread) const;

    void ResetPools();
    void BuildNode(BuildContext& context, OctreeNode& node, const Point3D& min, float edge,
                   OctreeCell& list);
    bool BinElements(BuildContext& context, const Point3D& min, float edge, const OctreeCell& list,
                     uint32_t& resolution);
    /// Builds node from the cells [lo, hi) of grid, which holds a grid of resolution cells a
    /// side from base; a cell binned again goes to the context's own grid.
    void BuildFromGrid(BuildContext& context, std::vector<OctreeCell>& grid, OctreeNode& node,
                       const Point3D& min, float edge, const uint32_t lo[3], const uint32_t hi[3],
                       uint32_t base, uint32_t resolution, uint32_t budget);
    void MakeLeaf(BuildContext& context, OctreeNode& node, OctreeCell& list, bool exchange);
    /// The box within which the batches confirm a hit in leaf.
    static AcceptanceBox AcceptanceBoxOf(const OctreeNode& leaf);
    /// Links the walk nodes of node's subtree (depth levels below the root; node's own face
    /// neighbours given) to their face neighbours and bounds the subtree, the levels near the
    /// root on the build's threads. The walk nodes are placed already.
    void LinkAndBound(OctreeNode& node, const std::array<const OctreeNode*, 6>& neighbours,
                      BuildThreads& threads, uint32_t depth);
    void BoundLeaf(OctreeNode& node);
    /// Lets the built nodes below the root go, keeping their counts for the statistics; the
    /// root keeps its cube and content box.
    void ReleaseBuiltNodes();
    /// The child boxes of the walk form's inner nodes, for a tree that will hold records
    /// (records) and no instances, on the build's threads, from the built nodes' boxes.
    void BuildChildBoxes(BuildThreads& threads, bool records);
    /// SetThreadCount, each query thread's stamps made on a thread of threads.
    void MakeThreadStamps(uint32_t count, BuildThreads& threads);
    /// The whole-tree records of a cached tree without instances of at most kMostTinyElements
    /// triangles (cleared otherwise): the triangles of its leaves, each once, in id order.
    void BuildTinyQuads();
    /// The corner boxes of the tiny tree's fours, for ClearsHullTiny.
    void BuildTinyBoxes();
    /// Calls hit(id, t, u, v, facing) for each triangle of a tiny tree that the ray (origin
    /// in the records' frame) meets with t below bound and that mailbox does not exclude, in
    /// id order, until it answers true; answers whether it did.
    template <class Hit>
    bool TestTinyElements(const ElementMailbox& mailbox, const QuadShear& shear, float bound,
                          Hit hit) const;
#if defined(VSDK_WIDE_COPIES)
    /// TestTinyElements eight triangles at a time, with the same answers and calls, for the
    /// processors that run the wide copies.
    template <class Hit>
    [[VSDK_WIDE_TARGET]] bool TestTinyElementsWide(const ElementMailbox& mailbox,
                                                   const QuadShear& shear, float bound,
                                                   Hit hit) const;
#endif
    /// The nearest hit of a tiny tree as NearestWalkBody finds it: 1 on a hit, 0 on a miss,
    /// −1 where a second triangle the filter takes meets the ray at the nearest parameter
    /// (the walk's order decides which counts).
    int NearestTiny(const Ray& ray, const Point3D& origin, OctreeHit& out, Point3D& hitPoint,
                    float& t, HitFilter filter, void* context, int32_t instance,
                    uint32_t thread) const;
    bool GetInstanceBounds(const OctreeInstance& instance, Point3D& min, Point3D& max) const;
    bool FetchTriangle(uint32_t id, Point3D corners[3]) const;
    // FetchTriangle for a held primitive whose lists are not read straight.
    [[gnu::noinline]] bool FetchTriangleByCalls(uint32_t id, Point3D corners[3]) const;
    void FindHeldLists();

    // The held primitive's lists while a build reads them straight (a plain mesh or a
    // ListedMesh), else no owner: FetchTriangle then reads through the primitive's calls.
    struct HeldLists {
        const GeometryPrimitive* owner = nullptr;
        ListedMesh::Lists lists;
        // Added to each listed vertex: a listed mesh's corner is its vertex plus zero, which
        // turns a negative zero positive; a negative zero leaves a plain mesh's as it is.
        Point3D zero{-0.0f, -0.0f, -0.0f};
    };
    HeldLists m_heldLists;

    BlockPool<OctreeNode, kNodesPerBlock> m_nodes;
    BlockPool<OctreeNode*, kWordsPerBlock> m_words;
    BlockPool<OctreeCell, kCellsPerBlock> m_cells;
    // The build's cells go once the walk form holds the leaves' lists: the leaves that held
    // something name this one instead, and the pool's counts are kept for the statistics.
    // The built nodes below the root go with the build too: the queries read the walk form.
    OctreeCell m_listedCell;
    uint64_t m_leafCount = 0;
    uint32_t m_cellBlocks = 0;
    uint64_t m_nodeCount = 0;
    uint32_t m_nodeBlocks = 0;
    uint32_t m_wordBlocks = 0;
    OctreeNode m_root;
    // The root's entry box, kept from the build so that a walk does not derive it per ray.
    Point3D m_entryLow{0, 0, 0};
    Point3D m_entryHigh{0, 0, 0};
    // Where origins count as far from the entry box, in the world's coordinates.
    FarOriginBox m_far;
    // The single-ray walk's form of the tree (root first, then groups of siblings from index
    // 8 on, each group aligned to a cache line), the descent's copy of its links and the leaf
    // entries, in one array each so that a walk touches few cache lines.
    WalkNodes m_walk;
    std::vector<WalkLinkGroup, UnfilledLargePageAllocator<WalkLinkGroup>> m_walkLinks;
    // While the tree is built, the built node of each walk node (null for the unused places
    // after the root).
    UnfilledVector<const OctreeNode*> m_walkSources;
    // The walk nodes' size from which the walks ask for the nodes ahead (FetchesAhead).
    static constexpr size_t kPrefetchAheadBytes = size_t{1} << 20;
    static constexpr size_t kPrefetchLeavesBytes = size_t{16} << 10;
    // The deepest group of siblings the walks down the child boxes take: their stack holds
    // seven children a level.
    static constexpr uint32_t kMaxBoxDepth = 64;
    // The fewest inner nodes for which the walks down the child boxes are built. Over fewer,
    // a ray crosses a leaf or two from leaf to leaf, sooner than it goes down the boxes: a
    // path-traced Cornell box (one inner node) takes 12 % longer down the boxes, and tubes
    // of 6 and 22 inner nodes meet occlusion 8 % and 2 % later; from 56 on the boxes win.
    static constexpr uint32_t kLeastBoxNodes = 32;
    // The most triangles a tree may hold for its single-ray queries to test them all rather
    // than walk it: random rays through tubes of 32 and 64 triangles take 1.3-1.6 x as many
    // rays a second so, one of 128 about as many as the walk (and a path-traced Cornell box
    // of 32 triangles about 20 % less time a sample).
    static constexpr uint32_t kMostTinyElements = 64;
    // ClearsHull of a tiny tree from its whole-tree records, the hull's box given in the
    // records' frame.
    bool ClearsHullTiny(const ClearanceHull& hull, const Point3D& low, const Point3D& high) const;
    // ClearsHull below node, the hull's box given in the records' frame; tests counts the
    // triangle tests made so far.
    bool ClearsHullBelow(uint32_t at, const ClearanceHull& hull, const Point3D& low,
                         const Point3D& high, uint32_t& tests) const;
    // Of a tiny tree (see BuildTinyQuads), the records in fours and the id of each lane
    // (the lanes past the last triangle, up to a multiple of eight, repeat it and are never
    // taken).
    std::vector<RecordQuad> m_tinyQuads;
    // Of each of those fours, the least and most corner coordinate along each axis, lane by
    // lane.
    struct TinyBox {
        alignas(16) float low[3][4];
        alignas(16) float high[3][4];
    };
    std::vector<TinyBox> m_tinyBoxes;
#if defined(VSDK_WIDE_COPIES)
    // The same records in eights, for the wide copies.
    std::vector<RecordOct> m_tinyOcts;
#endif
    std::vector<uint32_t> m_tinyIds;
    uint32_t m_tinyCount = 0;
    EntryList m_leafEntries;
    // With caching, the records of the entries in fours, quad i for entries 4i … 4i + 3 (a
    // leaf's run starts on a multiple of four, or behind the run before it where it spans no
    // more quads so; see RunLanes): a leaf's tests read one run of memory and test four
    // triangles at a time.
    std::vector<RecordQuad, UnfilledLargePageAllocator<RecordQuad>> m_leafQuads;
    // With caching, where each element's record lies among the leaf quads: the entry of the
    // first leaf that lists it, kNoRecordPlace where none does. The records are kept once,
    // there; the build's own by element id go once the quads are filled.
    static constexpr uint32_t kNoRecordPlace = ~0u;
    std::vector<uint32_t> m_recordPlaces;
    uint32_t RecordPlace(uint32_t element) const {
        return element < m_recordPlaces.size() ? m_recordPlaces[element] : kNoRecordPlace;
    }
    // With caching, the acceptance box of every walk leaf that holds elements, in walk order
    // (none for inner nodes and empty leaves, two in five walk nodes of a closed mesh), and
    // where each walk node's would lie: a batch confirms its hits against it without reaching
    // for the built node behind the leaf.
    static constexpr size_t kRankBits = 64;
    std::vector<AcceptanceBox, UnfilledLargePageAllocator<AcceptanceBox>> m_acceptanceBoxes;
    std::vector<AcceptanceRank> m_acceptanceRanks;
    uint32_t AcceptanceIndex(size_t walkIndex) const {
        const AcceptanceRank& rank = m_acceptanceRanks[walkIndex / kRankBits];
        const uint64_t below = rank.holders & ((uint64_t{1} << (walkIndex % kRankBits)) - 1u);
        return rank.before + static_cast<uint32_t>(__builtin_popcountll(below));
    }
    // With caching and without instances, the child boxes of the walk form's inner nodes:
    // entry g − 1 for the group of siblings at walk index 8g, the root's first (empty
    // otherwise, and for trees too small or too deep, see kLeastBoxNodes and kMaxBoxDepth).
    std::vector<ChildBoxes, UnfilledLargePageAllocator<ChildBoxes>> m_childBoxes;
    // The least speed along any axis the walks down the boxes take (see WalksByBoxes).
    float m_boxLeastSpeed = INFINITY;
    std::unique_ptr<AggregateCache> m_cache;
    // Per-thread stamps: each query thread writes only its own record.
    mutable std::vector<ElementMailbox> m_instanceStamps;
    std::vector<OctreeInstance> m_instances;
    std::vector<std::unique_ptr<Octree>> m_children;
    uint32_t m_elementCount = 0;
    /// The point the tree and the records are relative to (the middle of the bounds): far
    /// from the world's origin, the walk and the planes keep the precision of the vertices.
    Point3D m_recordOrigin{0, 0, 0};
};

// The descent is a step of every walk: inline, so that each copy of a walk keeps it in its own
// instruction set.
[[gnu::always_inline]] inline void Octree::PrefetchLeaf(uint32_t first, uint32_t info) const {
    __builtin_prefetch(m_leafEntries.data() + first);
    if (m_leafQuads.empty()) return;
    // The records' loads start at once, so that their misses overlap.
    const char* begin = reinterpret_cast<const char*>(m_leafQuads.data() + first / 4);
    const char* end = reinterpret_cast<const char*>(
        m_leafQuads.data() + (first + (info & WalkNode::kCountMask) + 3) / 4);
    for (const char* line = begin; line < end; line += kCacheLineSize)
        __builtin_prefetch(line);
}

[[gnu::always_inline]] inline void Octree::PrefetchAhead(const WalkNode& node,
                                                         const ExitDirection& d) const {
    // Without a test for the links that lead out of the root: the address a prefetch is
    // given need not be valid, and such a link is rare.
    const auto base = reinterpret_cast<uintptr_t>(m_walk.data());
    for (const uint8_t face : d.ahead)
        __builtin_prefetch(reinterpret_cast<const void*>(base + uintptr_t{node.neighbours[face]} *
                                                                    sizeof(WalkNode)));
}

[[gnu::always_inline]] inline const WalkNode* Octree::DescendWalk(const WalkNode& node,
                                                                  __m128 point, __m128& min,
                                                                  __m128& edge,
                                                                  const WalkFetch& fetch) const {
    // The corner in one load, the edge in its fourth lane, which the descent ignores.
    CubeLanes(node, min, edge);
    if (node.IsLeaf()) {
        // Reached through a neighbour link: its entries and records are asked for only now.
        if (fetch.leaves) PrefetchLeaf(node.link, node.info);
        return &node;
    }
    // The child cubes follow from the parent's by the build's own arithmetic (ChildIndexAt's),
    // all three axes at once: which half holds the point is as good as random for the
    // predictor.
    float size = node.edge;
    uint32_t link = node.link;
    for (;;) {
        const float half = size * 0.5f;
        const __m128 middle = _mm_add_ps(min, _mm_set1_ps(half));
        const __m128 upper = _mm_cmpgt_ps(point, middle);
        const auto child = static_cast<uint32_t>(_mm_movemask_ps(upper) & 7);
        min = _mm_or_ps(_mm_and_ps(upper, middle), _mm_andnot_ps(upper, min));
        size = half;
        const uint32_t index = link + child;
        // The child's node is asked for beside its links: when it is the leaf, its load
        // overlaps theirs instead of following it.
        __builtin_prefetch(m_walk.data() + index);
        const WalkLinkGroup& group = m_walkLinks[index / 8];
        const uint32_t info = group.info[child];
        if ((info & WalkNode::kInner) == 0) {
            // The leaf's entries and records, fetched with the leaf.
            if (fetch.leaves) PrefetchLeaf(group.link[child], info);
            edge = _mm_set1_ps(size);
            return &m_walk[index];
        }
        link = group.link[child];
    }
}

[[gnu::always_inline]] inline const WalkNode* Octree::DescendWalk(const WalkNode& node,
                                                                  __m128 point) const {
    __m128 min, edge;
    return DescendWalk(node, point, min, edge, WalkFetch());
}

[[gnu::always_inline]] inline const WalkNode* Octree::StepCube(const WalkNode& node, bool entered,
                                                               __m128 point, __m128& min,
                                                               __m128& edge,
                                                               const WalkFetch& fetch) const {
    if (entered) return DescendWalk(node, point, min, edge, fetch);
    CubeLanes(node, min, edge);
    return &node;
}

[[gnu::always_inline]] inline const WalkNode* Octree::DescendWalk(const WalkNode& node,
                                                                  const Point3D& p) const {
    return DescendWalk(node, _mm_setr_ps(p.x, p.y, p.z, 0.0f));
}

}  // namespace vsdk
