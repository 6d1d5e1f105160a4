// edge_kd_tree.cpp: midpoint-split kd-tree over edge segments, and its radius search.
// Segments are sorted into cells by an exact separating-axis test, boundary included.
#include "geometry/edge_kd_tree.h"

#include "geometry/polygon_cube_overlap.h"

namespace vsdk {

namespace {

/// The root cell is widened by this fraction of its extent (or by this much when flat), so
/// that edges on the bounds lie inside it.
constexpr float kRootMargin = 0.00001f;
constexpr float kHalf = 0.5f;

/// The segment against the box [min, max], both mapped into the unit cube at the box's
/// centre.
bool SegmentOverlapsBox(const Point3D& a, const Point3D& b, const Point3D& min,
                        const Point3D& max) {
    Point3D ra, rb;
    for (int k = 0; k < 3; ++k) {
        const float centre = (min[k] + max[k]) * kHalf;
        const float size = max[k] - min[k];
        ra[k] = (a[k] - centre) / size;
        rb[k] = (b[k] - centre) / size;
    }
    return SegmentIntersectsCube(ra, rb);
}

}  // namespace

void EdgeKDTree::Release() {
    std::vector<Node>().swap(m_nodes);
    std::vector<int32_t>().swap(m_leafEdges);
}

void EdgeKDTree::Build(const GeometryPrimitive& shape, uint32_t leafSizeLimit,
                       uint32_t depthLimit) {
    Release();
    Point3D min, max;
    if (!shape.GetBounds(min, max)) return;
    for (int k = 0; k < 3; ++k) {
        float margin = kRootMargin * (max[k] - min[k]);
        if (margin == 0.0f) margin = kRootMargin;
        min[k] -= margin;
        max[k] += margin;
    }
    const int edgeCount = shape.GetElementCountOfKind(ElementKind::kEdge);
    std::vector<int32_t> edges(static_cast<size_t>(edgeCount > 0 ? edgeCount : 0));
    for (int32_t e = 0; e < edgeCount; ++e)
        edges[static_cast<size_t>(e)] = e;
    m_shape = &shape;
    m_nodes.emplace_back();
    BuildNode(0, edges, min, max, leafSizeLimit, depthLimit);
    m_shape = nullptr;
}

void EdgeKDTree::BuildNode(int32_t node, std::vector<int32_t>& edges, const Point3D& min,
                           const Point3D& max, uint32_t leafSizeLimit, uint32_t depth) {
    if (edges.size() <= leafSizeLimit || depth == 0) {
        Node& leaf = m_nodes[static_cast<size_t>(node)];
        leaf.first = static_cast<uint32_t>(m_leafEdges.size());
        leaf.count = static_cast<uint32_t>(edges.size());
        m_leafEdges.insert(m_leafEdges.end(), edges.begin(), edges.end());
        return;
    }
    const Point3D extent = max - min;
    const float dx = extent.x * extent.x, dy = extent.y * extent.y, dz = extent.z * extent.z;
    const int axis = (dx >= dy && dx >= dz) ? 0 : (dy >= dz ? 1 : 2);
    const float split = kHalf * (min[axis] + max[axis]);
    {
        Node& inner = m_nodes[static_cast<size_t>(node)];
        inner.leaf = false;
        inner.axis = static_cast<uint8_t>(axis);
        inner.split = split;
    }
    for (int side = 0; side < 2; ++side) {
        Point3D childMin = min, childMax = max;
        (side == 0 ? childMax : childMin)[axis] = split;
        std::vector<int32_t> listed;
        for (const int32_t e : edges) {
            Point3D segment[2];
            m_shape->GetElementOfKind(e, ElementKind::kEdge, segment);
            if (SegmentOverlapsBox(segment[0], segment[1], childMin, childMax)) listed.push_back(e);
        }
        const auto child = static_cast<int32_t>(m_nodes.size());
        m_nodes.emplace_back();  // may move the nodes: index, never hold a reference
        m_nodes[static_cast<size_t>(node)].children[side] = child;
        BuildNode(child, listed, childMin, childMax, leafSizeLimit, depth - 1);
    }
}

int EdgeKDTree::VisitWithinRadius(const Point3D& point, float& squaredRadius, EdgeVisitor visitor,
                                  void* visitorData) const {
    if (m_nodes.empty()) return 0;
    return VisitNode(0, point, squaredRadius, visitor, visitorData);
}

int EdgeKDTree::VisitNode(int32_t node, const Point3D& point, float& squaredRadius,
                          EdgeVisitor visitor, void* visitorData) const {
    int count = 0;
    for (;;) {
        const Node& current = m_nodes[static_cast<size_t>(node)];
        if (current.leaf) {
            for (uint32_t i = 0; i < current.count; ++i) {
                if (visitor(m_leafEdges[current.first + i], squaredRadius, visitorData)) ++count;
            }
            return count;
        }
        const float offset = point[current.axis] - current.split;
        const int nearSide = current.split > point[current.axis] ? 0 : 1;
        count += VisitNode(current.children[nearSide], point, squaredRadius, visitor, visitorData);
        // Read the radius again: the near side may have shrunk it.
        if (!(squaredRadius > offset * offset)) return count;
        node = current.children[1 - nearSide];
    }
}

}  // namespace vsdk
