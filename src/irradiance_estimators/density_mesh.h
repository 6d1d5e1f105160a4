// density_mesh.h: a model's mesh copied to world space, cut to the mesh detail, with photon
// accumulators per small triangle that become smoothed irradiance per vertex.
#pragma once

#include "geometry/mesh_shape.h"
#include "irradiance_estimators/density_store.h"

namespace vsdk {

/// The process-wide mesh detail in metres (0.5 at load) and its square. Set by Density
/// Estimation's Initialize and by loading a cache file; read by the density meshes.
float GetMeshDetail();
float GetMeshDetailSquared();
void SetMeshDetail(float detail);

/// The small triangle of parent triangle parent that holds point (on or very near the
/// parent), from the parent's descriptor alone: constant time whatever the mesh size. −1
/// for a parent outside offsets or a descriptor that does not fit the stream.
int32_t LocateSubTriangle(const MeshShape& shape, const Array<int32_t>& descriptors,
                          const Array<int32_t>& offsets, const Point3D& point, int32_t parent);

/// One vertex's cluster while smoothing: its parent (itself for a root) and the radius of a
/// sphere about the root that holds the cluster.
struct VertexCluster {
    int32_t parent;
    float radius;
};

/// Merges neighbouring vertices with agreeing normals into clusters up to 0.75 × detail
/// across; afterwards every vertex of a triangle names its cluster's root.
void ClusterVertices(const MeshShape& shape, Array<VertexCluster>& out, float detail,
                     const Array<Point3D>& normals);
/// Joins the clusters of roots a and b when their normals agree (cos > 0.85) and the joined
/// cluster stays within threshold; both then name the new root.
bool TryMergeClusters(int32_t& rootA, int32_t& rootB, Array<VertexCluster>& clusters,
                      const Array<Point3D>& positions, const Array<Point3D>& normals,
                      float threshold);
/// Turns per-triangle photon power into per-vertex irradiance: divided by area and photon
/// count, then averaged over the vertex clusters, directPasses times at most for the direct
/// colour (until no change above directTolerance) and indirectPasses for the indirect.
void SmoothDensityRecords(const MeshShape& shape, float detail, Array<DensityRecord>& records,
                          float photonCount, unsigned directPasses, unsigned indirectPasses,
                          float directTolerance, float indirectTolerance,
                          const std::atomic<bool>* running);

/// The store of a model whose surface is a triangular mesh: built at Initialize (or at a
/// cache load) from the model's frame and shape at the mesh detail in effect.
class DensityMesh final : public DensityStore {
  public:
    static constexpr int32_t kKind = 2;
    /// No edge gets more points than this.
    static constexpr unsigned kMaxEdgePoints = 128;

    /// An empty mesh: no shape, no deposits.
    DensityMesh() = default;
    /// The density mesh of a model; stays empty unless shape is a triangular mesh.
    DensityMesh(const Transform& modelFrame, const GeometryPrimitive& shape, float detail);
    ~DensityMesh() override;

    void DepositPhoton(const PhotonHit& hit, int32_t element) override;
    void DepositStoredHit(const StoredPhotonHit& hit) override;
    void ComputeIrradiance(const Transform& frame, float photonCount,
                           const std::atomic<bool>* running) override;
    RGB Estimate(const BSDF& bsdf, HitRecord& hit, const Transform& frame, const Point3D& toViewer,
                 int32_t element, uint32_t flags, bool withoutDirect = false) const override;
    uint32_t GetElementCount() const override;
    Transform GetElementFrame(int32_t element) const override;
    Handle<GeometryPrimitive> GetShape() const override;
    Array<RGB> GetFrontDirect() const override;
    Array<RGB> GetBackDirect() const override;
    bool TransferVertexValues(const Array<Point2D>& source, Array<Point2D>& out) const override;
    bool GetInverseFrame(const Transform& in, Transform& out) const override;
    int32_t GetKind() const override;
    /// Front count and records, then back count and records; always true.
    bool Write(std::FILE* file) const override;
    /// Reads what Write wrote; a missing count reads as none, a short array stays zero
    /// beyond what was read. Always true.
    bool Read(std::FILE* file) override;
    bool AcceptsElement(int32_t element) const;

    const MeshShape* GetMesh() const { return m_mesh; }
    const Array<DensityRecord>& GetFront() const { return m_front; }
    const Array<DensityRecord>& GetBack() const { return m_back; }
    const Array<int32_t>& GetDescriptors() const { return m_descriptors; }
    const Array<int32_t>& GetTriangleOffsets() const { return m_triangleOffsets; }

  private:
    /// The records of one side, sized to the small triangles by the first deposit.
    Array<DensityRecord>* DepositTarget(bool front, int32_t element, const Point3D& point,
                                        int32_t& sub);

    Handle<GeometryPrimitive> m_shape;
    /// The shape as a mesh; null while the shape is empty.
    MeshShape* m_mesh = nullptr;
    Array<DensityRecord> m_front;
    Array<DensityRecord> m_back;
    Array<int32_t> m_triangleOffsets;
    Array<int32_t> m_descriptors;
};

}  // namespace vsdk
