// path_space_engine_subpaths.cpp: eye and light subpaths and the random walk that grows them.
// The walk is a loop over reused arrays: no allocation once they have held a path as long.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "cameras/camera.h"
#include "environments/environment.h"
#include "geometry/ray.h"
#include "interiors/interior.h"
#include "lights/emittance.h"
#include "lights/light.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "environments/path_medium.h"
#include "path_space/path_space_engine.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {
namespace {

// Builds the two halves of a path, one starting at the camera lens and one at a light, by
// preparing a first vertex and node and then extending them through one shared loop, Walk.
// Vertices hold points and nodes hold the segments with their running products: node k is the
// segment from vertex k-1 to vertex k, and node 0 stands for the start point itself. walkSample
// carries the walk's flags in and the sampled densities out, so both generators set its flags
// before they walk. The light side then rescales its finished nodes for emitters without inverse
// square falloff.
constexpr float kWalkEpsilon = 0.001f;

// A zero or denormal vector comes back unchanged, since dividing by its length would give
// infinities or NaN; callers may therefore receive a vector that is not of unit length.
Point3D NormalizedOrSame(const Point3D& v) {
    const float length = Length(v);
    return length >= FLT_MIN ? v / length : v;
}

/// Sets the element count, growing the storage only when it is too small.
template <class T>
void SetCount(Array<T>& array, uint32_t count) {
    ReserveSlots(array, count);
    array.SetSize(static_cast<int32_t>(count));
}

// A light takes precedence over a model, and a start vertex with neither uses the default
// emittance, so the lookup has an answer in all three cases.
const Emitter& EmitterOfStart(const PathVertex& vertex) {
    const Emittance* emittance = Handle<Emittance>::Default();
    if (vertex.light != nullptr) {
        emittance = vertex.light->emittance.Get();
    } else if (vertex.model != nullptr) {
        emittance = vertex.model->emittance.Get();
    }
    return emittance->GetEmitter();
}

}  // namespace

// The pixel is an in-out argument: with randomPixel set and a generator present, column and row
// are replaced by the drawn pixel and the caller sees the new values. A maxDepth of 0 leaves just
// the lens point, without a ray and without setting pixelX and pixelY.
void PathSpaceEngine::GenerateEyeSubpath(float& column, float& row, Array<PathVertex>& vertices,
                                         Array<PathNode>& nodes) {
    SetCount(vertices, 1);
    SetCount(nodes, 2);
    const Camera& view = CameraOf();
    PathVertex& start = vertices[0];
    ResetVertex(start);
    RecordPathStart(view.GetFrame(), start.hit);

    PathNode& point = nodes[0];
    point = PathNode();
    point.kind = PathNode::kCameraPoint;
    point.weight = point.throughput = RGB(1, 1, 1);
    RandomGenerator* random = walkSample.random;
    if (maxDepth == 0) {
        start.hit.localPoint = view.SampleLensPoint(random);
        start.hit.localPointValid = 1;
        nodes.SetSize(1);
        return;
    }
    if (randomPixel && random != nullptr) {
        const float x = static_cast<float>(cameraWidth) * random->NextFloat();
        const float y = random->NextFloat() * static_cast<float>(cameraHeight);
        // A draw of 1 would name the pixel past the last one.
        const auto lastColumn = static_cast<float>(std::max(cameraWidth, 1u) - 1);
        const auto lastRow = static_cast<float>(std::max(cameraHeight, 1u) - 1);
        row = std::min(std::floor(std::max(y, 0.0f)), lastRow);
        // The fraction inside the pixel goes back to the front of the queue, y before x, so x ends
        // up in front. A drawn x of 12.3 becomes column 12 with 0.3 returned.
        random->GetQueue().PushFront(y - row);
        column = std::min(std::floor(std::max(x, 0.0f)), lastColumn);
        random->GetQueue().PushFront(x - column);
    }
    Point3D lens{0, 0, 0};
    const Ray cameraRay = view.GenerateLensRay(column, row, random, &lens);

    PathNode& ray = nodes[1];
    ray = PathNode();
    ray.kind = PathNode::kCameraRay;
    ray.weight = ray.throughput = RGB(1, 1, 1);
    if (!eyePathsOnly) {
        ray.pdf = ray.pdfProduct = ray.misPdf = ray.reversePdf =
            view.GetDirectionDensity(cameraRay.end);
    }
    ray.direction = NormalizedOrSame(cameraRay.direction);
    start.hit.localPoint = lens;
    start.hit.localPointValid = 1;
    pixelX = column;
    pixelY = row;

    walkSample.wavelength = -1.0f;
    walkSample.componentMask = -1;
    walkSample.lightTransport = false;
    walkSample.reversePdfs = !eyePathsOnly;
    const Ray walkRay = Ray::FromOrigin(cameraRay.origin, cameraRay.direction);
    // The camera ray already uses one unit of depth. With maxDepth 3 there are 2 steps, giving up
    // to three segments; the early return for 0 keeps this unsigned subtraction from wrapping.
    const uint64_t steps = uint64_t{maxDepth} - 1;
    if (!terminationInPdfs) {
        RandomWalk(walkRay, vertices, nodes, steps);
    } else if (useGlobalMedium && scatterInMedia && eyePathsOnly) {
        const int32_t budget = SettingsOf().GetTransferRecursionDepth();
        // A negative setting is clamped before the unsigned conversion. A budget of 0 makes this
        // the same walk as RandomWalkWithSurvival, with no scattering in media.
        RandomWalkInMedia(walkRay, vertices, nodes, steps, budget > 0 ? uint32_t(budget) : 0);
    } else {
        RandomWalkWithSurvival(walkRay, vertices, nodes, steps);
    }
}

void PathSpaceEngine::GenerateLightSubpath(Array<PathVertex>& vertices, Array<PathNode>& nodes) {
    // Without a ray the sampler receives a null pointer and nodes holds one element, so the code
    // after the two early returns relies on the sampler having produced a ray.
    const bool withRay = !eyePathsOnly && maxDepth != 0;
    SetCount(vertices, 1);
    SetCount(nodes, withRay ? 2 : 1);
    if (lightSampler.IsEmpty()) lightSampler = Handle<LightSampler>(new LightSampler());
    nodes[0] = PathNode();
    if (withRay) nodes[1] = PathNode();
    Point3D start{0, 0, 0};
    const int32_t result = lightSampler->SampleLightVertex(emissionSample, vertices[0], nodes[0],
                                                           withRay ? &nodes[1] : nullptr, start);
    if (result == LightSampler::kNoLightPoint) {
        // No light point leaves both arrays empty, so callers must check the size before they read
        // vertex 0.
        vertices.SetSize(0);
        nodes.SetSize(0);
        return;
    }
    nodes[0].survival = 1.0f;
    if (result == LightSampler::kPointOnly) {
        nodes.SetSize(1);
        return;
    }
    PathNode& ray = nodes[1];
    ray.throughput = ray.weight * nodes[0].throughput;
    ray.pdfProduct = ray.pdf * nodes[0].pdfProduct;
    ray.misPdf = ray.reversePdf = ray.pdf;
    ray.survival = 1.0f;
    const Ray emission = Ray::FromOrigin(start, ray.direction);
    walkSample.wavelength = emissionSample.callerValue;
    walkSample.componentMask = -1;
    walkSample.lightTransport = true;
    walkSample.reversePdfs = !eyePathsOnly;
    const uint64_t steps = uint64_t{maxDepth} - 1;
    if (terminationInPdfs) {
        RandomWalkWithSurvival(emission, vertices, nodes, steps);
    } else {
        RandomWalk(emission, vertices, nodes, steps);
    }

    // An emitter that does not fall off with the square of the distance: the first light
    // segment (bridged through specular vertices) takes its own attenuation.
    const Emitter& emitter = EmitterOfStart(vertices[0]);
    // For inverse square falloff the factor would be (1 / d²) · d² = 1, so there is nothing to
    // change. Fewer than two vertices means the light ray hit nothing and there is no distance to
    // measure.
    if (vertices.Size() < 2 || emitter.IsInverseSquare()) return;
    float d = Length(vertices[1].hit.Point() - vertices[0].hit.Point());
    float f = emitter.Attenuation(d) * d * d;
    // The walk has already multiplied the throughputs along the path, so a change here does not
    // reach later nodes; the loops below scale them one by one.
    nodes[1].throughput = nodes[1].throughput * f;
    const auto count = static_cast<uint32_t>(nodes.Size());
    uint32_t k = 2;
    // The distance adds up across specular vertices and the factor is recomputed from the total.
    // With an attenuation of 1 and segments of 2 and 3, node 1 takes 4 and node 2 takes 25, not 4
    // · 25.
    for (; k < count && k < static_cast<uint32_t>(vertices.Size()) && nodes[k].IsSpecular(); ++k) {
        d += Length(vertices[k].hit.Point() - vertices[k - 1].hit.Point());
        f = emitter.Attenuation(d) * d * d;
        nodes[k].throughput = nodes[k].throughput * f;
    }
    // Past the first non-specular node the last factor stays fixed. This also covers a final ray
    // that escaped and has no end vertex.
    for (; k < count; ++k)
        nodes[k].throughput = nodes[k].throughput * f;
}

void PathSpaceEngine::RandomWalk(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes,
                                 uint64_t steps) {
    Walk(ray, vertices, nodes, steps, false, 0);
}

void PathSpaceEngine::RandomWalkWithSurvival(Ray ray, Array<PathVertex>& vertices,
                                             Array<PathNode>& nodes, uint64_t steps) {
    Walk(ray, vertices, nodes, steps, true, 0);
}

void PathSpaceEngine::RandomWalkInMedia(Ray ray, Array<PathVertex>& vertices,
                                        Array<PathNode>& nodes, uint64_t steps, uint32_t budget) {
    Walk(ray, vertices, nodes, steps, true, budget);
}

// On entry nodes must be one longer than vertices, its last element being the ray about to be
// traced. A ray that escapes leaves that difference in place; a path that stops at a vertex ends
// with equal counts. The steps argument limits the scattering events, so 0 still traces one
// segment.
void PathSpaceEngine::Walk(Ray ray, Array<PathVertex>& vertices, Array<PathNode>& nodes,
                           uint64_t steps, bool survival, uint32_t budget) {
    const Environment& scene = EnvironmentOf();
    const GlobalSettings& settings = SettingsOf();
    // Stays true after the budget has been spent. With a budget of 2, the first two segments may
    // scatter in the medium and later ones are just attenuated.
    const bool media = budget > 0;
    for (;;) {
        const auto previous = static_cast<uint32_t>(vertices.Size() - 1);
        PathVertex& v = PushSlot(vertices);
        ResetVertex(v);
        // Taken after the push, because growing the array can move its elements.
        const PathVertex& p = vertices[previous];
        const auto last = static_cast<uint32_t>(nodes.Size() - 1);
        // A start point without an element, such as a lens point, has no surface to hit again.
        // Other segments use the offset form, which keeps a ray from striking the surface it
        // leaves.
        const bool hit = vertices.Size() <= 2 && p.elementId == -1
                             ? scene.IntersectNearest(ray, v, threadIndex)
                             : scene.IntersectNearestOffset(p, ray, v, threadIndex, kWalkEpsilon);
        bool inMedium = false;
        RGB mediumWeight(1, 1, 1);
        float scatterChance = 0.0f, distanceDensity = 0.0f;
        if (budget > 0) {
            inMedium =
                hit ? SampleMediumVertexOnSegment(settings, p, v, walkSample, mediumWeight, v)
                    : SampleGlobalMediumVertex(settings, ray, walkSample, mediumWeight, v);
            // Both results are saved now because the direction sampling further down reuses the
            // same walkSample fields.
            scatterChance = walkSample.survivalProbability;
            distanceDensity = walkSample.pdf;
            --budget;
        }
        if (!hit && !inMedium) {
            PopSlot(vertices);
            return;
        }
        {
            PathNode& r = nodes[last];
            if (inMedium) {
                r.throughput = r.throughput * mediumWeight;
                r.weight = r.weight * mediumWeight;
                r.pdf *= distanceDensity;
                r.survival = scatterChance;
            } else {
                if (v.model != nullptr && !v.model->intersectionModifier.IsEmpty()) {
                    // Runs before the BSDF is sampled, so that scattering uses the modified hit
                    // and its frame.
                    v.model->intersectionModifier->Apply(v.hit);
                }
                if (useGlobalMedium || media) {
                    const RGB t = GetMediumTransmittance(settings, vertices[previous], v);
                    r.throughput = r.throughput * t;
                    r.weight = r.weight * t;
                }
                if (media && scatterChance > 0.0f) {
                    // The segment could have scattered but reached the surface, so its weight is
                    // divided by the chance of that: a scatter chance of 0.25 gives 1 / 0.75,
                    // about 1.33.
                    const float keep = 1.0f / (1.0f - scatterChance);
                    r.throughput = r.throughput * keep;
                    r.weight = r.weight * keep;
                }
            }
            // Tested after the attenuation, so the last vertex has its medium loss included, and
            // before a node is pushed that would have no direction.
            if (steps == 0) {
                if (survival) r.survival = 0.0f;
                return;
            }
        }
        PathNode& q = PushSlot(nodes);
        q = PathNode();
        // Looked up again after the push, which may have moved the nodes; channelWeights keeps a
        // pointer to this element, so it too must be set after the push.
        PathNode& r = nodes[last];
        walkSample.channelWeights = &r.throughput;
        walkSample.survivalProbability = walkSample.rouletteCap;
        const Point3D arriving = NormalizedOrSame(ray.direction);
        Point3D d;
        bool sampled = false;
        if (inMedium) {
            sampled = v.medium->SampleDirection(-arriving, walkSample, q.weight, d);
            if (sampled) {
                walkSample.pdf *= distanceDensity;
                // The weight is divided by the distance density, so 0.5 doubles it; a density of
                // zero gives weight zero instead of a division by zero.
                q.weight = q.weight * (distanceDensity > 0.0f ? 1.0f / distanceDensity : 0.0f);
            }
        } else {
            const Point3D wo = -v.hit.shadingFrame.InverseTransformVector(arriving);
            const BSDF& bsdf = BSDFOf(v);
            Point3D wi;
            sampled = bsdf.Sample(wo, v.hit, walkSample, wi, q.weight);
            if (sampled) {
                d = v.hit.shadingFrame.TransformVector(wi);
                if (walkSample.lightTransport) {
                    // Shading normals break the symmetry of light transport: the light
                    // walk corrects its weight by the ratio of the two cosine pairs.
                    const Point3D ns = v.hit.GeometricNormal();
                    const Point3D nh = v.hit.shadingFrame.Column(2);
                    const float a = Dot(arriving, ns), b = Dot(arriving, nh);
                    const float c = Dot(d, ns), e = Dot(d, nh);
                    const float ratio = (c * b) / (a * e);
                    // Rejects directions that the two normals place on different sides, and the
                    // negated test also catches NaN. With a = -0.8, b = -0.5, c = 0.6 and e = 0.9
                    // the ratio is -0.3 / -0.72, about 0.42.
                    if (a * b <= 0.0f || c * e <= 0.0f || !(ratio > 0.0f)) {
                        sampled = false;
                    } else {
                        q.weight = q.weight * ratio;
                    }
                }
                if (sampled && media && distanceDensity < 1.0f) {
                    const float factor = 1.0f / (1.0f - distanceDensity);
                    walkSample.pdf *= factor;
                    q.weight = q.weight * factor;
                }
            } else if (survival) {
                r.survival = walkSample.survivalProbability;
            }
        }
        if (!sampled) {
            // Drops the node that received no direction, so the path ends at this vertex.
            PopSlot(nodes);
            return;
        }
        q.kind = PathNode::kScatteredRay;
        q.pdf = walkSample.pdf;
        q.misPdf = walkSample.forwardPdf;
        q.reversePdf = walkSample.reversePdf;
        q.components = static_cast<uint32_t>(walkSample.sampledComponents);
        // Needs the arriving node's throughput with its medium factors already applied: 0.5
        // arriving and a weight of 0.8 give 0.4.
        q.throughput = q.weight * r.throughput;
        q.pdfProduct = q.pdf * r.pdfProduct;
        q.direction = NormalizedOrSame(d);
        // Survival belongs to the arriving node, whose end vertex made the decision, and not to
        // the new ray.
        if (survival) r.survival = walkSample.survivalProbability;
        ray = Ray::FromOrigin(v.hit.Point(), q.direction);
        --steps;
    }
}

}  // namespace vsdk
