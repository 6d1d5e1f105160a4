// light_sampler.cpp: collecting the light sources and drawing light points and emission rays.
// Omni lights outside the scene are aimed at its box (cone or disk) or at its sky portals.
#include "path_space/light_sampler.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/environment.h"
#include "foundation/math_constants.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "lights/light.h"
#include "modifiers/hit_modifier.h"
#include "path_space/path_space_engine.h"
#include "sampling/direction_sampling.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/scene.h"
#include "surfaces/surface.h"

namespace vsdk {
namespace {

/// The widest cone still taken as parallel light from a disk.
constexpr double kDiskCosine = 0.998;
/// Portals are aimed at only when the scene lies within this cone.
constexpr double kPortalCosine = 0.95;
// Start value of the search for the smallest corner cosine in Rebuild, so the result stays below 1
// even when the corners lie on the axis.
constexpr double kLargestCosine = 0.99999999;
// Floor for the squared disk radius, which keeps the density 1 / (r2 * pi) finite: at most about
// 31831.
constexpr float kSmallestSquaredRadius = 0.00001f;
// Compared with the length of the edges' cross product, which is twice the triangle's area, before
// the normal is divided by it.
constexpr float kSmallestTriangleNormal = 1e-16f;
/// A disk ray starts this many disk radii before the disk.
constexpr float kDiskLeadRadii = 4.0f;

const Emitter& EmitterOf(const Handle<Emittance>& cell) {
    const Emittance& emittance = *cell;
    return emittance.GetEmitter();
}

const GeometryPrimitive* ShapeOf(const Model& model) {
    return model.surface.IsEmpty() ? nullptr : model.surface->GetShape();
}

// A model without a surface or shape counts 0 elements, which Rebuild, SampleLightVertex and
// GetLightPointPdf treat as nothing to sample.
int32_t ElementCount(const Model& model) {
    const GeometryPrimitive* shape = ShapeOf(model);
    return shape ? shape->GetElementCount() : 0;
}

/// floor(x) as an index below count (a draw of 1 or a NaN stays in range).
uint32_t IndexOf(float x, uint32_t count) {
    // With count 4, 2.7 gives 2, -0.5 gives 0, and both 4.0 and NaN give 3: max returns its first
    // argument for a NaN, and the negated test below catches it. count must be at least 1, or
    // count - 1 wraps.
    const float clamped = std::max(x, 0.0f);
    if (!(clamped < static_cast<float>(count))) return count - 1;
    return std::min(static_cast<uint32_t>(clamped), count - 1);
}

// A vector shorter than FLT_MIN comes back unchanged instead of being divided by almost nothing,
// so the result is not certain to have length 1.
Point3D NormalizedOrSame(const Point3D& v) {
    const float length = Length(v);
    return length >= FLT_MIN ? v / length : v;
}

}  // namespace

// Builds the source list that the other methods index: emitting models first, then lights.
// m_modelIndices runs parallel to m_models and m_lightFlags to m_lights, so each pair must grow
// and shrink together. A light's flags pack its aim kind, the soft bit and, above kRecordShift,
// the index of its aim record.
void LightSampler::Rebuild(Handle<Scene>& sceneCell, Handle<Environment>& environmentCell) {
    m_environment = environmentCell;
    const Environment& environment = *m_environment;
    m_lights = environment.GetGatheredLights();
    m_lightFlags = Array<uint32_t>();
    // Flags of 0 mean an unaimed light with a sharp position and no aim record.
    for (int32_t i = 0; i < m_lights.Size(); ++i)
        m_lightFlags.Append(0);
    m_aimRecords = Array<LightAimRecord>();
    m_models = Array<Handle<Model>>();
    m_modelIndices = Array<int32_t>();

    Point3D boxMin{0, 0, 0}, boxMax{0, 0, 0};
    const bool bounded = environment.GetBounds(boxMin, boxMax);
    // Empty only when no axis has any extent: a flat box such as 10 by 10 by 0 can still be aimed
    // at.
    const bool emptyBox =
        !(boxMin.x < boxMax.x) && !(boxMin.y < boxMax.y) && !(boxMin.z < boxMax.z);

    const Scene& scene = *sceneCell;
    const GlobalSettings& settings = *scene.globalSettings;
    const bool skyEmits = SkyEmits(settings);
    const bool visiblePortal = settings.GetSkyPortalFlag();

    Array<const Model*> portals;
    const Array<Handle<Model>>& models = environment.GetGatheredModels();
    for (int32_t i = 0; i < models.Size(); ++i) {
        const Handle<Model>& cell = models[static_cast<uint32_t>(i)];
        const Model& model = *cell;
        if (model.emittance.IsEmpty() || ElementCount(model) < 1) continue;
        const Emitter& emitter = EmitterOf(model.emittance);
        if (emitter.GetEmitterKind() == EmitterKind::kSkyPortal) {
            // Kept whether or not the sky emits, since outside lights may be aimed through the
            // portal; it becomes a light source itself only when the sky emits and its emitter is
            // not black.
            portals.Append(&model);
            if (!skyEmits) continue;
        }
        if (emitter.IsBlack()) continue;
        m_models.Append(cell);
        // The position in the environment's list, which differs from that in m_models once a model
        // is skipped: if only models 1 and 3 emit, this holds 1 and 3. SampleLightVertex needs it
        // to look up element ids.
        m_modelIndices.Append(i);
    }

    // No increment in the header: removing a light moves the next one into place j, so j advances
    // only past lights that are kept.
    for (int32_t j = 0; j < m_lights.Size();) {
        const auto index = static_cast<uint32_t>(j);
        const Light& light = *m_lights[index];
        // The emptiness test must come before EmitterOf, which dereferences the handle.
        if (!light.enabled || light.negativeLight || light.emittance.IsEmpty() ||
            EmitterOf(light.emittance).IsBlack()) {
            m_lights.Remove(index, 1);
            m_lightFlags.Remove(index, 1);
            continue;
        }
        const Emitter& emitter = EmitterOf(light.emittance);
        const Point3D p = light.frame.translation;
        const bool inside = boxMin.x <= p.x && p.x <= boxMax.x && boxMin.y <= p.y &&
                            p.y <= boxMax.y && boxMin.z <= p.z && p.z <= boxMax.z;
        const bool soft = light.softShadow && light.radius > 0.0f;
        uint32_t& flags = m_lightFlags[index];
        // Aiming needs an omni light outside a usable box. Other lights emit by their emitter's
        // own sampling and get a record only when soft, to hold the sphere radius.
        if (!bounded || emptyBox || inside || emitter.GetEmitterKind() != EmitterKind::kOmni) {
            if (soft) {
                flags = static_cast<uint32_t>(m_aimRecords.Size()) << kRecordShift | kSoftLight;
                LightAimRecord& record = PushSlot(m_aimRecords);
                record = LightAimRecord();
                record.sphereRadius = light.radius;
            }
            ++j;
            continue;
        }
        const Point3D centre = (boxMin + boxMax) * 0.5f;
        // The light is outside the box here, so the direction to the centre is not zero. Column 2
        // of the frame is the aiming axis.
        const Transform frame = Transform::FromOriginAndDirection(p, centre - p);
        const Point3D axis = frame.Column(2);
        double cosMax = kLargestCosine;
        float r2 = kSmallestSquaredRadius;
        // The bits of corner choose max or min per axis: 5 is max x, min y, max z. The smallest
        // cosine gives the cone that holds all corners, the largest squared distance from the axis
        // the disk that covers them. A light at (0, 0, 10) above a box from -1 to 1 gets 9 /
        // sqrt(83), about 0.988, and r2 = 2.
        for (int corner = 0; corner < 8; ++corner) {
            const Point3D c{(corner & 1) ? boxMax.x : boxMin.x, (corner & 2) ? boxMax.y : boxMin.y,
                            (corner & 4) ? boxMax.z : boxMin.z};
            // Doubles, because the cosines of a distant box crowd close to 1 and are compared with
            // limits there.
            double ux = double{c.x} - p.x, uy = double{c.y} - p.y, uz = double{c.z} - p.z;
            const double length = std::sqrt(ux * ux + uy * uy + uz * uz);
            if (length >= DBL_MIN) ux /= length, uy /= length, uz /= length;
            cosMax = std::min(cosMax, ux * axis.x + uy * axis.y + uz * axis.z);
            const Point3D q = frame.InverseTransformPoint(c);
            r2 = std::max(r2, q.x * q.x + q.y * q.y);
        }
        // Either branch below adds exactly one record unless the light is dropped, so this index
        // is the light's own.
        const auto recordIndex = static_cast<uint32_t>(m_aimRecords.Size());
        if (cosMax > kPortalCosine && visiblePortal) {
            LightAimRecord aim;
            // A soft light may reach past a portal's plane by its radius and still count as behind
            // it.
            const float tolerance = soft ? light.radius : 0.0f;
            for (const Model* portal : portals) {
                const GeometryPrimitive* shape = ShapeOf(*portal);
                const int32_t count = ElementCount(*portal);
                for (int32_t e = 0; e < count; ++e) {
                    Point3D corners[3];
                    if (shape->GetElementOfKind(e, ElementKind::kFace, corners) < 3) continue;
                    PortalTriangle triangle;
                    for (int k = 0; k < 3; ++k)
                        triangle.corners[k] = portal->frame.TransformPoint(corners[k]);
                    const Point3D e1 = triangle.corners[1] - triangle.corners[0];
                    const Point3D e2 = triangle.corners[2] - triangle.corners[0];
                    const Point3D g = triangle.corners[0] + (e1 + e2) * (1.0f / 3.0f);
                    const Point3D normal = Cross(e1, e2);
                    const float length = Length(normal);
                    if (length < kSmallestTriangleNormal) continue;
                    const Point3D n = normal / length;
                    // Keeps triangles whose normal points away from the light. With n = (0, 0,
                    // -1), the light at z = 10 and the centroid at z = 5, the difference is -10 +
                    // 5 = -5 and the triangle stays.
                    if (!(Dot(n, p) - Dot(n, g) < tolerance)) continue;
                    const Point3D toCentroid = g - p;
                    const float distance = Length(toCentroid);
                    triangle.area = 0.5f * length;
                    // Approximates the solid angle seen from the light as cosine * area / distance
                    // squared. A triangle of area 2 faced squarely at distance 10 weighs 10 * 2 /
                    // 1000 = 0.02.
                    triangle.weight =
                        Dot(toCentroid, n) * triangle.area / (distance * distance * distance);
                    aim.triangles.Append(triangle);
                    aim.totalWeight += triangle.weight;
                }
            }
            // With no portal to shine through, the light is dropped as a source. This also keeps
            // totalWeight large enough to divide by when sampling.
            if (aim.totalWeight < FLT_MIN) {
                m_lights.Remove(index, 1);
                m_lightFlags.Remove(index, 1);
                continue;
            }
            flags = recordIndex << kRecordShift | kPortals;
            m_aimRecords.Append(aim);
        } else {
            LightAimRecord& aim = PushSlot(m_aimRecords);
            aim = LightAimRecord();
            aim.frame = frame;
            aim.radius = std::sqrt(r2);
            // Cosine 0.998 is an angle of about 3.6 degrees: wider boxes are sampled by direction,
            // narrower ones by points on a disk.
            if (cosMax <= kDiskCosine) {
                flags = recordIndex << kRecordShift | kCone;
                aim.coneParameter = static_cast<float>(1.0 - cosMax);
                // The cone's solid angle, 2 * pi * (1 - cosine). For the cosine 0.988 it is about
                // 0.075.
                aim.densityFactor = aim.coneParameter * kTwoPi;
            } else {
                flags = recordIndex << kRecordShift | kDisk;
                // The axes stay and the origin moves to the box centre, so the disk lies there at
                // right angles to the axis.
                aim.frame.translation = centre;
                // One over the disk's area, a density per area, while a cone record keeps a solid
                // angle here. coneParameter differs as well: the cosine for a disk, 1 minus the
                // cosine for a cone.
                aim.densityFactor = 1.0f / (r2 * kPi);
                aim.coneParameter = static_cast<float>(cosMax);
            }
        }
        if (soft) {
            // Has to follow the branches above, which assign flags outright.
            flags |= kSoftLight;
            m_aimRecords[recordIndex].sphereRadius = light.radius;
        }
        ++j;
    }
}

const LightAimRecord* LightSampler::AimRecordOf(uint32_t light) const {
    const uint32_t flags = m_lightFlags[light];
    if (flags == 0) return nullptr;
    const uint32_t record = flags >> kRecordShift;
    return record < static_cast<uint32_t>(m_aimRecords.Size()) ? &m_aimRecords[record] : nullptr;
}

// Chooses a source evenly, then a point on it, then a direction if rayNode is given. The return
// value tells how far it got: rayNode and start are to be used only after kPointAndRay, because a
// failed emission may already have written the ray's weight. After kNoLightPoint the vertex and
// pointNode may be partly filled and must be ignored.
int32_t LightSampler::SampleLightVertex(EmissionSample& record, PathVertex& vertex,
                                        PathNode& pointNode, PathNode* rayNode,
                                        Point3D& start) const {
    const uint32_t n = GetSourceCount();
    if (n == 0) return kNoLightPoint;
    RandomGenerator& random = record.random ? *record.random : *Handle<RandomGenerator>::Default();
    const float x = random.NextFloat() * static_cast<float>(n);
    const uint32_t i = IndexOf(x, n);
    // One draw serves twice: with 4 sources, a draw of 0.6625 gives x = 2.65, so source 2 and a
    // rest of 0.65. The rest is again spread over 0 to 1 and chooses the model's element or the
    // portal triangle.
    const float rest = x - static_cast<float>(i);
    record.callerValue = -1.0f;
    const auto models = static_cast<uint32_t>(m_models.Size());
    const float sources = static_cast<float>(n);

    const Emitter* emitter = nullptr;
    if (i < models) {
        const Model& model = *m_models[i];
        const GeometryPrimitive* shape = ShapeOf(model);
        const int32_t elementCount = ElementCount(model);
        if (shape == nullptr || elementCount < 1) return kNoLightPoint;
        const auto m = static_cast<uint32_t>(elementCount);
        const uint32_t e = m >= 2 ? IndexOf(rest * static_cast<float>(m), m) : 0;
        const float area = shape->GetElementTransformedArea(static_cast<int>(e), model.frame);
        if (!(area > 0.0f)) return kNoLightPoint;
        emitter = &EmitterOf(model.emittance);
        const float u1 = random.NextFloat();
        const float u2 = random.NextFloat();
        // Source, element and point on the element are each chosen evenly. An area of 2, 10
        // elements and 4 sources give 1 / 80 and a weight of 80. GetLightPointPdf must use the
        // same product, or path weights stop matching the sampling.
        const float density = 1.0f / (area * static_cast<float>(m) * sources);
        pointNode.kind =
            model.HasFlag(Model::kVisible) ? PathNode::kVisibleLightPoint : PathNode::kLightPoint;
        pointNode.pdf = pointNode.pdfProduct = pointNode.misPdf = pointNode.reversePdf = density;
        const float inverse = area * static_cast<float>(m) * sources;
        pointNode.weight = pointNode.throughput = RGB(inverse, inverse, inverse);

        vertex.medium = nullptr;
        vertex.light = nullptr;
        vertex.model = const_cast<Model*>(&model);
        vertex.modelIndex = m_modelIndices[i];
        const FixedArray<int32_t>& firstIds = m_environment->GetFirstElementIds();
        const auto environmentIndex = static_cast<uint32_t>(vertex.modelIndex);
        // The ids are looked up by the environment's index, not by i; a model beyond the id table
        // gets -1.
        vertex.elementId = environmentIndex < firstIds.Count()
                               ? firstIds[environmentIndex] + static_cast<int32_t>(e)
                               : -1;
        HitRecord& hit = vertex.hit;
        hit = HitRecord::Default();
        hit.shape = const_cast<GeometryPrimitive*>(shape);
        hit.textureChannel = model.mapChannel.IsEmpty() ? nullptr : model.mapChannel.Get();
        hit.modelFrame = model.frame;
        hit.element = static_cast<int32_t>(e);
        hit.parameters.u = u2;
        hit.parameters.v = u1;
        hit.parameters.element = static_cast<int32_t>(e);
        hit.parameters.flags = 0;
        hit.parametersValid = 1;
        RecordPathStart(shape->GetTransformedFrameAtParameter(hit.parameters, model.frame, nullptr),
                        hit);
        // The modifier can refuse the point, and the whole sample is then given up rather than
        // drawn again.
        if (!model.acceptanceModifier.IsEmpty() && !model.acceptanceModifier->Apply(hit)) {
            return kNoLightPoint;
        }
        if (rayNode == nullptr) return kPointOnly;
    } else {
        const uint32_t lightIndex = i - models;
        const Light& light = *m_lights[lightIndex];
        const uint32_t flags = m_lightFlags[lightIndex];
        const LightAimRecord* aim = AimRecordOf(lightIndex);
        pointNode.kind = PathNode::kLightPoint;
        // Only the choice of source counts. The offset on a soft light's sphere is not part of
        // this density, and the multiplier goes into the weight alone: 4 sources and a multiplier
        // of 0.5 give pdf 0.25 and weight 2.
        pointNode.pdf = pointNode.pdfProduct = pointNode.misPdf = pointNode.reversePdf =
            1.0f / sources;
        const float inverse = sources * light.multiplier;
        pointNode.weight = pointNode.throughput = RGB(inverse, inverse, inverse);

        vertex.medium = nullptr;
        vertex.model = nullptr;
        vertex.light = const_cast<Light*>(&light);
        // For a light this is its index in m_lights, not a model index; GetEmissionPdf uses it to
        // find the aim record.
        vertex.modelIndex = static_cast<int32_t>(lightIndex);
        vertex.elementId = -1;
        HitRecord& hit = vertex.hit;
        hit = HitRecord::Default();
        Transform frame = light.frame;
        if ((flags & kSoftLight) != 0 && aim != nullptr) {
            // Moves a copy of the frame, so the light in the scene stays where it is.
            frame.translation += SampleSphere(random, aim->sphereRadius);
        }
        RecordPathStart(frame, hit);
        emitter = &EmitterOf(light.emittance);
        if (rayNode == nullptr) return kPointOnly;

        const uint32_t kind = flags & kAimMask;
        if (kind != kNotAimed && aim != nullptr) {
            PathNode& ray = *rayNode;
            // The weight starts as the emitter's intensity; each aim kind then multiplies it by
            // the inverse of its density.
            if (!emitter->GetIntensity(hit, ray.weight)) return kPointOnly;
            ray.kind = PathNode::kEmissionRay;
            const Point3D position = hit.Point();
            if (kind == kDisk) {
                const Point2D d2 = SampleDisk(random, aim->radius);
                const Point3D onDisk = aim->frame.TransformPoint(Point3D{d2.x, d2.y, 0.0f});
                const Point3D d = onDisk - position;
                const float length = Length(d);
                // Turns the density per disk area into one per solid angle: distance squared *
                // density / cosine, where the cosine is Dot / length. At distance 10, straight on,
                // with a density of 0.159, this is 15.9.
                ray.pdf =
                    length * length * aim->densityFactor * length / Dot(d, aim->frame.Column(2));
                ray.weight = ray.weight * (1.0f / ray.pdf);
                // The ray starts a few radii before the disk instead of at the light, while the
                // density above still uses the distance from the light.
                start = onDisk - d * (kDiskLeadRadii * aim->radius / length);
                ray.direction = NormalizedOrSame(onDisk - start);
                return kPointAndRay;
            }
            if (kind == kCone) {
                const Point3D local = SampleSphericalCapStratified(random, aim->coneParameter);
                ray.direction = NormalizedOrSame(aim->frame.TransformVector(local));
                start = position;
                ray.weight = ray.weight * aim->densityFactor;
                ray.pdf = 1.0f / aim->densityFactor;
                return kPointAndRay;
            }
            if (kind == kPortals && !aim->triangles.IsEmpty()) {
                const float w = rest * aim->totalWeight;
                const auto count = static_cast<uint32_t>(aim->triangles.Size());
                // The last triangle is the fallback when rounding keeps the running sum from
                // passing w. With weights 0.02, 0.03 and 0.05 and a rest of 0.4, w is 0.04 and the
                // second triangle is chosen.
                uint32_t chosen = count - 1;
                float sum = 0.0f;
                for (uint32_t k = 0; k < count; ++k) {
                    sum += aim->triangles[k].weight;
                    if (sum > w) {
                        chosen = k;
                        break;
                    }
                }
                const PortalTriangle& triangle = aim->triangles[chosen];
                const float xi1 = random.NextFloat();
                const float xi2 = random.NextFloat();
                // The square root spreads points evenly over the triangle; without it they would
                // crowd at corner 0. The three corner factors add up to 1.
                const float s = std::sqrt(xi1);
                const Point3D onPortal = triangle.corners[0] * (1.0f - s) +
                                         triangle.corners[1] * ((1.0f - xi2) * s) +
                                         triangle.corners[2] * (xi2 * s);
                start = onPortal;
                // A triangle is chosen with weight / totalWeight, and a point on it has a density
                // of about 1 / weight per solid angle, so the triangle's own weight cancels out.
                ray.pdf = 1.0f / aim->totalWeight;
                ray.weight = ray.weight * aim->totalWeight;
                ray.direction = NormalizedOrSame(onPortal - position);
                return kPointAndRay;
            }
            return kPointOnly;
        }
    }

    PathNode& ray = *rayNode;
    Point3D local;
    // Models and unaimed lights come here. When the emitter gives no direction, the point itself
    // remains usable.
    if (!emitter->SampleEmission(vertex.hit, record, local, ray.weight)) return kPointOnly;
    ray.kind = PathNode::kEmissionRay;
    ray.pdf = record.pdf;
    ray.direction = NormalizedOrSame(vertex.hit.shadingFrame.TransformVector(local));
    start = vertex.hit.Point();
    return kPointAndRay;
}

// The density SampleLightVertex gives a point on a model, for a vertex reached some other way.
// Vertices without a model, lights among them, get 0, and so does an element without area, instead
// of an infinite value.
float LightSampler::GetLightPointPdf(const PathVertex& vertex) const {
    if (vertex.model == nullptr) return 0.0f;
    const Model& model = *vertex.model;
    const GeometryPrimitive* shape = ShapeOf(model);
    const int32_t count = ElementCount(model);
    if (shape == nullptr || count < 1) return 0.0f;
    const float area = shape->GetElementTransformedArea(vertex.hit.element, model.frame);
    const float denominator =
        area * static_cast<float>(count) * static_cast<float>(GetSourceCount());
    return denominator > 0.0f ? 1.0f / denominator : 0.0f;
}

float LightSampler::GetEmissionPdf(const PathVertex& vertex, const Point3D& direction,
                                   const EmissionSample& record) const {
    // The index alone is not enough: the light at that place must be the vertex's own before its
    // flags and record are used.
    if (vertex.light != nullptr && vertex.modelIndex >= 0 && vertex.modelIndex < m_lights.Size() &&
        m_lights[uint32_t(vertex.modelIndex)].Get() == vertex.light) {
        const auto index = static_cast<uint32_t>(vertex.modelIndex);
        const uint32_t kind = m_lightFlags[index] & kAimMask;
        const LightAimRecord* aim = AimRecordOf(index);
        if (kind != kNotAimed && aim != nullptr) {
            if (kind == kDisk) {
                const Point3D n = aim->frame.Column(2);
                // The same density as in SampleLightVertex, from a direction of any length: t *
                // length is the distance to the disk's plane and 1 / (c * length) the cosine. A
                // unit direction along the axis with the plane 10 away gives 100 * densityFactor.
                const float c = 1.0f / Dot(n, direction);
                const float t = Dot(aim->frame.translation - vertex.hit.Point(), n) * c;
                const float length = Length(direction);
                return t * t * length * length * aim->densityFactor * c * length;
            }
            // Constant over the aimed region, like the pdf the sampler stores; the direction is
            // not tested against the portals or the cone.
            if (kind == kPortals) return 1.0f / aim->totalWeight;
            if (kind == kCone) return 1.0f / aim->densityFactor;
            return 0.0f;
        }
    }
    HitRecord hit = vertex.hit;
    // The inverse of the step at the end of SampleLightVertex: emitters work in the shading frame,
    // directions arrive in the world's.
    const Point3D local = hit.shadingFrame.InverseTransformVector(direction);
    const Emitter& emitter = vertex.light != nullptr   ? EmitterOf(vertex.light->emittance)
                             : vertex.model != nullptr ? EmitterOf(vertex.model->emittance)
                                                       : EmitterOf(Handle<Emittance>());
    return emitter.GetEmissionPDF(hit, record, local);
}

}  // namespace vsdk
