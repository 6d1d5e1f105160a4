// density_mesh_irradiance.cpp: photon deposits on density meshes and their smoothing into
// irradiance per vertex. Runs on the initialising thread before any estimate.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "irradiance_estimators/density_mesh.h"

namespace vsdk {

namespace {

/// The smoothing passes and tolerances: the direct colour keeps its edges, the indirect
/// colour is smoothed to a fine tolerance.
constexpr unsigned kDirectPasses = 8;
constexpr unsigned kIndirectPasses = 256;
constexpr float kDirectTolerance = 0.5f;
constexpr float kIndirectTolerance = 0.0078125f;
/// Clusters grow in steps of 0.05 × detail up to 0.75 × detail across.
constexpr float kClusterStep = 0.05f;
constexpr float kClusterLimit = 0.75f;
/// Vertices merge only while their normals stay within about 31.8 degrees.
constexpr float kMergeCosine = 0.85f;

bool IsDepositable(const RGB& power) {
    const float sum = power.r + power.g + power.b;
    return sum > 0.0f && std::isfinite(sum);
}

int32_t RootOf(const Array<VertexCluster>& clusters, int32_t v) {
    while (clusters[static_cast<uint32_t>(v)].parent != v)
        v = clusters[static_cast<uint32_t>(v)].parent;
    return v;
}

/// Σ|a − b| over the channels, in double precision.
double ChannelChange(const RGB& a, const RGB& b) {
    return std::fabs(double{a.r} - b.r) + std::fabs(double{a.g} - b.g) +
           std::fabs(double{a.b} - b.b);
}

}  // namespace

Array<DensityRecord>* DensityMesh::DepositTarget(bool front, int32_t element, const Point3D& point,
                                                 int32_t& sub) {
    if (element < 0 || static_cast<uint32_t>(element) >= GetElementCount() ||
        !AcceptsElement(element)) {
        return nullptr;
    }
    Array<DensityRecord>& records = front ? m_front : m_back;
    if (records.IsEmpty()) {
        // Zero-filled: a new DensityRecord is black.
        records.Reallocate(GetElementCount());
        records.SetSize(static_cast<int32_t>(GetElementCount()));
    }
    sub = LocateSubTriangle(*m_mesh, m_descriptors, m_triangleOffsets, point, element);
    return sub >= 0 && sub < records.Size() ? &records : nullptr;
}

void DensityMesh::DepositPhoton(const PhotonHit& hit, int32_t element) {
    if (!IsDepositable(hit.power) || hit.hitFrame == nullptr) return;
    int32_t sub = -1;
    Array<DensityRecord>* records =
        DepositTarget(hit.front, element, hit.hitFrame->translation, sub);
    if (records == nullptr) return;
    DensityRecord& record = (*records)[static_cast<uint32_t>(sub)];
    // No fractional split here: a level below 1 counts as direct whole.
    if (hit.level + 1.0f > 2.0f || hit.wholeLevel >= 1) {
        record.indirect = record.indirect + hit.power;
    } else {
        record.direct = record.direct + hit.power;
    }
}

void DensityMesh::DepositStoredHit(const StoredPhotonHit& hit) {
    const RGB power(hit.power[0], hit.power[1], hit.power[2]);
    if (!IsDepositable(power)) return;
    const Point3D point{hit.position[0], hit.position[1], hit.position[2]};
    int32_t sub = -1;
    Array<DensityRecord>* records = DepositTarget((hit.cellCode & 1) != 0, hit.element, point, sub);
    if (records == nullptr) return;
    DensityRecord& record = (*records)[static_cast<uint32_t>(sub)];
    // The same split as a main-pass photon's: a level below 1 counts as direct whole. A
    // share of an emitting model's first hits (level 0.99) in the indirect colour would be
    // counted again by a caller that adds the direct light itself.
    if (hit.level >= 1.0f) {
        record.indirect = record.indirect + power;
    } else {
        record.direct = record.direct + power;
    }
}

void DensityMesh::ComputeIrradiance(const Transform&, float photonCount,
                                    const std::atomic<bool>* running) {
    if (m_mesh == nullptr) return;
    for (Array<DensityRecord>* records : {&m_front, &m_back}) {
        if (records->IsEmpty()) continue;
        if (running != nullptr && !running->load(std::memory_order_relaxed)) return;
        SmoothDensityRecords(*m_mesh, GetMeshDetail(), *records, photonCount, kDirectPasses,
                             kIndirectPasses, kDirectTolerance, kIndirectTolerance, running);
    }
}

bool TryMergeClusters(int32_t& rootA, int32_t& rootB, Array<VertexCluster>& clusters,
                      const Array<Point3D>& positions, const Array<Point3D>& normals,
                      float threshold) {
    const auto a = static_cast<uint32_t>(rootA), b = static_cast<uint32_t>(rootB);
    if (!(Dot(normals[a], normals[b]) > kMergeCosine)) return false;
    const float d = Length(positions[b] - positions[a]);
    float& ra = clusters[a].radius;
    float& rb = clusters[b].radius;
    if (!(threshold > (d + ra + rb) * 0.5f)) return false;
    if (ra > rb) {
        clusters[b].parent = rootA;
        ra = std::max(ra, rb + d);
        rootB = rootA;
    } else {
        clusters[a].parent = rootB;
        rb = std::max(rb, ra + d);
        rootA = rootB;
    }
    return true;
}

void ClusterVertices(const MeshShape& shape, Array<VertexCluster>& out, float detail,
                     const Array<Point3D>& normals) {
    const Array<Point3D>& positions = shape.GetVertexList();
    const int32_t count = positions.Size();
    out.Reallocate(static_cast<uint32_t>(count));
    out.SetSize(count);
    for (int32_t v = 0; v < count; ++v)
        out[static_cast<uint32_t>(v)] = {v, 0.0f};
    const float step = kClusterStep * detail;
    const float limit = kClusterLimit * detail;
    const Array<uint32_t>& indices = shape.GetIndexList();
    const int32_t triangles = shape.GetTriangleCount();
    for (float threshold = step; limit > threshold;) {
        bool merged = false;
        for (int32_t t = 0; t < triangles; ++t) {
            if (shape.IsTriangleSkipped(t)) continue;
            const auto a0 = static_cast<int32_t>(indices[3 * static_cast<uint32_t>(t)]);
            const auto a1 = static_cast<int32_t>(indices[3 * static_cast<uint32_t>(t) + 1]);
            const auto a2 = static_cast<int32_t>(indices[3 * static_cast<uint32_t>(t) + 2]);
            int32_t r0 = RootOf(out, a0), r1 = RootOf(out, a1), r2 = RootOf(out, a2);
            auto parentOf = [&](int32_t v) { return out[static_cast<uint32_t>(v)].parent; };
            if (r1 != r0 && TryMergeClusters(r0, r1, out, positions, normals, threshold)) {
                r2 = parentOf(r2);
                merged = true;
            }
            if (r0 != r2 && TryMergeClusters(r0, r2, out, positions, normals, threshold)) {
                r1 = parentOf(r1);
                merged = true;
            }
            if (r1 != r2 && TryMergeClusters(r1, r2, out, positions, normals, threshold)) {
                r0 = parentOf(r0);
                merged = true;
            }
            out[static_cast<uint32_t>(a0)].parent = r0;
            out[static_cast<uint32_t>(a1)].parent = r1;
            out[static_cast<uint32_t>(a2)].parent = r2;
        }
        if (!merged) threshold += step;
    }
}

void SmoothDensityRecords(const MeshShape& shape, float detail, Array<DensityRecord>& records,
                          float photonCount, unsigned directPasses, unsigned indirectPasses,
                          float directTolerance, float indirectTolerance,
                          const std::atomic<bool>* running) {
    const auto vertexCount = static_cast<uint32_t>(shape.GetVertexList().Size());
    const auto triangles = static_cast<uint32_t>(shape.GetTriangleCount());
    if (static_cast<uint32_t>(records.Size()) < triangles) return;

    Array<VertexCluster> clusters;
    {
        Array<Point3D> normals;
        ComputeVertexNormalsInto(shape, normals);
        ClusterVertices(shape, clusters, detail, normals);
    }
    std::vector<DensityRecord> acc(vertexCount);
    std::vector<float> area(triangles);
    std::vector<float> weight(vertexCount, 0.0f);
    // Corner clusters of each small triangle; −1 for a skipped one.
    std::vector<int32_t> cornerCluster(3 * static_cast<size_t>(triangles), -1);
    const Array<uint32_t>& indices = shape.GetIndexList();

    for (uint32_t t = 0; t < triangles; ++t) {
        const float a = shape.GetElementArea(static_cast<int>(t));
        area[t] = a;
        DensityRecord& r = records[t];
        if (a > 0.0f) {
            const float scale = 1.0f / (a * photonCount);
            r.direct = r.direct * scale;
            r.indirect = r.indirect * scale;
        } else {
            r = DensityRecord();
        }
        if (shape.IsTriangleSkipped(static_cast<int>(t))) continue;
        for (uint32_t k = 0; k < 3; ++k)
            cornerCluster[3 * t + k] = clusters[indices[3 * t + k]].parent;
    }

    const unsigned passLimit = std::max(directPasses, indirectPasses);
    for (unsigned pass = 0;; ++pass) {
        std::fill(acc.begin(), acc.end(), DensityRecord());
        for (uint32_t t = 0; t < triangles; ++t) {
            if (cornerCluster[3 * t] < 0) continue;
            for (uint32_t k = 0; k < 3; ++k) {
                const auto c = static_cast<size_t>(cornerCluster[3 * t + k]);
                acc[c].direct = acc[c].direct + records[t].direct * area[t];
                acc[c].indirect = acc[c].indirect + records[t].indirect * area[t];
                if (pass == 0) weight[c] += area[t];
            }
        }
        for (uint32_t c = 0; c < vertexCount; ++c) {
            if (!(weight[c] > 0.0f)) continue;
            acc[c].direct = acc[c].direct / weight[c];
            acc[c].indirect = acc[c].indirect / weight[c];
        }
        bool changing = false;
        if (pass < passLimit) {
            for (uint32_t t = 0; t < triangles; ++t) {
                if (cornerCluster[3 * t] < 0) continue;
                const auto c0 = static_cast<size_t>(cornerCluster[3 * t]);
                const auto c1 = static_cast<size_t>(cornerCluster[3 * t + 1]);
                const auto c2 = static_cast<size_t>(cornerCluster[3 * t + 2]);
                const float w0 = weight[c0], w1 = weight[c1], w2 = weight[c2];
                const float sum = w0 + w1 + w2;
                if (!(sum > 0.0f)) continue;
                DensityRecord& r = records[t];
                if (pass < directPasses) {
                    const RGB mean =
                        (acc[c0].direct * w0 + acc[c1].direct * w1 + acc[c2].direct * w2) / sum;
                    if (!changing && ChannelChange(mean, r.direct) > directTolerance)
                        changing = true;
                    r.direct = mean;
                }
                if (pass < indirectPasses) {
                    const RGB mean =
                        (acc[c0].indirect * w0 + acc[c1].indirect * w1 + acc[c2].indirect * w2) /
                        sum;
                    if (!changing && ChannelChange(mean, r.indirect) > indirectTolerance)
                        changing = true;
                    r.indirect = mean;
                }
            }
        }
        if (!changing || (running != nullptr && !running->load(std::memory_order_relaxed))) break;
    }

    Array<DensityRecord> perVertex;
    perVertex.Reallocate(vertexCount);
    perVertex.SetSize(static_cast<int32_t>(vertexCount));
    for (uint32_t v = 0; v < vertexCount; ++v)
        perVertex[v] = acc[static_cast<size_t>(clusters[v].parent)];
    records = std::move(perVertex);
}

}  // namespace vsdk
