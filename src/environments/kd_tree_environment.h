// kd_tree_environment.h: "kDTree Environment", meshes flattened under one kd-tree.
// Registered at start-up after the built-ins; it logs into the kernel that made it.
#pragma once

#include <cstdint>
#include <vector>

#include "environments/face_frames.h"
#include "environments/kd_tree.h"
#include "environments/tree_environment.h"

namespace vsdk {

/// The kd-tree environment's rays cast and found and its batch records, per thread, on a
/// cache line of its own.
struct alignas(64) KDTreeThreadData : RayCounts {
    std::vector<SurfaceParameters> records;
};

/// The kd-tree environment (kind 2, "kDTree Environment", version "1.02"). At build time
/// every enabled, visible triangle-mesh model is flattened into one world-space mesh under
/// a kd-tree; every other model goes to an embedded Raw Environment, whose hits number
/// their models after the gathered list.
///
/// Parameter (Integer): "Max Objects per Cell" (20; values below 15 store 15, above 1,000,000
/// store 1,000,000 with a warning). The edge table of the flattened mesh is off unless
/// SetBuildEdges turns it on.
///
/// Element keys: a tree hit's flattened triangle; an unmeshed hit's key is the embedded
/// environment's. Queries take the calling thread's index, below the count given to
/// SetThreadCount; ray statistics are counted per thread and logged at shutdown.
class KDTreeEnvironment final : public TreeEnvironment<KDTreeEnvironment, KDTreeThreadData> {
  public:
    static constexpr const char* kName = "kDTree Environment";
    static constexpr const char* kVersion = "1.02";
    static constexpr int32_t kLeastObjectsPerCell = 15;

    KDTreeEnvironment();
    ~KDTreeEnvironment() override;

    bool Shutdown() override;

    /// True when the embedded environment took every model that is not a mesh.
    bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                    bool flag) override;
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const override;
    uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin, const Point3D* directions,
                                   PathVertex* vertices, uint32_t thread) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    /// The tree's hit is named without filling a vertex; with models outside the tree the
    /// whole query answers.
    bool NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                             uint32_t thread, float epsilon) const override;

    /// The triangle mesh of a model's surface (also inside an octree or kd-tree), or null.
    static GeometryPrimitive* GetMeshShape(const Model& model);
    /// Whether the next build makes the flattened mesh's edge table.
    void SetBuildEdges(bool build) { m_buildEdges = build; }

    const KDTree& GetTree() const { return m_root; }
    const ElementMap& GetElementMap() const { return m_elementMap; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class TreeEnvironment<KDTreeEnvironment, KDTreeThreadData>;
    struct FilterContext;
    static bool AcceptCandidate(const void* context, int32_t element, float u, float v,
                                float facing);

    /// False when the render asking for the tree was stopped before it was done.
    bool FlattenScene();
    void ClearTree();
    void ResizeThreadData();
    bool TreeOccludes(const Ray& ray, uint32_t thread) const;
    bool TreeClearsHull(const ClearanceHull& hull) const;
    bool WalksBatches() const { return true; }
    uint32_t TreeOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                               uint8_t* results, uint32_t thread) const;
    bool NearestHit(const Ray& ray, PathVertex& vertex, uint32_t thread) const;
    /// The tree's nearest accepted hit (counted as a ray test): the triangle in
    /// hit.element, its weights and the hit point.
    bool TreeNearest(const Ray& ray, uint32_t thread, SurfaceParameters& hit, Point3D& point) const;
    /// The gathered model that flattened triangle element comes from.
    const Model& TreeModel(int32_t element) const;
    /// Fills vertex for flattened triangle element with weights w0, w1.
    void FillFromTree(PathVertex& vertex, int32_t element, float w0, float w1,
                      const Ray& ray) const;
    /// The embedded environment's nearest hit, its model numbered after the gathered list.
    bool UnmeshedNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const;

    KDTree m_root;
    FaceFrames m_faceFrames;
    float m_minVolume = 0.0f;
    bool m_buildEdges = false;
};

}  // namespace vsdk
