// vertex_kd_tree.h: a left-balanced kd-tree over a mesh's vertices for the k-nearest search.
// Built for one weld and dropped after it; the search scratch lives in the tree, not the process.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/point3d.h"
#include "geometry/left_balanced_tree.h"

namespace vsdk {

class MeshShape;

/// One node: a vertex number and its split axis (0 x, 1 y, 2 z; 0 for leaves).
struct VertexKDNode {
    uint32_t vertex = 0;
    uint32_t axis = 0;
};

/// The vertices of a mesh in heap order: node k (from 1) has children 2k and 2k + 1, and
/// the nodes fill 1 … count without gaps. The tree stores vertex numbers and reads the
/// positions from the mesh, which must not change while the tree is used. FindNearest
/// writes the tree's own scratch record: one search at a time per tree.
class VertexKDTree {
  public:
    /// Adds every vertex of the mesh, in vertex order, unbalanced.
    explicit VertexKDTree(const MeshShape& mesh);

    /// Arranges the records into the left-balanced tree: each node splits its cell at the
    /// median along the cell's longest side (ties x, y, z).
    void Balance();
    /// The up to k vertices nearest to vertex whose squared distance is strictly below
    /// radius², in no particular order (vertex itself included when radius > 0); once k
    /// are held the radius shrinks, so the k nearest win. Returns their number; read them
    /// with GetFoundVertex.
    uint32_t FindNearest(uint32_t vertex, uint32_t k, float radius);
    /// Found entry i (0 ≤ i < the last FindNearest answer).
    uint32_t GetFoundVertex(uint32_t i) const;
    float GetFoundSquaredDistance(uint32_t i) const;

    uint32_t GetCount() const { return static_cast<uint32_t>(m_nodes.size() - 1); }
    /// Node 1 … GetCount().
    const VertexKDNode& GetNode(uint32_t node) const { return m_nodes[node]; }

  private:
    float Coordinate(uint32_t vertex, uint32_t axis) const;
    void BalanceSegment(std::vector<VertexKDNode>& records, std::vector<VertexKDNode>& heap,
                        uint32_t node, uint32_t lo, uint32_t hi);
    void LocateNearest(uint32_t node);

    const MeshShape& m_mesh;
    Point3D m_boundsMin{0, 0, 0};  // the current cell while balancing
    Point3D m_boundsMax{0, 0, 0};
    uint32_t m_half = 0;                // nodes above it are leaves
    std::vector<VertexKDNode> m_nodes;  // entry 0 unused
    uint32_t m_queryVertex = 0;
    NearestCandidates<uint32_t> m_query;  // node numbers
};

}  // namespace vsdk
