// kd_tree.h: the kd-tree node over one triangle mesh, built by binned surface-area cost.
// Rays walk its planes front to back with a fixed stack (unfiltered ones from inside its box
// go down its children's boxes), batches one ray after another.
#pragma once

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "environments/build_threads.h"
#include "environments/child_boxes.h"
#include "environments/far_origin.h"
#include "environments/triangle_record.h"
#include "foundation/handle.h"
#include "foundation/large_page_allocator.h"
#include "foundation/point3d.h"
#include "foundation/processor_features.h"
#include "geometry/aggregate.h"
#include "geometry/ray.h"

namespace vsdk {

/// One node of a kd-tree over triangles; the root is the tree. Every node holds the mesh
/// whose triangle numbers the leaves list. Build fills the nodes, the links and the query
/// cache (records and one mailbox per thread); afterwards queries only read the tree and
/// write the mailbox of their thread. Shape type 26.
class KDTree : public Aggregate {
  public:
    static constexpr float kTolerance = 1.0e-5f;

    /// A leaf without children, parent or elements.
    explicit KDTree(const Handle<GeometryPrimitive>& held = Handle<GeometryPrimitive>());
    ~KDTree() override;

    /// The node becomes an empty leaf without links or cache; box, split and mesh stay.
    /// The nodes below are let go on that many threads (0 means 1).
    void Clear(uint32_t threads = 1);
    /// Builds the tree over the held mesh's triangles (faces of three vertices): leaves of
    /// at most maxObjects triangles unless depth or volume stop the split first. Polls stop
    /// (null: never) as it goes: once it is set the tree is left cleared and the answer is false.
    bool Build(uint32_t maxObjects, uint32_t maxDepth, float minVolume, uint32_t threads = 1,
               const std::atomic<bool>* stop = nullptr);
    /// One mailbox per query thread (0 means 1), each sized to the element count.
    void SetThreadCount(uint32_t threads);
    uint32_t GetThreadCount() const;

    /// Shape-level queries: walked without stamps (a shared triangle may be tested twice).
    bool IntersectNearest(const Ray& ray, Transform& frame) const override;
    bool IntersectNearestElement(const Ray& ray, Transform& frame, int& element) const override;
    bool IsOccluded(const Ray& ray) const override;
    /// Every coordinate within the box widened by tolerance, limits included; NaN outside.
    bool IsInside(const Point3D& point, float tolerance) const override;
    int GetShapeType() const override;

    /// Decides whether a candidate hit counts; refused ones are looked through.
    /// facing is the triangle normal's dot product with the direction; u and v are the
    /// weights of the triangle's second and third corners.
    using HitFilter = bool (*)(const void* context, int32_t element, float u, float v,
                               float facing);

    /// Nearest hit on the root with 0 < t < 1 (any finite t with the end open): hit receives
    /// {1 − u − v, u, triangle, triangle flag} and point the hit point. thread selects the
    /// mailbox whose excluded triangles the walk passes over and, with a filter, where it
    /// stamps the candidates offered; −1 walks without a mailbox.
    bool IntersectNearest(const Ray& ray, SurfaceParameters& hit, Point3D& point, int32_t thread,
                          HitFilter filter = nullptr, const void* context = nullptr) const;
    /// Whether some triangle lies on the ray in the same range; hit describes it.
    bool IsOccluded(const Ray& ray, SurfaceParameters& hit, int32_t thread) const;
    /// Segments from origin to each target; results[i] 1 when blocked. Returns the count.
    uint32_t IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                             uint8_t* results, int32_t thread) const;
    /// Unbounded rays from origin; results[i].element −1 on a miss (no filter: the caller
    /// judges the hits). Returns the hit count.
    uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin, const Point3D* directions,
                                   SurfaceParameters* results, int32_t thread) const;
    /// The ray's parameter range in the root box (root only): from 0 when the box (widened
    /// by the tolerance) holds the origin, else from the entry the double clipping finds.
    bool FindRange(const Point3D& origin, const Point3D& direction, float& t0, float& t1) const;
    /// The mailbox of a query thread (null for an invalid one): callers Exclude a triangle
    /// from that thread's walks for a while.
    ElementMailbox* GetMailbox(int32_t thread) const;

    /// The leaf reached from this node by the descent rule (on the plane: child 0).
    const KDTree* Descend(const Point3D& point) const;
    uint32_t CountNodes() const;
    uint32_t CountLeaves() const;
    uint32_t GetDepth() const;
    /// The bytes of the walk form (root only; none before a build): its nodes, then its leaf
    /// lines, then its child boxes, so that two builds can be compared.
    std::vector<uint8_t> CopyWalkForm() const;

    /// 0 for a leaf, 2 for an inner node.
    uint32_t childCount = 0;
    /// Owned; children[0] holds the part at or below the split position.
    std::array<std::unique_ptr<KDTree>, 2> children;
    /// Not owned; null at the root.
    KDTree* parent = nullptr;
    /// The node across each face of the box, −x, +x, −y, +y, −z, +z; null on the outer box.
    std::array<KDTree*, 6> links{};
    Point3D boxMin{0, 0, 0};
    Point3D boxMax{0, 0, 0};
    float splitPosition = 0.0f;
    /// 0 x, 1 y, 2 z.
    uint32_t splitAxis = 0;
    /// A leaf's triangles: element numbers of the held mesh.
    std::vector<int32_t> elements;
    /// Root only: the triangle records and the per-thread mailboxes.
    std::unique_ptr<AggregateCache> cache;
    /// Root only: the records are relative to this point, the middle of the root box, where
    /// floats stay fine however far the scene lies from the world's origin.
    Point3D recordOrigin{0, 0, 0};

    /// Rays whose answers a batch caller keeps at a time; longer batches go in runs of this
    /// many.
    static constexpr uint32_t kBatchRays = 256;
    /// Depth the build never exceeds, so a walk's stack of far children is fixed.
    static constexpr uint32_t kMaxDepth = 60;

  private:
    /// The walk form of the tree, copied from the nodes at the end of a build so that a
    /// walk reads few cache lines: 8-byte nodes, two children side by side, and per
    /// non-empty leaf one block of lines (the triangle numbers, the group boxes and the
    /// records in fours), so that the node leading to a leaf gives every line its test
    /// reads. Inner nodes whose contents fill little of their cell carry a box, so a ray
    /// that misses the contents passes the part below without walking it; the box takes
    /// the four node slots before the children, which open a line with it.
    struct WalkNode {
        union {
            float split;
            /// A leaf's triangle count, so an empty leaf costs no line of its own.
            uint32_t count;
        };
        /// Bits 0-1 the axis (kLeafAxis for a leaf). A leaf's other bits are the index of
        /// its first line (0 for an empty leaf); an inner node's bit 2 is kBoxedBit, the
        /// rest the index of its first child.
        uint32_t info;
    };
    static constexpr uint32_t kLeafAxis = 3;
    /// An inner node whose content box (the kNodesPerBox slots before its first child) is
    /// tested before the walk enters it.
    static constexpr uint32_t kBoxedBit = 4;
    /// The union of the group boxes of every leaf below a node, relative to recordOrigin;
    /// the fourth lanes are −FLT_MAX and FLT_MAX, so they bound nothing.
    struct alignas(32) WalkBox {
        float low[4];
        float high[4];
    };
    static constexpr uint32_t kNodesPerBox = sizeof(WalkBox) / sizeof(WalkNode);
    static constexpr uint32_t kNodesPerLine = 64 / sizeof(WalkNode);
    static_assert(sizeof(WalkNode) == 8 && kNodesPerBox == 4);
    /// A leaf's lines: its triangle numbers sixteen to a line, then per
    /// four groups of four triangles two lines of the groups' boxes (values[0..2] the
    /// minima, values[3] and the next line's values[0..1] the maxima, lane by group),
    /// then per group three lines of its records, lane by lane (values[i][lane] is value
    /// 4·part + i). Unused lanes are 0; boxes and records are relative to recordOrigin.
    union alignas(64) WalkLine {
        uint32_t ids[16];
        float values[4][4];
    };
    static constexpr uint32_t kLinesPerGroup = 3;
    static constexpr uint32_t kIdsPerLine = 16;
    static constexpr uint32_t kLinesPerBoxes = 2;
    /// The build's tables of walk nodes and content boxes by place, left unmade by resize.
    using NodeTable = UnfilledVector<WalkNode>;
    using BoxTable = UnfilledVector<WalkBox>;

    struct Builder;
    /// The build's corners of each triangle's box, lowest or highest, by triangle number.
    using TriangleBoxes = std::vector<Point3D, UnfilledLargePageAllocator<Point3D>>;
    /// Links node and the nodes below it, the halves of the upper levels on the threads;
    /// depth is node's.
    static void LinkNeighbours(KDTree& node, const std::array<KDTree*, 6>& links,
                               BuildThreads& threads, uint32_t depth);
    const KDTree& Root() const;
    /// GetMailbox on the root itself.
    ElementMailbox* MailboxOf(int32_t thread) const;
    /// FindRange, inlined into the walk, which has told already whether the origin lies
    /// inside the root box widened by the tolerance.
    bool ClipToRoot(const Point3D& origin, const Point3D& direction, bool inside, float& t0,
                    float& t1) const;
    /// Copies the built nodes into the walk form (root only), the leaves on the build's
    /// threads; lows and highs are the triangles' boxes the build took.
    void BuildWalk(const TriangleBoxes& lows, const TriangleBoxes& highs, BuildThreads& threads);
    /// The child boxes of the walk down the boxes (root only), from the walk form's build
    /// order (each inner node's children side by side from firstChild), the leaves built
    /// there and every node's content box: each inner node taken gives the parts three levels
    /// below it, or the leaves met sooner, eight at most.
    void BuildChildBoxes(const UnfilledVector<const KDTree*>& order,
                         const UnfilledVector<uint32_t>& firstChild, const NodeTable& built,
                         const BoxTable& contents, BuildThreads& threads);
    /// Whether the walk down the child boxes takes a ray along direction: they are built, and
    /// every axis moves at a speed for which their box tests hold (see BuildChildBoxes).
    bool WalksByBoxes(const Point3D& direction) const {
        return BoxesTakeSpeeds(direction, m_walk->boxLeastSpeed);
    }
    /// The unfiltered walk (nearest or any hit, root only) down the child boxes, the nearer
    /// children first for the nearest hit, with the walk's answers: 1 on a hit, 0 on a miss.
    /// Where a second triangle meets the ray at the nearest hit's parameter the walk's own
    /// order decides which counts, so the nearest form then answers −1 and leaves the ray to
    /// the walk.
    template <bool kAnyHit>
    [[gnu::always_inline]] int ByBoxesBody(const Ray& ray, SurfaceParameters& hit, Point3D& point,
                                           const ElementMailbox* mailbox) const;
    /// Its copies, one each for the baseline and the wide instruction sets.
    [[gnu::noinline]] int ByBoxesBaseline(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                          Point3D& point, const ElementMailbox* mailbox) const;
#if defined(VSDK_WIDE_COPIES)
    [[VSDK_WIDE_TARGET, gnu::noinline]] int ByBoxesWide(const Ray& ray, bool anyHit,
                                                        SurfaceParameters& hit, Point3D& point,
                                                        const ElementMailbox* mailbox) const;
#endif
    /// The walk shared by the nearest and the any-hit forms (root only): front to back
    /// through the split planes with a fixed stack of far children, leaf tests in the walk
    /// form. Takes the wide copy where the processor runs it.
    bool Walk(const Ray& ray, bool anyHit, SurfaceParameters& hit, Point3D& point,
              ElementMailbox* mailbox, HitFilter filter, const void* context) const;
    /// Walk's one body (checks, far test, root clip), inlined into each copy; the range is
    /// walked by the copy's own form.
    template <bool kWide>
    [[gnu::always_inline]] bool WalkBody(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                         Point3D& point, ElementMailbox* mailbox, HitFilter filter,
                                         const void* context) const;
    /// The copy for the processor baseline.
    [[gnu::noinline]] bool WalkBaseline(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                        Point3D& point, ElementMailbox* mailbox, HitFilter filter,
                                        const void* context) const;
#if defined(VSDK_WIDE_COPIES)
    /// The same body in the wide instruction sets.
    [[VSDK_WIDE_TARGET]] bool WalkWide(const Ray& ray, bool anyHit, SurfaceParameters& hit,
                                       Point3D& point, ElementMailbox* mailbox, HitFilter filter,
                                       const void* context) const;
#endif
    /// Whether there are records and a walk form to walk.
    bool IsWalkable() const {
        return cache && !cache->records.empty() && m_walk && !m_walk->lines.empty();
    }
    /// WalkBody past the checks and the far test: inside tells whether the origin lies
    /// inside the root box widened by the tolerance. Inlined into each copy of the walk and
    /// of the batches.
    template <bool kWide>
    [[gnu::always_inline]] bool WalkNear(const Ray& ray, bool inside, bool anyHit,
                                         SurfaceParameters& hit, Point3D& point,
                                         ElementMailbox* mailbox, HitFilter filter,
                                         const void* context) const;
    /// The batches (root only): from origin, segments to each of ends for the any-hit form
    /// (blocked[i] 1 when blocked), unbounded rays along each for the nearest form (hits in
    /// results[i], element −1 on a miss). Each ray is answered as its single query would
    /// answer it; the checks that depend on the tree and the origin alone are made once.
    /// Returns the hit count. Takes the wide copy where the processor runs it.
    uint32_t Batch(bool anyHit, uint32_t count, const Point3D& origin, const Point3D* ends,
                   uint8_t* blocked, SurfaceParameters* results, ElementMailbox* mailbox) const;
    template <bool kWide, bool kAnyHit>
    [[gnu::always_inline]] uint32_t BatchBody(uint32_t count, const Point3D& origin,
                                              const Point3D* ends, uint8_t* blocked,
                                              SurfaceParameters* results,
                                              ElementMailbox* mailbox) const;
    [[gnu::noinline]] uint32_t BatchBaseline(bool anyHit, uint32_t count, const Point3D& origin,
                                             const Point3D* ends, uint8_t* blocked,
                                             SurfaceParameters* results,
                                             ElementMailbox* mailbox) const;
#if defined(VSDK_WIDE_COPIES)
    [[VSDK_WIDE_TARGET, gnu::noinline]] uint32_t BatchWide(bool anyHit, uint32_t count,
                                                           const Point3D& origin,
                                                           const Point3D* ends, uint8_t* blocked,
                                                           SurfaceParameters* results,
                                                           ElementMailbox* mailbox) const;
#endif
    /// Walk for a ray from far outside the root box (root only): restarted close to it.
    [[gnu::cold, gnu::noinline]] bool WalkFromFar(const Ray& ray, bool anyHit,
                                                  SurfaceParameters& hit, Point3D& point,
                                                  ElementMailbox* mailbox, HitFilter filter,
                                                  const void* context) const;
    /// The same walk (root only) over the parameter range [t0, t1] of the ray, one form
    /// each for nearest and any hit, so the any-hit form carries none of the nearest hit's
    /// bookkeeping; inlined into its copies.
    template <bool kAnyHit>
    bool WalkRange(const Ray& ray, float t0, float t1, SurfaceParameters& hit, Point3D& point,
                   ElementMailbox* mailbox, HitFilter filter, const void* context) const;
    /// Its copies, each the whole walk flattened into one function of its instruction set,
    /// apart from the root clip's (sharing it costs the walk registers). Flattened rather
    /// than built on a forced-inline body: g++ inlines such a body before optimising it,
    /// and its registers come out worse.
    template <bool kAnyHit>
    [[gnu::flatten]] bool WalkRangeBaseline(const Ray& ray, float t0, float t1,
                                            SurfaceParameters& hit, Point3D& point,
                                            ElementMailbox* mailbox, HitFilter filter,
                                            const void* context) const;
#if defined(VSDK_WIDE_COPIES)
    template <bool kAnyHit>
    [[VSDK_WIDE_TARGET, gnu::flatten]] bool WalkRangeWide(const Ray& ray, float t0, float t1,
                                                          SurfaceParameters& hit, Point3D& point,
                                                          ElementMailbox* mailbox, HitFilter filter,
                                                          const void* context) const;
#endif

    /// The walk form and what only the root's walk reads; a tree keeps one, at the root, so
    /// that the nodes the build links stay small.
    struct WalkForm {
        /// On large pages: a walk reaches its nodes and leaves at scattered places of tens of
        /// megabytes, so with small pages most leaves would also cost a page-table walk. The
        /// nodes, lines and child boxes are left unmade by resize: the build's threads write
        /// every item.
        std::vector<WalkNode, UnfilledLargePageAllocator<WalkNode>> nodes;
        std::vector<WalkLine, UnfilledLargePageAllocator<WalkLine>> lines;
        /// Where origins count as far from the root box.
        FarOriginBox far;
        /// The child boxes of the walk down the boxes, the root's first (empty for a tree too
        /// small or too deep, see kLeastBoxNodes and kMaxBoxLevels).
        std::vector<ChildBoxes, UnfilledLargePageAllocator<ChildBoxes>> childBoxes;
        /// The least speed along any axis the walk down the boxes takes (see WalksByBoxes).
        float boxLeastSpeed = INFINITY;
    };
    /// Root only, once built (null elsewhere).
    std::unique_ptr<WalkForm> m_walk;
    /// The deepest child boxes below the root's: three tree levels each, so a tree of
    /// kMaxDepth needs no more. The walk's stack holds seven children a level.
    static constexpr uint32_t kMaxBoxLevels = kMaxDepth / 3 + 1;
    /// The fewest inner nodes for which the child boxes are built: over fewer, a ray crosses
    /// a leaf or two by the walk sooner than it goes down the boxes.
    static constexpr uint32_t kLeastBoxNodes = 32;
};

}  // namespace vsdk
