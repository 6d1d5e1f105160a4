// kd_tree_build.cpp: binned surface-area splits, neighbour links and the query cache.
// Triangles straddling a plane go to both sides; one stamp array counts distinct triangles.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "environments/kd_tree.h"

#include "environments/build_threads.h"

namespace vsdk {

namespace {

constexpr uint32_t kMinBins = 16;
constexpr uint32_t kMaxBins = 64;
// Splits on one path that list more than half of the node's triangles on both sides. The
// cost never weighs a split against keeping the leaf, so where triangle boxes overlap so
// widely that no plane parts them (a fan round one vertex, long slivers) every split would
// nearly double the lists down to the depth limit; past this many such splits the node
// stays a leaf.
constexpr uint32_t kMaxOverlappingSplits = 3;
// Triangles between two looks at the stop flag.
constexpr int kStopCheckInterval = 4096;
// Largest share of a cell's surface area the contents may fill for the walk to test
// their box before entering the cell (measured on primary and random rays).
constexpr float kBoxedShare = 0.65f;

// Grows box's first three lanes to hold [low, high].
template <class Box>
void Enclose(Box& box, const float* low, const float* high) {
    for (uint32_t k = 0; k < 3; ++k) {
        box.low[k] = std::min(box.low[k], low[k]);
        box.high[k] = std::max(box.high[k], high[k]);
    }
}

float Area(const Point3D& lo, const Point3D& hi) {
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    return dx * dy + dx * dz + dy * dz;
}
float Volume(const Point3D& lo, const Point3D& hi) {
    return (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
}

using List = std::vector<int32_t>;

// Lists at least this long are counted and parted by the spare threads in chunks of
// kChunkLength; the children of a node with at least kForkLength triangles are built side by
// side. Chunks are lengths of the list, so any thread count gives the same counts and lists.
constexpr size_t kChunkedLength = size_t{1} << 16;
constexpr size_t kChunkLength = size_t{1} << 14;
constexpr size_t kForkLength = 4096;
// Levels whose subtrees link their neighbours side by side: up to 2^8 parts for the threads.
constexpr uint32_t kLinkForkDepth = 8;
// Levels of child boxes whose parts are made side by side: up to 8^3 parts for the threads.
constexpr uint32_t kBoxForkLevels = 3;

/// Per axis and bin, how many triangles start there (their low side falls in the bin) and
/// how many end there: the triangles at or left of a bin boundary are the starts up to it,
/// those at or right of it the ends from it on.
struct BinCounts {
    std::array<std::array<uint32_t, kMaxBins>, 3> starts{};
    std::array<std::array<uint32_t, kMaxBins>, 3> ends{};
};

}  // namespace

/// The state of one build: the mesh's triangle boxes, the limits and the threads.
struct KDTree::Builder {
    /// Left unmade by resize: the build's threads write every triangle's.
    TriangleBoxes lows, highs;
    uint32_t maxObjects = 20;
    uint32_t maxDepth = 0;
    float minVolume = 0.0f;
    const std::atomic<bool>* stop = nullptr;
    BuildThreads* threads = nullptr;

    bool Stopped() const { return stop != nullptr && stop->load(std::memory_order_relaxed); }

    uint32_t BinCount(size_t count) const {
        const float ratio = static_cast<float>(count) / static_cast<float>(maxObjects);
        const uint32_t n =
            ratio >= static_cast<float>(kMaxBins) ? kMaxBins : static_cast<uint32_t>(ratio);
        return std::clamp(n, kMinBins, kMaxBins);
    }

    /// Chunks of list the spare threads share (1 for a short list or a single thread).
    uint32_t ChunkCount(size_t count) const {
        if (threads->Count() < 2 || count < kChunkedLength) return 1;
        return static_cast<uint32_t>((count + kChunkLength - 1) / kChunkLength);
    }

    /// Counts the triangles of list[first, end) into counts, n bins over [lo, hi] per axis. A
    /// triangle takes the bins from its low side's to its high side's; one whose high side
    /// falls in an earlier bin than its low side (a NaN coordinate) takes none.
    void CountBins(const Point3D& lo, const Point3D& hi, const List& list, size_t first, size_t end,
                   uint32_t n, BinCounts& counts) const {
        for (uint32_t k = 0; k < 3; ++k) {
            const float scale = static_cast<float>(n) / (hi[k] - lo[k]);
            const float low = lo[k], top = static_cast<float>(n - 1);
            auto cell = [&](float value) {
                float c = (value - low) * scale;
                if (std::isnan(c)) c = 0.0f;
                return static_cast<uint32_t>(std::clamp(c, 0.0f, top));
            };
            uint32_t* starts = counts.starts[k].data();
            uint32_t* ends = counts.ends[k].data();
            for (size_t i = first; i < end; ++i) {
                if ((i - first) % kStopCheckInterval == 0 && Stopped()) return;
                const int32_t e = list[i];
                const uint32_t a = cell(lows[e][k]);
                const uint32_t b = cell(highs[e][k]);
                if (a > b) continue;
                ++starts[a];
                ++ends[b];
            }
        }
    }

    /// The bin counts of the whole list, in chunks on the spare threads when it is long.
    BinCounts CountAllBins(const Point3D& lo, const Point3D& hi, const List& list,
                           uint32_t n) const {
        const uint32_t chunks = ChunkCount(list.size());
        if (chunks == 1) {
            BinCounts counts;
            CountBins(lo, hi, list, 0, list.size(), n, counts);
            return counts;
        }
        std::vector<BinCounts> parts(chunks);
        threads->ForChunks(chunks, [&](uint32_t c) {
            const size_t first = size_t{c} * kChunkLength;
            CountBins(lo, hi, list, first, std::min(first + kChunkLength, list.size()), n,
                      parts[c]);
        });
        BinCounts counts;
        for (const BinCounts& part : parts) {
            for (uint32_t k = 0; k < 3; ++k) {
                for (uint32_t b = 0; b < n; ++b) {
                    counts.starts[k][b] += part.starts[k][b];
                    counts.ends[k][b] += part.ends[k][b];
                }
            }
        }
        return counts;
    }

    /// The triangles of list on each side of the plane at split on axis, by their boxes
    /// against the plane itself, in list order.
    void Part(const List& list, uint32_t axis, float split, List& below, List& above) const {
        const uint32_t chunks = ChunkCount(list.size());
        if (chunks == 1) {
            // Sized first: a leaf keeps its list, and no room beyond it.
            size_t belowCount = 0, aboveCount = 0;
            for (const int32_t e : list) {
                belowCount += lows[e][axis] <= split ? 1 : 0;
                aboveCount += highs[e][axis] >= split ? 1 : 0;
            }
            below.reserve(belowCount);
            above.reserve(aboveCount);
            for (const int32_t e : list) {
                if (lows[e][axis] <= split) below.push_back(e);
                if (highs[e][axis] >= split) above.push_back(e);
            }
            return;
        }
        // Each chunk counts its sides, then writes them where the chunks before end.
        std::vector<size_t> belowAt(chunks + 1, 0), aboveAt(chunks + 1, 0);
        threads->ForChunks(chunks, [&](uint32_t c) {
            const size_t first = size_t{c} * kChunkLength;
            const size_t end = std::min(first + kChunkLength, list.size());
            // Counted here until the chunk ends: the chunks' counts share cache lines.
            size_t belowCount = 0, aboveCount = 0;
            for (size_t i = first; i < end; ++i) {
                const int32_t e = list[i];
                belowCount += lows[e][axis] <= split ? 1 : 0;
                aboveCount += highs[e][axis] >= split ? 1 : 0;
            }
            belowAt[c + 1] = belowCount;
            aboveAt[c + 1] = aboveCount;
        });
        for (uint32_t c = 0; c < chunks; ++c) {
            belowAt[c + 1] += belowAt[c];
            aboveAt[c + 1] += aboveAt[c];
        }
        below.resize(belowAt[chunks]);
        above.resize(aboveAt[chunks]);
        threads->ForChunks(chunks, [&](uint32_t c) {
            const size_t first = size_t{c} * kChunkLength;
            const size_t end = std::min(first + kChunkLength, list.size());
            size_t b = belowAt[c], a = aboveAt[c];
            for (size_t i = first; i < end; ++i) {
                const int32_t e = list[i];
                if (lows[e][axis] <= split) below[b++] = e;
                if (highs[e][axis] >= split) above[a++] = e;
            }
        });
    }

    void BuildNode(KDTree& node, const Point3D& lo, const Point3D& hi, List&& list, uint32_t depth,
                   uint32_t overlapping = 0) {
        node.boxMin = lo;
        node.boxMax = hi;
        if (list.size() <= maxObjects || minVolume > Volume(lo, hi) || depth > maxDepth ||
            Stopped()) {
            node.elements = std::move(list);
            return;
        }
        const uint32_t n = BinCount(list.size());
        const BinCounts counts = CountAllBins(lo, hi, list, n);
        uint32_t bestAxis = 0, bestIndex = 0;
        float bestCost = FLT_MAX;
        uint32_t bestLeft = 0, bestRight = 0;
        std::array<uint32_t, kMaxBins> left{}, right{};
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t seen = 0;
            for (uint32_t i = 0; i < n; ++i)
                left[i] = seen += counts.starts[k][i];
            seen = 0;
            for (uint32_t i = n; i-- > 0;)
                right[i] = seen += counts.ends[k][i];
            const float low = lo[k], extent = hi[k] - low;
            for (uint32_t i = 1; i < n; ++i) {
                const float p = low + extent * static_cast<float>(i) / static_cast<float>(n);
                Point3D leftHi = hi, rightLo = lo;
                leftHi[k] = p;
                rightLo[k] = p;
                const float cost = static_cast<float>(left[i - 1]) * Area(lo, leftHi) +
                                   static_cast<float>(right[i]) * Area(rightLo, hi);
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = k;
                    bestIndex = i;
                    bestLeft = left[i - 1];
                    bestRight = right[i];
                }
            }
        }
        // A split that keeps every triangle on both sides only doubles the lists.
        if (bestIndex == 0 || (bestLeft == list.size() && bestRight == list.size())) {
            node.elements = std::move(list);
            return;
        }
        const float low = lo[bestAxis], extent = hi[bestAxis] - low;
        const float split = low + extent * static_cast<float>(bestIndex) / static_cast<float>(n);
        // The children take the triangles by their boxes against the plane itself, so
        // rounding in the bin numbers never drops a sliver from the side it reaches.
        List below, above;
        Part(list, bestAxis, split, below, above);
        const bool overlaps = 2 * (below.size() + above.size()) > 3 * list.size();
        if (overlaps && overlapping == kMaxOverlappingSplits) {
            node.elements = std::move(list);
            return;
        }
        if (overlaps) ++overlapping;
        node.splitAxis = bestAxis;
        node.splitPosition = split;
        const bool fork = list.size() >= kForkLength;
        list = List();
        node.childCount = 2;
        for (int c = 0; c < 2; ++c) {
            node.children[c] = std::make_unique<KDTree>(node.GetHeldPrimitive());
            node.children[c]->parent = &node;
        }
        Point3D belowHi = hi, aboveLo = lo;
        belowHi[bestAxis] = node.splitPosition;
        aboveLo[bestAxis] = node.splitPosition;
        auto first = [&] {
            BuildNode(*node.children[0], lo, belowHi, std::move(below), depth + 1, overlapping);
        };
        auto second = [&] {
            BuildNode(*node.children[1], aboveLo, hi, std::move(above), depth + 1, overlapping);
        };
        if (fork) {
            threads->Both(first, second);
        } else {
            first();
            second();
        }
    }
};

namespace {

// Levels whose subtrees are let go side by side: up to 2^6 parts for the threads.
constexpr uint32_t kDropForkDepth = 6;

// Lets go of the nodes below node, the halves of the upper levels on the threads; depth is
// node's. Each part frees only its own nodes.
void DropSubtrees(KDTree& node, BuildThreads& threads, uint32_t depth) {
    if (node.childCount == 0 || !node.children[0] || !node.children[1]) return;
    if (depth < kDropForkDepth) {
        threads.Both([&] { DropSubtrees(*node.children[0], threads, depth + 1); },
                     [&] { DropSubtrees(*node.children[1], threads, depth + 1); });
    }
    for (std::unique_ptr<KDTree>& child : node.children)
        child.reset();
}

}  // namespace

void KDTree::Clear(uint32_t threads) {
    if (threads > 1 && childCount != 0) {
        // A tree of a million triangles takes a few hundred thousand nodes and leaf lists,
        // and the walk form's large blocks their unmapping: both on the threads.
        BuildThreads pool(threads);
        pool.Both([&] { DropSubtrees(*this, pool, 0); },
                  [&] {
                      m_walk.reset();
                      cache.reset();
                  });
    }
    for (std::unique_ptr<KDTree>& child : children)
        child.reset();
    childCount = 0;
    links.fill(nullptr);
    elements = std::vector<int32_t>();
    cache.reset();
    m_walk.reset();
}

bool KDTree::Build(uint32_t maxObjects, uint32_t maxDepth, float minVolume, uint32_t threads,
                   const std::atomic<bool>* stop) {
    Clear(threads);
    const GeometryPrimitive* mesh = Held();
    Point3D lo, hi;
    if (mesh == nullptr || !mesh->GetBounds(lo, hi)) return true;
    for (uint32_t k = 0; k < 3; ++k) {
        const float extent = hi[k] - lo[k];
        const float delta = extent == 0.0f ? kTolerance : kTolerance * extent;
        lo[k] -= delta;
        hi[k] += delta;
    }
    recordOrigin = (lo + hi) * 0.5f;
    const int count = std::max(mesh->GetElementCount(), 0);
    BuildThreads pool(threads);
    Builder builder;
    builder.maxObjects = maxObjects;
    builder.maxDepth = std::min(maxDepth, kMaxDepth - 1);
    builder.minVolume = minVolume;
    builder.stop = stop;
    builder.threads = &pool;
    builder.lows.resize(count);
    builder.highs.resize(count);
    cache = std::make_unique<AggregateCache>();
    // The triangles' boxes, in chunks of whole stop intervals; a chunk marks the triangles
    // it keeps, which then join the list in order.
    std::vector<uint8_t> kept(count, 0);
    constexpr int kReadChunk = 4 * kStopCheckInterval;
    const auto readChunks = static_cast<uint32_t>((count + kReadChunk - 1) / kReadChunk);
    // perTriangle(e, corners) for every triangle e on the threads, until the build stops.
    const auto forEachTriangle = [&](auto&& perTriangle) {
        pool.ForChunks(readChunks, [&](uint32_t chunk) {
            const int first = static_cast<int>(chunk) * kReadChunk;
            const int end = std::min(first + kReadChunk, count);
            Point3D corners[3];
            for (int e = first; e < end; ++e) {
                if (e % kStopCheckInterval == 0 && builder.Stopped()) return;
                perTriangle(e, corners);
            }
        });
    };
    forEachTriangle([&](int e, Point3D* corners) {
        if (mesh->GetVerticesPerFace(e) != 3 || mesh->GetFaceVertices(e, corners) != 3) {
            builder.lows[e] = builder.highs[e] = Point3D{0, 0, 0};
            return;
        }
        builder.lows[e] = {std::min({corners[0].x, corners[1].x, corners[2].x}),
                           std::min({corners[0].y, corners[1].y, corners[2].y}),
                           std::min({corners[0].z, corners[1].z, corners[2].z})};
        builder.highs[e] = {std::max({corners[0].x, corners[1].x, corners[2].x}),
                            std::max({corners[0].y, corners[1].y, corners[2].y}),
                            std::max({corners[0].z, corners[1].z, corners[2].z})};
        kept[e] = 1;
    });
    List list;
    if (!builder.Stopped()) {
        list.reserve(count);
        for (int e = 0; e < count; ++e) {
            if (kept[e] != 0) list.push_back(e);
        }
    }
    // The nodes read only the boxes: the records are cleared on a spare thread meanwhile (a
    // record per triangle, 48 MB at a million), and then made on the threads.
    pool.Both([&] { builder.BuildNode(*this, lo, hi, std::move(list), 0); },
              [&] { cache->records.resize(count); });
    forEachTriangle([&](int e, Point3D* corners) {
        if (kept[e] == 0 || mesh->GetFaceVertices(e, corners) != 3) return;
        TriangleRecord::Compute(cache->records[e], corners[0] - recordOrigin,
                                corners[1] - recordOrigin, corners[2] - recordOrigin);
    });
    kept = std::vector<uint8_t>();
    if (builder.Stopped()) {
        // A part-built tree answers nothing: leave it as an unbuilt one.
        Clear();
        return false;
    }
    LinkNeighbours(*this, {}, pool, 0);
    m_walk = std::make_unique<WalkForm>();
    BuildWalk(builder.lows, builder.highs, pool);
    m_walk->far.Set(boxMin, boxMax, {0, 0, 0});
    // SetThreadCount, each mailbox filled on a thread of its own.
    cache->mailboxes.assign(std::max(threads, 1u), ElementMailbox());
    pool.ForChunks(static_cast<uint32_t>(cache->mailboxes.size()), [&](uint32_t m) {
        cache->mailboxes[m].Reserve(static_cast<uint32_t>(cache->records.size()));
    });
    return true;
}

namespace {

// Depth of the parts whose nodes are counted and placed side by side: up to 2^8 parts.
constexpr uint32_t kPlaceForkDepth = 8;

struct Placement {
    UnfilledVector<const KDTree*>& order;
    UnfilledVector<uint32_t>& firstChild;
    UnfilledVector<uint32_t>& parentOf;
};

// The nodes below node, not counting it.
size_t CountBelow(const KDTree& node) {
    if (node.childCount == 0) return 0;
    return 2 + CountBelow(*node.children[0]) + CountBelow(*node.children[1]);
}

// The nodes at kPlaceForkDepth below node (at depth), depth first, the first child's first.
void CollectParts(const KDTree& node, uint32_t depth, std::vector<const KDTree*>& parts) {
    if (depth == kPlaceForkDepth) {
        parts.push_back(&node);
        return;
    }
    if (node.childCount == 0) return;
    CollectParts(*node.children[0], depth + 1, parts);
    CollectParts(*node.children[1], depth + 1, parts);
}

// Places node's children, node being order[at], at first and after it; answers first.
uint32_t PlaceChildren(const KDTree& node, uint32_t at, uint32_t first, const Placement& into) {
    into.firstChild[at] = first;
    for (uint32_t c = 0; c < 2; ++c) {
        into.order[first + c] = node.children[c].get();
        into.parentOf[first + c] = at;
    }
    return first;
}

// The nodes below order[at], its children placed at next and after it, then the first
// child's nodes and the second's; answers the place after them.
uint32_t PlaceBelow(uint32_t at, uint32_t next, const Placement& into) {
    const KDTree& node = *into.order[at];
    if (node.childCount == 0) {
        into.firstChild[at] = 0;
        return next;
    }
    const uint32_t first = PlaceChildren(node, at, next, into);
    next = PlaceBelow(first, first + 2, into);
    return PlaceBelow(first + 1, next, into);
}

// PlaceBelow down to the parts, which keep room for the nodes below them (below[part], in
// CollectParts' order) and are left with the place those start at.
uint32_t PlaceAbove(uint32_t at, uint32_t next, uint32_t depth, const Placement& into,
                    const std::vector<size_t>& below, std::vector<uint32_t>& partAt,
                    std::vector<uint32_t>& partNext, size_t& part) {
    if (depth == kPlaceForkDepth) {
        partAt[part] = at;
        partNext[part] = next;
        return next + static_cast<uint32_t>(below[part++]);
    }
    const KDTree& node = *into.order[at];
    if (node.childCount == 0) {
        into.firstChild[at] = 0;
        return next;
    }
    const uint32_t first = PlaceChildren(node, at, next, into);
    next = PlaceAbove(first, first + 2, depth + 1, into, below, partAt, partNext, part);
    return PlaceAbove(first + 1, next, depth + 1, into, below, partAt, partNext, part);
}

// Every node's place, the root's 0, as PlaceBelow gives them from the root: the parts
// deep in the tree count and place their nodes on the threads, each in its own room.
void PlaceNodes(const KDTree& root, UnfilledVector<const KDTree*>& order,
                UnfilledVector<uint32_t>& firstChild, UnfilledVector<uint32_t>& parentOf,
                BuildThreads& threads) {
    std::vector<const KDTree*> parts;
    CollectParts(root, 0, parts);
    std::vector<size_t> below(parts.size(), 0);
    threads.ForChunks(static_cast<uint32_t>(parts.size()),
                      [&](uint32_t p) { below[p] = CountBelow(*parts[p]); });
    // The nodes above the parts, the parts among them.
    const auto above = [&](auto& self, const KDTree& node, uint32_t depth) -> size_t {
        if (depth == kPlaceForkDepth || node.childCount == 0) return 0;
        return 2 + self(self, *node.children[0], depth + 1) +
               self(self, *node.children[1], depth + 1);
    };
    size_t total = 1 + above(above, root, 0);
    for (const size_t count : below)
        total += count;
    // Left unmade: the placing writes every node's order and parent, and a leaf's first
    // child as 0.
    order.resize(total);
    firstChild.resize(total);
    parentOf.resize(total);
    order[0] = &root;
    parentOf[0] = 0;
    const Placement into{order, firstChild, parentOf};
    std::vector<uint32_t> partAt(parts.size(), 0), partNext(parts.size(), 0);
    size_t part = 0;
    PlaceAbove(0, 1, 0, into, below, partAt, partNext, part);
    threads.ForChunks(static_cast<uint32_t>(parts.size()),
                      [&](uint32_t p) { PlaceBelow(partAt[p], partNext[p], into); });
}

}  // namespace

void KDTree::BuildWalk(const TriangleBoxes& lows, const TriangleBoxes& highs,
                       BuildThreads& threads) {
    // Depth first with siblings side by side, so a descent reads nearby lines: each node's
    // place, the place of its first child (the second follows it) and of its parent.
    UnfilledVector<const KDTree*> order;
    UnfilledVector<uint32_t> firstChild, parentOf;
    PlaceNodes(*this, order, firstChild, parentOf, threads);
    // The nodes by their place in order; the slots come once the boxes are known. These
    // tables are left unmade: the runs that place the leaves below write every node's item
    // (a leaf's first line, a leaf's only), side by side rather than one thread before them.
    NodeTable built(order.size());
    // Content boxes start empty (low above high) and take the leaves' group boxes.
    BoxTable contents(order.size());
    // Each leaf's first line, the lines sized once so they take one block and no copy. Runs
    // of nodes count their leaves and lines on the threads, then place them where the runs
    // before end.
    UnfilledVector<size_t> firstLine(order.size());
    constexpr uint32_t kPlacesPerChunk = 1 << 14;
    const auto placeChunks =
        static_cast<uint32_t>((order.size() + kPlacesPerChunk - 1) / kPlacesPerChunk);
    std::vector<size_t> linesBefore(placeChunks + 1, 0), leavesBefore(placeChunks + 1, 0);
    const auto lineTotal = [](size_t count) {
        const size_t groupCount = (count + 3) / 4;
        return (count + kIdsPerLine - 1) / kIdsPerLine + (groupCount + 3) / 4 * kLinesPerBoxes +
               groupCount * kLinesPerGroup;
    };
    threads.ForChunks(placeChunks, [&](uint32_t chunk) {
        const size_t end = std::min(order.size(), size_t{chunk + 1} * kPlacesPerChunk);
        // Counted here until the chunk ends: the chunks' counts share cache lines.
        size_t lines = 0, leafCount = 0;
        for (size_t i = size_t{chunk} * kPlacesPerChunk; i < end; ++i) {
            const KDTree& node = *order[i];
            if (node.childCount != 0) continue;
            lines += lineTotal(node.elements.size());
            leafCount += node.elements.empty() ? 0 : 1;
        }
        linesBefore[chunk + 1] = lines;
        leavesBefore[chunk + 1] = leafCount;
    });
    for (uint32_t c = 0; c < placeChunks; ++c) {
        linesBefore[c + 1] += linesBefore[c];
        leavesBefore[c + 1] += leavesBefore[c];
    }
    const size_t lineCount = linesBefore[placeChunks];
    std::vector<uint32_t> leaves(leavesBefore[placeChunks]);
    threads.ForChunks(placeChunks, [&](uint32_t chunk) {
        const size_t end = std::min(order.size(), size_t{chunk + 1} * kPlacesPerChunk);
        size_t line = linesBefore[chunk], leaf = leavesBefore[chunk];
        for (size_t i = size_t{chunk} * kPlacesPerChunk; i < end; ++i) {
            const KDTree& node = *order[i];
            contents[i] = WalkBox{{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX},
                                  {-FLT_MAX, -FLT_MAX, -FLT_MAX, FLT_MAX}};
            if (node.childCount != 0) {
                built[i].split = node.splitPosition;
                built[i].info = node.splitAxis;
                continue;
            }
            const size_t count = node.elements.size();
            built[i].count = static_cast<uint32_t>(count);
            built[i].info = kLeafAxis | ((count == 0 ? 0u : static_cast<uint32_t>(line)) << 2);
            firstLine[i] = line;
            line += lineTotal(count);
            if (count != 0) leaves[leaf++] = static_cast<uint32_t>(i);
        }
    });
    WalkForm& walk = *m_walk;
    walk.lines.resize(lineCount);
    const std::vector<TriangleRecord>& records = cache->records;
    const GeometryPrimitive* mesh = Held();
    // The box of triangle e relative to recordOrigin. Subtracting the origin keeps the order
    // of coordinates, so the build's boxes give the corners' own box; a triangle with a
    // coordinate that is not finite has its corners read again.
    auto triangleBox = [&](int32_t e, Point3D& lo, Point3D& hi) {
        const Point3D& low = lows[static_cast<size_t>(e)];
        const Point3D& high = highs[static_cast<size_t>(e)];
        if (std::isfinite(low.x + low.y + low.z + high.x + high.y + high.z)) {
            const Point3D a = low - recordOrigin, b = high - recordOrigin;
            lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
            hi = {std::max(hi.x, b.x), std::max(hi.y, b.y), std::max(hi.z, b.z)};
            return;
        }
        Point3D corners[3];
        mesh->GetFaceVertices(e, corners);
        for (const Point3D& corner : corners) {
            const Point3D c = corner - recordOrigin;
            lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
            hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
        }
    };
    // Every leaf writes its own lines and content box: the leaves go to the threads in runs.
    constexpr uint32_t kLeavesPerChunk = 1024;
    const auto chunks =
        static_cast<uint32_t>((leaves.size() + kLeavesPerChunk - 1) / kLeavesPerChunk);
    threads.ForChunks(chunks, [&](uint32_t chunk) {
        const size_t end = std::min(leaves.size(), size_t{chunk + 1} * kLeavesPerChunk);
        for (size_t l = size_t{chunk} * kLeavesPerChunk; l < end; ++l) {
            const uint32_t i = leaves[l];
            const KDTree& node = *order[i];
            const auto count = static_cast<uint32_t>(node.elements.size());
            WalkLine* line = walk.lines.data() + firstLine[i];
            // The leaf's lines, left unmade, are cleared here: unused lanes read 0.
            const uint32_t groups = (count + 3) / 4;
            std::memset(static_cast<void*>(line), 0,
                        ((count + kIdsPerLine - 1) / kIdsPerLine +
                         (groups + 3) / 4 * kLinesPerBoxes + groups * kLinesPerGroup) *
                            sizeof(WalkLine));
            for (uint32_t base = 0; base < count; base += kIdsPerLine, ++line) {
                for (uint32_t k = 0; k < kIdsPerLine && base + k < count; ++k)
                    line->ids[k] = static_cast<uint32_t>(node.elements[base + k]);
            }
            // Each group's box, from the corners the records were made of.
            const uint32_t groupCount = (count + 3) / 4;
            for (uint32_t set = 0; set < groupCount; set += 4, line += kLinesPerBoxes) {
                for (uint32_t lane = 0; lane < 4 && set + lane < groupCount; ++lane) {
                    Point3D lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
                    for (uint32_t k = 4 * (set + lane); k < 4 * (set + lane + 1) && k < count; ++k)
                        triangleBox(node.elements[k], lo, hi);
                    const float values[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
                    for (uint32_t j = 0; j < 6; ++j)
                        line[j / 4].values[j % 4][lane] = values[j];
                    Enclose(contents[i], values, values + 3);
                }
            }
            for (uint32_t base = 0; base < count; base += 4, line += kLinesPerGroup) {
                for (uint32_t lane = 0; lane < 4 && base + lane < count; ++lane) {
                    const TriangleRecord& record =
                        records[static_cast<size_t>(node.elements[base + lane])];
                    for (uint32_t j = 0; j < 12; ++j)
                        line[j / 4].values[j % 4][lane] = record.values[j];
                }
            }
        }
    });
    // Children lie after their parent: from the end, each node's box is complete before
    // it joins its parent's.
    for (size_t i = order.size(); i-- > 1;) {
        const WalkBox& box = contents[i];
        Enclose(contents[parentOf[i]], box.low, box.high);
    }
    // A node is boxed where its contents fill little of its cell: a ray through the
    // cell meets the box within it about as often as their areas say, and below this
    // share the test saves more steps than it costs.
    std::vector<uint8_t> boxed(order.size(), 0);
    threads.ForChunks(placeChunks, [&](uint32_t chunk) {
        const size_t end = std::min(order.size(), size_t{chunk + 1} * kPlacesPerChunk);
        for (size_t i = size_t{chunk} * kPlacesPerChunk; i < end; ++i) {
            const KDTree& node = *order[i];
            const WalkBox& box = contents[i];
            // An empty part has no box; its empty leaves cost little.
            if (node.childCount == 0 || !(box.low[0] <= box.high[0])) continue;
            const Point3D cellLow = node.boxMin - recordOrigin;
            const Point3D cellHigh = node.boxMax - recordOrigin;
            const Point3D low{std::max(cellLow.x, box.low[0]), std::max(cellLow.y, box.low[1]),
                              std::max(cellLow.z, box.low[2])};
            const Point3D high{std::min(cellHigh.x, box.high[0]), std::min(cellHigh.y, box.high[1]),
                               std::min(cellHigh.z, box.high[2])};
            const Point3D clipped{std::max(high.x, low.x), std::max(high.y, low.y),
                                  std::max(high.z, low.z)};
            if (Area(low, clipped) < kBoxedShare * Area(cellLow, cellHigh)) boxed[i] = 1;
        }
    });
    // The slots, in the same order: a boxed node's box opens a line of its own, with the
    // children behind it, so the test and the descent after it read one line.
    std::vector<uint32_t> slot(order.size(), 0);
    uint32_t next = 1;
    auto lay = [&](auto& self, uint32_t at) -> void {
        // Read from the compact table rather than the scattered nodes.
        if ((built[at].info & kLeafAxis) == kLeafAxis) return;
        if (boxed[at] != 0)
            next = (next + kNodesPerLine - 1) / kNodesPerLine * kNodesPerLine + kNodesPerBox;
        const uint32_t first = firstChild[at];
        slot[first] = next;
        slot[first + 1] = next + 1;
        next += 2;
        self(self, first);
        self(self, first + 1);
    };
    lay(lay, 0);
    // Cleared, then filled, in runs on the threads: every node writes its own slot and its
    // box's slots only.
    walk.nodes.resize(next);
    constexpr uint32_t kNodesPerChunk = 1 << 14;
    threads.ForChunks((next + kNodesPerChunk - 1) / kNodesPerChunk, [&](uint32_t chunk) {
        const size_t first = size_t{chunk} * kNodesPerChunk;
        std::memset(static_cast<void*>(walk.nodes.data() + first), 0,
                    (std::min<size_t>(next, first + kNodesPerChunk) - first) * sizeof(WalkNode));
    });
    const auto nodeChunks =
        static_cast<uint32_t>((order.size() + kNodesPerChunk - 1) / kNodesPerChunk);
    threads.ForChunks(nodeChunks, [&](uint32_t chunk) {
        const size_t end = std::min(order.size(), (size_t{chunk} + 1) * kNodesPerChunk);
        for (size_t i = size_t{chunk} * kNodesPerChunk; i < end; ++i) {
            WalkNode& walkNode = walk.nodes[slot[i]];
            walkNode = built[i];
            if (order[i]->childCount == 0) continue;
            const uint32_t first = slot[firstChild[i]];
            walkNode.info |= first << 3;
            if (boxed[i] == 0) continue;
            walkNode.info |= kBoxedBit;
            std::memcpy(&walk.nodes[first - kNodesPerBox], &contents[i], sizeof(WalkBox));
        }
    });
    BuildChildBoxes(order, firstChild, built, contents, threads);
}

void KDTree::BuildChildBoxes(const UnfilledVector<const KDTree*>& order,
                             const UnfilledVector<uint32_t>& firstChild, const NodeTable& built,
                             const BoxTable& contents, BuildThreads& threads) {
    // Build has cleared the boxes (Clear): where they are not built, none are walked.
    WalkForm& walk = *m_walk;
    if (walk.lines.size() > static_cast<size_t>(INT32_MAX)) return;
    if ((order.size() - 1) / 2 < kLeastBoxNodes) return;
    // A box test's parameters, (face − origin) · (1 / speed), are off by three roundings, a
    // relative 2^-22 at worst; for origins within the far-origin reach, less than 17 box
    // sizes from the middle, 2^-16 box sizes hold every parameter's error. A record test
    // accepts points a few roundings outside its triangle; the 2^-12 box sizes more hold
    // those by far (no less than the margin of the leaves' group-box test, 1.7e-4 box sizes
    // at the reach). Speeds between boxLeastSpeed and 2^100 keep the parameters below
    // 2^100 and the widening above the spacing of subnormal floats.
    const Point3D size = boxMax - boxMin;
    const float extent = std::max({size.x, size.y, size.z, 0x1p-30f});
    const float widening = extent * (0x1p-12f + 0x1p-16f);
    // The parts three levels below node at, or the leaves met on the way there.
    const auto partsBelow = [&](uint32_t at, std::array<uint32_t, ChildBoxes::kWidth>& parts) {
        parts[0] = at;
        uint32_t count = 1;
        for (uint32_t step = 0; step < 3; ++step) {
            std::array<uint32_t, ChildBoxes::kWidth> down{};
            uint32_t n = 0;
            for (uint32_t k = 0; k < count; ++k) {
                if (order[parts[k]]->childCount == 0) {
                    down[n++] = parts[k];
                } else {
                    down[n++] = firstChild[parts[k]];
                    down[n++] = firstChild[parts[k]] + 1;
                }
            }
            parts = down;
            count = n;
        }
        return count;
    };
    // Counted first, every part's boxes and the boxes below them (by the part's place), so
    // that each part knows where its boxes go: the parts of the upper levels are then made
    // side by side, each writing only its own boxes, in the order a walk of one thread
    // would make them. 0 when some part lies deeper than the boxes reach.
    std::vector<uint32_t> boxesBelow(order.size(), 0);
    const auto countBoxes = [&](auto& self, uint32_t at, uint32_t level) -> size_t {
        if (level > kMaxBoxLevels) return 0;
        std::array<uint32_t, ChildBoxes::kWidth> parts{};
        const uint32_t count = partsBelow(at, parts);
        size_t total = 1;
        // A part with nothing below takes no boxes; one that should but cannot makes the
        // answer 0. The upper levels' parts count side by side.
        std::array<size_t, ChildBoxes::kWidth> below{};
        std::array<bool, ChildBoxes::kWidth> failed{};
        const auto countPart = [&](uint32_t k) {
            const uint32_t i = parts[k];
            if (order[i]->childCount == 0 || !(contents[i].low[0] <= contents[i].high[0])) return;
            below[k] = self(self, i, level + 1);
            failed[k] = below[k] == 0;
        };
        if (level < kBoxForkLevels) {
            threads.ForChunks(count, countPart);
        } else {
            for (uint32_t k = 0; k < count; ++k)
                countPart(k);
        }
        for (uint32_t k = 0; k < count; ++k) {
            if (failed[k]) return 0;
            total += below[k];
        }
        // Past the walk's own bound on box numbers: no boxes.
        if (total > static_cast<size_t>(INT32_MAX)) return 0;
        boxesBelow[at] = static_cast<uint32_t>(total);
        return total;
    };
    const size_t boxCount = countBoxes(countBoxes, 0, 0);
    if (boxCount == 0) return;
    decltype(walk.childBoxes) boxes;
    boxes.resize(boxCount);
    // Node at's boxes at index, its parts' after them in their order.
    const auto make = [&](auto& self, uint32_t at, uint32_t index, uint32_t level) -> void {
        std::array<uint32_t, ChildBoxes::kWidth> parts{};
        const uint32_t count = partsBelow(at, parts);
        std::array<uint32_t, ChildBoxes::kWidth> innerAt{}, innerIndex{};
        uint32_t inner = 0;
        uint32_t next = index + 1;
        ChildBoxes& box = boxes[index];
        for (uint32_t k = 0; k < ChildBoxes::kWidth; ++k) {
            // Nothing below: an inverted box, which no ray enters.
            float low[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, high[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            int32_t code = 0;
            uint32_t elements = 0;
            const uint32_t i = k < count ? parts[k] : 0;
            if (k < count && contents[i].low[0] <= contents[i].high[0]) {
                const KDTree& part = *order[i];
                // The part's cell holds every point at which the walk would confirm a hit
                // below it: the box is its contents' box clipped to the cell.
                const Point3D cellLow = part.boxMin - recordOrigin;
                const Point3D cellHigh = part.boxMax - recordOrigin;
                for (uint32_t a = 0; a < 3; ++a) {
                    low[a] = std::max(contents[i].low[a], cellLow[a]) - widening;
                    high[a] = std::min(contents[i].high[a], cellHigh[a]) + widening;
                }
                if (part.childCount == 0) {
                    code = ~static_cast<int32_t>(built[i].info >> 2);
                    elements = built[i].count;
                } else {
                    code = static_cast<int32_t>(next);
                    innerAt[inner] = i;
                    innerIndex[inner++] = next;
                    next += boxesBelow[i];
                }
            }
            for (uint32_t a = 0; a < 3; ++a) {
                box.bounds[a][k] = low[a];
                box.bounds[3 + a][k] = high[a];
            }
            box.code[k] = code;
            box.count[k] = elements;
        }
        const auto down = [&](uint32_t c) { self(self, innerAt[c], innerIndex[c], level + 1); };
        if (level < kBoxForkLevels) {
            threads.ForChunks(inner, down);
        } else {
            for (uint32_t c = 0; c < inner; ++c)
                down(c);
        }
    };
    make(make, 0, 0, 0);
    walk.childBoxes = std::move(boxes);
    walk.boxLeastSpeed = LeastBoxSpeed(extent);
}

void KDTree::SetThreadCount(uint32_t threads) {
    if (!cache) return;
    const uint32_t count = static_cast<uint32_t>(cache->records.size());
    threads = std::max(threads, 1u);
    cache->mailboxes.assign(threads, ElementMailbox());
    for (ElementMailbox& mailbox : cache->mailboxes)
        mailbox.Reserve(count);
}

uint32_t KDTree::GetThreadCount() const {
    return cache ? static_cast<uint32_t>(cache->mailboxes.size()) : 0;
}

void KDTree::LinkNeighbours(KDTree& node, const std::array<KDTree*, 6>& links,
                            BuildThreads& threads, uint32_t depth) {
    node.links = links;
    if (node.childCount == 0) {
        // A leaf's link goes down the neighbour as far as one child still holds the whole
        // face, so a walk crossing it descends only the rest of the way.
        for (uint32_t face = 0; face < 6; ++face) {
            const uint32_t a = face / 2;
            KDTree* next = node.links[face];
            while (next != nullptr && next->childCount != 0) {
                const uint32_t b = next->splitAxis;
                const float p = next->splitPosition;
                if (b == a) {
                    next = next->children[face % 2 == 1 ? 0 : 1].get();
                } else if (p <= node.boxMin[b]) {
                    next = next->children[1].get();
                } else if (p >= node.boxMax[b]) {
                    next = next->children[0].get();
                } else {
                    break;
                }
            }
            node.links[face] = next;
        }
        return;
    }
    const uint32_t a = node.splitAxis;
    std::array<KDTree*, 6> below = links, above = links;
    below[2 * a + 1] = node.children[1].get();
    above[2 * a] = node.children[0].get();
    // Each node writes only its own links, reading the splits and children that the build
    // left: the upper levels' halves go side by side.
    auto first = [&] { LinkNeighbours(*node.children[0], below, threads, depth + 1); };
    auto second = [&] { LinkNeighbours(*node.children[1], above, threads, depth + 1); };
    if (depth < kLinkForkDepth) {
        threads.Both(first, second);
    } else {
        first();
        second();
    }
}

}  // namespace vsdk
