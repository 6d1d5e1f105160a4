// kd_tree_environment.cpp: the kDTree Environment's setting, statistics and queries.
// Every query asks the kd-tree first and lets the embedded environment find a nearer hit.
#include "environments/kd_tree_environment.h"

#include <algorithm>

#include "foundation/log_stream.h"
#include "geometry/clearance_hull.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "modifiers/hit_modifier.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

constexpr const char* kNotInitialized = "Warning: Environment not properly initialized.\n";

// Whether no triangle of the leaves below node meets hull; tests counts the triangle tests.
bool ClearsHullBelow(const KDTree& node, const std::vector<TriangleRecord>& records,
                     const Point3D& origin, const ClearanceHull& hull, uint32_t& tests) {
    // A box the hull cannot meet clears its whole subtree at once, and none of its triangles count
    // towards tests.
    if (!hull.BoxMayMeet(node.boxMin, node.boxMax)) return true;
    // Inner nodes only pass the question down. One child that is not clear settles the answer, and
    // a null child counts as clear.
    if (node.childCount != 0) {
        for (const std::unique_ptr<KDTree>& child : node.children) {
            if (child != nullptr && !ClearsHullBelow(*child, records, origin, hull, tests))
                return false;
        }
        return true;
    }
    for (const int32_t element : node.elements) {
        // The reference tests is shared by the whole recursion, so the limit holds for the entire
        // walk and not per leaf. Running over it returns false, which here means "not proven
        // clear" and not "something is in the way".
        if (++tests > ClearanceHull::kMostTreeTests) return false;
        // An index outside the records cannot be tested, so it also gives the cautious answer
        // instead of being skipped.
        if (element < 0 || static_cast<size_t>(element) >= records.size()) return false;
        const TriangleRecord& record = records[static_cast<size_t>(element)];
        if (!hull.Separates(record.Corner(0), record.Corner(1), record.Corner(2), origin))
            return false;
    }
    return true;
}

}  // namespace

/// What the tree's candidate filter needs to judge a hit like the Raw Environment does.
struct KDTreeEnvironment::FilterContext {
    // The filter is a static function, so the environment has to travel in the context.
    const KDTreeEnvironment* environment = nullptr;
    const Ray* ray = nullptr;
    /// Made only for a model with an acceptance modifier: most rays never need it.
    LazyVertex* scratch = nullptr;
};

KDTreeEnvironment::KDTreeEnvironment() {
    // The batch walk writes up to kBatchRays records into this buffer, so the first thread gets
    // its full size here, before ResizeThreadData has run.
    m_threads[0].records.resize(KDTree::kBatchRays);
}

KDTreeEnvironment::~KDTreeEnvironment() = default;

const ParameterTable& KDTreeEnvironment::GetParameterTable() const {
    // Both tables are static because the function returns a reference, which must outlive the
    // call.
    static constexpr ParameterSpec kParameters[] = {MaxObjectsPerCellRow()};
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

void KDTreeEnvironment::ResizeThreadData() {
    // Assigning replaces every entry, counts and record buffers included, so each buffer has to be
    // sized again below. Queries hold references into m_threads, so none may be running here.
    m_threads.assign(m_threadCount, KDTreeThreadData());
    for (KDTreeThreadData& data : m_threads)
        data.records.resize(KDTree::kBatchRays);
    // The tree and the embedded environment are handed the same thread index as m_threads, so all
    // three must agree on the count.
    m_root.SetThreadCount(m_threadCount);
    m_unmeshed.SetThreadCount(m_threadCount);
}

// The tree, the element map and the face frames are all looked up by flattened triangle number, so
// they are dropped together. Keeping one would pair old numbers with a new tree.
void KDTreeEnvironment::ClearTree() {
    m_root.Clear(m_threadCount);
    m_root.SetHeldPrimitive(Handle<GeometryPrimitive>());
    m_elementMap.clear();
    m_faceFrames.Clear();
}

bool KDTreeEnvironment::Shutdown() {
    // Summed first and logged even when the environment was never initialized; only the gathered
    // lists depend on that state.
    const RayCounts counts = SumRayCounts();
    LogStream& log = HomeLog();
    log << "Total Ray Tests : " << static_cast<uint32_t>(counts.rayTests)
        << ", Intersections found : " << static_cast<uint32_t>(counts.rayHits)
        << ", Shadow Ray Tests : " << static_cast<uint32_t>(counts.shadowRayTests)
        << ", Intersections found : " << static_cast<uint32_t>(counts.shadowRayHits) << "\n";
    // The counts stay until the next build resets them.
    ClearTree();
    m_unmeshed.Clear();
    if (!IsInitialized()) {
        log << kNotInitialized;
        return false;
    }
    ReleaseGathered();
    SetInitialized(false);
    return true;
}

// The element must be a valid flattened triangle number, since neither lookup checks its range.
// The map gives the model's index in the gathered list.
const Model& KDTreeEnvironment::TreeModel(int32_t element) const {
    const SceneElement& entry = m_elementMap[static_cast<size_t>(element)];
    return *GetGatheredModels()[static_cast<uint32_t>(entry.model)];
}

void KDTreeEnvironment::FillFromTree(PathVertex& vertex, int32_t element, float w0, float w1,
                                     const Ray& ray) const {
    // Started before the map and model lookups, so that the frame data can be on its way while
    // they run.
    m_faceFrames.Prefetch(element);
    const SceneElement& entry = m_elementMap[static_cast<size_t>(element)];
    const Model& model = TreeModel(element);
    // Two numbers are in play: entry.element is the triangle within its own model, element the one
    // in the flattened mesh. If map entry 12 holds model 1, element 2, the parameters carry 2
    // while the vertex and the frame are keyed by 12.
    const SurfaceParameters parameters{w0, w1, entry.element, SurfaceParameters::kTriangleFlag};
    FillVertexFromTriangle(vertex, model, entry.model, element, parameters,
                           m_faceFrames.FrameAt(model, entry.model, element, parameters), ray);
}

bool KDTreeEnvironment::UnmeshedNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const {
    if (m_unmeshed.GetModelCount() == 0 || !m_unmeshed.IntersectNearest(ray, vertex, thread))
        return false;
    // The embedded environment numbers its own models from zero. With 5 gathered models, its model
    // 2 becomes 7 and cannot be mistaken for a gathered one.
    vertex.modelIndex += static_cast<int32_t>(GetGatheredModels().Size());
    return true;
}

bool KDTreeEnvironment::AcceptCandidate(const void* context, int32_t element, float u, float v,
                                        float facing) {
    const FilterContext& filter = *static_cast<const FilterContext*>(context);
    const KDTreeEnvironment& environment = *filter.environment;
    const Model& model = environment.TreeModel(element);
    // An Exit Blocker stops rays that meet its front only.
    if (model.HasFlag(Model::kExitBlocker) && facing >= 0.0f) return false;
    if (model.acceptanceModifier.IsEmpty()) return true;
    PathVertex& scratch = filter.scratch->Get();
    // The fill wants the first two corner weights, but the walk reports u and v. For u = 0.25 and
    // v = 0.5 it gets w0 = 0.25 and w1 = 0.25, leaving 0.5, which is v, for the third corner.
    // Filling the scratch vertex keeps a refused candidate out of the caller's vertex.
    environment.FillFromTree(scratch, element, 1.0f - u - v, u, *filter.ray);
    return model.acceptanceModifier->Apply(scratch.hit);
}

[[gnu::always_inline]] inline bool KDTreeEnvironment::TreeNearest(const Ray& ray, uint32_t thread,
                                                                  SurfaceParameters& hit,
                                                                  Point3D& point) const {
    // Counted before the walk, so misses count too. The thread index is used unchecked: callers
    // validate it first.
    ++m_threads[thread].rayTests;
    // The walk misses an untraceable ray by itself.
    LazyVertex scratch;
    // The context points at locals of this call, so it is valid only while the walk below runs.
    FilterContext context{this, &ray, &scratch};
    // Unjudged, every candidate counts: the walk needs no filter.
    return m_root.IntersectNearest(ray, hit, point, static_cast<int32_t>(thread),
                                   m_judgesHits ? &KDTreeEnvironment::AcceptCandidate : nullptr,
                                   &context);
}

[[gnu::always_inline]] inline bool KDTreeEnvironment::NearestHit(const Ray& ray, PathVertex& vertex,
                                                                 uint32_t thread) const {
    SurfaceParameters hit;
    Point3D point;
    const bool treeHit = TreeNearest(ray, thread, hit, point);
    // Only the winning triangle is filled into the caller's vertex, after the walk has ended.
    if (treeHit) FillFromTree(vertex, hit.element, hit.u, hit.v, ray);
    // The embedded environment misses an untraceable ray by itself.
    return FinishNearest(
        m_unmeshed, treeHit, ray, point, vertex, m_threads[thread].rayHits,
        [&](const Ray& part, PathVertex& found) { return UnmeshedNearest(part, found, thread); });
}

bool KDTreeEnvironment::NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                                            uint32_t thread, float epsilon) const {
    // The embedded environment answers with whole vertices: its hits take the full query.
    if (m_unmeshed.GetModelCount() > 0)
        return Environment::NearestOwnerBetween(a, b, out, thread, epsilon);
    if (!ThreadIsValid(thread)) return false;
    SurfaceParameters hit;
    Point3D point;
    // The segment IntersectNearestBetween asks about, so that both name the same owner.
    if (!TreeNearest(OffsetSegment(a, b, epsilon), thread, hit, point)) return false;
    // This path does not go through FinishNearest, so the hit is counted here.
    ++m_threads[thread].rayHits;
    // What FillFromTree names: the model of the flattened triangle, and the triangle.
    out = {&TreeModel(hit.element), hit.element};
    return true;
}

bool KDTreeEnvironment::TreeClearsHull(const ClearanceHull& hull) const {
    uint32_t tests = 0;
    // The null test must come before the cache is read. An unfinished hull or a missing cache
    // gives false, so true is returned only after a completed walk. It speaks for the tree alone,
    // not for the unmeshed models.
    return hull.IsFinished() && m_root.cache != nullptr &&
           ClearsHullBelow(m_root, m_root.cache->records, m_root.recordOrigin, hull, tests);
}

bool KDTreeEnvironment::IntersectNearest(const Ray& ray, PathVertex& vertex,
                                         uint32_t thread) const {
    if (!ThreadIsValid(thread)) return false;
    return NearestHit(ray, vertex, thread);
}

bool KDTreeEnvironment::TreeOccludes(const Ray& ray, uint32_t thread) const {
    SurfaceParameters hit;
    return m_root.IsOccluded(ray, hit, static_cast<int32_t>(thread));
}

uint32_t KDTreeEnvironment::TreeOccludedBatch(uint32_t count, const Point3D& origin,
                                              const Point3D* targets, uint8_t* results,
                                              uint32_t thread) const {
    return m_root.IsOccludedBatch(count, origin, targets, results, static_cast<int32_t>(thread));
}

uint32_t KDTreeEnvironment::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                                  const Point3D* directions, PathVertex* vertices,
                                                  uint32_t thread) const {
    // Returns before a vertex is touched, so the caller's vertices are not marked as misses in
    // this case.
    if (!ThreadIsValid(thread)) return 0;
    KDTreeThreadData& data = m_threads[thread];
    ElementMailbox* mailbox = m_root.GetMailbox(static_cast<int32_t>(thread));
    uint32_t found = 0;
    for (uint32_t start = 0; start < count; start += KDTree::kBatchRays) {
        // The last pass takes what is left: two full batches plus 3 rays give kBatchRays,
        // kBatchRays and 3.
        const uint32_t n = std::min(KDTree::kBatchRays, count - start);
        // The batch walk bypasses TreeNearest, so its rays are counted here. A refused ray is cast
        // again through TreeNearest, which counts it once more; the decrement before that second
        // cast keeps it at one test.
        data.rayTests += n;
        // No filter is passed, so each record is the nearest triangle before judgement. The loop
        // below applies the rules of AcceptCandidate afterwards.
        m_root.IntersectNearestBatch(n, origin, directions + start, data.records.data(),
                                     static_cast<int32_t>(thread));
        PrefetchFills(data.records.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            PathVertex& vertex = vertices[start + i];
            const Ray ray = Ray::FromOrigin(origin, directions[start + i]);
            const SurfaceParameters& hit = data.records[i];
            // The tree found nothing, so the embedded environment is asked along the whole ray.
            if (hit.element < 0) {
                if (UnmeshedNearest(ray, vertex, thread)) {
                    ++data.rayHits;
                    ++found;
                } else {
                    vertex.hit.element = -1;
                }
                continue;
            }
            const int32_t element = hit.element;
            const Model& model = TreeModel(element);
            // Filled before judgement because the modifier reads vertex.hit. If the hit is
            // refused, the second cast overwrites the vertex or marks it as a miss.
            FillFromTree(vertex, element, hit.u, hit.v, ray);
            // The facing only where an Exit Blocker asks: the record is a miss of its own.
            const bool fromBehind = model.HasFlag(Model::kExitBlocker) &&
                                    m_root.cache->records[static_cast<size_t>(element)].NormalDot(
                                        ray.direction) >= 0.0f;
            const bool accepted = !fromBehind && (model.acceptanceModifier.IsEmpty() ||
                                                  model.acceptanceModifier->Apply(vertex.hit));
            if (accepted) {
                ++data.rayHits;
                ++found;
                if (m_unmeshed.GetModelCount() > 0) {
                    // The segment ends at the tree's hit, so only something nearer can replace it.
                    // The result is ignored because the ray is already counted as a hit either
                    // way.
                    UnmeshedNearest(Ray::Segment(origin, vertex.hit.Point()), vertex, thread);
                }
                continue;
            }
            // Refused: cast the ray again with that triangle excluded, judging every later
            // candidate as the single query does.
            --data.rayTests;
            // The exclusion goes into this thread's mailbox, the one the walk inside NearestHit
            // uses.
            mailbox->Exclude(static_cast<uint32_t>(element));
            // NearestHit keeps the hit statistics itself, so only found is raised here.
            if (NearestHit(ray, vertex, thread)) {
                ++found;
            } else {
                vertex.hit.element = -1;
            }
            // Must run after a hit and a miss alike, or later rays of this thread would pass
            // through the triangle.
            mailbox->Readmit(static_cast<uint32_t>(element));
        }
    }
    // A number of rays, not a prefix length: hits and misses stay mixed in vertices, and a miss
    // has hit.element at -1.
    return found;
}

bool KDTreeEnvironment::GetBounds(Point3D& min, Point3D& max) const {
    const Handle<GeometryPrimitive>& mesh = m_root.GetHeldPrimitive();
    Point3D meshMin, meshMax, rawMin, rawMax;
    // With no held mesh, as after ClearTree, this fails and leaves min and max untouched.
    if (mesh.IsEmpty() || !mesh->GetBounds(meshMin, meshMax)) return false;
    const bool raw = m_unmeshed.GetBounds(rawMin, rawMax);
    MergeBounds(meshMin, meshMax, rawMin, rawMax, min, max);
    return raw;
}

}  // namespace vsdk
