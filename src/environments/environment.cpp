// environment.cpp: scene gathering and the query defaults of the environment kind.
// The defaults are built on IntersectNearest and IsOccluded alone.
#include "environments/environment.h"

#include <algorithm>
#include <cmath>

#include "geometry/ray.h"
#include "interaction/path_vertex.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "scene/model.h"
#include "surfaces/surface.h"

namespace vsdk {

namespace {

// The values of a light made for an emitting model without geometry.
constexpr float kGatheredFocusDistance = 4.0f;
constexpr float kGatheredRadius = 0.2f;
// Taken from the mask of IntersectAllBetween: when this top bit is set, a hit on a model without
// the shadow caster flag is passed without looking at its material.
constexpr uint32_t kLookThroughNonCasters = 0x80000000u;

bool HasGeometry(const Model& model) {
    return !model.surface->GetShape()->IsEmpty();
}

// The reading accessors: gathering and queries must not create anything in the modules.
const Emitter& EmitterOf(const Handle<Emittance>& emittance) {
    // Bound to a const reference so that the call below picks the const GetEmitter.
    const Emittance& module = *emittance;
    return module.GetEmitter();
}

// The empty check comes first, as EmitterOf dereferences the handle.
bool EmitsLight(const Model& model) {
    return !model.emittance.IsEmpty() && !EmitterOf(model.emittance).IsBlack();
}

Handle<Light> MakeGatheredLight(const Model& model, const Transform& frame) {
    return Handle<Light>(new Light(model.emittance, frame, RGB(), true, false, false, 1.0f, false,
                                   true, true, kGatheredFocusDistance, kGatheredRadius));
}

// epsilon relative to the length of d when d is longer than 1, in double precision.
float RelativeEpsilon(const Point3D& d, float epsilon) {
    // Scaling d by the result gives a step of at most epsilon. With epsilon 0.001, a d of length
    // 10 gets 0.0001 and a step of 0.001; a d of length 0.5 gets 0.001 back and a step of 0.0005.
    const double lengthSquared = static_cast<double>(LengthSquared(d));
    // A d of zero length also returns here, before the division.
    if (lengthSquared <= 1.0) return epsilon;
    return static_cast<float>(epsilon / std::sqrt(lengthSquared));
}

// An element of −1 marks a vertex that no ray hit; IntersectNearestBatch writes it for its misses.
bool HasHitPoint(const PathVertex& vertex) {
    return vertex.hit.element != -1;
}

// The parameter along ray's direction of a point, to tell whether a hit advanced.
float ParameterAlong(const Ray& ray, const Point3D& point) {
    // Not divided by the squared length of the direction, so values compare only along the same
    // ray: for direction (2, 0, 0), a point 3 units along x gives 6.
    return Dot(point - ray.origin, ray.direction);
}

}  // namespace

const BSDF& ReadBSDF(const Handle<Material>& material) {
    const Material& module = *material;
    return module.GetBSDF();
}

// Counts the slots GatherModels will fill in m_models, one per placed model rather than per
// element, so both must branch alike. needsGathering is only ever set here, through every level of
// recursion; the caller clears it first. Once set, the list cannot be taken over as it is.
int32_t CountPrimitives(const Array<Handle<Model>>& models, uint8_t& needsGathering) {
    int32_t count = 0;
    for (const Handle<Model>& cell : models) {
        const Model& model = *cell;
        if (!model.IsEnabled()) {
            // A disabled model has to be dropped from the list, and its sub-models go with it
            // uncounted.
            needsGathering = 1;
            continue;
        }
        if (model.IsPackage()) {
            needsGathering = 1;
            const Handle<Model>* packagedCell = model.GetPackagedModelCellConst();
            const Model& packaged = packagedCell ? **packagedCell : *Handle<Model>::Default();
            if (!packaged.IsEnabled()) continue;
            const int32_t instances = model.GetInstanceCount();
            if (HasGeometry(packaged)) count += instances;
            if (packaged.subModels.Size() > 0) {
                // Each instance repeats the whole packaged subtree: 3 instances of a package with
                // geometry and two plain sub-models with geometry give 3 + 3 * 2 = 9.
                count += instances * CountPrimitives(packaged.subModels, needsGathering);
            }
            continue;
        }
        if (HasGeometry(model)) {
            ++count;
        } else {
            // A model without geometry takes no slot in m_models, though it may still yield a
            // light.
            needsGathering = 1;
        }
        if (model.subModels.Size() > 0) {
            count += CountPrimitives(model.subModels, needsGathering);
            // Sub-models get slots of their own, so the flat list differs from the one passed in.
            needsGathering = 1;
        }
    }
    return count;
}

Environment::Environment() = default;

Environment::~Environment() = default;

void Environment::ReleaseGathered() {
    m_models.Reallocate(0);
    m_models.SetSize(0);
    m_lights.Reallocate(0);
    m_lights.SetSize(0);
    m_sourceModels.Reallocate(0);
    m_sourceModels.SetSize(0);
    m_firstElementIds.Reallocate(0);
    // With a count of zero, IsModelHit turns down every vertex, so an old model index cannot pass
    // for a current one.
    m_modelCount = 0;
}

// Answers false when nothing is built. After a true answer, BuildScene can run again.
bool Environment::Shutdown() {
    if (!m_initialized) return false;
    ReleaseGathered();
    m_initialized = 0;
    return true;
}

bool Environment::Build(const Array<Handle<Model>>& models) {
    return BuildScene(models, nullptr, false);
}

// Fills the model list, then the first element ids, which need that list complete, then adds the
// given lights. Answers false and changes nothing if a scene is already built: Shutdown has to
// come first. The last argument is not used here.
bool Environment::BuildScene(const Array<Handle<Model>>& models, const Array<Handle<Light>>* lights,
                             bool) {
    if (m_initialized) return false;
    m_lights.Reallocate(0);
    m_lights.SetSize(0);
    uint8_t needsGathering = 0;
    const int32_t count = CountPrimitives(models, needsGathering);
    // Holds only when every top-level model is enabled, has geometry, and is neither a package nor
    // a parent. The handles are then shared as they are, and each model is its own source.
    if (!needsGathering && count == models.Size()) {
        m_models.CopyFrom(models);
        m_sourceModels.CopyFrom(models);
    } else {
        // Exactly the counted slots, so that gathering never grows the lists.
        m_models.Reallocate(static_cast<uint32_t>(count));
        m_models.SetSize(0);
        m_sourceModels.Reallocate(static_cast<uint32_t>(count));
        m_sourceModels.SetSize(0);
        // The empty source makes each top-level model the origin of whatever it yields; the null
        // frame leaves models outside packages in their own frames.
        GatherModels(models, Handle<Model>(), true, nullptr);
    }
    const auto modelCount = static_cast<uint32_t>(m_models.Size());
    m_firstElementIds.Reallocate(modelCount);
    m_modelCount = modelCount;
    // A running sum: models of 10, 0 and 4 elements start at 0, 10 and 10. A model without
    // elements thus shares its first id with the next one.
    int32_t total = 0;
    for (uint32_t i = 0; i < modelCount; ++i) {
        m_firstElementIds[i] = total;
        const Model& model = *m_models[i];
        total += model.surface.IsEmpty() ? 0 : model.surface->GetShape()->GetElementCount();
    }
    // These follow the lights already gathered from the models; Build passes null and adds none.
    if (lights) {
        for (const Handle<Light>& light : *lights)
            GatherLight(light);
    }
    m_initialized = 1;
    return true;
}

// Walks the models depth first. m_models and m_sourceModels are always appended to together, so
// one index serves both. frame is the placement of the enclosing package instance, or null outside
// packages.
void Environment::GatherModels(const Array<Handle<Model>>& models, const Handle<Model>& source,
                               bool gatherLights, const Transform* frame) {
    for (const Handle<Model>& cell : models) {
        const Model& model = *cell;
        if (!model.IsEnabled()) continue;
        // Entries made for this model record the top-level model they came from.
        const Handle<Model>& origin = source.IsEmpty() ? cell : source;
        if (model.IsPackage()) {
            const Handle<Model>* packagedCell = model.GetPackagedModelCellConst();
            if (packagedCell == nullptr) continue;
            const Model& packaged = **packagedCell;
            if (!packaged.IsEnabled()) continue;
            const int32_t instances = model.GetInstanceCount();
            // An instance without a frame of its own gets a default Transform.
            auto instanceFrame = [&model](int32_t j) {
                const Transform* instance = model.GetInstanceFrame(j);
                return instance ? *instance : Transform();
            };
            if (HasGeometry(packaged)) {
                // Every instance becomes a model of its own, while all of them record the same
                // origin: 3 instances make three entries with one source.
                for (int32_t j = 0; j < instances; ++j) {
                    m_models.Append(
                        packaged.CopyWithFrame(instanceFrame(j).Compose(packaged.frame)));
                    m_sourceModels.Append(origin);
                }
            } else if (gatherLights && EmitsLight(packaged)) {
                // Only emitters without geometry become lights here; an emitting model with
                // geometry is listed in m_models alone.
                for (int32_t j = 0; j < instances; ++j) {
                    m_lights.Append(
                        MakeGatheredLight(packaged, instanceFrame(j).Compose(packaged.frame)));
                }
            }
            if (packaged.subModels.Size() > 0) {
                // The instance frame alone goes down, not composed with the package's.
                for (int32_t j = 0; j < instances; ++j) {
                    // The recursion borrows this local by pointer and is done with it before the
                    // loop moves on, as it stores only composed frames.
                    const Transform frameOfInstance = instanceFrame(j);
                    GatherModels(packaged.subModels, origin, gatherLights, &frameOfInstance);
                }
            }
            continue;
        }
        if (HasGeometry(model)) {
            // Outside a package the handle itself is shared. Inside one a copy is needed, since
            // the same sub-model is placed once for every instance.
            m_models.Append(frame ? model.CopyWithFrame(frame->Compose(model.frame)) : cell);
            m_sourceModels.Append(origin);
        } else if (gatherLights && EmitsLight(model)) {
            m_lights.Append(
                MakeGatheredLight(model, frame ? frame->Compose(model.frame) : model.frame));
        }
        // Reached whether or not the model has geometry. The frame goes down unchanged: a
        // sub-model is not placed relative to its parent's frame.
        if (model.subModels.Size() > 0) GatherModels(model.subModels, origin, gatherLights, frame);
    }
}

// A group adds its members, at any depth, and never itself; disabling the group drops them all,
// whatever their own flags say.
void Environment::GatherLight(const Handle<Light>& cell) {
    const Light& light = *cell;
    if (light.subLights.Size() > 0) {
        if (!light.enabled) return;
        for (const Handle<Light>& member : light.subLights)
            GatherLight(member);
        return;
    }
    // A light that could contribute nothing is left out. The empty test must stay ahead of
    // EmitterOf, which dereferences the handle.
    if (light.enabled && light.multiplier > 0.0f && !light.emittance.IsEmpty() &&
        !EmitterOf(light.emittance).IsBlack()) {
        m_lights.Append(cell);
    }
}

bool Environment::IsInitialized() const {
    return m_initialized != 0;
}
void Environment::SetThreadCount(uint32_t) {}
bool Environment::IsOccluded(const Ray&, uint32_t) const {
    return false;
}
bool Environment::IntersectNearest(const Ray&, PathVertex&, uint32_t) const {
    return false;
}

// Runs one nearest query per direction, all from the same origin, and returns how many hit.
// directions and vertices must each hold count items.
uint32_t Environment::IntersectNearestBatch(uint32_t count, const Point3D& origin,
                                            const Point3D* directions, PathVertex* vertices,
                                            uint32_t thread) const {
    uint32_t hits = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (IntersectNearest(Ray::FromOrigin(origin, directions[i]), vertices[i], thread)) {
            ++hits;
        } else {
            // Marks the miss for the caller; the vertex's other fields are not reset here.
            vertices[i].hit.element = -1;
        }
    }
    return hits;
}

// Writes 1 for a blocked target and 0 for a clear one, and returns the number blocked. The
// segments run from origin to target exactly as given, with no offset from any surface.
uint32_t Environment::IsOccludedBatch(uint32_t count, const Point3D& origin, const Point3D* targets,
                                      uint8_t* results, uint32_t thread) const {
    uint32_t blocked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        results[i] = IsOccluded(Ray::Segment(origin, targets[i]), thread) ? 1 : 0;
        blocked += results[i];
    }
    return blocked;
}

uint32_t Environment::FindElementsNear(int32_t, const Point3D&, float, ElementVisitor, void*,
                                       uint32_t) const {
    // The visitor is not called.
    return 0;
}

bool Environment::AreSmoothNeighbours(int32_t a, int32_t b) const {
    return a == b;
}
bool Environment::GetBounds(Point3D&, Point3D&) const {
    return false;
}

// The sign is tested before the cast, which would turn a negative index into a huge unsigned one.
bool Environment::IsModelHit(const PathVertex& vertex) const {
    return HasHitPoint(vertex) && vertex.model != nullptr && vertex.modelIndex >= 0 &&
           static_cast<uint32_t>(vertex.modelIndex) < m_modelCount;
}

Point3D Environment::SegmentStart(const PathVertex& vertex, const Point3D& d, float e) const {
    // Stepping along a grazing segment barely leaves the surface: a model hit's end lies off
    // its surface on the segment's side instead.
    return IsModelHit(vertex) ? OffsetOrigin(vertex, d) : vertex.hit.Point() + d * e;
}

// Both ends move inwards, hence −d for b. Without model hits, points at x = 0 and x = 10 with
// epsilon 0.001 give e = 0.0001 and a segment from 0.001 to 9.999.
Ray Environment::OffsetSegment(const PathVertex& a, const PathVertex& b, float epsilon) const {
    const Point3D d = b.hit.Point() - a.hit.Point();
    const float e = RelativeEpsilon(d, epsilon);
    return Ray::Segment(SegmentStart(a, d, e), SegmentStart(b, -d, e));
}

// The far end is a bare point with no surface to leave, so it is always pulled back by the plain
// step.
Ray Environment::SegmentFrom(const PathVertex& from, const Point3D& to, float epsilon) const {
    const Point3D d = to - from.hit.Point();
    const float e = RelativeEpsilon(d, epsilon);
    return Ray::Segment(SegmentStart(from, d, e), to - d * e);
}

bool Environment::IntersectNearestBetween(const PathVertex& a, const PathVertex& b, PathVertex& out,
                                          uint32_t thread, float epsilon) const {
    return IntersectNearest(OffsetSegment(a, b, epsilon), out, thread);
}

bool Environment::NearestOwnerBetween(const PathVertex& a, const PathVertex& b, HitOwner& out,
                                      uint32_t thread, float epsilon) const {
    PathVertex hit;
    // On a miss, out keeps what it held.
    if (!IntersectNearestBetween(a, b, hit, thread, epsilon)) return false;
    out = {hit.model, hit.elementId};
    return true;
}

bool Environment::NearestOwnerFrom(const SegmentSource& a, const PathVertex& b, HitOwner& out,
                                   uint32_t thread, float epsilon) const {
    // Reads only the source's vertex, not its prepared origins.
    return NearestOwnerBetween(*a.vertex, b, out, thread, epsilon);
}

bool Environment::IntersectAllFrom(const SegmentSource& a, const PathVertex& b,
                                   Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                   float epsilon) const {
    return IntersectAllBetween(*a.vertex, b, hits, mask, thread, epsilon);
}

// Keeps a pointer to vertex, which must therefore outlive source. Both offset origins are made in
// advance, one for each side of the surface, so a user can pick by the side its segment leaves on.
void Environment::PrepareSegmentSource(const PathVertex& vertex, SegmentSource& source) {
    source.vertex = &vertex;
    source.point = vertex.hit.Point();
    source.normal = vertex.hit.GeometricNormal();
    source.origins[0] = OriginOnSide(vertex, false);
    source.origins[1] = OriginOnSide(vertex, true);
}

bool Environment::IntersectNearestOffset(const PathVertex& from, const Ray& ray, PathVertex& out,
                                         uint32_t thread, float epsilon) const {
    // Start where the previous hit lies, so that a walk along the ray makes progress. A
    // step along a grazing ray barely leaves the surface, so a model hit starts off its
    // surface on the ray's side.
    Ray moved = ray;
    if (IsModelHit(from)) {
        // A bounded ray is aimed from the hit to its end, as its own direction was taken from
        // another origin.
        moved.origin = OffsetOrigin(from, ray.openEnd ? ray.direction : ray.end - from.hit.Point());
    } else {
        // Without a previous hit the walk starts at the ray's own origin, moved by the same small
        // step.
        if (HasHitPoint(from)) moved.origin = from.hit.Point();
        moved.origin += ray.direction * RelativeEpsilon(ray.direction, epsilon);
    }
    // An open ray keeps its direction and its end moves along; a bounded one keeps its end and
    // gets a new direction. A segment from 0 to 10 restarted near 4 thus spans about 6 and still
    // stops at 10.
    if (ray.openEnd) {
        moved.end = moved.origin + ray.direction;
        moved.direction = ray.direction;
    } else {
        moved.direction = ray.end - moved.origin;
        moved.openEnd = 0;
    }
    return IntersectNearest(moved, out, thread);
}

// Answers true when a hit blocks the way, false when the walk ends without a blocker. hits is
// appended to, not cleared, and includes the blocking hit.
bool Environment::IntersectAllBetween(const PathVertex& a, const PathVertex& b,
                                      Array<PathVertex>& hits, int32_t mask, uint32_t thread,
                                      float epsilon) const {
    // Stays fixed while current moves, so that progress is measured on one scale.
    const Ray line = Ray::Segment(a.hit.Point(), b.hit.Point());
    PathVertex current = a;
    for (;;) {
        PathVertex hit;
        if (!IntersectNearestBetween(current, b, hit, thread, epsilon)) return false;
        hits.Append(hit);
        const Model& model = hit.model ? *hit.model : *Handle<Model>::Default();
        const bool lookThrough = (static_cast<uint32_t>(mask) & kLookThroughNonCasters) != 0;
        if (model.HasFlag(Model::kShadowCaster) || !lookThrough) {
            const int32_t components = ReadBSDF(model.material).GetActiveComponents();
            // A hit is passed when its material shares a component with mask: components 3 and
            // mask 1 leave 1 and the walk goes on, while mask 4 leaves 0 and the hit blocks.
            if ((components & mask) == 0) return true;
        }
        // A hit that does not move on towards b would be found again forever.
        if (ParameterAlong(line, hit.hit.Point()) <= ParameterAlong(line, current.hit.Point())) {
            return false;
        }
        current = hit;
    }
}

// Follows the ray from hit to hit and returns how many it appended; what hits already held stays.
uint32_t Environment::IntersectAll(const PathVertex& start, const Ray& ray, Array<PathVertex>& hits,
                                   uint32_t thread, float epsilon) const {
    uint32_t appended = 0;
    PathVertex current = start;
    // A start without a hit point gives nothing to measure progress from, so the first hit is then
    // taken unchecked.
    bool hasCurrent = HasHitPoint(start);
    for (;;) {
        PathVertex hit;
        if (!IntersectNearestOffset(current, ray, hit, thread, epsilon)) break;
        // A hit that does not advance along the ray would be found again forever.
        if (hasCurrent && HasHitPoint(hit) &&
            ParameterAlong(ray, hit.hit.Point()) <= ParameterAlong(ray, current.hit.Point())) {
            break;
        }
        hits.Append(hit);
        ++appended;
        // A hit without a point is recorded but ends the walk, as the next query would have
        // nowhere new to start.
        if (!HasHitPoint(hit)) break;
        current = hit;
        hasCurrent = true;
    }
    return appended;
}

bool Environment::ClearsHull(const ClearanceHull&, uint32_t, uint32_t) const {
    return false;
}

void Environment::CountClearSegments(uint32_t, uint32_t) const {}

int32_t Environment::TestVisibilityBetween(const PathVertex& a, const PathVertex& b,
                                           PathVertex& out, uint32_t thread, float epsilon) const {
    // Gives only 2, for something in between, with the nearest hit in out, or 0 for nothing found.
    return IntersectNearestBetween(a, b, out, thread, epsilon) ? 2 : 0;
}

bool Environment::HasHit(const Ray& ray, PathVertex& out, uint32_t thread) const {
    // A full nearest query, so a true answer leaves the nearest hit in out, not just any.
    return IntersectNearest(ray, out, thread);
}

}  // namespace vsdk
