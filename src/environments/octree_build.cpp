// octree_build.cpp: the octree's construction by binning into grids and splitting eight ways.
// Leaves hold few elements; then the walk form is placed, linked to face neighbours and filled.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <utility>

#include "environments/octree.h"

#include "environments/build_threads.h"
#include "foundation/platform.h"
#include "geometry/mesh_shape.h"
#include "geometry/polygon_cube_overlap.h"

namespace vsdk {

namespace {

constexpr uint32_t kMaxResolution = 64;
constexpr float kCellOverlapScale = 1.000005f;
constexpr float kRootWidening = 1e-5f;
constexpr float kMinNodeVolume = 8 * 1e-5f;
constexpr float kLeafBoxShare = 0.5f;
constexpr float kInnerBoxShare = 0.75f;
constexpr float kLargeInstanceShare = 0.125f;
// Triangles binned between two looks at the stop flag. A sliver across the grid meets a
// few thousand cells, so a few hundred of them take well under a second.
constexpr uint32_t kStopCheckInterval = 256;
// Triangles a spare thread bins at a time; lists this long or longer are binned in such chunks.
constexpr uint32_t kBinChunk = 16384;
// Runs of a grid's cells whose chunks' finds the threads join side by side.
constexpr uint32_t kCellRuns = 64;
// Inner nodes whose cells list at least this many entries (repeats counted) have their eight
// children built side by side.
constexpr uint32_t kForkEntries = 8192;
// Levels below the root whose nodes link and bound their children on the spare threads.
constexpr uint32_t kThreadedLinkLevels = 3;
// The depth of the subtrees whose walk places the threads find side by side.
constexpr uint32_t kPlacedLevels = 3;
// Leaf entries from which the build's freed lists are handed back before the records are made.
constexpr size_t kReturnedEntries = size_t{1} << 18;
// Walk nodes a thread takes at a time in the passes over the walk form.
constexpr size_t kNodesPerChunk = 4096;
// The bits BuildWalk keeps of each walk node for FillLeafQuads: the next run starts right
// behind this one, in its last quad; the node is a leaf that had a list.
constexpr uint8_t kFollowed = 1;
constexpr uint8_t kListed = 2;

[[gnu::always_inline]] inline void Grow(Point3D& low, Point3D& high, const Point3D& p) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
}

float Volume(const Point3D& low, const Point3D& high) {
    return (high.x - low.x) * (high.y - low.y) * (high.z - low.z);
}

bool BoxesTouch(const Point3D& aLow, const Point3D& aHigh, const Point3D& bLow,
                const Point3D& bHigh) {
    return aLow.x <= bHigh.x && bLow.x <= aHigh.x && aLow.y <= bHigh.y && bLow.y <= aHigh.y &&
           aLow.z <= bHigh.z && bLow.z <= aHigh.z;
}

// Stores the content box clipped to the cube, in order when it fills less than share of it.
void StoreContentBox(OctreeNode& node, Point3D low, Point3D high, float share) {
    const Point3D cubeHigh = node.min + Point3D{node.edge, node.edge, node.edge};
    low = {std::max(low.x, node.min.x), std::max(low.y, node.min.y), std::max(low.z, node.min.z)};
    high = {std::min(high.x, cubeHigh.x), std::min(high.y, cubeHigh.y),
            std::min(high.z, cubeHigh.z)};
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) {
        node.cornerA = {1, 0, 0};
        node.cornerB = {0, 0, 0};
        return;
    }
    const float cube = node.edge * node.edge * node.edge;
    if (share * cube > Volume(low, high)) {
        node.cornerA = low;
        node.cornerB = high;
    } else {
        node.cornerA = high;
        node.cornerB = low;
    }
}

// The cells the box from low to high spans along each axis of the grid from min, of
// resolution cells of 1 / scale each: positions clamped to the grid, then truncated, the
// three axes in SSE lanes. A NaN position (from a NaN corner) takes cell 0.
void CellRange(const Point3D& low, const Point3D& high, const Point3D& min, float scale,
               uint32_t resolution, uint32_t first[3], uint32_t last[3]) {
    const __m128 origin = _mm_setr_ps(min.x, min.y, min.z, 0.0f);
    const __m128 factor = _mm_set1_ps(scale);
    const __m128 top = _mm_set1_ps(static_cast<float>(resolution - 1));
    const auto cells = [&](const Point3D& p, uint32_t out[3]) {
        const __m128 position =
            _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(p.x, p.y, p.z, 0.0f), origin), factor);
        // The maximum's second operand is taken for a NaN, so it meets zero first.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(position, _mm_setzero_ps()), top);
        alignas(16) int32_t index[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_cvttps_epi32(clamped));
        for (int a = 0; a < 3; ++a)
            out[a] = static_cast<uint32_t>(index[a]);
    };
    cells(low, first);
    cells(high, last);
}

}  // namespace

struct Octree::BuildContext {
    /// What the contexts of one build share: the threads, the lock of the octree's pools and
    /// the contexts that forked parts of the build lend and give back. Every context lent
    /// stays until the build ends, with the leaves' lists it made.
    struct Shared {
        explicit Shared(uint32_t threads) : threads(threads) {}
        BuildThreads threads;
        BuildLock pools;
        std::mutex lending;
        std::vector<std::unique_ptr<BuildContext>> lent;
        // The lent contexts given back; room for all of them is kept, so a return never
        // allocates.
        std::vector<BuildContext*> idle;
    };

    Shared* shared = nullptr;
    // The leaves' lists this context makes, in a pool of its own so that the threads take
    // them without a lock; the first context's is the octree's.
    BlockPool<OctreeCell, kCellsPerBlock> ownCells;
    BlockPool<OctreeCell, kCellsPerBlock>* cells = &ownCells;
    uint32_t elementLimit = 0;
    uint32_t instanceLimit = 0;
    uint32_t budget = 0;
    float minVolume = 0.0f;
    float smallVolume = 0.0f;
    std::vector<OctreeCell> grid;
    // BinElements' scratch: the (cell, id) pairs it finds and the cells' sizes.
    std::vector<std::pair<uint32_t, uint32_t>> finds;
    std::vector<uint32_t> sizes;
    ElementMailbox elementStamps;
    ElementMailbox instanceStamps;
    // The next blocks of the shared pools, made before their lock is taken: a fresh block's
    // allocation and first touch can wait on the system, and every other thread would wait
    // behind it for the lock.
    std::unique_ptr<BlockPool<OctreeNode*, kWordsPerBlock>::Block> spareWords;
    std::unique_ptr<BlockPool<OctreeNode, kNodesPerBlock>::Block> spareNodes;
    const std::atomic<bool>* stop = nullptr;

    bool Stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

    /// A context like this one, with a grid and stamps of its own, for a part of the build
    /// that runs beside others; Return gives it back.
    BuildContext& Lend(uint32_t elements, uint32_t instances) const {
        {
            std::lock_guard<std::mutex> lock(shared->lending);
            if (!shared->idle.empty()) {
                BuildContext* idle = shared->idle.back();
                shared->idle.pop_back();
                return *idle;
            }
        }
        auto lent = std::make_unique<BuildContext>();
        {
            lent->shared = shared;
            lent->elementLimit = elementLimit;
            lent->instanceLimit = instanceLimit;
            lent->budget = budget;
            lent->minVolume = minVolume;
            lent->smallVolume = smallVolume;
            lent->stop = stop;
            lent->elementStamps.Reserve(elements);
            lent->instanceStamps.Reserve(instances);
        }
        BuildContext& made = *lent;
        std::lock_guard<std::mutex> lock(shared->lending);
        shared->idle.reserve(shared->lent.size() + 1);
        shared->lent.push_back(std::move(lent));
        return made;
    }
    void Return(BuildContext& lent) const {
        lent.grid.clear();
        std::lock_guard<std::mutex> lock(shared->lending);
        shared->idle.push_back(&lent);
    }
};

ListedMesh::Lists ListedMesh::Lists::Of(const MeshShape& mesh) {
    return {mesh.GetVertexList().Data(), mesh.GetIndexList().Data(),
            static_cast<uint32_t>(mesh.GetVertexList().Size()),
            static_cast<uint32_t>(mesh.GetTriangleCount())};
}

void Octree::FindHeldLists() {
    m_heldLists = HeldLists();
    const GeometryPrimitive* inner = Held();
    if (inner == nullptr) return;
    // A plain mesh, the build's usual source, read from its lists as its GetFaceVertices
    // reads them; a listed mesh as it lends them.
    if (typeid(*inner) == typeid(MeshShape)) {
        m_heldLists.lists = ListedMesh::Lists::Of(static_cast<const MeshShape&>(*inner));
    } else if (const auto* listed = dynamic_cast<const ListedMesh*>(inner)) {
        m_heldLists.lists = listed->GetLists();
        m_heldLists.zero = {0.0f, 0.0f, 0.0f};
    } else {
        return;
    }
    m_heldLists.owner = inner;
}

// Inline: the build reads every triangle a few times over, mostly from a mesh's lists.
[[gnu::always_inline]] inline bool Octree::FetchTriangle(uint32_t id, Point3D corners[3]) const {
    const GeometryPrimitive* inner = Held();
    // Three corners unless the triangle is missing or names a missing vertex.
    if (inner == nullptr || inner != m_heldLists.owner) return FetchTriangleByCalls(id, corners);
    const ListedMesh::Lists& lists = m_heldLists.lists;
    const uint32_t* names = lists.Corners(id);
    if (names == nullptr) return false;
    for (int k = 0; k < 3; ++k)
        corners[k] = (lists.vertices[names[k]] + m_heldLists.zero) - m_recordOrigin;
    return true;
}

bool Octree::FetchTriangleByCalls(uint32_t id, Point3D corners[3]) const {
    const GeometryPrimitive* inner = Held();
    if (inner == nullptr) return false;
    const int face = static_cast<int>(id);
    if (inner->GetVerticesPerFace(face) != 3 || inner->GetFaceVertices(face, corners) != 3) {
        return false;
    }
    for (int k = 0; k < 3; ++k)
        corners[k] = corners[k] - m_recordOrigin;
    return true;
}

bool Octree::Build(uint32_t instanceLimit, uint32_t elementLimit, uint32_t budget,
                   float minVolumeFactor, float smallNodeFactor, bool caching,
                   const std::atomic<bool>* stop) {
    const uint32_t threads = GetThreadCount();
    m_cache->records.clear();
    m_cache->vertices = nullptr;
    m_cache->indices = nullptr;
    m_cache->vertexCount = 0;
    for (ElementMailbox& mailbox : m_cache->mailboxes)
        mailbox.Clear();
    ResetPools();
    m_elementCount = 0;
    m_recordOrigin = {0, 0, 0};

    Point3D low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    GeometryPrimitive* inner = Held();
    FindHeldLists();
    bool bounded = inner != nullptr && inner->GetBounds(low, high);
    for (const OctreeInstance& instance : m_instances) {
        Point3D a, b;
        if (!GetInstanceBounds(instance, a, b)) continue;
        Grow(low, high, a);
        Grow(low, high, b);
        bounded = true;
    }
    if (!bounded) {
        SetThreadCount(threads);
        return false;
    }
    // The tree is kept relative to the middle of the bounds, where floats are fine enough
    // for the walk and the records however far the scene lies from the world's origin.
    m_recordOrigin = (low + high) * 0.5f;
    low = low - m_recordOrigin;
    high = high - m_recordOrigin;
    const float length = std::max({high.x - low.x, high.y - low.y, high.z - low.z});
    const float widening = length * kRootWidening > 0.0f ? length * kRootWidening : kRootWidening;
    const Point3D rootMin = low - Point3D{widening, widening, widening};
    const float rootEdge = length + 2.0f * widening;

    BuildContext::Shared shared(threads);
    BuildContext context;
    context.shared = &shared;
    context.stop = stop;
    context.cells = &m_cells;
    context.elementLimit = elementLimit;
    context.instanceLimit = instanceLimit;
    context.budget = budget;
    const float rootVolume = rootEdge * rootEdge * rootEdge;
    context.minVolume = std::min(kMinNodeVolume, rootVolume * minVolumeFactor);
    context.smallVolume = rootVolume * smallNodeFactor;
    context.grid.reserve(size_t{budget} * 512);

    const int count = inner != nullptr ? inner->GetElementCount() : 0;
    const uint32_t elements = count > 0 ? static_cast<uint32_t>(count) : 0;
    OctreeCell list;
    {
        // The triangles in chunks of whole stop intervals; each chunk marks the proper ones,
        // which then join the list in order. Their records are made once the leaves are placed,
        // straight into the leaves' quads.
        // Each chunk counts its proper triangles, then writes them where the chunks before end.
        std::vector<uint8_t> proper(elements, 0);
        const uint32_t chunks = (elements + kBinChunk - 1) / kBinChunk;
        std::vector<uint32_t> before(size_t{chunks} + 1, 0);
        shared.threads.ForChunks(chunks, [&](uint32_t chunk) {
            const uint32_t end = std::min(elements, (chunk + 1) * kBinChunk);
            Point3D corners[3];
            uint32_t count = 0;
            for (uint32_t i = chunk * kBinChunk; i < end; ++i) {
                if (i % kStopCheckInterval == 0 && context.Stopped()) return;
                if (!FetchTriangle(i, corners)) continue;
                proper[i] = IsProperTriangle(corners[0], corners[1], corners[2]);
                count += proper[i];
            }
            before[chunk + 1] = count;
        });
        if (!context.Stopped()) {
            for (uint32_t chunk = 0; chunk < chunks; ++chunk)
                before[chunk + 1] += before[chunk];
            list.entries.reserve(before[chunks] + m_instances.size());
            list.entries.resize(before[chunks]);
            shared.threads.ForChunks(chunks, [&](uint32_t chunk) {
                const uint32_t end = std::min(elements, (chunk + 1) * kBinChunk);
                uint32_t at = before[chunk];
                for (uint32_t i = chunk * kBinChunk; i < end; ++i) {
                    if (proper[i] != 0) list.entries[at++] = i;
                }
            });
        }
    }
    if (!caching && inner != nullptr) {
        Array<Point3D>* vertices = inner->GetVertexData();
        Array<uint32_t>* indices = inner->GetIndexData();
        if (vertices != nullptr && indices != nullptr && vertices->Size() > 0 &&
            indices->Size() > 0) {
            m_cache->vertices = vertices->Data();
            m_cache->indices = indices->Data();
            m_cache->vertexCount = vertices->Size();
        } else {
            // Without both arrays no triangle can be read: keep none.
            list.entries.clear();
        }
    }
    m_elementCount = elements;
    for (uint32_t k = 0; k < m_instances.size(); ++k) {
        const OctreeInstance& instance = m_instances[k];
        if (instance.frame == nullptr || instance.frame->IsInvertible()) {
            list.entries.push_back(k);
            ++list.instanceCount;
        }
    }
    context.elementStamps.Reserve(m_elementCount);
    context.instanceStamps.Reserve(static_cast<uint32_t>(m_instances.size()));

    m_nodes.Start();
    m_words.Start();
    m_cells.Start();
    // The lent contexts' lists go with the build: a build that throws leaves no leaf
    // naming them.
    const auto reset = [&] {
        ResetPools();
        m_cache->records.clear();
        m_cache->vertices = nullptr;
        m_cache->indices = nullptr;
        m_cache->vertexCount = 0;
    };
    try {
        BuildNode(context, m_root, rootMin, rootEdge, list);
    } catch (...) {
        reset();
        throw;
    }
    if (context.Stopped()) {
        // A part-built tree answers nothing: leave it as an unbuilt one.
        reset();
        SetThreadCount(threads);
        return false;
    }
    // The lists of the leaves, however the threads shared them out: the blocks of one pool
    // that every list was added to in turn.
    uint64_t leafCells = m_cells.ItemCount();
    for (const std::unique_ptr<BuildContext>& lent : shared.lent)
        leafCells += lent->cells->ItemCount();
    m_leafCount = leafCells;
    m_cellBlocks = static_cast<uint32_t>(
        std::max<uint64_t>(1, (leafCells + kCellsPerBlock - 1) / kCellsPerBlock));
    // The subdivision's lists, scratch and stamps go before the walk form is made beside the
    // tree; the lent contexts keep only the leaves' lists they made.
    const auto dropScratch = [](BuildContext& c) {
        c.grid = std::vector<OctreeCell>();
        c.finds = decltype(c.finds)();
        c.sizes = std::vector<uint32_t>();
        c.elementStamps = ElementMailbox();
        c.instanceStamps = ElementMailbox();
    };
    std::vector<uint32_t>().swap(list.entries);
    dropScratch(context);
    for (const std::unique_ptr<BuildContext>& lent : shared.lent)
        dropScratch(*lent);
    const bool records = caching && elements > 0;
    std::vector<uint8_t> runs;
    try {
        BuildWalk(shared.threads, records, runs);
    } catch (...) {
        reset();
        throw;
    }
    for (const std::unique_ptr<BuildContext>& lent : shared.lent)
        lent->cells->Reset();
    m_root.GetEntryBox(m_entryLow, m_entryHigh);
    m_far.Set(m_entryLow, m_entryHigh, m_recordOrigin);
    // The child boxes are the last to read the built nodes, which go before the records take
    // their place: the two are never resident together. The query threads' stamps are made
    // while the built nodes go: the two share nothing.
    BuildChildBoxes(shared.threads, records);
    shared.threads.Both([&] { ReleaseBuiltNodes(); },
                        [&] { MakeThreadStamps(threads, shared.threads); });
    if (records) {
        try {
            FillLeafQuads(shared.threads, runs);
        } catch (...) {
            reset();
            throw;
        }
    }
    std::vector<uint8_t>().swap(runs);
    BuildTinyQuads();
    return true;
}

void Octree::ReleaseBuiltNodes() {
    m_nodeCount = m_nodes.ItemCount();
    m_nodeBlocks = m_nodes.BlockCount();
    m_wordBlocks = m_words.BlockCount();
    m_nodes.Reset();
    m_words.Reset();
    m_walkSources = decltype(m_walkSources)();
    m_root.children = nullptr;
    m_root.cell = nullptr;
}

void Octree::MakeLeaf(BuildContext& context, OctreeNode& node, OctreeCell& list, bool exchange) {
    node.children = nullptr;
    if (list.entries.empty()) {
        node.cell = nullptr;
        node.tag = ~0u;
        return;
    }
    if (node.cell == nullptr) {
        node.tag = static_cast<uint32_t>(context.cells->ItemCount()) * 2 + OctreeNode::kLeafTag;
        node.cell = context.cells->Add();
    }
    if (exchange) {
        std::swap(node.cell->entries, list.entries);
        std::swap(node.cell->instanceCount, list.instanceCount);
    } else {
        node.cell->entries = list.entries;
        node.cell->instanceCount = list.instanceCount;
    }
}

void Octree::BuildNode(BuildContext& context, OctreeNode& node, const Point3D& min, float edge,
                       OctreeCell& list) {
    node.min = min;
    node.edge = edge;
    if (list.entries.size() <= context.elementLimit || edge * edge * edge < context.minVolume ||
        context.Stopped()) {
        MakeLeaf(context, node, list, true);
        return;
    }
    uint32_t resolution = 0;
    context.grid.clear();
    if (!BinElements(context, min, edge, list, resolution)) {
        MakeLeaf(context, node, list, true);
        return;
    }
    const uint32_t lo[3] = {0, 0, 0};
    const uint32_t hi[3] = {resolution, resolution, resolution};
    BuildFromGrid(context, context.grid, node, min, edge, lo, hi, 0, resolution, context.budget);
    context.grid.clear();
}

bool Octree::BinElements(BuildContext& context, const Point3D& min, float edge,
                         const OctreeCell& list, uint32_t& resolution) {
    const uint32_t elementEntries = list.ElementCount();
    const double share =
        std::max(static_cast<double>(elementEntries) / std::max(context.elementLimit, 1u),
                 static_cast<double>(list.instanceCount) / std::max(context.instanceLimit, 1u));
    double k = std::trunc(std::log(share) / (std::log(2.0) * 3.0) + 0.5);
    if (!(k > 0.0)) k = 0.0;
    resolution = k >= 5.0 ? kMaxResolution : std::min(kMaxResolution, 2u << static_cast<int>(k));
    const uint32_t r = resolution;
    const size_t base = context.grid.size();
    context.grid.resize(base + size_t{r} * r * r);
    const float cellSize = edge / static_cast<float>(r);
    const float scale = static_cast<float>(r) / edge;
    const Point3D overlapSize = Point3D{cellSize, cellSize, cellSize} * kCellOverlapScale;
    const Point3D bound{HalfSizeBound(overlapSize.x), HalfSizeBound(overlapSize.y),
                        HalfSizeBound(overlapSize.z)};
    const float cubeVolume = edge * edge * edge;
    const bool smallCube = cubeVolume <= context.smallVolume;
    const Point3D cubeHigh = min + Point3D{edge, edge, edge};
    const auto cellOf = [&](uint32_t x, uint32_t y, uint32_t z) -> OctreeCell& {
        return context.grid[base + (size_t{x} * r + y) * r + z];
    };
    const auto range = [&](const Point3D& low, const Point3D& high, uint32_t first[3],
                           uint32_t last[3]) { CellRange(low, high, min, scale, r, first, last); };

    bool anyInside = false;
    Point3D insideLow{FLT_MAX, FLT_MAX, FLT_MAX}, insideHigh{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    // The cells element i of the list meets, handed to take(cell offset from base, id) in
    // scan order.
    const auto binElement = [&](uint32_t i, auto&& take) {
        const uint32_t id = list.entries[i];
        Point3D corners[3];
        if (!FetchTriangle(id, corners)) return;
        Point3D low = corners[0], high = corners[0];
        Grow(low, high, corners[1]);
        Grow(low, high, corners[2]);
        if (smallCube) {
            for (const Point3D& p : corners) {
                if (p.x >= min.x && p.x <= cubeHigh.x && p.y >= min.y && p.y <= cubeHigh.y &&
                    p.z >= min.z && p.z <= cubeHigh.z) {
                    anyInside = true;
                    Grow(insideLow, insideHigh, p);
                }
            }
        }
        uint32_t first[3], last[3];
        range(low, high, first, last);
        const TriangleLanes lanes(corners);
        bool slabHit = false;
        for (uint32_t x = first[0]; x <= last[0]; ++x) {
            bool inSlab = false, rowHit = false;
            const float centreX = min.x + (x + 0.5f) * cellSize;
            const uint32_t codesX = lanes.FaceCodes(0, centreX, bound.x);
            for (uint32_t y = first[1]; y <= last[1]; ++y) {
                bool inRow = false;
                const float centreY = min.y + (y + 0.5f) * cellSize;
                const uint32_t codesXY = codesX | lanes.FaceCodes(1, centreY, bound.y);
                for (uint32_t z = first[2]; z <= last[2]; ++z) {
                    const float centreZ = min.z + (z + 0.5f) * cellSize;
                    const uint32_t codes = codesXY | lanes.FaceCodes(2, centreZ, bound.z);
                    if (FastTriangleIntersectsCube(lanes, codes, {centreX, centreY, centreZ},
                                                   overlapSize)) {
                        take(static_cast<uint32_t>((size_t{x} * r + y) * r + z), id);
                        inRow = true;
                    } else if (inRow) {
                        break;
                    }
                }
                if (inRow) {
                    rowHit = true;
                    inSlab = true;
                } else if (rowHit) {
                    break;
                }
            }
            if (inSlab) {
                slabHit = true;
            } else if (slabHit) {
                break;
            }
        }
    };
    // A small cube gathers the corners inside it in order, so its elements stay on one
    // thread; a long list of a larger one is binned in chunks whose finds join the cells
    // chunk by chunk, in the list's order as on one thread. Each cell is sized once, then
    // filled in order through its count, which sizing sets back to 0.
    std::vector<uint32_t>& sizes = context.sizes;
    sizes.assign(size_t{r} * r * r, 0);
    const auto size = [&](size_t cell) {
        if (sizes[cell] == 0) return;
        context.grid[base + cell].entries.resize(sizes[cell]);
        sizes[cell] = 0;
    };
    const auto fill = [&](const std::vector<std::pair<uint32_t, uint32_t>>& found) {
        for (const auto& [cell, id] : found)
            context.grid[base + cell].entries[sizes[cell]++] = id;
    };
    const uint32_t chunks = (elementEntries + kBinChunk - 1) / kBinChunk;
    if (smallCube || chunks < 2 || context.shared->threads.Count() < 2) {
        std::vector<std::pair<uint32_t, uint32_t>>& found = context.finds;
        found.clear();
        for (uint32_t i = 0; i < elementEntries; ++i) {
            if (i % kStopCheckInterval == 0 && context.Stopped()) return false;
            binElement(i, [&](uint32_t cell, uint32_t id) {
                found.emplace_back(cell, id);
                ++sizes[cell];
            });
        }
        for (size_t cell = 0; cell < sizes.size(); ++cell)
            size(cell);
        fill(found);
    } else {
        // Each chunk's finds kept apart by runs of cells, so that each run's cells are then
        // sized and filled by one thread, from the chunks in order.
        const size_t cells = sizes.size();
        const size_t runCells = (cells + kCellRuns - 1) / kCellRuns;
        const auto runs = static_cast<uint32_t>((cells + runCells - 1) / runCells);
        std::vector<std::vector<std::pair<uint32_t, uint32_t>>> finds(size_t{chunks} * runs);
        context.shared->threads.ForChunks(chunks, [&](uint32_t chunk) {
            const uint32_t end = std::min(elementEntries, (chunk + 1) * kBinChunk);
            std::vector<std::pair<uint32_t, uint32_t>>* found = &finds[size_t{chunk} * runs];
            for (uint32_t i = chunk * kBinChunk; i < end; ++i) {
                if (i % kStopCheckInterval == 0 && context.Stopped()) return;
                binElement(i, [&](uint32_t cell, uint32_t id) {
                    found[cell / runCells].emplace_back(cell, id);
                });
            }
        });
        if (context.Stopped()) return false;
        context.shared->threads.ForChunks(runs, [&](uint32_t run) {
            for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
                for (const auto& [cell, id] : finds[size_t{chunk} * runs + run])
                    ++sizes[cell];
            }
            const size_t end = std::min(cells, (run + 1) * runCells);
            for (size_t cell = run * runCells; cell < end; ++cell)
                size(cell);
            for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
                auto& found = finds[size_t{chunk} * runs + run];
                fill(found);
                found = std::vector<std::pair<uint32_t, uint32_t>>();
            }
        });
    }

    uint32_t binned = 0, large = 0;
    for (uint32_t i = elementEntries; i < list.entries.size(); ++i) {
        const uint32_t k = list.entries[i];
        const OctreeInstance& instance = m_instances[k];
        Point3D childLow, childHigh;
        if (instance.child == nullptr || !instance.child->GetBounds(childLow, childHigh)) continue;
        Point3D low = childLow, high = childHigh;
        if (instance.frame != nullptr) instance.frame->TransformBox(low, high);
        low = low - m_recordOrigin;
        high = high - m_recordOrigin;
        const Transform inverse =
            instance.frame != nullptr ? instance.frame->Inverse() : Transform();
        uint32_t first[3], last[3];
        range(low, high, first, last);
        bool appended = false;
        for (uint32_t x = first[0]; x <= last[0]; ++x) {
            for (uint32_t y = first[1]; y <= last[1]; ++y) {
                for (uint32_t z = first[2]; z <= last[2]; ++z) {
                    Point3D cellLow = min + Point3D{x * cellSize, y * cellSize, z * cellSize};
                    Point3D cellHigh = cellLow + Point3D{cellSize, cellSize, cellSize};
                    cellLow = cellLow + m_recordOrigin;
                    cellHigh = cellHigh + m_recordOrigin;
                    inverse.TransformBox(cellLow, cellHigh);
                    if (!BoxesTouch(cellLow, cellHigh, childLow, childHigh)) continue;
                    OctreeCell& cell = cellOf(x, y, z);
                    cell.entries.push_back(k);
                    ++cell.instanceCount;
                    appended = true;
                }
            }
        }
        if (appended) {
            ++binned;
            if (Volume(low, high) * kLargeInstanceShare > cubeVolume) ++large;
        }
    }
    const bool stop = smallCube && binned - large < context.instanceLimit &&
                      (!anyInside || Volume(insideLow, insideHigh) <= context.minVolume);
    return !stop;
}

void Octree::BuildFromGrid(BuildContext& context, std::vector<OctreeCell>& grid, OctreeNode& node,
                           const Point3D& min, float edge, const uint32_t lo[3],
                           const uint32_t hi[3], uint32_t base, uint32_t resolution,
                           uint32_t budget) {
    node.min = min;
    node.edge = edge;
    if (context.Stopped()) {
        OctreeCell none;
        MakeLeaf(context, node, none, true);
        return;
    }
    const uint32_t r = resolution;
    const auto cellIndex = [&](uint32_t x, uint32_t y, uint32_t z) {
        return base + (size_t{x} * r + y) * r + z;
    };
    // The distinct entries of the range's cells, in scan order, elements first. A count that
    // may settle stops once more elements or instances than their limits show that the node
    // splits.
    const auto settled = [&](uint32_t elements, uint32_t instances) {
        return elements > context.elementLimit || instances > context.instanceLimit;
    };
    const auto collect = [&](bool gather, OctreeCell* out, uint32_t& elements, uint32_t& instances,
                             bool maySettle) {
        context.elementStamps.BeginPass(m_elementCount);
        context.instanceStamps.BeginPass(static_cast<uint32_t>(m_instances.size()));
        elements = 0;
        instances = 0;
        std::vector<uint32_t> instanceEntries;
        for (uint32_t x = lo[0]; x < hi[0]; ++x) {
            for (uint32_t y = lo[1]; y < hi[1]; ++y) {
                for (uint32_t z = lo[2]; z < hi[2]; ++z) {
                    const OctreeCell& cell = grid[cellIndex(x, y, z)];
                    const uint32_t split = cell.ElementCount();
                    for (uint32_t i = 0; i < cell.entries.size(); ++i) {
                        const uint32_t id = cell.entries[i];
                        if (i < split) {
                            if (!context.elementStamps.Take(id)) continue;
                            ++elements;
                            if (gather) out->entries.push_back(id);
                        } else {
                            if (!context.instanceStamps.Take(id)) continue;
                            ++instances;
                            if (gather) instanceEntries.push_back(id);
                        }
                    }
                    if (maySettle && settled(elements, instances)) return;
                }
            }
        }
        if (gather) {
            out->entries.insert(out->entries.end(), instanceEntries.begin(), instanceEntries.end());
            out->instanceCount = instances;
        }
    };
    const bool singleCell = hi[0] - lo[0] < 2;
    const float volume = edge * edge * edge;
    uint32_t elements = 0, instances = 0;
    if (singleCell) {
        // A cell lists each entry once.
        const OctreeCell& cell = grid[cellIndex(lo[0], lo[1], lo[2])];
        elements = cell.ElementCount();
        instances = cell.instanceCount;
    } else {
        collect(false, nullptr, elements, instances, volume >= context.minVolume);
    }
    const auto leafFromRange = [&]() {
        if (singleCell) {
            MakeLeaf(context, node, grid[cellIndex(lo[0], lo[1], lo[2])], true);
            return;
        }
        OctreeCell list;
        if (elements + instances > 0) {
            list.entries.reserve(elements + instances);
            uint32_t e = 0, i = 0;
            collect(true, &list, e, i, false);
        }
        MakeLeaf(context, node, list, true);
    };
    if ((elements <= context.elementLimit && instances <= context.instanceLimit) ||
        !(volume >= context.minVolume)) {
        leafFromRange();
        return;
    }
    if (singleCell) {
        OctreeCell list;
        std::swap(list, grid[cellIndex(lo[0], lo[1], lo[2])]);
        if (budget == 0) {
            MakeLeaf(context, node, list, true);
            return;
        }
        const uint32_t newBase = static_cast<uint32_t>(context.grid.size());
        uint32_t newResolution = 0;
        if (!BinElements(context, min, edge, list, newResolution)) {
            MakeLeaf(context, node, list, true);
        } else {
            const uint32_t newLo[3] = {0, 0, 0};
            const uint32_t newHi[3] = {newResolution, newResolution, newResolution};
            BuildFromGrid(context, context.grid, node, min, edge, newLo, newHi, newBase,
                          newResolution, budget - 1);
        }
        context.grid.resize(newBase);
        return;
    }
    if (context.spareWords == nullptr)
        context.spareWords = std::make_unique<BlockPool<OctreeNode*, kWordsPerBlock>::Block>();
    if (context.spareNodes == nullptr)
        context.spareNodes = std::make_unique<BlockPool<OctreeNode, kNodesPerBlock>::Block>();
    {
        std::lock_guard<BuildLock> lock(context.shared->pools);
        m_words.Add(1, context.spareWords);
        node.tag = static_cast<uint32_t>(m_words.ItemCount() - 1) * 2;
        node.children = m_nodes.Add(8, context.spareNodes);
    }
    node.cell = nullptr;
    const float half = edge * 0.5f;
    const auto buildChild = [&](BuildContext& childContext, uint32_t i) {
        uint32_t childLo[3], childHi[3];
        Point3D childMin = min;
        for (int a = 0; a < 3; ++a) {
            const uint32_t middle = (lo[a] + hi[a]) / 2;
            const bool upper = (i >> a) & 1u;
            childLo[a] = upper ? middle : lo[a];
            childHi[a] = upper ? hi[a] : middle;
        }
        if (i & 1u) childMin.x += half;
        if (i & 2u) childMin.y += half;
        if (i & 4u) childMin.z += half;
        BuildFromGrid(childContext, grid, node.children[i], childMin, half, childLo, childHi, base,
                      resolution, budget);
    };
    // Whether the range's cells list kForkEntries entries or more, counted with their repeats:
    // which children are built side by side changes nothing in the tree, and the distinct
    // count would have to go on past the limits that settle it.
    const auto forks = [&] {
        size_t entries = 0;
        for (uint32_t x = lo[0]; x < hi[0]; ++x) {
            for (uint32_t y = lo[1]; y < hi[1]; ++y) {
                for (uint32_t z = lo[2]; z < hi[2]; ++z) {
                    entries += grid[cellIndex(x, y, z)].entries.size();
                    if (entries >= kForkEntries) return true;
                }
            }
        }
        return false;
    };
    if (context.shared->threads.Count() < 2 || !forks()) {
        for (uint32_t i = 0; i < 8; ++i)
            buildChild(context, i);
        return;
    }
    // Side by side, each child with a context of its own: a child that bins a cell again
    // grows its own grid, never the one the others read.
    context.shared->threads.ForChunks(8, [&](uint32_t i) {
        BuildContext& lent =
            context.Lend(m_elementCount, static_cast<uint32_t>(m_instances.size()));
        buildChild(lent, i);
        context.Return(lent);
    });
}

void Octree::LinkAndBound(OctreeNode& node, const std::array<const OctreeNode*, 6>& neighbours,
                          BuildThreads& threads, uint32_t depth) {
    // The node's first write: the walk nodes are left unmade by their allocation.
    WalkNode& walk = m_walk[node.walkIndex];
    walk = WalkNode();
    for (size_t face = 0; face < 6; ++face)
        walk.neighbours[face] =
            neighbours[face] != nullptr ? neighbours[face]->walkIndex : WalkNode::kNone;
    if (node.IsLeaf()) {
        BoundLeaf(node);
        return;
    }
    const auto linkChild = [&](uint32_t i) {
        std::array<const OctreeNode*, 6> links{};
        for (uint32_t a = 0; a < 3; ++a) {
            const uint32_t bit = 1u << a;
            const uint32_t outerFace = 2 * a + ((i & bit) ? 1 : 0);
            const uint32_t innerFace = 2 * a + ((i & bit) ? 0 : 1);
            links[innerFace] = &node.children[i ^ bit];
            const OctreeNode* outer = neighbours[outerFace];
            links[outerFace] =
                outer == nullptr || outer->IsLeaf() ? outer : &outer->children[i ^ bit];
        }
        LinkAndBound(node.children[i], links, threads, depth + 1);
    };
    // The levels near the root hand their children to the threads; a child reads only the
    // links its parent hands it, and the boxes join in child order after all eight are done.
    if (depth < kThreadedLinkLevels && threads.Count() > 1) {
        threads.ForChunks(8, linkChild);
    } else {
        for (uint32_t i = 0; i < 8; ++i)
            linkChild(i);
    }
    Point3D low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < 8; ++i) {
        const OctreeNode& child = node.children[i];
        if (!child.IsLeaf() || child.cell != nullptr) {
            Point3D a, b;
            child.GetContentBox(a, b);
            if (a.x <= b.x && a.y <= b.y && a.z <= b.z) {
                Grow(low, high, a);
                Grow(low, high, b);
            }
        }
    }
    StoreContentBox(node, low, high, kInnerBoxShare);
}

void Octree::BoundLeaf(OctreeNode& node) {
    if (node.cell == nullptr) {
        node.cornerA = {1, 0, 0};
        node.cornerB = {0, 0, 0};
        return;
    }
    Point3D low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const OctreeCell& cell = *node.cell;
    const uint32_t split = cell.ElementCount();
    Point3D corners[3];
    for (uint32_t i = 0; i < cell.entries.size(); ++i) {
        if (i < split) {
            if (!FetchTriangle(cell.entries[i], corners)) continue;
            for (const Point3D& p : corners)
                Grow(low, high, p);
        } else {
            Point3D a, b;
            if (!GetInstanceBounds(m_instances[cell.entries[i]], a, b)) continue;
            Grow(low, high, a - m_recordOrigin);
            Grow(low, high, b - m_recordOrigin);
        }
    }
    StoreContentBox(node, low, high, kLeafBoxShare);
}

namespace {

// The walk node's box steps for node's content box widened by the containment margin,
// rounded outwards; false (no box test) when the box fills the cube or float rounding
// cannot keep the steps outside it.
bool EncodeContentBox(const OctreeNode& node, WalkNode& walk) {
    if (node.IsBoxSwapped() || !(node.edge > 0.0f)) return false;
    Point3D low, high;
    node.GetContentBox(low, high);
    const float margin = ContainmentMargin(low, high);
    low = low - Point3D{margin, margin, margin};
    high = high + Point3D{margin, margin, margin};
    const double span = static_cast<double>(node.edge) * (1.0 + 2.0 * WalkNode::kBoxPad);
    const double scale = 65535.0 / span;
    for (int k = 0; k < 3; ++k) {
        const double from =
            static_cast<double>(node.min[k]) - static_cast<double>(node.edge) * WalkNode::kBoxPad;
        const float lowValue = low[k], highValue = high[k];
        const double a = std::floor((lowValue - from) * scale);
        const double b = std::ceil((highValue - from) * scale);
        auto first = static_cast<uint32_t>(std::clamp(a, 0.0, 65535.0));
        auto last = static_cast<uint32_t>(std::clamp(b, 0.0, 65535.0));
        while (first > 0 && walk.BoxValue(k, static_cast<uint16_t>(first)) > lowValue)
            --first;
        while (last < 65535 && walk.BoxValue(k, static_cast<uint16_t>(last)) < highValue)
            ++last;
        walk.box[k] = static_cast<uint16_t>(first);
        walk.box[k + 3] = static_cast<uint16_t>(last);
        if (walk.BoxValue(k, walk.box[k]) > lowValue ||
            walk.BoxValue(k, walk.box[k + 3]) < highValue) {
            return false;
        }
    }
    return true;
}

}  // namespace

void Octree::BuildWalk(BuildThreads& threads, bool caching, std::vector<uint8_t>& followed) {
    m_walk.clear();
    m_walkLinks.clear();
    m_walkSources.clear();
    m_leafEntries.clear();
    m_leafQuads.clear();
    m_acceptanceBoxes.clear();
    m_acceptanceRanks.clear();
    m_recordPlaces.clear();
    // The root, seven unused places, then groups of siblings in depth-first order so that
    // a descent stays near its parents. The order is kept as the walk nodes' sources. Every
    // inner node adds one group, so the places are counted already; the inner nodes a few
    // levels down are the parts the threads place, each from where the groups of the parts
    // and levels before it end.
    constexpr uint32_t kGroup = 8;
    static_assert(kNodesPerChunk % kGroup == 0);
    // Left unmade by resize: the places below write every group's.
    UnfilledVector<const OctreeNode*>& order = m_walkSources;
    order.resize(kGroup + m_nodes.ItemCount());
    order[0] = &m_root;
    for (uint32_t i = 1; i < kGroup; ++i)
        order[i] = nullptr;
    struct Part {
        const OctreeNode* node;
        size_t inner;
        size_t at;
    };
    // Groups a subtree adds below the part's node, or places from at on, depth first.
    const auto placeBelow = [&](const OctreeNode& from, size_t at, bool place) {
        std::vector<const OctreeNode*> pending{&from};
        size_t groups = 0;
        while (!pending.empty()) {
            const OctreeNode* node = pending.back();
            pending.pop_back();
            if (node->IsLeaf()) continue;
            ++groups;
            if (place) {
                for (uint32_t i = 0; i < kGroup; ++i)
                    order[at++] = &node->children[i];
            }
            for (uint32_t i = kGroup; i-- > 0;)
                pending.push_back(&node->children[i]);
        }
        return groups;
    };
    // One thread places them in one walk down the tree.
    if (threads.Count() < 2) {
        [[maybe_unused]] const size_t groups = placeBelow(m_root, kGroup, true);
        assert(kGroup * (groups + 1) == order.size() && "every place is written");
    } else {
        std::vector<Part> parts;
        const auto top = [&](auto& self, const OctreeNode& node, uint32_t depth,
                             auto&& visit) -> void {
            if (node.IsLeaf()) return;
            if (depth == kPlacedLevels) {
                visit(node);
                return;
            }
            for (uint32_t i = 0; i < kGroup; ++i)
                self(self, node.children[i], depth + 1, visit);
        };
        top(top, m_root, 0, [&](const OctreeNode& node) { parts.push_back({&node, 0, 0}); });
        threads.ForChunks(static_cast<uint32_t>(parts.size()), [&](uint32_t part) {
            parts[part].inner = placeBelow(*parts[part].node, 0, false);
        });
        {
            size_t at = kGroup, next = 0;
            const auto levels = [&](auto& self, const OctreeNode& node, uint32_t depth) -> void {
                if (node.IsLeaf()) return;
                if (depth == kPlacedLevels) {
                    Part& part = parts[next++];
                    part.at = at;
                    at += kGroup * part.inner;
                    return;
                }
                for (uint32_t i = 0; i < kGroup; ++i)
                    order[at + i] = &node.children[i];
                at += kGroup;
                for (uint32_t i = 0; i < kGroup; ++i)
                    self(self, node.children[i], depth + 1);
            };
            levels(levels, m_root, 0);
            assert(at == order.size() && "every place is written");
        }
        threads.ForChunks(static_cast<uint32_t>(parts.size()), [&](uint32_t part) {
            placeBelow(*parts[part].node, parts[part].at, true);
        });
        std::vector<Part>().swap(parts);
    }
    // Every node learns its place first, so that the links name places straight away (an
    // inner node's first child is its children's first place); the leaves' runs of entries
    // are placed in order and sized once, each leaf's start kept in its link entry until the
    // walk nodes are filled. A run starts on a multiple of four, or right behind the run
    // before it where it then spans no more quads of four than it would from a multiple of
    // four: its tests cost the same, and the lanes the run before left unused are not kept
    // empty. Where a run starts turns on the entries before it only by their count's
    // remainder by four, so the threads take the nodes in chunks: each chunk's runs from each
    // remainder first, then from where the chunks before it end.
    // Left unmade by resize but for the unused places after the root: the runs write every
    // leaf's link, and the walk nodes' fill every node's link and info.
    m_walkLinks.resize(order.size() / kGroup);
    for (uint32_t i = 1; i < kGroup; ++i) {
        m_walkLinks[0].link[i] = 0;
        m_walkLinks[0].info[i] = 0;
    }
    // Whether the next run starts right behind this one, in its last quad (kFollowed).
    followed.assign(order.size(), 0);
    const auto chunks = static_cast<uint32_t>((order.size() + kNodesPerChunk - 1) / kNodesPerChunk);
    struct ChunkRuns {
        // From each remainder: the entries the chunk adds and whether its first leaf with
        // entries starts behind the run before.
        std::array<size_t, 4> added{};
        std::array<uint8_t, 4> behindFirst{};
        size_t last = SIZE_MAX;
        size_t from = 0;
    };
    std::vector<ChunkRuns> chunkRuns(chunks);
    // Where the run of a leaf of count entries starts behind entries, and whether that is
    // right behind them, in their last quad.
    const auto runStart = [](size_t entries, size_t count, bool& behind) {
        const size_t lane = entries % 4;
        behind = count > 0 && lane != 0 && (lane + count + 3) / 4 == (count + 3) / 4;
        return behind ? entries : (entries + 3) / 4 * 4;
    };
    const auto entryCount = [](const OctreeNode& node) -> size_t {
        return node.IsLeaf() && node.cell != nullptr ? node.cell->entries.size() : 0;
    };
    // The runs of the chunk's leaves from entries on: the entries after them, whether the
    // first leaf with entries starts behind the run before and the last such leaf. The
    // nodes learn their places when asked, and the links and followed are written when
    // asked.
    const auto runs = [&](uint32_t chunk, size_t entries, bool places, bool write,
                          bool& behindFirst, size_t& last) {
        const size_t end = std::min(order.size(), size_t{chunk + 1} * kNodesPerChunk);
        behindFirst = false;
        last = SIZE_MAX;
        for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
            if (order[i] == nullptr) continue;
            const OctreeNode& node = *order[i];
            if (places) const_cast<OctreeNode&>(node).walkIndex = static_cast<uint32_t>(i);
            if (!node.IsLeaf()) continue;
            const size_t count = entryCount(node);
            bool behind = false;
            const size_t run = runStart(entries, count, behind);
            if (write) m_walkLinks[i / kGroup].link[i % kGroup] = static_cast<uint32_t>(run);
            if (count == 0) continue;
            if (last == SIZE_MAX) {
                behindFirst = behind;
            } else if (behind && write) {
                followed[last] = kFollowed;
            }
            entries = run + count;
            last = i;
        }
        return entries;
    };
    size_t entries = 0;
    if (threads.Count() < 2) {
        size_t previous = SIZE_MAX;
        for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
            bool behindFirst = false;
            size_t last = SIZE_MAX;
            entries = runs(chunk, entries, true, true, behindFirst, last);
            if (last == SIZE_MAX) continue;
            if (behindFirst && previous != SIZE_MAX) followed[previous] = kFollowed;
            previous = last;
        }
    } else {
        // Each chunk's nodes learn their places, and its runs are followed from all four
        // remainders in the same pass over its nodes.
        threads.ForChunks(chunks, [&](uint32_t chunk) {
            ChunkRuns& r = chunkRuns[chunk];
            const size_t end = std::min(order.size(), size_t{chunk + 1} * kNodesPerChunk);
            // Kept here until the chunk ends: the neighbours' counts share cache lines.
            std::array<size_t, 4> after{0, 1, 2, 3};
            std::array<uint8_t, 4> behindFirst{};
            size_t last = SIZE_MAX;
            for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
                if (order[i] == nullptr) continue;
                const OctreeNode& node = *order[i];
                const_cast<OctreeNode&>(node).walkIndex = static_cast<uint32_t>(i);
                const size_t count = entryCount(node);
                if (count == 0) continue;
                for (size_t remainder = 0; remainder < 4; ++remainder) {
                    bool behind = false;
                    after[remainder] = runStart(after[remainder], count, behind) + count;
                    if (last == SIZE_MAX) behindFirst[remainder] = behind ? 1 : 0;
                }
                last = i;
            }
            for (size_t remainder = 0; remainder < 4; ++remainder)
                r.added[remainder] = after[remainder] - remainder;
            r.behindFirst = behindFirst;
            r.last = last;
        });
        size_t previous = SIZE_MAX;
        for (ChunkRuns& r : chunkRuns) {
            r.from = entries;
            const size_t remainder = entries % 4;
            if (r.last == SIZE_MAX) continue;
            if (r.behindFirst[remainder] != 0 && previous != SIZE_MAX)
                followed[previous] = kFollowed;
            entries += r.added[remainder];
            previous = r.last;
        }
        threads.ForChunks(chunks, [&](uint32_t chunk) {
            bool behindFirst = false;
            size_t last = 0;
            runs(chunk, chunkRuns[chunk].from, false, true, behindFirst, last);
        });
    }
    std::vector<ChunkRuns>().swap(chunkRuns);
    m_walk.resize(order.size());
    for (uint32_t i = 1; i < kGroup; ++i)
        m_walk[i] = WalkNode();
    // Every walk node linked to its face neighbours, and every built node bounded, before the
    // walk nodes take the content boxes.
    LinkAndBound(m_root, {}, threads, 0);
    m_leafEntries.resize(entries);
    static_assert(kNodesPerChunk % kRankBits == 0);
    if (caching) {
        // The leaves that hold elements, each chunk's in words of its own, then the count
        // before each word.
        m_acceptanceRanks.assign((order.size() + kRankBits - 1) / kRankBits, AcceptanceRank());
        threads.ForChunks(chunks, [&](uint32_t chunk) {
            const size_t end = std::min(order.size(), size_t{chunk + 1} * kNodesPerChunk);
            for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
                const OctreeNode* node = order[i];
                if (node != nullptr && node->IsLeaf() && node->cell != nullptr &&
                    node->cell->ElementCount() > 0)
                    m_acceptanceRanks[i / kRankBits].holders |= uint64_t{1} << (i % kRankBits);
            }
        });
        uint32_t holders = 0;
        for (AcceptanceRank& rank : m_acceptanceRanks) {
            rank.before = holders;
            holders += static_cast<uint32_t>(__builtin_popcountll(rank.holders));
        }
        m_acceptanceBoxes.resize(holders);
    }
    // Each node writes its own walk node, link entry, acceptance box and leaf run (with the
    // gap after it), every item of those arrays once: the threads take groups of siblings in
    // runs, and their first touches of the fresh pages go side by side. The records come
    // after the build's lists are handed back, so that the two are never resident together.
    threads.ForChunks(chunks, [&](uint32_t chunk) {
        const size_t end = std::min(order.size(), size_t{chunk + 1} * kNodesPerChunk);
        for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
            if (order[i] == nullptr) continue;
            const OctreeNode& node = *order[i];
            WalkNode& walk = m_walk[i];
            WalkLinkGroup& links = m_walkLinks[i / kGroup];
            walk.min = node.min;
            walk.edge = node.edge;
            if (EncodeContentBox(node, walk)) walk.info |= WalkNode::kBoxTest;
            if (!node.IsLeaf()) {
                walk.info |= WalkNode::kInner;
                walk.link = node.children[0].walkIndex;
            } else {
                walk.link = links.link[i % kGroup];
                if (node.cell != nullptr) {
                    OctreeCell& cell = *node.cell;
                    const uint32_t elements = cell.ElementCount();
                    walk.info |= elements & WalkNode::kCountMask;
                    walk.instances = cell.instanceCount;
                    std::copy(cell.entries.begin(), cell.entries.end(),
                              m_leafEntries.begin() + walk.link);
                    // The gap up to the next run, which starts right behind this one or on
                    // the next multiple of four: each lane is written by the one run it
                    // belongs to or follows.
                    const size_t runEnd = size_t{walk.link} + cell.entries.size();
                    const size_t laneEnd =
                        (followed[i] & kFollowed) != 0 ? runEnd : (runEnd + 3) / 4 * 4;
                    std::fill(m_leafEntries.begin() + static_cast<std::ptrdiff_t>(runEnd),
                              m_leafEntries.begin() + static_cast<std::ptrdiff_t>(
                                                          std::min(laneEnd, m_leafEntries.size())),
                              0u);
                    if (caching && elements > 0)
                        m_acceptanceBoxes[AcceptanceIndex(i)] = AcceptanceBoxOf(node);
                    // The walk's run is the leaf's list from now on.
                    std::vector<uint32_t>().swap(cell.entries);
                    const_cast<OctreeNode&>(node).cell = &m_listedCell;
                    followed[i] |= kListed;
                }
            }
            links.link[i % kGroup] = walk.link;
            links.info[i % kGroup] = walk.info;
        }
    });
    m_cells.Reset();
    if (!caching) followed = std::vector<uint8_t>();
}

void Octree::FillLeafQuads(BuildThreads& threads, const std::vector<uint8_t>& followed) {
    const size_t entries = m_leafEntries.size();
    const size_t quads = (entries + 3) / 4;
    const auto chunks =
        static_cast<uint32_t>((m_walk.size() + kNodesPerChunk - 1) / kNodesPerChunk);
    // Each element's record is to lie at its first leaf entry: the least, which the threads
    // keep whatever order they meet the entries in. Meanwhile the build's lists and nodes, many
    // small blocks scattered through the heap, go back to the system on one thread, before the
    // records take their place: tens of megabytes for a million triangles, which would
    // otherwise stay resident beside the records. Finding the places touches no record.
    const auto findPlaces = [&] {
        m_recordPlaces.assign(m_elementCount, kNoRecordPlace);
        threads.ForChunks(chunks, [&](uint32_t chunk) {
            const size_t end = std::min(m_walk.size(), size_t{chunk + 1} * kNodesPerChunk);
            for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
                if ((followed[i] & kListed) == 0) continue;
                const WalkNode& walk = m_walk[i];
                for (uint32_t e = 0; e < walk.ElementCount(); ++e) {
                    const auto at = static_cast<uint32_t>(walk.link + e);
                    std::atomic_ref<uint32_t> place(m_recordPlaces[m_leafEntries[at]]);
                    uint32_t least = place.load(std::memory_order_relaxed);
                    while (at < least &&
                           !place.compare_exchange_weak(least, at, std::memory_order_relaxed)) {
                    }
                }
            }
        });
    };
    if (entries >= kReturnedEntries) {
        threads.Both([] { ReturnFreedMemory(); }, findPlaces);
    } else {
        findPlaces();
    }
    m_leafQuads.resize(quads);
    // The records: each made once from the mesh at its element's first entry, the elements in
    // id order as the mesh holds them, then copied to the element's later entries in walk order.
    const uint32_t elementChunks = (m_elementCount + kBinChunk - 1) / kBinChunk;
    threads.ForChunks(elementChunks, [&](uint32_t chunk) {
        const uint32_t end = std::min(m_elementCount, (chunk + 1) * kBinChunk);
        Point3D corners[3];
        for (uint32_t id = chunk * kBinChunk; id < end; ++id) {
            const uint32_t at = m_recordPlaces[id];
            if (at == kNoRecordPlace) continue;
            TriangleRecord record;
            // A listed element is a proper triangle the build read: its corners are there still.
            if (FetchTriangle(id, corners))
                TriangleRecord::Compute(record, corners[0], corners[1], corners[2]);
            m_leafQuads[at / 4].Set(at % 4, record);
        }
    });
    // Each leaf writes the record lanes of its run's instances and gap, then copies.
    threads.ForChunks(chunks, [&](uint32_t chunk) {
        const size_t end = std::min(m_walk.size(), size_t{chunk + 1} * kNodesPerChunk);
        for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
            const WalkNode& walk = m_walk[i];
            if ((followed[i] & kListed) == 0) continue;
            const size_t runEnd = size_t{walk.link} + walk.EntryCount();
            const size_t laneEnd = (followed[i] & kFollowed) != 0 ? runEnd : (runEnd + 3) / 4 * 4;
            for (size_t at = walk.link + walk.ElementCount(); at < laneEnd; ++at)
                m_leafQuads[at / 4].Set(static_cast<uint32_t>(at % 4), TriangleRecord());
            for (uint32_t e = 0; e < walk.ElementCount(); ++e) {
                const uint32_t at = walk.link + e;
                const uint32_t place = m_recordPlaces[m_leafEntries[at]];
                if (place == at) continue;
                const RecordQuad& from = m_leafQuads[place / 4];
                RecordQuad& to = m_leafQuads[at / 4];
                for (int k = 0; k < 12; ++k)
                    to.values[k][at % 4] = from.values[k][place % 4];
            }
        }
    });
}

void Octree::BuildChildBoxes(BuildThreads& threads, bool records) {
    // Build has cleared the boxes (ResetPools): where they are not built, none are walked.
    constexpr uint32_t kGroup = ChildBoxes::kWidth;
    if (!records || m_leafEntries.empty() || HasInstances() || m_walk.empty()) return;
    if (m_leafEntries.size() > static_cast<size_t>(INT32_MAX)) return;
    const size_t groups = m_walk.size() / kGroup;
    if (groups < kLeastBoxNodes + 1) return;
    // Whether a node holds elements below it, down the built nodes (children before their
    // parents), the levels near the root handing their children to the threads: each inner
    // node writes its own. The link groups hold every node's link and kind, an eighth of the
    // walk nodes' bytes. Answers the depth of the deepest inner node below node, at depth.
    std::vector<uint8_t> holds(m_walk.size(), 0);
    const auto markHolders = [&](auto& self, const OctreeNode& node, uint32_t depth) -> uint32_t {
        const uint32_t at = node.walkIndex;
        const uint32_t first = m_walkLinks[at / kGroup].link[at % kGroup];
        const WalkLinkGroup& links = m_walkLinks[first / kGroup];
        std::array<uint32_t, kGroup> deepest{};
        const auto child = [&](uint32_t k) {
            deepest[k] = (links.info[k] & WalkNode::kInner) != 0
                             ? self(self, node.children[k], depth + 1)
                             : depth;
        };
        if (depth < kThreadedLinkLevels && threads.Count() > 1) {
            threads.ForChunks(kGroup, child);
        } else {
            for (uint32_t k = 0; k < kGroup; ++k)
                child(k);
        }
        bool held = false;
        for (uint32_t k = 0; k < kGroup; ++k) {
            const uint32_t info = links.info[k];
            const bool leaf = (info & WalkNode::kInner) == 0;
            held = held || (leaf ? (info & WalkNode::kCountMask) > 0 : holds[first + k] != 0);
        }
        holds[at] = held ? 1 : 0;
        return *std::max_element(deepest.begin(), deepest.end());
    };
    // A group lies one level below its parent, the root's children's on the first.
    if (markHolders(markHolders, m_root, 0) + 1 > kMaxBoxDepth) return;
    // A box test's parameters, (face − origin) · (1 / speed), are off by three roundings, a
    // relative 2^-22 at worst. For origins within the far-origin reach, less than 16 box sizes
    // from every face, the boxes widened by 2^-16 box sizes hold every parameter's error: a
    // box the exact ray meets is entered. Speeds between m_boxLeastSpeed and 2^100 keep the
    // parameters below 2^100 and the widening above the spacing of subnormal floats.
    const Point3D size = m_entryHigh - m_entryLow;
    const float extent = std::max({size.x, size.y, size.z, 0x1p-30f});
    const float widening = extent * 0x1p-16f;
    // Each group's boxes written whole by one thread, the groups in runs: the fresh pages are
    // first touched side by side.
    decltype(m_childBoxes) boxes(groups - 1);
    constexpr size_t kGroupsPerChunk = 1024;
    const auto chunks = static_cast<uint32_t>((groups - 1 + kGroupsPerChunk - 1) / kGroupsPerChunk);
    threads.ForChunks(chunks, [&](uint32_t chunk) {
        const size_t end = std::min(groups, 1 + size_t{chunk + 1} * kGroupsPerChunk);
        for (size_t group = 1 + size_t{chunk} * kGroupsPerChunk; group < end; ++group) {
            ChildBoxes& node = boxes[group - 1];
            node = ChildBoxes();
            const WalkLinkGroup& links = m_walkLinks[group];
            for (uint32_t k = 0; k < kGroup; ++k) {
                const size_t i = group * kGroup + k;
                const uint32_t info = links.info[k];
                const bool leaf = (info & WalkNode::kInner) == 0;
                const uint32_t count = info & WalkNode::kCountMask;
                const bool held = leaf ? count > 0 : holds[i] != 0;
                // Nothing below: an inverted box, which no ray enters.
                Point3D low{FLT_MAX, FLT_MAX, FLT_MAX}, high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
                if (held) {
                    m_walkSources[i]->GetEntryBox(low, high);
                    low = low - Point3D{widening, widening, widening};
                    high = high + Point3D{widening, widening, widening};
                    const uint32_t link = links.link[k];
                    node.code[k] = leaf ? ~static_cast<int32_t>(link)
                                        : static_cast<int32_t>(link / kGroup - 1);
                    node.count[k] = leaf ? count : 0;
                }
                for (uint32_t a = 0; a < 3; ++a) {
                    node.bounds[a][k] = low[a];
                    node.bounds[3 + a][k] = high[a];
                }
            }
        }
    });
    m_childBoxes = std::move(boxes);
    m_boxLeastSpeed = LeastBoxSpeed(extent);
}

void Octree::AddInstance(const Handle<GeometryPrimitive>& shape, const Transform* frame,
                         uint32_t modelIndex, uint32_t firstElementId, uint32_t instanceLimit,
                         uint32_t elementLimit, uint32_t budget, float minVolumeFactor,
                         float smallNodeFactor, const std::atomic<bool>* stop) {
    const GeometryPrimitive* target = shape.IsEmpty() ? nullptr : shape.Get();
    Octree* child = nullptr;
    for (const std::unique_ptr<Octree>& existing : m_children) {
        if (existing->Held() == target) {
            child = existing.get();
            break;
        }
    }
    if (child == nullptr) {
        m_children.push_back(std::make_unique<Octree>(shape));
        child = m_children.back().get();
        // Built on this octree's threads, which its queries take too.
        child->SetThreadCount(GetThreadCount());
        child->Build(instanceLimit, elementLimit, budget, minVolumeFactor, smallNodeFactor, true,
                     stop);
    }
    m_instances.push_back({child, frame, firstElementId, modelIndex});
}

}  // namespace vsdk
