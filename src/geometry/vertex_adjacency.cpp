// vertex_adjacency.cpp: counting sort of edge uses by lower vertex, and their first-use slots.
// Slots come from one sort per run, so a vertex of huge valence costs n log n, not n².
#include "geometry/vertex_adjacency.h"

#include <algorithm>
#include <utility>

namespace vsdk {

namespace {

/// The edge order within a triangle: (i0, i1), (i0, i2), (i1, i2).
constexpr int kEdgeCorners[3][2] = {{0, 1}, {0, 2}, {1, 2}};

}  // namespace

void VertexAdjacency::Build(const Array<uint32_t>& indices, uint32_t vertexCount) {
    const auto triangleCount = static_cast<uint32_t>(indices.Size() / 3);
    auto usable = [&](uint32_t t) {
        return indices[3 * t] < vertexCount && indices[3 * t + 1] < vertexCount &&
               indices[3 * t + 2] < vertexCount;
    };
    offsets.assign(static_cast<size_t>(vertexCount) + 1, 0);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (!usable(t)) continue;
        for (const auto& edge : kEdgeCorners)
            ++offsets[std::min(indices[3 * t + edge[0]], indices[3 * t + edge[1]])];
    }
    uint32_t total = 0;
    for (uint32_t& entry : offsets)
        total += std::exchange(entry, total);

    // Fill the runs in triangle order, remembering where each triangle's edges went.
    std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    neighbours.assign(total, 0);
    triangleSlots.assign(static_cast<size_t>(triangleCount) * 3, kNoSlot);
    for (uint32_t t = 0; t < triangleCount; ++t) {
        if (!usable(t)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = indices[3 * t + kEdgeCorners[k][0]];
            const uint32_t b = indices[3 * t + kEdgeCorners[k][1]];
            const uint32_t position = cursor[std::min(a, b)]++;
            neighbours[position] = std::max(a, b);
            triangleSlots[3 * t + k] = position;
        }
    }

    // Each position's first occurrence of the same neighbour in its run: sort the run's
    // positions by (neighbour, position) once.
    std::vector<uint32_t> firstUse(total);
    std::vector<uint32_t> order;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t begin = offsets[v], end = offsets[v + 1];
        order.resize(end - begin);
        for (uint32_t i = begin; i < end; ++i)
            order[i - begin] = i;
        std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return neighbours[x] != neighbours[y] ? neighbours[x] < neighbours[y] : x < y;
        });
        for (size_t i = 0; i < order.size(); ++i) {
            const bool opensGroup = i == 0 || neighbours[order[i]] != neighbours[order[i - 1]];
            firstUse[order[i]] = opensGroup ? order[i] : firstUse[order[i - 1]];
        }
    }
    for (uint32_t& slot : triangleSlots) {
        if (slot != kNoSlot) slot = firstUse[slot];
    }
}

uint32_t VertexAdjacency::FindSlot(uint32_t a, uint32_t b) const {
    const uint32_t lower = std::min(a, b), higher = std::max(a, b);
    if (static_cast<size_t>(lower) + 1 >= offsets.size()) return kNoSlot;
    for (uint32_t i = offsets[lower]; i < offsets[lower + 1]; ++i) {
        if (neighbours[i] == higher) return i;
    }
    return kNoSlot;
}

}  // namespace vsdk
