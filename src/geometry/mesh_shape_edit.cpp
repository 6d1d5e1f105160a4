// mesh_shape_edit.cpp: Loop subdivision, orientation flip, vertex welding, crease-angle normals.
// These rebuild the lists on the caller's thread while nothing queries the mesh; derived data is
// dropped.
#include "geometry/mesh_shape.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <numbers>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/vertex_adjacency.h"
#include "geometry/vertex_kd_tree.h"

namespace vsdk {

namespace {

/// Loop's weights: an edge vertex takes 3/8 of each end and 1/8 of each opposite corner,
/// summed per triangle as 1.5 × (ends) + opposite and divided by 4 × (its count).
constexpr float kEdgeEndWeight = 1.5f;
constexpr double kEdgeSumDivisor = 4.0;
/// Each triangle becomes four, at twelve index positions.
constexpr uint32_t kChildIndices = 12;
constexpr float kLoopBase = 0.625f;  // 5/8
constexpr float kLoopCosineOffset = 3.0f;
constexpr float kLoopDivisor = 64.0f;

}  // namespace

void MeshShape::BuildVertexAdjacency(VertexAdjacency& adjacency) const {
    adjacency.Build(m_indices, static_cast<uint32_t>(m_vertices.Size()));
}

void MeshShape::SubdivideLoop(Array<uint32_t>* lowerEnds, Array<uint32_t>* higherEnds) {
    VertexAdjacency adjacency;
    BuildVertexAdjacency(adjacency);
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    const auto slotCount = static_cast<uint32_t>(adjacency.neighbours.size());
    const auto triangleCount = static_cast<uint32_t>(GetTriangleCount());
    const uint32_t newCount = vertexCount + slotCount;

    // 32-bit counters: a vertex may well be shared by more than 32,767 triangles (a big
    // polygon fanned around one corner).
    std::vector<uint32_t> counters(newCount, 0);
    std::vector<Point3D> sums(newCount, Point3D{0, 0, 0});
    Array<uint32_t> indices;
    ResizeList(indices, kChildIndices * triangleCount);
    for (Array<uint32_t>* ends : {lowerEnds, higherEnds}) {
        if (!ends) continue;
        ResizeList(*ends, slotCount);
        for (uint32_t& end : *ends)
            end = kMissingVertex;
    }

    for (uint32_t t = 0; t < triangleCount; ++t) {
        uint32_t* children = &indices[kChildIndices * t];
        const uint32_t* slots = &adjacency.triangleSlots[3 * t];
        if (slots[0] == VertexAdjacency::kNoSlot) {
            // Skipped: its four children keep naming no vertex.
            std::fill(children, children + kChildIndices, kMissingVertex);
            continue;
        }
        const uint32_t i0 = m_indices[3 * t], i1 = m_indices[3 * t + 1], i2 = m_indices[3 * t + 2];
        const Point3D v0 = m_vertices[i0], v1 = m_vertices[i1], v2 = m_vertices[i2];
        const uint32_t e01 = vertexCount + slots[0];
        const uint32_t e02 = vertexCount + slots[1];
        const uint32_t e12 = vertexCount + slots[2];
        counters[i0] += 2;
        counters[i1] += 2;
        counters[i2] += 2;
        ++counters[e01];
        ++counters[e12];
        ++counters[e02];
        sums[i0] += v1 + v2;
        sums[i1] += v0 + v2;
        sums[i2] += v0 + v1;
        sums[e01] += (v0 + v1) * kEdgeEndWeight + v2;
        sums[e12] += (v1 + v2) * kEdgeEndWeight + v0;
        sums[e02] += (v0 + v2) * kEdgeEndWeight + v1;
        const uint32_t layout[kChildIndices] = {i0, e01, e02, i1,  e12, e01,
                                                i2, e02, e12, e01, e12, e02};
        std::copy(layout, layout + kChildIndices, children);
        const uint32_t ends[3][3] = {{slots[0], i0, i1}, {slots[1], i0, i2}, {slots[2], i1, i2}};
        for (const auto& end : ends) {
            if (lowerEnds) (*lowerEnds)[end[0]] = std::min(end[1], end[2]);
            if (higherEnds) (*higherEnds)[end[0]] = std::max(end[1], end[2]);
        }
    }

    Array<Point3D> vertices;
    ResizeList(vertices, newCount);
    for (uint32_t i = 0; i < vertexCount; ++i) {
        const uint32_t c = counters[i];
        if (c == 0) {
            vertices[i] = m_vertices[i];
            continue;
        }
        const double n = c / 2;  // the triangles using the vertex
        const float term =
            kLoopCosineOffset + 2.0f * static_cast<float>(std::cos(2.0 * std::numbers::pi / n));
        const float alpha = kLoopBase - term * term / kLoopDivisor;
        vertices[i] = sums[i] * (alpha / static_cast<float>(c)) + m_vertices[i] * (1.0f - alpha);
    }
    for (uint32_t i = vertexCount; i < newCount; ++i) {
        const uint32_t c = counters[i];
        vertices[i] =
            c == 0 ? Point3D{0, 0, 0} : sums[i] * static_cast<float>(1.0 / (kEdgeSumDivisor * c));
    }

    m_vertices = std::move(vertices);
    m_indices = std::move(indices);
    EmptyList(m_normals);
    EmptyList(m_tangents);
    ListsChanged();
}

void MeshShape::FlipOrientation() {
    const bool perCorner = HasCornerNormals();
    for (int t = 0; t < GetTriangleCount(); ++t) {
        const uint32_t base = 3 * static_cast<uint32_t>(t);
        std::swap(m_indices[base + 1], m_indices[base + 2]);
        if (perCorner) std::swap(m_normals[base + 1], m_normals[base + 2]);
    }
    for (Point3D& n : m_normals)
        n = -n;
    EmptyList(m_tangents);
    DropEdgeData();
}

uint32_t MeshShape::WeldVertices(float tolerance, Array<uint32_t>* remap) {
    const bool hadVertexNormals = HasVertexNormals();
    const auto vertexCount = static_cast<uint32_t>(m_vertices.Size());
    std::vector<uint32_t> map(vertexCount);
    std::iota(map.begin(), map.end(), 0u);
    uint32_t groups = 0;
    if (vertexCount > 0) {
        VertexKDTree tree(*this);
        tree.Balance();
        for (uint32_t j = 0; j < vertexCount; ++j) {
            if (map[j] != j) continue;
            const uint32_t found = tree.FindNearest(j, kWeldGroupLimit, tolerance);
            if (found <= 1) continue;
            // A vertex an earlier group had claimed moves to this one.
            for (uint32_t i = 0; i < found; ++i)
                map[tree.GetFoundVertex(i)] = j;
            ++groups;
        }
    }
    for (uint32_t& index : m_indices) {
        if (index < vertexCount) index = map[index];
    }
    EmptyList(m_normals);
    EmptyList(m_tangents);
    DropEdgeData();
    if (hadVertexNormals) ComputeVertexNormals();
    if (remap) CopyList(*remap, map.data(), vertexCount);
    return groups;
}

namespace {

/// Face normals at one vertex that lie within the crease angle of the first one of them.
struct NormalCluster {
    Point3D representative;
    Point3D sum;
    uint32_t count;
};

/// A vertex with more clusters than this finds them through a grid over their
/// representatives; below it a scan is cheaper.
constexpr size_t kScannedClusters = 16;
/// Slack for rounding: unit normals are unit to a few ulps and a dot product errs by a few
/// more, so a representative that passes the float test may lie this much (squared) farther
/// than the exact angle says.
constexpr float kChordSlack = 4e-6f;
constexpr float kCellSlack = 1.001f;
/// Grid coordinates packed three to a key.
constexpr uint32_t kKeyBits = 21;
constexpr int64_t kKeyMask = (int64_t{1} << kKeyBits) - 1;

/// The clusters at every vertex of one smoothing, in opening order. Which cluster a face
/// joins is the first whose representative is within the crease cosine: representatives
/// are then more than the crease angle apart, so few of them fall near any normal, and a
/// grid with cells as wide as the crease chord finds the candidates in the 27 cells around
/// it, in time that does not grow with the clusters at the vertex.
class CreaseClusters {
  public:
    CreaseClusters(size_t vertices, float cosine)
        : m_cosine(cosine),
          m_cell(kCellSlack * std::sqrt(std::max(0.0f, 2.0f - 2.0f * cosine) + kChordSlack)),
          m_vertices(vertices) {}

    /// The first cluster at vertex whose representative is within the crease cosine of
    /// n, or null.
    NormalCluster* Find(uint32_t vertex, const Point3D& n) {
        Vertex& at = m_vertices[vertex];
        if (!at.cells) {
            for (NormalCluster& cluster : at.clusters) {
                ++m_comparisons;
                if (Dot(cluster.representative, n) >= m_cosine) return &cluster;
            }
            return nullptr;
        }
        const std::array<int64_t, 3> centre = CellOf(n);
        uint32_t first = kNone;
        for (int64_t dx = -1; dx <= 1; ++dx) {
            for (int64_t dy = -1; dy <= 1; ++dy) {
                for (int64_t dz = -1; dz <= 1; ++dz) {
                    const auto cell =
                        at.cells->find(KeyOf({centre[0] + dx, centre[1] + dy, centre[2] + dz}));
                    if (cell == at.cells->end()) continue;
                    for (const uint32_t index : cell->second) {
                        ++m_comparisons;
                        if (index < first && Dot(at.clusters[index].representative, n) >= m_cosine)
                            first = index;
                    }
                }
            }
        }
        return first == kNone ? nullptr : &at.clusters[first];
    }

    void Open(uint32_t vertex, const Point3D& n) {
        Vertex& at = m_vertices[vertex];
        at.clusters.push_back({n, n, 1});
        if (at.cells) {
            File(at, static_cast<uint32_t>(at.clusters.size() - 1));
        } else if (at.clusters.size() > kScannedClusters) {
            at.cells = std::make_unique<Cells>();
            for (uint32_t i = 0; i < at.clusters.size(); ++i)
                File(at, i);
        }
    }

    uint64_t GetComparisons() const { return m_comparisons; }

  private:
    static constexpr uint32_t kNone = ~0u;

    using Cells = std::unordered_map<int64_t, std::vector<uint32_t>>;
    struct Vertex {
        std::vector<NormalCluster> clusters;
        /// Cluster positions by grid cell; none while the clusters are few.
        std::unique_ptr<Cells> cells;
    };

    std::array<int64_t, 3> CellOf(const Point3D& n) const {
        std::array<int64_t, 3> cell;
        for (int k = 0; k < 3; ++k)
            cell[k] = static_cast<int64_t>(std::floor((n[k] + 1.0f) / m_cell));
        return cell;
    }
    static int64_t KeyOf(const std::array<int64_t, 3>& cell) {
        // A coordinate one below the grid wraps to its top, where no representative lies.
        return (cell[0] & kKeyMask) | ((cell[1] & kKeyMask) << kKeyBits) |
               ((cell[2] & kKeyMask) << (2 * kKeyBits));
    }
    void File(Vertex& at, uint32_t index) {
        (*at.cells)[KeyOf(CellOf(at.clusters[index].representative))].push_back(index);
    }

    float m_cosine;
    float m_cell;
    std::vector<Vertex> m_vertices;
    uint64_t m_comparisons = 0;
};

}  // namespace

void MeshShape::SmoothWithCreaseAngle(float angle, uint64_t* comparisons) {
    EmptyList(m_tangents);
    DropEdgeData();
    if (m_vertices.IsEmpty() || m_indices.IsEmpty()) {
        EmptyList(m_normals);
        if (comparisons) *comparisons = 0;
        return;
    }
    const float cosine = std::cos(angle);
    CreaseClusters clusters(static_cast<size_t>(m_vertices.Size()), cosine);
    // The unit normal of triangle t; false for a skipped or degenerate triangle.
    auto unitNormal = [this](int t, Point3D& n) {
        Point3D c[3];
        if (!GetCorners(t, c)) return false;
        n = Cross(c[1] - c[0], c[2] - c[0]);
        if (n == Point3D{0, 0, 0}) return false;
        n = Normalize(n);
        return true;
    };
    Point3D n;
    for (int t = 0; t < GetTriangleCount(); ++t) {
        if (!unitNormal(t, n)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t vertex = m_indices[3 * static_cast<uint32_t>(t) + k];
            if (NormalCluster* cluster = clusters.Find(vertex, n)) {
                cluster->sum += n;
                ++cluster->count;
            } else {
                clusters.Open(vertex, n);
            }
        }
    }

    ResizeList(m_normals, static_cast<uint32_t>(m_indices.Size()));
    for (Point3D& normal : m_normals)
        normal = {0, 0, 0};  // also the corners of skipped and degenerate triangles
    m_cornerNormals = true;
    for (int t = 0; t < GetTriangleCount(); ++t) {
        if (!unitNormal(t, n)) continue;
        for (int k = 0; k < 3; ++k) {
            const uint32_t position = 3 * static_cast<uint32_t>(t) + static_cast<uint32_t>(k);
            const NormalCluster* cluster = clusters.Find(m_indices[position], n);
            m_normals[position] = cluster ? Normalize(cluster->sum) : n;
        }
    }
    if (comparisons) *comparisons = clusters.GetComparisons();
}

}  // namespace vsdk
