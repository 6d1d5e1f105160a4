// kd_tree_environment.h: "kDTree Environment", meshes flattened under one kd-tree.
// Registered at start-up after the built-ins; SetModuleKernel binds its log.
#pragma once

#include <cstdint>
#include <vector>

#include "environments/environment.h"
#include "environments/kd_tree.h"
#include "environments/octree_environment.h"
#include "environments/raw_environment.h"
#include "module/parameter_table.h"

namespace vsdk {

class Kernel;
class LogStream;

/// The kd-tree environment (kind 2, "kDTree Environment", version "1.02"). At build time
/// every enabled, visible triangle-mesh model is flattened into one world-space mesh under
/// a kd-tree; every other model goes to an embedded Raw Environment, whose hits number
/// their models after the gathered list.
///
/// Parameter (Integer): "Max Objects per Cell" (20; values below 15 store 15). The edge
/// table of the flattened mesh is off unless SetBuildEdges turns it on.
///
/// Element keys: a tree hit's flattened triangle; an unmeshed hit's key is the embedded
/// environment's. Queries take the calling thread's index, below the count given to
/// SetThreadCount; ray statistics are counted per thread and logged at shutdown.
class KDTreeEnvironment final : public TabledModule<Environment> {
  public:
    static constexpr const char* kName = "kDTree Environment";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kEnvironment;
    /// Binds the kind's log to kernel (null: no log); answers whether a kernel was given.
    static bool SetModuleKernel(Kernel* kernel);

    KDTreeEnvironment();
    ~KDTreeEnvironment() override;

    String GetName() const override;
    String GetVersion() const override;
    bool Shutdown() override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    /// True when the embedded environment took every model that is not a mesh.
    bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                    bool flag) override;
    /// Stores the count (0 means 1) and sizes the per-thread data at once.
    void SetThreadCount(uint32_t count) override;
    bool IsOccluded(const Ray& ray, uint32_t thread) const override;
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const override;
    uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin, const Point3D* directions,
                                   PathVertex* vertices, uint32_t thread) const override;
    uint32_t IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                             uint8_t* results, uint32_t thread) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;

    /// The triangle mesh of a model's surface (also inside an octree or kd-tree), or null.
    static GeometryPrimitive* GetMeshShape(const Model& model);
    /// Whether the next build makes the flattened mesh's edge table.
    void SetBuildEdges(bool build) { m_buildEdges = build; }

    const KDTree& GetTree() const { return m_root; }
    const RawEnvironment& GetUnmeshed() const { return m_unmeshed; }
    const std::vector<SceneElement>& GetElementMap() const { return m_elementMap; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Rays cast and found and the batch records, per thread, on a cache line of its own.
    struct alignas(64) ThreadData {
        uint64_t rayTests = 0;
        uint64_t rayHits = 0;
        uint64_t shadowRayTests = 0;
        uint64_t shadowRayHits = 0;
        std::vector<SurfaceParameters> records;
    };
    struct FilterContext;
    static bool AcceptCandidate(const void* context, int32_t element, float u, float v,
                                float facing);

    void FlattenScene();
    void ClearTree();
    bool ThreadIsValid(uint32_t thread) const;
    bool NearestHit(const Ray& ray, PathVertex& vertex, uint32_t thread) const;
    /// Fills vertex for flattened triangle element with weights w0, w1.
    void FillFromTree(PathVertex& vertex, int32_t element, float w0, float w1,
                      const Ray& ray) const;
    /// The embedded environment's nearest hit, its model numbered after the gathered list.
    bool UnmeshedNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const;

    KDTree m_root;
    std::vector<SceneElement> m_elementMap;
    int32_t m_maxObjects = 20;
    float m_minVolume = 0.0f;
    bool m_buildEdges = false;
    /// Whether some model may refuse a hit, so that the tree's candidates need judging.
    bool m_judgesHits = true;
    uint32_t m_threadCount = 1;
    RawEnvironment m_unmeshed;
    // Per-thread statistics and batch records: each thread writes only its own entry.
    mutable std::vector<ThreadData> m_threads;
};

namespace kd_tree_environment {

LogStream& Log();

}  // namespace kd_tree_environment

}  // namespace vsdk
