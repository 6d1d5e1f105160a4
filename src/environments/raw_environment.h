// raw_environment.h: "Raw Environment", the brute-force environment that tests every model.
// Also embedded in the octree environment for the models that are not triangle meshes.
#pragma once

#include <cstdint>
#include <vector>

#include "environments/environment.h"
#include "foundation/array.h"
#include "geometry/geometry_primitive.h"
#include "geometry/oriented_box.h"
#include "geometry/ray.h"
#include "module/kernel_member.h"
#include "module/named_module.h"

namespace vsdk {

/// The brute-force environment (kind 2, "Raw Environment", version "1.02"): every query
/// visits the gathered models in list order, each in its own space, behind a box test when
/// the surface's intersection cost exceeds 1. No parameters, no commands. A hit's vertex
/// carries the model's index in both index fields.
class RawEnvironment : public Environment, public KernelMember, public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Raw Environment";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kEnvironment;

    RawEnvironment();
    ~RawEnvironment() override;

    String GetName() const override;
    String GetVersion() const override;
    /// Releases the build; "Warning: Environment not properly initialized." when unbuilt.
    bool Shutdown() override;

    /// "Warning: Environment already initialized." when built; otherwise gathers the
    /// scene and prepares the boxes.
    bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                    bool flag) override;
    /// Gives count query threads (0 means 1) their scratch lists.
    void SetThreadCount(uint32_t count) override;
    bool IsOccluded(const Ray& ray, uint32_t thread) const override;
    /// For the segments from origin to targets[i] whose results[i] is still 0, sets it to 1
    /// where a model of this environment blocks the segment; answers how many it set. The
    /// accelerated environments keep their unmeshed models here and finish their batches so.
    uint32_t OccludeRemaining(uint32_t count, const Point3D& origin, const Point3D* targets,
                              uint8_t* results, uint32_t thread) const;
    bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const override;
    bool GetBounds(Point3D& min, Point3D& max) const override;
    bool IntersectAllBetween(const PathVertex& a, const PathVertex& b, Array<PathVertex>& hits,
                             int32_t mask, uint32_t thread, float epsilon) const override;
    uint32_t IntersectAll(const PathVertex& start, const Ray& ray, Array<PathVertex>& hits,
                          uint32_t thread, float epsilon) const override;

    /// Appends a model unless its surface's shape is empty; answers whether it was added.
    bool AddModel(const Handle<Model>& model);
    /// Rebuilds one box per gathered model.
    void PrepareModels();
    /// Releases what a build made, keeping the initialised flag.
    void Clear();
    uint32_t GetThreadCount() const { return static_cast<uint32_t>(m_threads.size()); }

  private:
    struct alignas(64) ThreadLists {
        Array<Transform> hitFrames;
        Array<int32_t> hitElements;
    };

    bool ThreadIsValid(uint32_t thread) const;
    /// Whether model i is tested for ray (in world space); local receives its own-space ray.
    bool Reaches(uint32_t i, const Ray& ray, Ray& local) const;
    void AppendHits(uint32_t i, const Ray& ray, Array<PathVertex>& hits, uint32_t thread,
                    uint32_t& appended, bool* blocked, int32_t mask) const;

    std::vector<OrientedBox> m_boxes;
    // Per-thread scratch: each query thread writes only its own entry.
    mutable std::vector<ThreadLists> m_threads;
};

/// Fills vertex for a hit on model (index i) whose surface gave the local frame local and
/// element, for the query ray (algorithm shared by the environments).
void FillVertexFromHit(PathVertex& vertex, const Model& model, int32_t index,
                       const Transform& local, int32_t element, const Ray& ray);
/// The same, completing the record only up to its frame: the caller decides the side.
void BeginVertexFromHit(PathVertex& vertex, const Model& model, int32_t index, int32_t element);
/// Fills vertex for a hit on triangle parameters.element of model's mesh (index i), keyed
/// key in the environment's numbering; frame is the shape's at the parameters under the
/// model's placement.
void FillVertexFromTriangle(PathVertex& vertex, const Model& model, int32_t index, int32_t key,
                            const SurfaceParameters& parameters, const Transform& frame,
                            const Ray& ray);

/// Whether one of models may refuse a hit on it: an Exit Blocker (met from behind) or one
/// with an acceptance modifier. Without one, every candidate hit of a tree counts.
bool ModelsJudgeHits(const Array<Handle<Model>>& models);

/// Ends an accelerated environment's nearest-hit query with the models it keeps outside
/// its tree. After a tree hit at point (vertex already filled), a nearer unmeshed hit
/// replaces it; after a miss, the unmeshed models answer alone. unmeshedNearest(ray, vertex)
/// asks the embedded environment and numbers its hit as the owner does; rayHits counts an
/// answered query.
template <class UnmeshedNearest>
bool FinishNearest(const RawEnvironment& unmeshed, bool treeHit, const Ray& ray,
                   const Point3D& point, PathVertex& vertex, uint64_t& rayHits,
                   UnmeshedNearest unmeshedNearest) {
    if (treeHit) {
        ++rayHits;
        if (unmeshed.GetModelCount() > 0) {
            Ray front = Ray::Segment(ray.origin, point);
            front.openStart = ray.openStart;
            unmeshedNearest(front, vertex);
        }
        return true;
    }
    if (!unmeshedNearest(ray, vertex)) return false;
    ++rayHits;
    return true;
}

}  // namespace vsdk
