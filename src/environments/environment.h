// environment.h: the kind base of the acceleration environments and the scene they gather.
// Render threads query an environment concurrently: every query is const and takes the
// caller's thread index.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/array.h"
#include "foundation/point3d.h"
#include "foundation/transform.h"
#include "interaction/path_vertex.h"
#include "module/kind_module.h"

namespace vsdk {

class BSDF;
class ClearanceHull;
struct PathVertex;
struct Ray;

/// Called once per element near a point, with the element's index inside its model.
using ElementVisitor = bool (*)(uint32_t element, void* data);

/// What a hit names of itself: its model and environment-wide element id.
struct HitOwner {
    const Model* model = nullptr;
    int32_t elementId = -1;
};

/// The start of many segments from one vertex, made once for all of them: a segment takes the
/// origin on its far end's side of the vertex's geometric normal, as OffsetOrigin gives it.
struct SegmentSource {
    const PathVertex* vertex = nullptr;
    Point3D point{0, 0, 0};
    Point3D normal{0, 0, 1};
    /// [1] for far ends in front of the normal, [0] for the others.
    Point3D origins[2];

    /// The origin of a segment toward far: OffsetOrigin(*vertex, far − point).
    const Point3D& Toward(const Point3D& far) const {
        return origins[Dot(normal, far - point) > 0.0f ? 1 : 0];
    }
};

/// The material's scattering through the reading accessor (an empty cell reads as the
/// null material): queries must not create anything in shared modules.
const BSDF& ReadBSDF(const Handle<Material>& material);

/// Counts the geometry models that gathering makes of a model list, and sets needsGathering
/// when the list cannot be used as it is (a disabled model, a package, a model without
/// geometry or with sub-models). The flag is only ever set.
int32_t CountPrimitives(const Array<Handle<Model>>& models, uint8_t& needsGathering);

/// An environment holds the scene flattened for rendering: the geometry models to
/// intersect, each placed in world space, the top-level model each came from, the lights
/// that can illuminate (including lights made for emitting models without geometry), and
/// the first element number of each gathered model in one scene-wide numbering. Concrete
/// environments call the base BuildScene first and then build their structure.
///
/// The null environment hits nothing. The query defaults are built on IntersectNearest and
/// IsOccluded, so an environment that answers those two answers them all.
class Environment : public KindModule<ModuleType::kEnvironment, "Null Environment"> {
  public:
    Environment();
    ~Environment() override;

    /// Releases the gathered data; false when the environment was not initialised.
    bool Shutdown() override;

    virtual bool Build(const Array<Handle<Model>>& models);
    /// Gathers models and lights (lights may be null); false when already initialised.
    virtual bool BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                            bool flag);
    virtual bool IsInitialized() const;
    virtual void SetThreadCount(uint32_t count);
    virtual bool IsOccluded(const Ray& ray, uint32_t thread) const;
    virtual bool IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const;
    /// The nearest hits of count unbounded rays from origin along directions; a miss sets
    /// the vertex's element to −1. Answers the number of hits.
    virtual uint32_t IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                           const Point3D* directions, PathVertex* vertices,
                                           uint32_t thread) const;
    /// Whether the segments from origin to each target are blocked (result byte 1); answers
    /// the number blocked.
    virtual uint32_t IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                     uint8_t* results, uint32_t thread) const;
    virtual uint32_t FindElementsNear(int32_t modelIndex, const Point3D& point, float radius,
                                      ElementVisitor visitor, void* data, uint32_t thread) const;
    virtual bool AreSmoothNeighbours(int32_t a, int32_t b) const;
    virtual bool GetBounds(Point3D& min, Point3D& max) const;
    /// The nearest hit strictly between two vertices, each end pulled in by epsilon.
    virtual bool IntersectNearestBetween(const PathVertex& a, const PathVertex& b, PathVertex& out,
                                         uint32_t thread, float epsilon) const;
    /// The owner of the hit IntersectNearestBetween finds, for callers that read no more of
    /// it; a miss leaves out as it was.
    virtual bool NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                                     uint32_t thread, float epsilon) const;
    /// NearestOwnerBetween(*a.vertex, b, …) for a source that PrepareSegmentSource made of that
    /// vertex; the shading-side work of many queries from one vertex is done there once.
    virtual bool NearestOwnerFrom(const SegmentSource& a, const PathVertex& b, HitOwner& out,
                                  uint32_t thread, float epsilon) const;
    /// The nearest hit along ray past the vertex it starts from, moved on by epsilon.
    virtual bool IntersectNearestOffset(const PathVertex& from, const Ray& ray, PathVertex& out,
                                        uint32_t thread, float epsilon) const;
    /// Appends the hits between a and b; true when one of them blocks light of the
    /// components in mask (bit 31 set: models that cast no shadow are looked through).
    virtual bool IntersectAllBetween(const PathVertex& a, const PathVertex& b,
                                     Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                     float epsilon) const;
    /// IntersectAllBetween(*a.vertex, b, …) for a source that PrepareSegmentSource made of
    /// that vertex.
    virtual bool IntersectAllFrom(const SegmentSource& a, const PathVertex& b,
                                  Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                  float epsilon) const;
    /// Appends every hit along ray from start on; answers the number appended.
    virtual uint32_t IntersectAll(const PathVertex& start, const Ray& ray, Array<PathVertex>& hits,
                                  uint32_t thread, float epsilon) const;
    /// Whether nothing of this environment meets hull: true only when that is certain, false
    /// (the default) when something may. A true answer stands for segments owner queries that
    /// lie inside the hull, counted as queries that met nothing.
    virtual bool ClearsHull(const ClearanceHull& hull, uint32_t segments, uint32_t thread) const;
    /// Counts segments more owner queries as a true ClearsHull answer counts them: for those
    /// inside a hull this environment cleared before (nothing to count by default, as the
    /// default clears nothing).
    virtual void CountClearSegments(uint32_t segments, uint32_t thread) const;
    virtual int32_t TestVisibilityBetween(const PathVertex& a, const PathVertex& b, PathVertex& out,
                                          uint32_t thread, float epsilon) const;
    virtual bool HasHit(const Ray& ray, PathVertex& out, uint32_t thread) const;
    /// The segment a shadow ray from vertex to the point to follows: from off the surface
    /// on to's side for a hit on one of this environment's models, else from the vertex's
    /// point pulled in by epsilon of the length; the far end pulled in by epsilon.
    Ray SegmentFrom(const PathVertex& from, const Point3D& to, float epsilon) const;
    /// Makes source the start of segments from vertex, which must outlive it.
    static void PrepareSegmentSource(const PathVertex& vertex, SegmentSource& source);

    /// Appends the geometry models (and, with gatherLights, the lights of emitting models
    /// without geometry) that models make under frame (null: none).
    void GatherModels(const Array<Handle<Model>>& models, const Handle<Model>& source,
                      bool gatherLights, const Transform* frame);
    /// Appends the cell's light, or its enabled members, when they can illuminate.
    void GatherLight(const Handle<Light>& light);

    /// The flag a build polls to end early, set by the render that asked for it (null:
    /// none). It must outlive the build; a stopped build leaves the environment unbuilt.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }
    bool IsStopRequested() const {
        return m_stop != nullptr && m_stop->load(std::memory_order_relaxed);
    }
    const std::atomic<bool>* GetStopFlag() const { return m_stop; }

    const Array<Handle<Model>>& GetGatheredModels() const { return m_models; }
    const Array<Handle<Light>>& GetGatheredLights() const { return m_lights; }
    const Array<Handle<Model>>& GetSourceModels() const { return m_sourceModels; }
    /// The first scene-wide element number of each gathered model.
    const FixedArray<int32_t>& GetFirstElementIds() const { return m_firstElementIds; }
    uint32_t GetModelCount() const { return m_modelCount; }
    /// Whether vertex is a hit on one of this environment's models, so that rays leave it
    /// from off its surface rather than by a step along them.
    bool IsModelHit(const PathVertex& vertex) const;

  protected:
    /// For environments that fill or empty the lists themselves (the embedded forms).
    Array<Handle<Model>>& MutableGatheredModels() { return m_models; }
    Array<Handle<Model>>& MutableSourceModels() { return m_sourceModels; }
    Array<Handle<Light>>& MutableGatheredLights() { return m_lights; }
    FixedArray<int32_t>& MutableFirstElementIds() { return m_firstElementIds; }
    void SetModelCount(uint32_t count) { m_modelCount = count; }
    void SetInitialized(bool initialized) { m_initialized = initialized ? 1 : 0; }
    /// Where a ray from vertex toward probe (a direction) starts: the record's origin on
    /// probe's side of the surface, or, without one, the point stepped off the surface to
    /// that side by the record's surface offset.
    /// Inline: every query between vertices asks it for both ends.
    [[gnu::always_inline]] static Point3D OffsetOrigin(const PathVertex& vertex,
                                                       const Point3D& probe);
    /// OffsetOrigin for a probe in front of the geometric normal (front) or not.
    [[gnu::always_inline]] static Point3D OriginOnSide(const PathVertex& vertex, bool front);
    /// The segment IntersectNearestBetween asks about: between two vertices, each end moved
    /// toward the other, off its surface for a model hit, else pulled in by epsilon of the
    /// length.
    Ray OffsetSegment(const PathVertex& a, const PathVertex& b, float epsilon) const;
    /// Empties the model, light and source lists and the first element ids.
    void ReleaseGathered();

  private:
    /// Where a segment from vertex along d starts: off its surface for a model hit, else its
    /// point moved on by e of d.
    Point3D SegmentStart(const PathVertex& vertex, const Point3D& d, float e) const;

    Array<Handle<Model>> m_models;
    Array<Handle<Light>> m_lights;
    Array<Handle<Model>> m_sourceModels;
    FixedArray<int32_t> m_firstElementIds;
    uint32_t m_modelCount = 0;
    uint8_t m_initialized = 0;
    const std::atomic<bool>* m_stop = nullptr;
};

[[gnu::always_inline]] inline Point3D Environment::OffsetOrigin(const PathVertex& vertex,
                                                                const Point3D& probe) {
    return OriginOnSide(vertex, Dot(vertex.hit.GeometricNormal(), probe) > 0.0f);
}

[[gnu::always_inline]] inline Point3D Environment::OriginOnSide(const PathVertex& vertex,
                                                                bool front) {
    const Point3D n = vertex.hit.GeometricNormal();
    const Point3D& origin = front ? vertex.hit.frontOrigin : vertex.hit.backOrigin;
    const Point3D& p = vertex.hit.Point();
    if (!(origin == p)) return origin;
    // Analytic shapes give exact frames and so no secondary-ray origins: a ray from the hit
    // point itself may meet the same surface again within rounding. Step off it to the
    // probe's side by the record's own surface offset.
    const float e = HitRecord::SurfaceOffsetAt(p);
    return front ? p + n * e : p - n * e;
}

}  // namespace vsdk
