// octree_environment.cpp: the Octree Environment's settings, statistics and queries.
// Every query asks the octree first and lets the embedded environment find a nearer hit.
#include "environments/octree_environment.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>

#include <emmintrin.h>

#include "foundation/log_stream.h"
#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "materials/bsdf.h"
#include "modifiers/hit_modifier.h"
#include "module/module_type.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

constexpr const char* kNotInitialized = "Warning: Environment not properly initialized.\n";
// Each string is both the name GetCommandNames offers and the text ExecuteCommand compares
// against, so sharing the constants keeps menu and handler in step.
constexpr const char* kLockCache = "Lock Cache";
constexpr const char* kResetCache = "Reset Cache";
// Batches run in chunks of this many rays, so the per-thread lists never grow in a render.
constexpr uint32_t kBatchChunk = 256;

// The instance a tree hit lies in; −1 for the octree's own mesh.
int32_t InstanceOf(const OctreeHit& hit) {
    // Sources 0 and 1 mean the octree's own mesh. From 2 on, two consecutive values share one
    // instance, because the division drops the low bit: 2 and 3 give instance 0, 4 and 5 give
    // instance 1.
    return hit.source > 1 ? static_cast<int32_t>(hit.source / 2) - 1 : -1;
}

// Makes no range check of its own: the index must already have come through Resolve or an
// equivalent test, since a negative one would turn into a huge unsigned subscript.
const Model& ModelAt(const Array<Handle<Model>>& models, int32_t index) {
    return *models[static_cast<uint32_t>(index)];
}

// The sign is tested before the cast, so a vertex marked with a negative index is refused for that
// reason and not by the accident of wrapping to a large number.
bool HasModel(const PathVertex& vertex, uint32_t modelCount) {
    return vertex.model != nullptr && vertex.modelIndex >= 0 &&
           static_cast<uint32_t>(vertex.modelIndex) < modelCount;
}

// Divides the step by the length of d, but only when d is longer than 1: with epsilon 0.001 and a
// length of 4 the result is 0.00025. Shorter vectors keep epsilon whole, which also means a zero
// vector causes no division by zero. The squared length is widened to double before the root is
// taken.
float RelativeEpsilon(const Point3D& d, float epsilon) {
    const double lengthSquared = static_cast<double>(LengthSquared(d));
    return lengthSquared > 1.0 ? static_cast<float>(epsilon / std::sqrt(lengthSquared)) : epsilon;
}

}  // namespace

// State that one octree walk hands to its static filter through an untyped pointer, which the
// filter casts back. It lives on the stack of the query that starts the walk and only borrows the
// ray, the scratch vertex and the hit list, so those must outlive the walk. Nearest queries set
// scratch and leave hits null; the all-hits queries do the reverse, so a filter may touch only the
// one its query fills in.
struct OctreeEnvironment::FilterContext {
    const OctreeEnvironment* environment = nullptr;
    const Ray* ray = nullptr;
    // Up to two triangles the walk must look past, usually those the segment's ends lie on. They
    // are named by scene model index and by element within that model, not by the octree's own
    // element number.
    Exclusion a;
    Exclusion b;
    // Made on the first candidate that needs a vertex: most queries never do.
    LazyVertex* scratch = nullptr;
    Array<PathVertex>* hits = nullptr;
    int32_t mask = 0;
    // Raised by BetweenFilter when a hit stops the segment, and read by AllHitsOnSegment once the
    // walk is over.
    bool blocked = false;

    /// The model of a candidate that names neither excluded triangle; null otherwise.
    const Model* Admit(const HitCandidate& candidate) const {
        // Left unset on purpose: Resolve writes all three before it returns true, and they are not
        // read when it returns false.
        int32_t modelIndex, local, key;
        if (!environment->Resolve(candidate.instance, candidate.element, modelIndex, local, key))
            return nullptr;
        // Both halves must match, since element numbers restart in each model: element 7 of model
        // 2 is a different triangle from element 7 of model 3.
        if ((modelIndex == a.model && local == a.element) ||
            (modelIndex == b.model && local == b.element)) {
            return nullptr;
        }
        return &ModelAt(environment->GetGatheredModels(), modelIndex);
    }
    /// Appends the candidate's vertex to the hits.
    PathVertex& Append(const HitCandidate& candidate) const {
        // The vertex is built in place at the end of the list, so a filter that then refuses it
        // must shorten the list by one. Use the returned reference before anything else is
        // appended. The candidate carries two weights and the first is derived: u = 0.25 and v =
        // 0.5 give w0 = 0.25 and w1 = 0.25, leaving 0.5 for the third corner.
        hits->Append(PathVertex());
        PathVertex& vertex = (*hits)[hits->Size() - 1];
        environment->FillFromOctree(vertex, candidate.instance, candidate.element,
                                    1.0f - candidate.u - candidate.v, candidate.u,
                                    SurfaceParameters::kTriangleFlag, *ray);
        return vertex;
    }
};

OctreeEnvironment::OctreeEnvironment() = default;

OctreeEnvironment::~OctreeEnvironment() = default;

const ParameterTable& OctreeEnvironment::GetParameterTable() const {
    using T = OctreeEnvironment;
    using enum ParameterRule;
    // Both tables are static because a reference to the second is returned. The rows bind to
    // member pointers, not to addresses inside one object, so all instances can share them.
    static constexpr ParameterSpec kParameters[] = {
        MaxObjectsPerCellRow(),
        Bound({"Instancing Switch", ParameterType::kInteger,
               "The number of triangles that indicates when instances will be optimized for "
               "reducing memory requirements."},
              BindMember<kInteger, &T::m_instancingSwitch>),
        Bound({"Caching Switch", ParameterType::kInteger,
               "The number of triangles that indicates when surfaces will be optimized for "
               "reducing memory requirements."},
              BindMember<kInteger, &T::m_cachingSwitch>),
    };
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

// The new module starts from its defaults: neither the switches, the cache lock nor the built
// octree of this one is carried over.
Handle<Module> OctreeEnvironment::Clone() const {
    return Handle<Module>(new OctreeEnvironment());
}

// Offers one command at a time, the one that flips the current lock state, so the list has to be
// asked for again after a command has run.
Array<String> OctreeEnvironment::GetCommandNames(ModuleGroup*) {
    Array<String> names;
    names.Append(m_lockCache ? kResetCache : kLockCache);
    return names;
}

// Accepts either command whatever the current state, so repeating one does no harm. Resetting only
// drops the lock: the build itself stays until a later Shutdown finds the lock open.
bool OctreeEnvironment::ExecuteCommand(const String& command, ModuleGroup*) {
    if (command.Equals(kLockCache)) {
        m_lockCache = true;
        return true;
    }
    if (command.Equals(kResetCache)) {
        m_lockCache = false;
        return true;
    }
    return false;
}

void OctreeEnvironment::ResizeThreadData() {
    // Assigning fresh entries discards the old ones along with their ray counters, so counts still
    // wanted must be summed before this runs.
    m_threads.assign(m_threadCount, OctreeThreadData());
    for (OctreeThreadData& data : m_threads) {
        // IntersectNearestBatch hands the octree the bare data pointers of these four lists for up
        // to kBatchChunk rays, so each must already have that full size.
        data.hits.resize(kBatchChunk);
        data.indices.resize(kBatchChunk);
        data.points.resize(kBatchChunk);
        data.leaves.resize(kBatchChunk);
    }
    // Queries pass one thread number on to both structures, so they must be given the same thread
    // count as the list above.
    m_octree.SetThreadCount(m_threadCount);
    m_unmeshed.SetThreadCount(m_threadCount);
}

// These tables index into one another: merged triangle numbers lead to element runs, and those to
// gathered models. They are therefore dropped together, because one left over from an earlier
// build would resolve hits to the wrong model.
void OctreeEnvironment::ClearBuild() {
    m_octree.Clear();
    m_elementRuns.clear();
    m_unmeshedModelIndex.clear();
    m_faceFrames.Clear();
    m_unmeshed.Clear();
    ReleaseGathered();
}

bool OctreeEnvironment::Shutdown() {
    if (!IsInitialized()) {
        HomeLog() << kNotInitialized;
        return false;
    }
    // The sum is taken before the reset, which would otherwise wipe the numbers about to be
    // logged.
    const RayCounts counts = SumRayCounts();
    ResetRayCounts();
    LogStream& log = HomeLog();
    log << "Total Ray Tests : " << static_cast<uint32_t>(counts.rayTests)
        << ", Intersections found : " << static_cast<uint32_t>(counts.rayHits);
    if (counts.shadowRayTests != 0) {
        log << ", Shadow Ray Tests : " << static_cast<uint32_t>(counts.shadowRayTests)
            << ", Intersections found : " << static_cast<uint32_t>(counts.shadowRayHits);
    }
    log << "\n";
    // With the cache locked, the octree and its tables outlive the shutdown, while the environment
    // is still marked uninitialized below.
    if (!m_lockCache) ClearBuild();
    SetInitialized(false);
    return true;
}

// Turns an octree hit into a scene model, an element within that model and a key for the vertex.
// For the merged mesh (instance below 0) the element runs give model and local element, and the
// key is the merged number itself. For a placed instance the element is already local and the key
// adds the instance's first id: first id 1000 and element 7 give local 7 and key 1007. On false
// the outputs are untouched.
bool OctreeEnvironment::Resolve(int32_t instance, int32_t element, int32_t& model, int32_t& local,
                                int32_t& key) const {
    if (instance < 0) {
        if (element < 0 || static_cast<size_t>(element) >= m_elementRuns.size()) return false;
        const SceneElement entry = m_elementRuns[static_cast<size_t>(element)];
        model = entry.model;
        local = entry.element;
        key = element;
        return true;
    }
    // Only the instance number is checked on this path; the element must already belong to the
    // mesh that the instance places.
    const std::vector<OctreeInstance>& instances = m_octree.GetInstances();
    if (static_cast<size_t>(instance) >= instances.size()) return false;
    const OctreeInstance& placed = instances[static_cast<size_t>(instance)];
    model = static_cast<int32_t>(placed.modelIndex);
    local = element;
    key = static_cast<int32_t>(placed.firstElementId) + element;
    return true;
}

void OctreeEnvironment::FillFromOctree(PathVertex& vertex, int32_t instance, int32_t element,
                                       float w0, float w1, uint32_t flags, const Ray& ray) const {
    // Asked for before Resolve so that the face's memory can load while the origin is being worked
    // out. Instanced hits have no entry in this table, which is indexed by merged triangle number.
    if (instance < 0) m_faceFrames.Prefetch(element);
    int32_t modelIndex = -1, local = -1, key = -1;
    // An unresolved hit leaves the vertex exactly as the caller passed it.
    if (!Resolve(instance, element, modelIndex, local, key)) return;
    const Model& model = ModelAt(GetGatheredModels(), modelIndex);
    const SurfaceParameters parameters{w0, w1, local, flags};
    // For an instanced hit the merged number is passed as -1, as its element counts within the
    // instance's own mesh and would pick some other triangle's face.
    const Transform frame =
        m_faceFrames.FrameAt(model, modelIndex, instance < 0 ? element : -1, parameters);
    FillVertexFromTriangle(vertex, model, modelIndex, key, parameters, frame, ray);
}

// Reads the gathered models, the element runs and the finished octree, so all three must be in
// place before this is called, and it has to run again after a rebuild.
void OctreeEnvironment::PlaceFaces() {
    // Past the placed faces, a face takes a third more room than a triangle record: kept
    // while those are.
    m_faceFrames.Build(GetGatheredModels(), m_elementRuns, m_octree.IsCached(), m_threadCount);
    // A fill reads the hit's face first (its origin is worked out from the runs): the walks
    // ask for it.
    m_faceFrames.SetHitTables(m_octree.GetHitTables(), nullptr);
}

// The embedded environment numbers its models on its own; this maps a vertex to scene numbering.
// With the table {2, 5}, embedded model 1 becomes scene model 5, and if that model's first element
// id is 40, element 3 gets id 43. A model without a first id gets -1. Apply it exactly once per
// vertex: a second pass would read the scene index as an embedded one.
void OctreeEnvironment::TranslateUnmeshed(PathVertex& vertex) const {
    const int32_t index = vertex.modelIndex;
    if (index < 0 || static_cast<size_t>(index) >= m_unmeshedModelIndex.size()) return;
    const int32_t modelIndex = m_unmeshedModelIndex[static_cast<size_t>(index)];
    vertex.modelIndex = modelIndex;
    const FixedArray<int32_t>& firsts = GetFirstElementIds();
    const bool known = modelIndex >= 0 && static_cast<uint32_t>(modelIndex) < firsts.Count() &&
                       firsts[static_cast<uint32_t>(modelIndex)] != -1;
    vertex.elementId = known ? firsts[static_cast<uint32_t>(modelIndex)] + vertex.hit.element : -1;
}

bool OctreeEnvironment::UnmeshedNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const {
    // The count is tested first, so a scene without unmeshed models pays nothing for this step. A
    // hit is translated before it is returned, and callers see scene indices only.
    if (m_unmeshed.GetModelCount() == 0 || !m_unmeshed.IntersectNearest(ray, vertex, thread))
        return false;
    TranslateUnmeshed(vertex);
    return true;
}

// Returns true to accept the candidate as a hit and false to make the walk look past it. The tests
// run from cheap to dear: excluded triangles, then facing, and only for a model with an acceptance
// modifier is a whole vertex filled.
bool OctreeEnvironment::NearestFilter(const HitCandidate& candidate) {
    FilterContext& context = *static_cast<FilterContext*>(candidate.context);
    const Model* admitted = context.Admit(candidate);
    if (admitted == nullptr) return false;
    const Model& model = *admitted;
    // An exit blocker is hit from one side only. A facing of exactly 0, a ray grazing the
    // triangle's plane, counts as coming from behind and is passed over.
    if (model.HasFlag(Model::kExitBlocker) && candidate.facing >= 0.0f) return false;
    if (model.acceptanceModifier.IsEmpty()) return true;
    // One scratch vertex serves the entire walk and is overwritten by each candidate that needs
    // judging. The caller's vertex is filled separately, after the walk has settled on its hit.
    PathVertex& scratch = context.scratch->Get();
    context.environment->FillFromOctree(scratch, candidate.instance, candidate.element,
                                        1.0f - candidate.u - candidate.v, candidate.u,
                                        SurfaceParameters::kTriangleFlag, *context.ray);
    return model.acceptanceModifier->Apply(scratch.hit);
}

// Inlined: its callers pass exclusions known there, which pick the branch.
[[gnu::always_inline]] inline bool OctreeEnvironment::NearestTreeHit(
    const Ray& ray, uint32_t thread, const Exclusion& a, const Exclusion& b, OctreeHit& hit,
    Point3D& point) const {
    // The walk wants somewhere to put its ray parameter; callers here work from the hit and the
    // point, so it is dropped.
    float t = 0.0f;
    // With nothing to exclude and no model to judge, every candidate counts: the walk needs
    // neither filter nor context.
    if (!m_judgesHits && a.model < 0 && b.model < 0)
        return m_octree.IntersectNearestUnfiltered(ray, hit, point, t, thread);
    LazyVertex scratch;
    FilterContext context;
    context.environment = this;
    context.ray = &ray;
    context.a = a;
    context.b = b;
    context.scratch = &scratch;
    return m_octree.IntersectNearest(ray, hit, point, t, &OctreeEnvironment::NearestFilter,
                                     &context, -1, thread);
}

// Walks the octree, fills the vertex from its hit, then lets FinishNearest weigh that against the
// embedded environment. The lambda takes the ray to test as an argument, so FinishNearest can
// choose which part to ask about. The exclusions act on the octree walk only.
bool OctreeEnvironment::NearestHit(const Ray& ray, PathVertex& vertex, uint32_t thread,
                                   const Exclusion& a, const Exclusion& b) const {
    if (!ThreadIsValid(thread)) return false;
    OctreeThreadData& data = m_threads[thread];
    ++data.rayTests;
    // The octree and the embedded environment miss an untraceable ray by themselves.
    OctreeHit hit;
    Point3D point;
    const bool treeHit = NearestTreeHit(ray, thread, a, b, hit, point);
    if (treeHit) {
        FillFromOctree(vertex, InstanceOf(hit), hit.element, hit.w0, hit.w1, hit.source, ray);
    }
    return FinishNearest(
        m_unmeshed, treeHit, ray, point, vertex, data.rayHits,
        [&](const Ray& part, PathVertex& found) { return UnmeshedNearest(part, found, thread); });
}

bool OctreeEnvironment::IntersectNearest(const Ray& ray, PathVertex& vertex,
                                         uint32_t thread) const {
    return NearestHit(ray, vertex, thread, Exclusion(), Exclusion());
}

// No filter is passed, so flags and acceptance modifiers are not consulted, and the hit is thrown
// away: the caller learns only whether something lies in between. The ray counters are not touched
// here either.
bool OctreeEnvironment::TreeOccludes(const Ray& ray, uint32_t thread) const {
    OctreeHit hit;
    return m_octree.IsOccluded(ray, hit, thread);
}

uint32_t OctreeEnvironment::TreeOccludedBatch(uint32_t count, const Point3D& origin,
                                              const Point3D* targets, uint8_t* results,
                                              uint32_t thread) const {
    return m_octree.IsOccludedBatch(count, origin, targets, results, thread);
}

uint32_t OctreeEnvironment::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                                  const Point3D* directions, PathVertex* vertices,
                                                  uint32_t thread) const {
    if (!ThreadIsValid(thread)) return 0;
    // When the octree cannot take whole batches, the base class answers instead.
    if (!WalksBatches()) {
        return Environment::IntersectNearestBatch(count, origin, directions, vertices, thread);
    }
    OctreeThreadData& data = m_threads[thread];
    const Array<Handle<Model>>& models = GetGatheredModels();
    uint32_t found = 0;
    for (uint32_t start = 0; start < count; start += kBatchChunk) {
        // The last chunk is shortened to what remains: 600 rays run as 256, 256 and 88.
        const uint32_t n = std::min(kBatchChunk, count - start);
        data.rayTests += n;
        m_octree.IntersectNearestBatch(n, origin, directions + start, data.hits.data(),
                                       data.indices.data(), data.points.data(), data.leaves.data(),
                                       thread);
        // Runs over the whole chunk before the first fill, so memory for later hits can load while
        // earlier ones are being processed.
        PrefetchFills(data.hits.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
            PathVertex& vertex = vertices[start + i];
            const Ray ray = Ray::FromOrigin(origin, directions[start + i]);
            const OctreeHit& hit = data.hits[i];
            bool final = false;
            Point3D point;
            if (hit.element >= 0) {
                // Filled as part of the octree's own mesh, so hit.element has to be a merged
                // triangle number here. The fill comes before the checks below because they need
                // the model index, the point and the hit record it writes.
                FillFromOctree(vertex, -1, hit.element, hit.w0, hit.w1, hit.source, ray);
                const Model& model = ModelAt(models, vertex.modelIndex);
                point = vertex.hit.Point();
                const bool fromBehind =
                    model.HasFlag(Model::kExitBlocker) &&
                    m_octree.GetFacing(static_cast<uint32_t>(hit.element), ray.direction) >= 0.0f;
                // The batch walk has no filter, so the judgements of NearestFilter are made here
                // after the fact, and a hit at no distance from the origin is refused as well. The
                // acceptance modifier comes last, so it runs only for hits that passed the rest.
                final = LengthSquared(point - origin) > 0.0f && !fromBehind &&
                        (model.acceptanceModifier.IsEmpty() ||
                         model.acceptanceModifier->Apply(vertex.hit));
                if (final) ++data.rayHits;
            }
            // The chunk has already counted this ray and NearestHit counts it again, so one test
            // is taken off first to keep the total at one per ray. NearestHit also does its own
            // counting of the hit and asks the embedded environment, which is why the loop moves
            // straight on.
            if (!final && hit.element >= 0) {
                // A refused first hit: the filtered single walk looks past it, as the
                // single query would.
                --data.rayTests;
                if (NearestHit(ray, vertex, thread, Exclusion(), Exclusion())) {
                    ++found;
                } else {
                    // The refused hit has already been written into the vertex, so a miss must be
                    // marked explicitly or the caller would read a triangle that was rejected.
                    vertex.elementId = -1;
                    vertex.hit.element = -1;
                }
                continue;
            }
            if (final) {
                if (m_unmeshed.GetModelCount() > 0) {
                    // The segment ends at the octree's hit, so the embedded environment can
                    // replace the vertex only with something nearer. Its answer is ignored because
                    // the ray counts as a hit either way.
                    UnmeshedNearest(Ray::Segment(origin, point), vertex, thread);
                }
                ++found;
                continue;
            }
            // Reached only when the octree found nothing for this ray, so the full ray is asked
            // and a hit has yet to be counted.
            if (UnmeshedNearest(ray, vertex, thread)) {
                ++data.rayHits;
                ++found;
            } else {
                vertex.elementId = -1;
                vertex.hit.element = -1;
            }
        }
    }
    return found;
}

// Inlined: every query between vertices asks for both ends.
[[gnu::always_inline]] inline OctreeEnvironment::Exclusion OctreeEnvironment::ExclusionFor(
    const PathVertex& vertex, const Point3D& start, const Point3D& direction) const {
    // A vertex without a usable model has no triangle to name, so nothing is excluded.
    if (!HasModel(vertex, GetModelCount())) return Exclusion();
    // Leaving through its own surface (the normals disagree about the side) from a moved
    // start may meet the same triangle again.
    const float shading = Dot(direction, vertex.hit.shadingNormal);
    // The two dot products have opposite signs when the direction is on different sides of the
    // shading and geometric surface, for example 0.1 and -0.2. Reversing the direction flips both
    // and leaves the product's sign alone, which is why the far end of a segment can pass the same
    // direction as the near end.
    const float geometric = Dot(direction, vertex.hit.GeometricNormal());
    if (shading * geometric < 0.0f && LengthSquared(start - vertex.hit.Point()) >= kTinyFloat) {
        return Exclusion();
    }
    // The element is the one local to the model, the form that Admit compares.
    return {vertex.modelIndex, vertex.hit.element};
}

// Each end is offset using the direction towards the other, hence the two opposite differences.
[[gnu::always_inline]] inline Ray OctreeEnvironment::SegmentBetween(const PathVertex& a,
                                                                    const PathVertex& b) const {
    const Point3D& pa = a.hit.Point();
    const Point3D& pb = b.hit.Point();
    return Ray::Segment(OffsetOrigin(a, pb - pa), OffsetOrigin(b, pa - pb));
}

bool OctreeEnvironment::IntersectNearestOffset(const PathVertex& from, const Ray& ray,
                                               PathVertex& out, uint32_t thread,
                                               float epsilon) const {
    Ray moved = ray;
    // Moves the start while keeping what defines the ray. An open ray keeps its direction, and its
    // end shifts along; a segment keeps its end, so its direction is recomputed: a start moved
    // from 0 to 0.1 with the end at 1 leaves a direction of 0.9.
    const auto place = [&](const Point3D& origin) {
        moved.origin = origin;
        if (ray.openEnd) {
            moved.end = origin + ray.direction;
            moved.direction = ray.direction;
        } else {
            moved.end = ray.end;
            moved.direction = ray.end - origin;
        }
    };
    if (HasModel(from, GetModelCount())) {
        // The offset needs to know where the ray is heading: an open ray's own direction, or for a
        // segment the way from the vertex to its end.
        const Point3D probe = ray.openEnd ? ray.direction : ray.end - from.hit.Point();
        place(OffsetOrigin(from, probe));
        return NearestHit(moved, out, thread, ExclusionFor(from, moved.origin, moved.direction),
                          Exclusion());
    }
    // Without a model there is no triangle to exclude, so the start is pushed off along the
    // geometric normal instead. The sign of the step follows the ray, so it starts on the side it
    // is travelling towards.
    float e = RelativeEpsilon(ray.direction, epsilon);
    const Point3D normal = from.hit.GeometricNormal();
    if (Dot(ray.direction, normal) < 0.0f) e = -e;
    place(from.hit.Point() + normal * e);
    return IntersectNearest(moved, out, thread);
}

bool OctreeEnvironment::IntersectNearestBetween(const PathVertex& a, const PathVertex& b,
                                                PathVertex& out, uint32_t thread,
                                                float epsilon) const {
    const uint32_t modelCount = GetModelCount();
    // Both ends need a model, since the offsets and exclusions are worked out from their surfaces;
    // otherwise the base class handles the pair using epsilon.
    if (HasModel(a, modelCount) && HasModel(b, modelCount)) {
        const Ray segment = SegmentBetween(a, b);
        return NearestHit(segment, out, thread, ExclusionFor(a, segment.origin, segment.direction),
                          ExclusionFor(b, segment.end, segment.direction));
    }
    return Environment::IntersectNearestBetween(a, b, out, thread, epsilon);
}

// The embedded environment answers with whole vertices: its hits take the full query.
inline bool OctreeEnvironment::OwnerQueryNeedsFullForm(const PathVertex& a,
                                                       const PathVertex& b) const {
    const uint32_t modelCount = GetModelCount();
    return m_unmeshed.GetModelCount() > 0 || !HasModel(a, modelCount) || !HasModel(b, modelCount);
}

// Inlined: both owner queries end here.
[[gnu::always_inline]] inline bool OctreeEnvironment::OwnerOnSegment(const Ray& segment,
                                                                     const PathVertex& a,
                                                                     const PathVertex& b,
                                                                     HitOwner& out,
                                                                     uint32_t thread) const {
    // Indexes the thread list unchecked: both callers test ThreadIsValid first. They have also
    // ruled out embedded models and ends without a model, so the octree's answer alone is
    // complete. No result vertex is filled, as the owner needs just the model and the key.
    OctreeThreadData& data = m_threads[thread];
    ++data.rayTests;
    // The octree answers an untraceable ray with a miss; no embedded environment is asked.
    OctreeHit hit;
    Point3D point;
    if (!NearestTreeHit(segment, thread, ExclusionFor(a, segment.origin, segment.direction),
                        ExclusionFor(b, segment.end, segment.direction), hit, point)) {
        return false;
    }
    ++data.rayHits;
    int32_t modelIndex = -1, local = -1, key = -1;
    // As a filled vertex would, an unresolved hit leaves the owner as it was.
    if (Resolve(InstanceOf(hit), hit.element, modelIndex, local, key))
        out = {&ModelAt(GetGatheredModels(), modelIndex), key};
    return true;
}

bool OctreeEnvironment::NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                                            uint32_t thread, float epsilon) const {
    if (OwnerQueryNeedsFullForm(a, b))
        return Environment::NearestOwnerBetween(a, b, out, thread, epsilon);
    if (!ThreadIsValid(thread)) return false;
    return OwnerOnSegment(SegmentBetween(a, b), a, b, out, thread);
}

// Gives the answer of NearestOwnerBetween for a start that is used with many ends: the source
// keeps the start's data, so only the far end's offset is computed anew. It must describe the same
// vertex it points to, because the fallback and the exclusion read that vertex directly.
bool OctreeEnvironment::NearestOwnerFrom(const SegmentSource& source, const PathVertex& b,
                                         HitOwner& out, uint32_t thread, float epsilon) const {
    const PathVertex& a = *source.vertex;
    if (OwnerQueryNeedsFullForm(a, b))
        return Environment::NearestOwnerBetween(a, b, out, thread, epsilon);
    if (!ThreadIsValid(thread)) return false;
    // SegmentBetween with the source's origins.
    const Point3D& pa = source.point;
    const Point3D& pb = b.hit.Point();
    const Ray segment = SegmentInPieces(source.Toward(pb), OffsetOrigin(b, pa - pb));
    return OwnerOnSegment(segment, a, b, out, thread);
}

// Collects through a side effect and returns false on every path, so no candidate is taken as
// final and the walk goes on to the rest. Triangles of exit blockers are left out whichever way
// they face.
bool OctreeEnvironment::AllHitsFilter(const HitCandidate& candidate) {
    // Only the start is excluded here: the context's second exclusion stays empty.
    const FilterContext& context = *static_cast<const FilterContext*>(candidate.context);
    const Model* model = context.Admit(candidate);
    if (model == nullptr || model->HasFlag(Model::kExitBlocker)) return false;
    PathVertex& vertex = context.Append(candidate);
    // The vertex is judged where it stands in the list, and a refusal simply cuts it off the end
    // again.
    if (!model->acceptanceModifier.IsEmpty() && !model->acceptanceModifier->Apply(vertex.hit)) {
        context.hits->SetSize(context.hits->Size() - 1);
    }
    return false;
}

namespace {

// Whether a hit on model blocks a between query of mask, its acceptance aside.
bool BlocksBetween(const Model& model, int32_t mask) {
    // A negative mask leaves only shadow casters able to block; with a mask of 0 or more any model
    // may. The material must then share no active component with the mask: with mask 4, components
    // 6 let the segment through (6 & 4 = 4) and components 3 block it (3 & 4 = 0). A mask of 0
    // makes each model block.
    return (model.HasFlag(Model::kShadowCaster) || mask >= 0) &&
           (ReadBSDF(model.material).GetActiveComponents() & mask) == 0;
}

}  // namespace

// Recognizes the hits that BetweenFilter would block on without building a vertex. The conditions
// must stay equal to that filter's, so change the two together. It does not raise the blocked
// flag; the filter does that.
bool OctreeEnvironment::BetweenStops(const HitCandidate& candidate) {
    const FilterContext& context = *static_cast<const FilterContext*>(candidate.context);
    const Model* model = context.Admit(candidate);
    return model != nullptr && !model->HasFlag(Model::kExitBlocker) &&
           model->acceptanceModifier.IsEmpty() && BlocksBetween(*model, context.mask);
}

bool OctreeEnvironment::BetweenFilter(const HitCandidate& candidate) {
    FilterContext& context = *static_cast<FilterContext*>(candidate.context);
    const Model* admitted = context.Admit(candidate);
    if (admitted == nullptr) return false;
    const Model& model = *admitted;
    if (model.HasFlag(Model::kExitBlocker)) return false;
    const bool blocks = BlocksBetween(model, context.mask);
    const bool judged = !model.acceptanceModifier.IsEmpty();
    // Nothing can overturn this hit, so the walk ends without the cost of a vertex.
    if (blocks && !judged) {
        context.blocked = true;
        return true;
    }
    PathVertex& vertex = context.Append(candidate);
    if (judged && !model.acceptanceModifier->Apply(vertex.hit)) {
        context.hits->SetSize(context.hits->Size() - 1);
        return false;
    }
    // A blocker that its modifier accepted has already been appended and stays in the list, so the
    // hits may be non-empty even when the segment is blocked.
    if (blocks) {
        context.blocked = true;
        return true;
    }
    return false;
}

uint32_t OctreeEnvironment::IntersectAll(const PathVertex& start, const Ray& ray,
                                         Array<PathVertex>& hits, uint32_t thread,
                                         float epsilon) const {
    if (!ThreadIsValid(thread)) return 0;
    OctreeThreadData& data = m_threads[thread];
    // The list may already hold the caller's entries; the return value and the hit count cover
    // only what is added after this point.
    const uint32_t before = hits.Size();
    FilterContext context;
    context.environment = this;
    context.ray = &ray;
    context.a = ExclusionFor(start, ray.origin, ray.direction);
    context.hits = &hits;
    m_octree.VisitHits(ray, &OctreeEnvironment::AllHitsFilter, &context, -1, thread);
    ++data.rayTests;
    data.rayHits += hits.Size() - before;
    if (m_unmeshed.GetModelCount() > 0) {
        // Translation starts at the first vertex the embedded environment added. Those before it
        // already carry scene indices, and mapping them again would corrupt them.
        const uint32_t first = hits.Size();
        m_unmeshed.IntersectAll(start, ray, hits, thread, epsilon);
        for (uint32_t i = first; i < static_cast<uint32_t>(hits.Size()); ++i)
            TranslateUnmeshed(hits[i]);
    }
    return hits.Size() - before;
}

// Inlined: both all-hits queries between vertices end here.
[[gnu::always_inline]] inline bool OctreeEnvironment::AllHitsOnSegment(
    const Ray& segment, const PathVertex& a, const PathVertex& b, Array<PathVertex>& hits,
    int32_t mask, uint32_t thread, float epsilon) const {
    // The thread number is used unchecked here, as both callers have tested it.
    OctreeThreadData& data = m_threads[thread];
    FilterContext context;
    context.environment = this;
    context.ray = &segment;
    context.a = ExclusionFor(a, segment.origin, segment.direction);
    context.b = ExclusionFor(b, segment.end, segment.direction);
    context.hits = &hits;
    context.mask = mask;
    // A segment whose every hit blocks at once appends none, whichever the filter meets first.
    m_octree.VisitHits(segment, &OctreeEnvironment::BetweenFilter, &context, -1, thread,
                       &OctreeEnvironment::BetweenStops);
    ++data.rayTests;
    // A block found in the octree settles the query, so the embedded environment is not asked and
    // the list may lack hits further along. Callers should look at the result before they rely on
    // the hits.
    if (context.blocked) {
        ++data.rayHits;
        return true;
    }
    if (m_unmeshed.GetModelCount() == 0) return false;
    const uint32_t first = hits.Size();
    // The embedded environment gets the two vertices, not the segment, and works out its own ends
    // from them.
    const bool blocked = m_unmeshed.IntersectAllBetween(a, b, hits, mask, thread, epsilon);
    for (uint32_t i = first; i < static_cast<uint32_t>(hits.Size()); ++i)
        TranslateUnmeshed(hits[i]);
    return blocked;
}

bool OctreeEnvironment::IntersectAllBetween(const PathVertex& a, const PathVertex& b,
                                            Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                            float epsilon) const {
    if (!ThreadIsValid(thread)) return false;
    const Point3D& pa = a.hit.Point();
    const Point3D& pb = b.hit.Point();
    // The plain segment from point to point serves when the start has no element. In that case the
    // far end stays where it is too, even if it lies on one; only a start with an element lets
    // each end be offset.
    Ray segment = Ray::Segment(pa, pb);
    if (a.elementId != -1) {
        segment = Ray::Segment(OffsetOrigin(a, pb - pa),
                               b.elementId != -1 ? OffsetOrigin(b, pa - pb) : pb);
    }
    return AllHitsOnSegment(segment, a, b, hits, mask, thread, epsilon);
}

bool OctreeEnvironment::IntersectAllFrom(const SegmentSource& source, const PathVertex& b,
                                         Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                         float epsilon) const {
    if (!ThreadIsValid(thread)) return false;
    const PathVertex& a = *source.vertex;
    const Point3D& pa = source.point;
    const Point3D& pb = b.hit.Point();
    // IntersectAllBetween's segment with the source's origins.
    const bool moved = a.elementId != -1;
    const Point3D start = moved ? source.Toward(pb) : pa;
    const Point3D end = moved && b.elementId != -1 ? OffsetOrigin(b, pa - pb) : pb;
    return AllHitsOnSegment(SegmentInPieces(start, end), a, b, hits, mask, thread, epsilon);
}

uint32_t OctreeEnvironment::FindElementsNear(int32_t modelIndex, const Point3D& point, float radius,
                                             ElementVisitor visitor, void* data,
                                             uint32_t thread) const {
    const FixedArray<int32_t>& firsts = GetFirstElementIds();
    if (modelIndex < 0 || static_cast<uint32_t>(modelIndex) >= GetModelCount() ||
        static_cast<uint32_t>(modelIndex) >= firsts.Count()) {
        return 0;
    }
    // A negative first id marks a model without element ids, so there is nothing to search.
    if (firsts[static_cast<uint32_t>(modelIndex)] < 0) return 0;
    // The octree's own ids number the merged triangles only: a placed mesh ahead of the
    // model shifts its scene ids but not those. The origins run in model order, so the
    // model's merged triangles are one range of them (none for a placed mesh).
    size_t first = 0, end = 0;
    // The range is half open. If model 0 is a placed mesh of 10 triangles and model 1 has 5 merged
    // ones, model 1's scene ids start at 10 while its range here is 0 to 5. Passing scene ids to
    // the octree would search the wrong triangles.
    m_elementRuns.ModelRange(modelIndex, first, end);
    if (first == end) return 0;
    return m_octree.FindElementsNear(point, radius, visitor, static_cast<uint32_t>(first),
                                     static_cast<uint32_t>(end), data, thread);
}

// Both arguments are merged triangle numbers, and one outside the table gives false. Triangles of
// different models are not treated as neighbours even where they touch; within one model the
// surface decides, using its own local element numbers.
bool OctreeEnvironment::AreSmoothNeighbours(int32_t a, int32_t b) const {
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= m_elementRuns.size() ||
        static_cast<size_t>(b) >= m_elementRuns.size()) {
        return false;
    }
    const SceneElement first = m_elementRuns[static_cast<size_t>(a)];
    const SceneElement second = m_elementRuns[static_cast<size_t>(b)];
    if (first.model != second.model) return false;
    return (*ModelAt(GetGatheredModels(), first.model).surface)
        .AreSmoothNeighbours(first.element, second.element);
}

bool OctreeEnvironment::GetBounds(Point3D& min, Point3D& max) const {
    Point3D octreeMin, octreeMax, rawMin, rawMax;
    const bool octree = m_octree.GetBounds(octreeMin, octreeMax);
    const bool raw = m_unmeshed.GetBounds(rawMin, rawMax);
    MergeBounds(octreeMin, octreeMax, rawMin, rawMax, min, max);
    return octree && raw;
}

}  // namespace vsdk
