// vertex_kd_tree.cpp: left-balanced median splits and the bounded-heap k-nearest search.
// The median rule fills heap positions 1 … n without gaps, so children are found by 2k, 2k + 1.
#include "geometry/vertex_kd_tree.h"

#include <algorithm>
#include <utility>

#include "geometry/mesh_shape.h"

namespace vsdk {

// Nodes are numbered from 1 so that the children of k are 2k and 2k + 1; slot 0 is unused. This
// only lists the vertices: Balance must run before FindNearest can prune correctly.
VertexKDTree::VertexKDTree(const MeshShape& mesh) : m_mesh(mesh) {
    const auto count = static_cast<uint32_t>(mesh.GetVertexList().Size());
    m_nodes.resize(static_cast<size_t>(count) + 1);
    for (uint32_t i = 0; i < count; ++i)
        m_nodes[i + 1] = {i, 0};
    // The last node with a child: 2k ≤ count only for k ≤ count / 2. With 5 vertices nodes 1 and 2
    // are parents and 3 to 5 are leaves.
    m_half = count / 2;
}

// Nodes hold an index, not a position, so the vertex list must stay unchanged between Balance and
// the searches.
float VertexKDTree::Coordinate(uint32_t vertex, uint32_t axis) const {
    return m_mesh.GetVertexList()[vertex][static_cast<int>(axis)];
}

void VertexKDTree::Balance() {
    const uint32_t count = GetCount();
    m_half = count / 2;
    if (count < 2) return;
    const Array<Point3D>& vertices = m_mesh.GetVertexList();
    m_boundsMin = m_boundsMax = vertices[m_nodes[1].vertex];
    for (uint32_t i = 2; i <= count; ++i) {
        const Point3D& p = vertices[m_nodes[i].vertex];
        for (int k = 0; k < 3; ++k) {
            m_boundsMin[k] = std::min(m_boundsMin[k], p[k]);
            m_boundsMax[k] = std::max(m_boundsMax[k], p[k]);
        }
    }
    // The splits reorder records in place while the finished nodes go to heap, so two arrays are
    // needed.
    std::vector<VertexKDNode> records = m_nodes;
    std::vector<VertexKDNode> heap(m_nodes.size());
    BalanceSegment(records, heap, 1, 1, count);
    m_nodes = std::move(heap);
}

// Places records lo to hi, both included, under node. For five records the median is the fourth: 1
// to 3 go under node 2, and record 5 becomes leaf 3.
void VertexKDTree::BalanceSegment(std::vector<VertexKDNode>& records,
                                  std::vector<VertexKDNode>& heap, uint32_t node, uint32_t lo,
                                  uint32_t hi) {
    const uint32_t m = LeftBalancedMedian(lo, hi);

    const Point3D extent = m_boundsMax - m_boundsMin;
    const uint32_t axis =
        (extent.x >= extent.y && extent.x >= extent.z) ? 0 : (extent.y >= extent.z ? 1 : 2);
    // Leaves no larger coordinate before m and no smaller one after it; equal ones may land on
    // either side.
    std::nth_element(records.begin() + lo, records.begin() + m, records.begin() + hi + 1,
                     [&](const VertexKDNode& a, const VertexKDNode& c) {
                         return Coordinate(a.vertex, axis) < Coordinate(c.vertex, axis);
                     });
    heap[node] = {records[m].vertex, axis};
    const float split = Coordinate(records[m].vertex, axis);
    const int a = static_cast<int>(axis);

    if (lo + 1 < m) {
        // The box is shared by the whole recursion, so the narrowed face is put back before the
        // other half picks its axis from it.
        const float saved = std::exchange(m_boundsMax[a], split);
        BalanceSegment(records, heap, 2 * node, lo, m - 1);
        m_boundsMax[a] = saved;
    } else if (lo + 1 == m) {
        // A lone record becomes a leaf; its axis is never read, as the search uses axes only up to
        // m_half.
        heap[2 * node] = records[lo];
    }
    if (m + 1 < hi) {
        const float saved = std::exchange(m_boundsMin[a], split);
        BalanceSegment(records, heap, 2 * node + 1, m + 1, hi);
        m_boundsMin[a] = saved;
    } else if (m + 1 == hi) {
        heap[2 * node + 1] = records[hi];
    }
}

// Distances are compared squared, hence radius². The query vertex is itself offered, at distance
// 0. Results stay in m_query until the next call.
uint32_t VertexKDTree::FindNearest(uint32_t vertex, uint32_t k, float radius) {
    m_queryVertex = vertex;
    m_query.Reset(k, radius * radius);
    if (k > 0 && GetCount() > 0) LocateNearest(1);
    return m_query.Count();
}

void VertexKDTree::LocateNearest(uint32_t node) {
    const VertexKDNode current = m_nodes[node];
    if (node <= m_half) {
        const uint32_t left = 2 * node, right = 2 * node + 1;
        // Only the last parent can lack a right child, when the count is even: of 4 nodes, node 2
        // has child 4 alone.
        const bool hasRight = right <= GetCount();
        const float delta =
            Coordinate(m_queryVertex, current.axis) - Coordinate(current.vertex, current.axis);
        // The query's own side goes first so that the limit can shrink before the other side is
        // tried. That side is skipped when the splitting plane is too far: delta = 3 gives 9,
        // which fails a limit of 4.
        if (delta > 0.0f) {
            if (hasRight) LocateNearest(right);
            if (delta * delta < m_query.Limit()) LocateNearest(left);
        } else {
            LocateNearest(left);
            if (hasRight && delta * delta < m_query.Limit()) LocateNearest(right);
        }
    }
    const Array<Point3D>& vertices = m_mesh.GetVertexList();
    const Point3D d = vertices[m_queryVertex] - vertices[current.vertex];
    // Offers the heap position, not the vertex; GetFoundVertex translates it through m_nodes.
    m_query.Offer(Dot(d, d), node);
}

// i counts from 0 up to the result of FindNearest, exclusive, while the query's entries start at
// 1.
uint32_t VertexKDTree::GetFoundVertex(uint32_t i) const {
    return m_nodes[m_query.Get(i + 1)].vertex;
}

float VertexKDTree::GetFoundSquaredDistance(uint32_t i) const {
    return m_query.GetDistance(i + 1);
}

}  // namespace vsdk
