// vertex_adjacency.h: the edge uses of a triangle list grouped by their lower vertex.
// An edge's slot, the place of its first use in that group, numbers the vertex subdivision adds.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/array.h"

namespace vsdk {

/// Compressed adjacency: each triangle (i0, i1, i2) contributes its edges (i0, i1),
/// (i0, i2), (i1, i2), each stored as its higher vertex in the run of its lower vertex;
/// runs keep triangle order, so an edge shared by two triangles occurs twice in its run.
/// The slot of an edge is the position of its first occurrence.
struct VertexAdjacency {
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

    /// Run starts: vertex v's run is [offsets[v], offsets[v + 1]); one entry per vertex
    /// plus the total.
    std::vector<uint32_t> offsets;
    std::vector<uint32_t> neighbours;
    /// Three per triangle: the slots of its edges (i0, i1), (i0, i2), (i1, i2), or kNoSlot
    /// for a triangle left out.
    std::vector<uint32_t> triangleSlots;

    /// Rebuilds from an index list over vertexCount vertices; triangles naming a vertex at
    /// or past vertexCount are left out.
    void Build(const Array<uint32_t>& indices, uint32_t vertexCount);
    /// The slot of the edge (a, b) in either order, kNoSlot when no triangle uses it.
    uint32_t FindSlot(uint32_t a, uint32_t b) const;
};

}  // namespace vsdk
