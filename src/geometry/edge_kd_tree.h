// edge_kd_tree.h: the search tree over a mesh's edge segments behind the nearest-edge query.
// Cells are halved at the midpoint of their longest side; an edge is listed in every leaf it meets.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/geometry_primitive.h"

namespace vsdk {

/// A kd-tree over the edges of a shape with topology (a mesh). It reads the shape only
/// while building: bounds, GetElementCountOfKind(kEdge) and the segments of
/// GetElementOfKind(…, kEdge, …). A search only reads the tree, so searches may run on
/// many threads at once; Build and Release must not overlap with them.
class EdgeKDTree {
  public:
    /// The limits the mesh's nearest-edge search builds with.
    static constexpr uint32_t kLeafSize = 20;
    static constexpr uint32_t kDepthLimit = 16;

    /// Frees the nodes and leaf lists: the tree has no storage.
    void Release();
    /// False before the first Build, after Release, and after a Build on a shape without
    /// bounds.
    bool HasStorage() const { return !m_nodes.empty(); }

    /// Rebuilds over the shape's edges. The root cell is the shape's bounds widened on each
    /// axis by 0.00001 × its extent (0.00001 when the extent is 0); a cell with more than
    /// leafSizeLimit edges is split while depth is left, at the middle of its longest side
    /// (ties x, y, z). An edge touching the split plane is listed on both sides.
    void Build(const GeometryPrimitive& shape, uint32_t leafSizeLimit, uint32_t depthLimit);

    /// Calls visitor for every edge listed in a leaf whose cell may lie within
    /// √squaredRadius of point, the point's side of each split first. The far side of a
    /// split is visited only when the squared distance to the split plane is below the
    /// radius as it stands after the near side, so a visitor that lowers squaredRadius
    /// prunes the rest. An edge listed in several visited leaves is offered once for each.
    /// Returns the number of calls that answered true.
    int VisitWithinRadius(const Point3D& point, float& squaredRadius, EdgeVisitor visitor,
                          void* visitorData) const;

  private:
    struct Node {
        bool leaf = true;
        uint8_t axis = 0;
        float split = 0.0f;
        int32_t children[2] = {-1, -1};  // inner nodes: below and above the split
        uint32_t first = 0;              // leaves: their run in m_leafEdges
        uint32_t count = 0;
    };

    void BuildNode(int32_t node, std::vector<int32_t>& edges, const Point3D& min,
                   const Point3D& max, uint32_t leafSizeLimit, uint32_t depth);
    int VisitNode(int32_t node, const Point3D& point, float& squaredRadius, EdgeVisitor visitor,
                  void* visitorData) const;

    const GeometryPrimitive* m_shape = nullptr;  // only during Build
    std::vector<Node> m_nodes;                   // the root first
    std::vector<int32_t> m_leafEdges;
};

}  // namespace vsdk
