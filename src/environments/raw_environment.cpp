// raw_environment.cpp: the Raw Environment's build and its queries over every model in turn.
// A refused nearest hit is looked past by re-casting the ray just beyond it on the same model.
#include "environments/raw_environment.h"

#include <cassert>
#include <cfloat>
#include <cmath>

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

constexpr const char* kModuleName = RawEnvironment::kName;
constexpr const char* kModuleVersion = RawEnvironment::kVersion;
constexpr const char* kAlreadyInitialized = "Warning: Environment already initialized.\n";
constexpr const char* kNotInitialized = "Warning: Environment not properly initialized.\n";
// The step past a refused hit, and the shortest segment worth re-casting.
constexpr float kRetryStep = 0.001f;
// Compared with a squared length, so the shortest remainder still cast is 0.0001 long.
constexpr float kShortestRetry = 1e-8f;
// Upper bound on the casts IntersectNearest makes against one model, so a surface that keeps
// giving refused hits can't hold the loop forever.
constexpr uint32_t kMaxRetries = 1u << 16;
constexpr float kBoxCostThreshold = 1.0f;

bool IsShown(const Model& model) {
    return model.HasFlag(Model::kEnabled) && model.HasFlag(Model::kVisible);
}

// Gives the fraction of d to advance, not a distance. At length 4 the factor is 0.00025, a step of
// 0.001; at length 0.5 it is 0.001, a step of 0.0005. The step thus never exceeds kRetryStep and
// shrinks with short segments.
float StepFactor(const Point3D& d) {
    const double lengthSquared = static_cast<double>(LengthSquared(d));
    return lengthSquared > 1.0 ? static_cast<float>(kRetryStep / std::sqrt(lengthSquared))
                               : kRetryStep;
}

// The modifier judges the filled record, so the model fields and the frame must be set before this
// is called.
bool Accepts(const Model& model, HitRecord& hit) {
    return model.acceptanceModifier.IsEmpty() || model.acceptanceModifier->Apply(hit);
}

// What a hit takes from its model and the model's place in the scene.
[[gnu::always_inline]] inline void TakeModel(PathVertex& vertex, const Model& model, int32_t index,
                                             int32_t element) {
    // The vertex keeps a plain pointer and no share in the model, so the scene has to outlive it.
    vertex.model = const_cast<Model*>(&model);
    vertex.modelIndex = index;
    HitRecord& hit = vertex.hit;
    hit.shape = (*model.surface).GetShape();
    // The default record has no channel and no texture coordinates to invalidate.
    hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
    hit.modelFrame = model.frame;
    hit.element = element;
}

// ResetVertex for the triangle fill of a frame the record keeps as it is: only the fields the
// fill leaves alone, each written once, rather than the whole default record copied first and
// then mostly overwritten.
[[gnu::always_inline]] inline void ResetVertexForKeptFrame(PathVertex& vertex) {
    static_assert(sizeof(HitRecord) == 328, "a new record field needs its value here");
    // A reused vertex may still carry these from an earlier medium or light end. Model, indices
    // and element aren't reset here because TakeModel and FillVertexFromTriangle write them next.
    vertex.medium = nullptr;
    vertex.light = nullptr;
    ResetSurfaceDetail(vertex.hit);
}

}  // namespace

// Fills in everything but the frame. IntersectNearest relies on this split: it can refuse an
// exit-blocked hit before paying for SetFrame.
void BeginVertexFromHit(PathVertex& vertex, const Model& model, int32_t index, int32_t element) {
    ResetVertex(vertex);
    TakeModel(vertex, model, index, element);
    // Here elementId repeats the model index, while the surface's own element goes into the hit
    // record.
    vertex.elementId = index;
}

void FillVertexFromHit(PathVertex& vertex, const Model& model, int32_t index,
                       const Transform& local, int32_t element, const Ray& ray) {
    BeginVertexFromHit(vertex, model, index, element);
    // The surface reports its frame in model space; composing it with the model's frame places it
    // in the scene.
    vertex.hit.SetFrame(model.frame.Compose(local), ray.origin);
}

void FillVertexFromTriangle(PathVertex& vertex, const Model& model, int32_t index, int32_t key,
                            const SurfaceParameters& parameters, const Transform& frame,
                            const Ray& ray) {
    // A flat face's frame is kept as it is (every flat triangle's).
    const bool kept = HitRecord::KeepsFrame(frame);
    // The choice of reset and the choice of setter below belong together: the short reset leaves
    // fields alone that SetKeptFrame then fills.
    if (kept) {
        ResetVertexForKeptFrame(vertex);
    } else {
        ResetVertex(vertex);
    }
    TakeModel(vertex, model, index, parameters.element);
    vertex.elementId = key;
    vertex.hit.parameters = parameters;
    vertex.hit.parametersValid = 1;
    if (kept) {
        vertex.hit.SetKeptFrame(frame, ray.origin);
    } else {
        // Unlike in FillVertexFromHit, the frame is stored without being composed with the
        // model's, so the caller must pass it in scene space.
        vertex.hit.SetFrame(frame, ray.origin);
    }
}

// One set of lists exists from the start, so thread index 0 works before SetThreadCount is called.
RawEnvironment::RawEnvironment() : m_threads(1) {
    SetLabel(kModuleName);
}

RawEnvironment::~RawEnvironment() = default;

String RawEnvironment::GetName() const {
    return kModuleName;
}
String RawEnvironment::GetVersion() const {
    return kModuleVersion;
}

bool RawEnvironment::BuildScene(const Array<Handle<Model>>& models,
                                const Array<Handle<Light>>* lights, bool flag) {
    // A second build is refused until Shutdown has cleared the first.
    if (IsInitialized()) {
        HomeLog() << kAlreadyInitialized;
        return false;
    }
    if (!Environment::BuildScene(models, lights, flag)) return false;
    // Has to follow the base build, since it lays out one box for each gathered model.
    PrepareModels();
    return true;
}

bool RawEnvironment::Shutdown() {
    if (!IsInitialized()) {
        HomeLog() << kNotInitialized;
        return false;
    }
    Clear();
    SetInitialized(false);
    return true;
}

// Boxes and gathered models go together because they are matched by index. The per-thread lists
// stay.
void RawEnvironment::Clear() {
    m_boxes.clear();
    ReleaseGathered();
}

void RawEnvironment::SetThreadCount(uint32_t count) {
    // Replaces every list, so no query may be running. A count of 0 becomes 1, which keeps thread
    // 0 valid.
    m_threads.assign(count == 0 ? 1 : count, ThreadLists());
}

// Debug builds stop at the assertion; with assertions compiled out, the queries answer false or 0
// instead of indexing past the lists.
bool RawEnvironment::ThreadIsValid(uint32_t thread) const {
    const bool valid = thread < m_threads.size();
    assert(valid && "query thread index beyond the thread count");
    return valid;
}

bool RawEnvironment::AddModel(const Handle<Model>& model) {
    // A model whose surface has an empty shape is turned away and takes no index.
    if ((*(*model).surface).GetShape()->IsEmpty()) return false;
    Array<Handle<Model>>& models = MutableGatheredModels();
    models.Append(model);
    SetModelCount(static_cast<uint32_t>(models.Size()));
    return true;
}

void RawEnvironment::PrepareModels() {
    Array<Handle<Model>>& models = MutableGatheredModels();
    // Disabled models get a slot too, so index i means the same model in both arrays.
    m_boxes.assign(models.Size(), OrientedBox());
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        // An empty handle becomes a default model, so the query loops can dereference each entry
        // without a check.
        if (models[i].IsEmpty()) models[i] = Handle<Model>(new Model());
        const Model& model = *models[i];
        if (!model.HasFlag(Model::kEnabled)) continue;
        OrientedBox& box = m_boxes[i];
        const Surface& surface = *model.surface;
        Point3D min, max;
        const bool valid = surface.GetBounds(min, max);
        box.SetBoundsValid(valid);
        // The box is worth testing first only for a costly surface with known bounds: a cost of
        // 1.0 goes straight to the surface, 1.5 tests the box.
        box.SetTestBoxFirst(valid && surface.GetIntersectionCost() > kBoxCostThreshold);
        if (valid) {
            // The box stays in model space, its corner at min: bounds (-1, 0, 0) to (1, 2, 0) give
            // translation (-1, 0, 0) and size (2, 2, 0). Queries apply model.frame themselves.
            Transform frame;
            frame.translation = min;
            box.SetFrame(frame);
            box.SetSize(max - min);
        }
    }
}

// True means only that the surface must be asked, not that it is hit. The local ray is written
// either way, and a model without a box counts as reached.
bool RawEnvironment::Reaches(uint32_t i, const Ray& ray, Ray& local) const {
    const Model& model = *GetGatheredModels()[i];
    local = ray.ToFrame(model.frame);
    return i >= m_boxes.size() || !m_boxes[i].TestBoxFirst() || m_boxes[i].IntersectsVolume(local);
}

// Results is both input and output: nonzero entries are skipped and not counted. With {1, 0, 0}
// and only the second target occluded, it becomes {1, 1, 0} and the answer is 1.
uint32_t RawEnvironment::OccludeRemaining(uint32_t count, const Point3D& origin,
                                          const Point3D* targets, uint8_t* results,
                                          uint32_t thread) const {
    if (GetModelCount() == 0) return 0;
    uint32_t occluded = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (results[i] != 0) continue;
        if (IsOccluded(Ray::Segment(origin, targets[i]), thread)) {
            results[i] = 1;
            ++occluded;
        }
    }
    return occluded;
}

// Stops at the first shown surface that reports occlusion, so model order affects the cost but not
// the answer. Exit blockers and acceptance modifiers have no say here.
bool RawEnvironment::IsOccluded(const Ray& ray, uint32_t thread) const {
    if (!ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    const Array<Handle<Model>>& models = GetGatheredModels();
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Model& model = *models[i];
        if (!IsShown(model)) continue;
        Ray local;
        if (Reaches(i, ray, local) && (*model.surface).IsOccluded(local)) return true;
    }
    return false;
}

// Each accepted hit shortens the working ray to end at that hit, so later models can only report
// something nearer and the last accepted hit is the nearest. Vertex is written only on acceptance,
// so a miss leaves it untouched.
bool RawEnvironment::IntersectNearest(const Ray& ray, PathVertex& vertex, uint32_t thread) const {
    if (!ray.IsTraceable() || !ThreadIsValid(thread)) return false;
    const Array<Handle<Model>>& models = GetGatheredModels();
    Ray working = ray;
    bool found = false;
    // Undoes the moved origin before the next model is tried. After an accepted hit, working is a
    // segment whose end still marks that hit, because retries on a segment move only its origin;
    // before one, the caller's ray is simply copied back.
    const auto restore = [&]() {
        if (found) {
            working.origin = ray.origin;
            working.direction = working.end - ray.origin;
        } else {
            working = ray;
        }
    };
    // Made on the first surface hit: most rays of a tree environment's unmeshed models
    // meet none.
    LazyVertex lazyCandidate;
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Model& model = *models[i];
        if (!IsShown(model)) continue;
        const Surface& surface = *model.surface;
        bool retrying = false;
        for (uint32_t attempt = 0; attempt < kMaxRetries; ++attempt) {
            Ray local;
            Transform frame;
            int32_t element = -1;
            // A miss ends the work on this model. The ray needs restoring only if a refused hit
            // had moved its origin.
            if (!Reaches(i, working, local) || !surface.IntersectNearest(local, frame, element)) {
                if (retrying) restore();
                break;
            }
            const Transform world = model.frame.Compose(frame);
            PathVertex& candidate = lazyCandidate.Get();
            BeginVertexFromHit(candidate, model, static_cast<int32_t>(i), element);
            // An exit blocker refuses hits where the ray runs along the frame's third axis or at
            // right angles to it: axis (0, 0, 1) with direction (0, 0, 1) gives 1 and is refused,
            // direction (0, 0, -1) gives -1 and goes on to the modifier.
            bool refused =
                model.HasFlag(Model::kExitBlocker) && Dot(world.Column(2), ray.direction) >= 0.0f;
            if (!refused) {
                // Uses the caller's origin, not the working one, which a retry may have moved past
                // a refused hit.
                candidate.hit.SetFrame(world, ray.origin);
                refused = !Accepts(model, candidate.hit);
            }
            const Point3D point = world.translation;
            if (!refused) {
                vertex = candidate;
                working = Ray::Segment(ray.origin, point);
                // Segment builds a fresh ray, so the caller's setting for the start has to be
                // carried over.
                working.openStart = ray.openStart;
                found = true;
                break;
            }
            // Look past the refused hit on the same model.
            retrying = true;
            // An open ray keeps its full direction and only moves its start beyond the refused
            // point.
            if (working.openEnd) {
                const Point3D d = working.direction;
                working.origin = point + d * StepFactor(d);
                working.end = working.origin + d;
            } else {
                // A closed segment keeps its end: refused at x = 3 with the end at x = 5, the rest
                // is 2, the factor 0.0005, and the next cast runs from 3.001 to 5.
                const Point3D rest = working.end - point;
                working.origin = point + rest * StepFactor(rest);
                working.direction = working.end - working.origin;
                // Too little is left to hold another hit, so this model is done and the next one
                // gets the full ray back.
                if (LengthSquared(working.direction) < kShortestRetry) {
                    restore();
                    break;
                }
            }
        }
    }
    return found;
}

// Adds one model's accepted hits to those already in the list, in the order the surface gives
// them. IntersectAll passes no blocked pointer, which turns the blocking test off and makes mask
// irrelevant.
void RawEnvironment::AppendHits(uint32_t i, const Ray& ray, Array<PathVertex>& hits,
                                uint32_t thread, uint32_t& appended, bool* blocked,
                                int32_t mask) const {
    const Model& model = *GetGatheredModels()[i];
    Ray local;
    if (!Reaches(i, ray, local)) return;
    // Scratch space kept per thread index, so two queries running at once must not share an index.
    ThreadLists& lists = m_threads[thread];
    const uint32_t count = (*model.surface).IntersectAll(local, lists.hitFrames, lists.hitElements);
    for (uint32_t j = 0; j < count; ++j) {
        // The entry is appended first and filled in place, and the reference is taken after Append
        // because growing the array may move its elements. A refused hit is cut off again.
        hits.Append(PathVertex());
        PathVertex& vertex = hits[hits.Size() - 1];
        FillVertexFromHit(vertex, model, static_cast<int32_t>(i), lists.hitFrames[j],
                          lists.hitElements[j], ray);
        if (!Accepts(model, vertex.hit)) {
            hits.SetSize(hits.Size() - 1);
            continue;
        }
        ++appended;
        // A surface blocks when none of its active components is in mask: active 6 passes mask 4
        // but blocks mask 8. With a negative mask, models that aren't shadow casters are let
        // through untested. The blocking hit stays in the list and is counted.
        if (blocked != nullptr && (model.HasFlag(Model::kShadowCaster) || mask >= 0) &&
            (ReadBSDF(model.material).GetActiveComponents() & mask) == 0) {
            *blocked = true;
            return;
        }
    }
}

// The list isn't cleared, and hits arrive grouped by model, so a caller that needs them by
// distance has to sort them. The answer counts only the hits added here.
uint32_t RawEnvironment::IntersectAll(const PathVertex&, const Ray& ray, Array<PathVertex>& hits,
                                      uint32_t thread, float) const {
    if (!ray.IsTraceable() || !ThreadIsValid(thread)) return 0;
    const Array<Handle<Model>>& models = GetGatheredModels();
    uint32_t appended = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Model& model = *models[i];
        if (!IsShown(model) || model.HasFlag(Model::kExitBlocker)) continue;
        AppendHits(i, ray, hits, thread, appended, nullptr, 0);
    }
    return appended;
}

bool RawEnvironment::IntersectAllBetween(const PathVertex& a, const PathVertex& b,
                                         Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                         float epsilon) const {
    const Point3D& from = a.hit.Point();
    const Point3D& to = b.hit.Point();
    const Point3D d = to - from;
    const double lengthSquared = static_cast<double>(LengthSquared(d));
    // Epsilon becomes a fraction of d. With 0.001 and a length of 2, e is 0.0005 and each end
    // moves in by 0.001; at length 0.5 each moves by 0.0005.
    const float e =
        lengthSquared > 1.0 ? static_cast<float>(epsilon / std::sqrt(lengthSquared)) : epsilon;
    const Ray segment = Ray::Segment(from + d * e, to - d * e);
    // A segment that can't be traced is reported as not blocked, with nothing added to hits.
    if (!segment.IsTraceable() || !ThreadIsValid(thread)) return false;
    const Array<Handle<Model>>& models = GetGatheredModels();
    uint32_t appended = 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Model& model = *models[i];
        if (!IsShown(model) || model.HasFlag(Model::kExitBlocker)) continue;
        bool blocked = false;
        AppendHits(i, segment, hits, thread, appended, &blocked, mask);
        // The remaining models are skipped, so after true the list is incomplete; after false it
        // holds every accepted crossing of the models asked.
        if (blocked) return true;
    }
    return false;
}

bool RawEnvironment::GetBounds(Point3D& min, Point3D& max) const {
    // Starting inverted lets the first corner set both limits. If no model is shown, the limits
    // stay inverted and the result is still true.
    min = {FLT_MAX, FLT_MAX, FLT_MAX};
    max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    const Array<Handle<Model>>& models = GetGatheredModels();
    bool result = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Model& model = *models[i];
        if (!IsShown(model)) continue;
        if (i >= m_boxes.size() || !m_boxes[i].BoundsValid()) {
            // One shown model without bounds makes the answer false, yet min and max still go on
            // to cover the others.
            result = false;
            continue;
        }
        const OrientedBox& box = m_boxes[i];
        // The bits of corner choose the axes: 5 is binary 101 and takes size.x and size.z but not
        // size.y. All eight are transformed, since a rotated model can have its extreme at any of
        // them.
        for (uint32_t corner = 0; corner < 8; ++corner) {
            const Point3D& size = box.GetSize();
            const Point3D local = box.GetFrame().translation + Point3D{corner & 1 ? size.x : 0.0f,
                                                                       corner & 2 ? size.y : 0.0f,
                                                                       corner & 4 ? size.z : 0.0f};
            const Point3D p = model.frame.TransformPoint(local);
            min = {std::fmin(min.x, p.x), std::fmin(min.y, p.y), std::fmin(min.z, p.z)};
            max = {std::fmax(max.x, p.x), std::fmax(max.y, p.y), std::fmax(max.z, p.z)};
        }
    }
    return result;
}

// True as soon as one model could refuse a hit in IntersectNearest. Empty handles are skipped, so
// the array may be one that PrepareModels hasn't filled in.
bool ModelsJudgeHits(const Array<Handle<Model>>& models) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(models.Size()); ++i) {
        const Handle<Model>& model = models[i];
        if (!model.IsEmpty() &&
            (model->HasFlag(Model::kExitBlocker) || !model->acceptanceModifier.IsEmpty()))
            return true;
    }
    return false;
}

}  // namespace vsdk
