// octree.cpp: the octree's stores, node queries, thread data, counts and bounds.
// Stamps are sized when the tree or the thread count changes, never by a query.
#include "environments/octree.h"

#include "geometry/clearance_hull.h"

#include <emmintrin.h>
#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>

namespace vsdk {

namespace {

// Bytes of one block of each store (items plus a link), and of a record.
constexpr uint64_t kNodeBlockBytes = 4616;
// Nothing here ties these figures to the stores' own types, so a change to a store's block size
// has to be repeated by hand. Only GetStatistics reads them.
constexpr uint64_t kWordBlockBytes = 2056;
constexpr uint64_t kCellBlockBytes = 4104;
constexpr uint64_t kRecordBytes = 48;
// Multiplied by the held primitive's vertex count plus its element count when no records are
// cached: 100 vertices and 200 elements give 3600 bytes.
constexpr uint64_t kDirectBytesPerItem = 12;

// The faces are inclusive, so a point exactly margin outside still counts as inside. A coordinate
// that is not a number fails its comparisons and puts the point outside.
bool InsideWidened(const Point3D& p, const Point3D& low, const Point3D& high, float margin) {
    return p.x >= low.x - margin && p.x <= high.x + margin && p.y >= low.y - margin &&
           p.y <= high.y + margin && p.z >= low.z - margin && p.z <= high.z + margin;
}

}  // namespace

// Valid only on a node that is not a leaf, as it indexes the children without a check.
const OctreeNode* OctreeNode::ChildAt(const Point3D& p) const {
    return children + ChildIndexAt(min, edge, p);
}

// Makes no containment test of its own; FindLeaf does that first. A node that is already a leaf
// returns itself.
const OctreeNode* OctreeNode::Descend(const Point3D& p) const {
    const OctreeNode* node = this;
    while (!node->IsLeaf())
        node = node->ChildAt(p);
    return node;
}

// The two outputs are written only when the point misses the widened box and null is returned:
// they then hold the point relative to the box's low corner and the box's size, both without the
// margin. When a leaf is returned they keep whatever the caller had in them.
const OctreeNode* OctreeNode::FindLeaf(const Point3D& point, Point3D& offset,
                                       Point3D& extent) const {
    Point3D low, high;
    GetContentBox(low, high);
    if (InsideWidened(point, low, high, ContainmentMargin(low, high))) return Descend(point);
    offset = point - low;
    extent = high - low;
    return nullptr;
}

void OctreeNode::GetEntryBox(Point3D& low, Point3D& high) const {
    GetContentBox(low, high);
    // The slabs are widened like the containment test, so that a ray grazing the box at a
    // triangle's corner still enters.
    const float margin = ContainmentMargin(low, high);
    low = low - Point3D{margin, margin, margin};
    high = high + Point3D{margin, margin, margin};
}

namespace octree_detail {

// Slab test that keeps the latest entry and the earliest exit as fractions, so the only division
// is the one for the final distance. For a box from 0 to 1 on each axis, origin (-1, 0.5, 0.5) and
// direction (2, 0, 0), the x axis gives entry 1/2 and exit 2/2, the other axes are parallel and
// inside, and the point is (0, 0.5, 0.5). The point is written only when the result is true.
bool EnterBoxInDouble(const Point3D& low, const Point3D& high, const Ray& ray, Point3D& point,
                      float limit) {
    const Point3D& o = ray.origin;
    const double origin[3] = {o.x, o.y, o.z};
    const double direction[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double lo[3] = {low.x, low.y, low.z}, hi[3] = {high.x, high.y, high.z};
    double entryNum = 0.0, entryDen = 0.0, exitNum = 0.0, exitDen = 0.0;
    bool constrained = false;
    for (int k = 0; k < 3; ++k) {
        const double d = direction[k];
        // Both distances are measured along the ray's sense of travel: with a negative direction
        // the high face is the near one. Dividing by the direction's magnitude then gives the ray
        // parameter with the right sign.
        const double enter = d > 0.0 ? lo[k] - origin[k] : origin[k] - hi[k];
        const double leave = d > 0.0 ? hi[k] - origin[k] : origin[k] - lo[k];
        const double den = std::fabs(d);
        if (den == 0.0) {
            // Parallel to the slab: inside it constrains nothing, outside misses.
            if (enter > 0.0 || leave < 0.0) return false;
            continue;
        }
        // The first axis that is not parallel seeds both fractions, so the comparisons below never
        // meet the initial zero denominators.
        if (!constrained) {
            entryNum = enter;
            entryDen = den;
            exitNum = leave;
            exitDen = den;
            constrained = true;
            continue;
        }
        // Compares enter/den with entryNum/entryDen by cross-multiplying, which keeps the order
        // because both denominators are positive. With 3/2 against 2/4, 3 * 4 = 12 exceeds 2 * 2 =
        // 4, so the later entry 1.5 replaces 0.5.
        if (enter * entryDen > entryNum * den) {
            entryNum = enter;
            entryDen = den;
        }
        if (leave * exitDen < exitNum * den) {
            exitNum = leave;
            exitDen = den;
        }
    }
    // A zero direction reaches this even from inside the box, and counts as a miss.
    if (!constrained) return false;
    // Equal entry and exit still hit, so a ray touching an edge enters. A negative exit means the
    // whole box lies behind the origin.
    if (exitNum * entryDen < entryNum * exitDen || exitNum < 0.0) return false;
    // Negative when the ray starts inside the box; the point then lies behind the origin, on the
    // face or edge where the line enters.
    const auto t = static_cast<float>(entryNum / entryDen);
    // A limit of zero or less means no limit. An entry exactly at the limit is a miss.
    if (limit > 0.0f && t >= limit) return false;
    point = o + ray.direction * t;
    return true;
}

}  // namespace octree_detail

Octree::Octree(const Handle<GeometryPrimitive>& inner)
    : Aggregate(inner), m_cache(std::make_unique<AggregateCache>()), m_instanceStamps(1) {}

Octree::~Octree() = default;

int Octree::GetShapeType() const {
    return ShapeType::kOctree;
}

// Counts this tree's own elements only, from whichever of the records and the held primitive has
// more, so either may be absent. CountTriangles adds the instances.
int Octree::GetElementCount() const {
    const auto records = static_cast<int>(m_recordPlaces.size());
    const GeometryPrimitive* inner = Held();
    return inner != nullptr ? std::max(records, inner->GetElementCount()) : records;
}

// The child's box is transformed in place, and an instance without a frame keeps it as it is.
// False means the instance has no box to contribute.
bool Octree::GetInstanceBounds(const OctreeInstance& instance, Point3D& min, Point3D& max) const {
    if (instance.child == nullptr || !instance.child->GetBounds(min, max)) return false;
    if (instance.frame != nullptr) instance.frame->TransformBox(min, max);
    return true;
}

// A built tree answers from its root, whose coordinates are relative to m_recordOrigin, hence the
// shift back. Before that, the box is the union of the held primitive's and the instances' boxes,
// and false means that none of them had one.
bool Octree::GetBounds(Point3D& min, Point3D& max) const {
    if (IsBuilt()) {
        m_root.GetContentBox(min, max);
        min = min + m_recordOrigin;
        max = max + m_recordOrigin;
        return true;
    }
    // Starts inside out, so that the first instance's box replaces it whole when there is no held
    // primitive.
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const GeometryPrimitive* inner = Held();
    bool found = inner != nullptr && inner->GetBounds(min, max);
    for (const OctreeInstance& instance : m_instances) {
        Point3D low, high;
        if (!GetInstanceBounds(instance, low, high)) continue;
        min = {std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = {std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
        found = true;
    }
    return found;
}

// Drops what a build produces but leaves the held primitive, the instances, the children, the
// element count and the record origin; Clear resets those as well.
void Octree::ResetPools() {
    m_nodes.Reset();
    m_words.Reset();
    m_cells.Reset();
    m_leafCount = 0;
    m_cellBlocks = 0;
    m_nodeCount = 0;
    m_nodeBlocks = 0;
    m_wordBlocks = 0;
    m_root = OctreeNode();
    m_entryLow = {0, 0, 0};
    m_entryHigh = {0, 0, 0};
    m_far.Clear();
    // Fresh arrays, so that a cleared tree gives its memory back.
    m_walk = WalkNodes();
    m_walkLinks = decltype(m_walkLinks)();
    m_walkSources = decltype(m_walkSources)();
    m_leafEntries = EntryList();
    m_leafQuads = decltype(m_leafQuads)();
    m_recordPlaces = decltype(m_recordPlaces)();
    m_acceptanceBoxes = decltype(m_acceptanceBoxes)();
    m_acceptanceRanks = decltype(m_acceptanceRanks)();
    m_childBoxes = decltype(m_childBoxes)();
    m_tinyQuads = decltype(m_tinyQuads)();
    m_tinyBoxes = decltype(m_tinyBoxes)();
#if defined(VSDK_WIDE_COPIES)
    m_tinyOcts = decltype(m_tinyOcts)();
#endif
    m_tinyIds = decltype(m_tinyIds)();
    m_tinyCount = 0;
    m_boxLeastSpeed = INFINITY;
}

// Runs on one build thread, and discards all earlier stamps, so no query may be running meanwhile.
void Octree::SetThreadCount(uint32_t count) {
    BuildThreads caller(1);
    MakeThreadStamps(count, caller);
}

// Call this once m_elementCount and m_instances are final, since both set the sizes reserved here.
// A count of zero is taken as one.
void Octree::MakeThreadStamps(uint32_t count, BuildThreads& threads) {
    if (count == 0) count = 1;
    // Both arrays get their full length before the threads start, so each thread then touches only
    // its own entry and nothing moves under it.
    m_cache->mailboxes.assign(count, ElementMailbox());
    m_instanceStamps.assign(count, ElementMailbox());
    // Megabytes each for a million elements, first touched side by side.
    threads.ForChunks(count, [&](uint32_t thread) {
        m_cache->mailboxes[thread].Reserve(m_elementCount);
        m_instanceStamps[thread].Reserve(static_cast<uint32_t>(m_instances.size()));
    });
    // Children take the same count, so a thread index that is valid here is valid in them too.
    for (const std::unique_ptr<Octree>& child : m_children)
        child->SetThreadCount(count);
}

uint32_t Octree::GetThreadCount() const {
    return static_cast<uint32_t>(m_cache->mailboxes.size());
}

// Stops in a build with assertions; otherwise the caller gets false and has to give up the query
// itself.
bool Octree::ThreadIsValid(uint32_t thread) const {
    const bool valid = thread < m_cache->mailboxes.size();
    assert(valid && "query thread index beyond the thread count");
    return valid;
}

void Octree::Clear() {
    // Read before the cache is replaced, because the count is nothing but the length of the
    // cache's mailboxes.
    const uint32_t threads = GetThreadCount();
    ResetPools();
    m_cache = std::make_unique<AggregateCache>();
    m_instances.clear();
    m_children.clear();
    m_elementCount = 0;
    m_recordOrigin = {0, 0, 0};
    SetHeldPrimitive(Handle<GeometryPrimitive>());
    // Last, so that the fresh cache gets its mailboxes back, sized for no elements and no
    // instances.
    SetThreadCount(threads);
}

// Gathers one record out of a block of four, where each row holds the same value of all four
// records. Place 10 is lane 2 of quad 2. An element without a place yields a default-constructed
// record.
TriangleRecord Octree::GetRecord(uint32_t element) const {
    TriangleRecord record;
    const uint32_t place = RecordPlace(element);
    if (place == kNoRecordPlace) return record;
    const RecordQuad& quad = m_leafQuads[place / 4];
    for (size_t k = 0; k < record.values.size(); ++k)
        record.values[k] = quad.values[k][place % 4];
    return record;
}

namespace {

/// The largest of a point's coordinates in magnitude.
float MagnitudeOf(const Point3D& p) {
    return std::max({std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
}

}  // namespace

// True means every record was shown to be clear of the hull; false only means that this was not
// shown, so callers must not read it as contact. Tiny trees go through their record boxes four at
// a time, others through the walk nodes.
bool Octree::ClearsHull(const ClearanceHull& hull) const {
    // An unfinished hull's box is left from before: it must not clear what lies beside it.
    if (!hull.IsFinished() || !IsBuilt() || !IsCached() || HasInstances()) return false;
    // One budget for the whole descent, passed by reference through the recursion.
    uint32_t tests = 0;
    const Point3D low = hull.GetLow() - m_recordOrigin;
    const Point3D high = hull.GetHigh() - m_recordOrigin;
    if (IsTiny()) {
        // The records' own boxes are met against the hull's: no containment margin, only the
        // roundings of the hull's box into the records' frame and the slack of the box test
        // Separates begins with, both within kRoundingUlps at the largest coordinate a
        // record, the records' origin or the hull's box holds.
        const Point3D& corner = m_root.min;
        const float far = m_root.edge;
        // Takes the root cube's low and high corners, which bound every coordinate in it.
        const double rootSize = std::max({std::fabs(corner.x), std::fabs(corner.y),
                                          std::fabs(corner.z), std::fabs(corner.x + far),
                                          std::fabs(corner.y + far), std::fabs(corner.z + far)});
        const double reach =
            std::max({rootSize + MagnitudeOf(m_recordOrigin), double(MagnitudeOf(hull.GetLow())),
                      double(MagnitudeOf(hull.GetHigh()))});
        const auto slack = static_cast<float>(2.0 * ClearanceHull::RoundingAt(reach));
        const Point3D grow{slack, slack, slack};
        return ClearsHullTiny(hull, low - grow, high + grow);
    }
    // The hull's box in the records' frame, grown by the containment margin the leaves'
    // lists are made with.
    const float margin =
        ContainmentMargin(low, high) + ContainmentMargin(hull.GetLow(), hull.GetHigh());
    const Point3D grow{margin, margin, margin};
    // Without walk nodes nothing can be shown, so the answer is false rather than clear.
    if (m_walk.empty()) return false;
    return ClearsHullBelow(0, hull, low - grow, high + grow, tests);
}

// Narrows each group of four in three steps of rising cost: boxes, slabs along the hull's faces,
// then Separates. A set bit in lanes is a record not yet shown to be clear. The box passed in must
// already be grown by the slack.
bool Octree::ClearsHullTiny(const ClearanceHull& hull, const Point3D& low,
                            const Point3D& high) const {
    // Four records at a time, in float, the boxes first: most triangles lie beside the hull's
    // box.
    const __m128 lows[3] = {_mm_set1_ps(low.x), _mm_set1_ps(low.y), _mm_set1_ps(low.z)};
    const __m128 highs[3] = {_mm_set1_ps(high.x), _mm_set1_ps(high.y), _mm_set1_ps(high.z)};
    // Marks slabs not made yet, which differs from a count of zero returned by MakeSlabs.
    constexpr uint32_t kNoSlabs = ~0u;
    ClearanceHull::Slab slabs[ClearanceHull::kMostNormals];
    uint32_t slabCount = kNoSlabs;
    for (uint32_t pos = 0; pos < m_tinyCount; pos += 4) {
        const RecordQuad& quad = m_tinyQuads[pos / 4];
        const TinyBox& box = m_tinyBoxes[pos / 4];
        __m128 beside = _mm_setzero_ps();
        for (int axis = 0; axis < 3; ++axis) {
            // Ordered comparisons: a coordinate that is not a number is never beside.
            beside =
                _mm_or_ps(beside, _mm_or_ps(_mm_cmpgt_ps(_mm_load_ps(box.low[axis]), highs[axis]),
                                            _mm_cmplt_ps(_mm_load_ps(box.high[axis]), lows[axis])));
        }
        // Inverts the mask, so records beside the box drop out: beside 0101 leaves lanes 1010.
        uint32_t lanes = ~static_cast<uint32_t>(_mm_movemask_ps(beside)) & 15u;
        // The last group may be partly filled, and its spare lanes hold no record. With 6 records,
        // pos 4 leaves 2, and the mask is (1 << 2) - 1 = 3.
        if (m_tinyCount - pos < 4) lanes &= (1u << (m_tinyCount - pos)) - 1u;
        if (lanes == 0) continue;
        // Then the slabs along the hull's faces, made when a box first meets the hull's.
        if (slabCount == kNoSlabs) {
            // Every record lies in the root cube.
            const Point3D& corner = m_root.min;
            const float far = corner.x + m_root.edge;
            const double size = std::max(
                {std::fabs(corner.x), std::fabs(corner.y), std::fabs(corner.z), std::fabs(far),
                 std::fabs(corner.y + m_root.edge), std::fabs(corner.z + m_root.edge)});
            slabCount = hull.MakeSlabs(m_recordOrigin, size, slabs);
        }
        for (uint32_t i = 0; i < slabCount && lanes != 0; ++i) {
            const ClearanceHull::Slab& slab = slabs[i];
            // The extent of each triangle's three corners projected on the slab's axis.
            __m128 least = _mm_set1_ps(FLT_MAX), most = _mm_set1_ps(-FLT_MAX);
            for (int j = 0; j < 3; ++j) {
                // Corner j has its x in this row, its y three rows on and its z six rows on.
                const int row = TriangleRecord::kCornerRow + j;
                const __m128 x =
                    _mm_mul_ps(_mm_set1_ps(slab.axis.x), _mm_load_ps(quad.values[row]));
                const __m128 y =
                    _mm_mul_ps(_mm_set1_ps(slab.axis.y), _mm_load_ps(quad.values[row + 3]));
                const __m128 z =
                    _mm_mul_ps(_mm_set1_ps(slab.axis.z), _mm_load_ps(quad.values[row + 6]));
                const __m128 d = _mm_add_ps(_mm_add_ps(x, y), z);
                least = _mm_min_ps(least, d);
                most = _mm_max_ps(most, d);
            }
            // A triangle wholly past either end of the slab is clear of the hull, so one such slab
            // is enough to drop its lane.
            const __m128 out = _mm_or_ps(_mm_cmpgt_ps(least, _mm_set1_ps(slab.high)),
                                         _mm_cmplt_ps(most, _mm_set1_ps(slab.low)));
            lanes &= ~static_cast<uint32_t>(_mm_movemask_ps(out));
        }
        // Visits the remaining lanes from the lowest, clearing one bit a turn: 1010 gives lane 1,
        // then 1000 gives lane 3.
        for (; lanes != 0; lanes &= lanes - 1u) {
            const auto lane = static_cast<uint32_t>(__builtin_ctz(lanes));
            Point3D corners[3];
            for (int j = 0; j < 3; ++j) {
                const int row = TriangleRecord::kCornerRow + j;
                corners[j] = {quad.values[row][lane], quad.values[row + 3][lane],
                              quad.values[row + 6][lane]};
            }
            if (!hull.Separates(corners[0], corners[1], corners[2], m_recordOrigin)) return false;
        }
    }
    return true;
}

// Tells whether everything below one walk node is clear, skipping subtrees whose cube misses the
// grown box. The first failure ends the whole descent.
bool Octree::ClearsHullBelow(uint32_t at, const ClearanceHull& hull, const Point3D& low,
                             const Point3D& high, uint32_t& tests) const {
    const WalkNode& node = m_walk[at];
    const Point3D top = node.min + Point3D{node.edge, node.edge, node.edge};
    // Written so that a box that is not a number is entered.
    if (node.min.x > high.x || node.min.y > high.y || node.min.z > high.z || top.x < low.x ||
        top.y < low.y || top.z < low.z) {
        return true;
    }
    if (!node.IsLeaf()) {
        // The eight children lie side by side, starting at the node's link.
        for (uint32_t i = 0; i < 8; ++i) {
            if (!ClearsHullBelow(node.link + i, hull, low, high, tests)) return false;
        }
        return true;
    }
    const WalkNode& leaf = node;
    // Only records are tested here, so a leaf that lists instances cannot be shown clear.
    if (leaf.instances != 0) return false;
    const uint32_t* entries = LeafEntries(leaf);
    for (uint32_t i = 0; i < leaf.ElementCount(); ++i) {
        // Bounds the cost of one call by giving up with false. The count is of tests, not distinct
        // records: one listed in two visited leaves counts twice.
        if (++tests > ClearanceHull::kMostTreeTests) return false;
        const TriangleRecord record = GetRecord(entries[i]);
        if (!hull.Separates(record.Corner(0), record.Corner(1), record.Corner(2), m_recordOrigin)) {
            return false;
        }
    }
    return true;
}

// Returns the records in element order, whatever order the quads hold them in.
std::vector<TriangleRecord> Octree::CopyRecords() const {
    std::vector<TriangleRecord> records(m_recordPlaces.size());
    for (uint32_t i = 0; i < records.size(); ++i)
        records[i] = GetRecord(i);
    return records;
}

// Counts triangles as placed, so a child of 1000 triangles used by three instances adds 3000.
// CountNodes and CountLeaves count each owned child once instead.
uint64_t Octree::CountTriangles() const {
    uint64_t count = static_cast<uint64_t>(GetElementCount());
    for (const OctreeInstance& instance : m_instances) {
        if (instance.child != nullptr) count += instance.child->CountTriangles();
    }
    return count;
}

uint64_t Octree::CountNodes() const {
    uint64_t count = m_nodeCount;
    for (const std::unique_ptr<Octree>& child : m_children)
        count += child->CountNodes();
    return count;
}

uint64_t Octree::CountLeaves() const {
    uint64_t count = m_leafCount;
    for (const std::unique_ptr<Octree>& child : m_children)
        count += child->CountLeaves();
    return count;
}

OctreeStatistics Octree::GetStatistics() const {
    OctreeStatistics statistics;
    statistics.triangles = CountTriangles();
    statistics.nodes = CountNodes();
    statistics.leaves = CountLeaves();
    statistics.instances = m_instances.size();
    // An estimate from block counts and fixed sizes, not a measurement. A cached tree is charged
    // for its records, any other for the held primitive's vertices and elements, never for both.
    const auto storage = [](const Octree& octree) {
        uint64_t bytes = kNodeBlockBytes * octree.m_nodeBlocks +
                         kWordBlockBytes * octree.m_wordBlocks +
                         kCellBlockBytes * octree.m_cellBlocks;
        if (octree.IsCached()) {
            bytes += kRecordBytes * octree.m_recordPlaces.size();
        } else if (const GeometryPrimitive* inner = octree.Held()) {
            bytes += kDirectBytesPerItem * (static_cast<uint64_t>(inner->GetVertexCount()) +
                                            static_cast<uint64_t>(inner->GetElementCount()));
        }
        return bytes;
    };
    statistics.storageBytes = storage(*this);
    for (const std::unique_ptr<Octree>& child : m_children)
        statistics.storageBytes += storage(*child);
    return statistics;
}

}  // namespace vsdk
