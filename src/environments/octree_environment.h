// octree_environment.h: "Octree Environment", the default environment: merged meshes in an octree.
// Models that are not triangle meshes go to an embedded Raw Environment; queries combine both.
#pragma once

#include <cstdint>
#include <vector>

#include "environments/face_frames.h"
#include "environments/octree.h"
#include "environments/tree_environment.h"
#include "geometry/mesh_shape.h"

namespace vsdk {

class MeshShape;

/// The octree environment's rays cast and found and its batch scratch, per thread, on a
/// cache line of its own.
struct alignas(64) OctreeThreadData : RayCounts {
    std::vector<OctreeHit> hits;
    std::vector<uint32_t> indices;
    std::vector<Point3D> points;
    std::vector<const WalkNode*> leaves;
};

/// The default environment (kind 2, "Octree Environment", version "1.02"). At build time
/// the triangles of every enabled, visible mesh model are merged into one world-space mesh
/// under an octree; above "Instancing Switch" triangles, repeated meshes become placements
/// of shared child octrees; every other model goes to an embedded Raw Environment.
///
/// Parameters (Integer): "Max Objects per Cell" (20; values of 10 or less store 10, above
/// 1,000,000 store 1,000,000 with a warning), "Instancing Switch" (1,000,000), "Caching Switch"
/// (6,000,000: from this many merged triangles on, the octree reads the mesh instead of keeping
/// triangle records). Commands: "Lock Cache" (the build survives shutdown for the next render),
/// "Reset Cache".
///
/// Element keys: a merged triangle's index; an instance's first id plus the triangle; an
/// unmeshed model's first id plus its element (−1 without one). Queries take the calling
/// thread's index, below the count given to SetThreadCount; ray statistics are counted per
/// thread and logged at shutdown.
class OctreeEnvironment final : public TreeEnvironment<OctreeEnvironment, OctreeThreadData> {
  public:
    static constexpr const char* kName = "Octree Environment";
    static constexpr const char* kVersion = "1.02";
    static constexpr int32_t kLeastObjectsPerCell = 10;

    OctreeEnvironment();
    ~OctreeEnvironment() override;

    bool Shutdown() override;
    /// A new environment with the initial settings; nothing of this one is copied.
    Handle<Module> Clone() const override;
    Array<String> GetCommandNames(ModuleGroup* context) override;
    bool ExecuteCommand(const String& command, ModuleGroup* context) override;

    bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                    bool flag) override;
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const override;
    uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin, const Point3D* directions,
                                   PathVertex* vertices, uint32_t thread) const override;
    uint32_t FindElementsNear(int32_t modelIndex, const Point3D& point, float radius,
                              ElementVisitor visitor, void* data, uint32_t thread) const override;
    bool AreSmoothNeighbours(int32_t a, int32_t b) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectNearestBetween(const PathVertex& a, const PathVertex& b, PathVertex& out,
                                 uint32_t thread, float epsilon) const override;
    bool NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                             uint32_t thread, float epsilon) const override;
    bool NearestOwnerFrom(const SegmentSource& a, const PathVertex& b, HitOwner& out,
                          uint32_t thread, float epsilon) const override;
    bool IntersectNearestOffset(const PathVertex& from, const Ray& ray, PathVertex& out,
                                uint32_t thread, float epsilon) const override;
    bool IntersectAllBetween(const PathVertex& a, const PathVertex& b, Array<PathVertex>& hits,
                             int32_t mask, uint32_t thread, float epsilon) const override;
    bool IntersectAllFrom(const SegmentSource& a, const PathVertex& b, Array<PathVertex>& hits,
                          int32_t mask, uint32_t thread, float epsilon) const override;
    uint32_t IntersectAll(const PathVertex& start, const Ray& ray, Array<PathVertex>& hits,
                          uint32_t thread, float epsilon) const override;

    const Octree& GetOctree() const { return m_octree; }

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class TreeEnvironment<OctreeEnvironment, OctreeThreadData>;
    struct Exclusion {
        int32_t model = -1;
        int32_t element = -1;
    };
    struct FilterContext;
    static bool NearestFilter(const HitCandidate& candidate);
    static bool AllHitsFilter(const HitCandidate& candidate);
    static bool BetweenFilter(const HitCandidate& candidate);
    /// Whether BetweenFilter would stop at a candidate at once, appending nothing.
    static bool BetweenStops(const HitCandidate& candidate);

    void BuildOctree();
    void ClearBuild();
    void ResizeThreadData();
    bool TreeOccludes(const Ray& ray, uint32_t thread) const;
    bool TreeClearsHull(const ClearanceHull& hull) const { return m_octree.ClearsHull(hull); }
    /// Placed meshes and uncached trees leave both batch queries to the single ones.
    bool WalksBatches() const { return !m_octree.HasInstances() && m_octree.IsCached(); }
    uint32_t TreeOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                               uint8_t* results, uint32_t thread) const;
    bool NearestHit(const Ray& ray, PathVertex& vertex, uint32_t thread, const Exclusion& a,
                    const Exclusion& b) const;
    /// The octree's nearest hit along ray, past the excluded triangles; counts nothing.
    bool NearestTreeHit(const Ray& ray, uint32_t thread, const Exclusion& a, const Exclusion& b,
                        OctreeHit& hit, Point3D& point) const;
    /// The model and local triangle of an octree triangle (instance −1: merged mesh).
    bool Resolve(int32_t instance, int32_t element, int32_t& model, int32_t& local,
                 int32_t& key) const;
    void FillFromOctree(PathVertex& vertex, int32_t instance, int32_t element, float w0, float w1,
                        uint32_t flags, const Ray& ray) const;
    /// Reads the flat meshes' faces for FillFromOctree.
    void PlaceFaces();
    /// Turns a vertex of the embedded environment into one of this environment.
    void TranslateUnmeshed(PathVertex& vertex) const;
    bool UnmeshedNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const;
    Exclusion ExclusionFor(const PathVertex& vertex, const Point3D& start,
                           const Point3D& direction) const;
    /// Whether an owner query between a and b goes to the base's full form: the embedded
    /// environment answers with whole vertices, and an end on no model of this one has none.
    bool OwnerQueryNeedsFullForm(const PathVertex& a, const PathVertex& b) const;
    /// The owner of the nearest hit on a segment between a and b (thread valid).
    bool OwnerOnSegment(const Ray& segment, const PathVertex& a, const PathVertex& b, HitOwner& out,
                        uint32_t thread) const;
    /// The hits IntersectAllBetween appends on a segment between a and b (thread valid).
    bool AllHitsOnSegment(const Ray& segment, const PathVertex& a, const PathVertex& b,
                          Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                          float epsilon) const;
    /// The segment between two vertices of this environment's models, each end moved off
    /// its surface toward the other.
    Ray SegmentBetween(const PathVertex& a, const PathVertex& b) const;

    Octree m_octree;
    int32_t m_maxDepth = 8;
    int32_t m_instancingSwitch = 1000000;
    int32_t m_cachingSwitch = 6000000;
    uint32_t m_largeSceneTriangles = 8000000;
    float m_minCellVolume = 1e-12f;
    float m_secondCellVolume = 1e-6f;
    bool m_lockCache = false;
    std::vector<int32_t> m_unmeshedModelIndex;
    // The merged triangles' origins: every merged model's triangles in turn, so one run a
    // model (the shared ElementMap stays empty).
    ElementRuns m_elementRuns;
    FaceFrames m_faceFrames;
};

}  // namespace vsdk
