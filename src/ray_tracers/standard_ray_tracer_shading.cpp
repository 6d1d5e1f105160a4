// standard_ray_tracer_shading.cpp: the Standard Ray Tracer's radiance along rays: camera
// rays, shading at hits and the recursive sampling of the materials' components.
#include <algorithm>
#include <cmath>

#include "cameras/camera.h"
#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "interaction/path_vertex.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "lights/emittance.h"
#include "lights/emitter.h"
#include "materials/material.h"
#include "modifiers/hit_modifier.h"
#include "modifiers/radiance_modifier.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "scene/global_settings.h"
#include "scene/model.h"

namespace vsdk {

namespace {

// Computes the light carried back along a ray. The pixel and ray entry points pair a pass's
// shading with a sample state and hand a ray to TraceCameraRay, which finds the first hit, lights
// it through ShadeHit and passes it to TraceScattered. That method samples the material, lights
// what each sample reaches and calls itself until depth, brightness or the component mask ends the
// path. The sample state carries the wavelength and the record's best luminance through the whole
// recursion. The environment must be in place before TraceCameraRay runs, because it dereferences
// the handle directly.
constexpr float kSmallestNormal = 1.1754944e-38f;
// Keeps the footprint finite at grazing angles: with a cosine of 0 the area is divided by 0.0001,
// so it grows at most 10000 times.
constexpr float kFootprintCosineFloor = 0.0001f;
constexpr float kSecondaryOffset = 0.001f;
// ShadeHit adds emission freely after these components, the pixel record follows chains made of
// them alone, and the dirac bounce limit counts them.
constexpr int32_t kSpecularComponents = ScatteringComponent::kSpecularReflection |
                                        ScatteringComponent::kSpecularRefraction |
                                        ScatteringComponent::kStraightTransmission;
// The components a path loses once it reaches its scatter bounce limit; specular ones may still go
// on.
constexpr int32_t kScatterComponents =
    ScatteringComponent::kDiffuse | ScatteringComponent::kTranslucent |
    ScatteringComponent::kGlossyReflection | ScatteringComponent::kGlossyTransmission;

/// A ray from origin along direction, open beyond its end point.
Ray RayAlong(const Point3D& origin, const Point3D& direction) {
    Ray ray;
    ray.origin = origin;
    ray.direction = direction;
    ray.end = origin + direction;
    ray.openStart = 0;
    // The end is just a second point on the line, one direction away from the origin, so it must
    // stay open for hits farther out to count.
    ray.openEnd = 1;
    return ray;
}

// Vectors shorter than the smallest normal float come back unchanged, since the reciprocal of
// their length could overflow or divide by zero. A zero vector therefore stays zero.
Point3D NormalizedIfLong(const Point3D& v) {
    const float length = Length(v);
    return length >= kSmallestNormal ? v * (1.0f / length) : v;
}

/// The texture footprint of a hit seen along direction from a distance.
void SetFootprint(HitRecord& hit, const Point3D& direction, float area) {
    // The absolute value gives both sides of a surface the same footprint. Seen head on the area
    // is divided by 1.0001.
    const float c = Dot(NormalizedIfLong(direction), hit.GeometricNormal());
    hit.defaultFootprint = area / (std::fabs(c) + kFootprintCosineFloor);
}

// Changes the hit in place. Both callers run it after the footprint is set and before volume
// transfer, shading and the conversion of directions into the shading frame, so those steps work
// with the modified hit.
void ModifyHit(PathVertex& vertex) {
    if (vertex.model != nullptr && !vertex.model->intersectionModifier.IsEmpty()) {
        vertex.model->intersectionModifier->Apply(vertex.hit);
    }
}

const BSDF& ModelBSDF(const PathVertex& vertex) {
    // One shared instance stands in for hits without a model. It is created once, even when
    // several threads arrive together, and is never deleted, so the returned reference stays
    // valid.
    static const BSDF* const scattersNothing = new BSDF();
    if (vertex.model == nullptr) return *scattersNothing;
    const Material& material = *vertex.model->material;
    return material.GetBSDF();
}

}  // namespace

GlobalSettings* StandardRender::SceneSettings() const {
    // The defaults are shared by every tracer without settings and handed out as a mutable
    // pointer, so a change made through it would reach all of them.
    static GlobalSettings* const defaults = new GlobalSettings();
    return m_settings.IsEmpty() ? defaults : m_settings.Get();
}

Camera& StandardRender::PassCamera() {
    if (m_camera.IsEmpty()) m_camera = Handle<Camera>(new Camera());
    return *m_camera;
}

// Creates the environment on first use and stores it. TraceCameraRay is const and cannot do this
// itself, so TracePixel and TraceRay call this before they trace.
Environment& StandardRender::PassEnvironment() {
    if (m_environment.IsEmpty()) m_environment = Handle<Environment>(new Environment());
    return *m_environment;
}

PassShading StandardRender::MainShading() const {
    PassShading shading;
    shading.criteria = m_criteria;
    // The shading is a snapshot of the settings, but the generator stays owned by the tracer and
    // must outlive the copy.
    shading.criteria.random = m_generator.get();
    shading.ambientInEffect = m_ambientInEffect;
    shading.directLighting = m_directLighting;
    shading.skyLighting = m_skyLighting;
    shading.skyLightingInEffect = m_skyLightingInEffect;
    return shading;
}

PassShading StandardRender::PrecomputationShading() const {
    // The pass gathers irradiance only: one sample per component, no direct light, no sky.
    PassShading shading = MainShading();
    // Makes ShadeHit return right after the irradiance estimate, before direct light, emission and
    // the radiance modifier.
    shading.precomputing = true;
    shading.refinementBlock = m_irradiancePrecomputation;
    shading.ambientInEffect = shading.directLighting = false;
    shading.skyLighting = shading.skyLightingInEffect = false;
    shading.criteria.diffuseSamples = shading.criteria.glossySamples = 1;
    shading.criteria.translucentSamples = shading.criteria.glossyTransmissionSamples = 1;
    shading.criteria.dispersionSamples = 0;
    shading.estimatorFlags = 1;
    return shading;
}

bool StandardRender::TracePixel(uint32_t row, uint32_t column, RGB& out) {
    const PassShading shading = MainShading();
    // The camera moves the position to the point its ray passes through.
    SampleState sample{&shading, static_cast<float>(column), static_cast<float>(row)};
    sample.wavelength = m_wavelength;
    const Ray ray =
        PassCamera().GenerateLensRay(sample.pixelX, sample.pixelY, m_generator.get(), nullptr);
    PassEnvironment();
    // A footprint of 0 gives every hit on the path a texture footprint of 0, whatever its
    // distance.
    out = TraceCameraRay(ray, sample, *m_generator, 0.0f);
    // The path may have changed the wavelength; storing it lets the next trace carry on from
    // there.
    m_wavelength = sample.wavelength;
    return true;
}

bool StandardRender::TraceRay(const Ray& ray, RGB& out) {
    const PassShading shading = MainShading();
    SampleState sample{&shading};
    sample.wavelength = m_wavelength;
    PassEnvironment();
    out = TraceCameraRay(ray, sample, *m_generator, 0.0f);
    m_wavelength = sample.wavelength;
    return true;
}

RGB StandardRender::TracePixelSample(uint32_t count, float x, float y, const Camera& camera,
                                     PixelRecord* record) {
    return TracePixelSample(count, x, y, camera, record, m_mainShading);
}

RGB StandardRender::TracePixelSample(uint32_t count, float x, float y, const Camera& camera,
                                     PixelRecord* record, const PassShading& shading) {
    SampleState sample{&shading, x, y, record};
    sample.wavelength = m_wavelength;
    RGB sum;
    float footprint = 0.0f;
    uint32_t traced = 0;
    for (uint32_t i = 0; i < count; ++i, ++traced) {
        // A pixel may take millions of lens samples: stops and pauses are seen within it.
        if (i % kSamplesPerCheckpoint == kSamplesPerCheckpoint - 1 && !Checkpoint(false)) break;
        const Ray ray = camera.GenerateSampleRay(static_cast<int32_t>(i), x, y, m_generator.get());
        // The first ray sets the footprint for all samples of the pixel. A weight of 1 over a
        // density of 4 gives 0.25.
        if (i == 0) {
            // A camera without importance at the point gives no footprint.
            const float density = camera.GetDirectionDensity(ray.end);
            footprint = density > 0.0f ? m_sampleWeight / density : 0.0f;
        }
        AddSaturated(sum, TraceCameraRay(ray, sample, *m_generator, footprint));
    }
    m_wavelength = sample.wavelength;
    // With no sample traced, from a count of 0 or an early stop, the black sum is returned instead
    // of dividing by zero.
    return traced > 0 ? sum * (1.0f / static_cast<float>(traced)) : sum;
}

RGB StandardRender::SkyOrBackground(const Point3D& direction, bool pixelBackground,
                                    const SampleState& sample) const {
    const GlobalSettings& settings = *SceneSettings();
    // Sky lighting takes precedence over the pixel background: when it is in effect the background
    // is not consulted, even if the portal flag makes the sky black.
    if (sample.shading->skyLightingInEffect) {
        return settings.GetSkyPortalFlag() ? RGB() : settings.GetSkyRadiance(direction);
    }
    if (!pixelBackground) return RGB();
    return settings.GetBackgroundAtPixel(sample.pixelX, sample.pixelY, m_width, m_height);
}

RGB StandardRender::TraceCameraRay(const Ray& ray, SampleState& sample, RandomGenerator& generator,
                                   float footprint) const {
    const Environment& environment = *m_environment;
    const PassShading& shading = *sample.shading;
    PixelRecord* const record = sample.record;
    PathVertex vertex;
    const bool hit = environment.HasHit(ray, vertex, m_thread);
    // Starts below zero so that even a black result can claim the record. It is reset for each
    // camera ray, so luminances are compared within one sample, not across the pixel.
    sample.bestLuminance = -1.0f;
    GlobalSettings& settings = *SceneSettings();
    RandomGenerator* const random = &generator;
    if (!hit) {
        const RGB background =
            shading.skyLighting ? SkyOrBackground(ray.direction, true, sample) : RGB();
        RGB result = background;
        RGB seen = background;
        // Light scattered in by the volume joins the result but not the luminance used for the
        // record. Background 2, transmittance 0.5 and inscattered 0.25 give seen = 1 and result =
        // 1.25.
        if (m_volumeTransfer) {
            RGB transmittance(1, 1, 1);
            RGB inscattered;
            settings.TransferToBackground(ray, &transmittance, &inscattered, random, m_thread);
            seen = background * transmittance;
            result = seen + inscattered;
        }
        if (record != nullptr && record->depth == 0 && seen.Luminance() > sample.bestLuminance) {
            sample.bestLuminance = seen.Luminance();
            record->element = -1;
        }
        return result;
    }
    const Point3D toHit = vertex.hit.Point() - ray.origin;
    const float distance = Length(toHit);
    // Under parallel projection the area does not depend on distance; otherwise it grows with the
    // square, so a footprint of 0.01 at distance 10 covers 1.
    const float area = m_parallelProjection ? footprint : distance * distance * footprint;
    SetFootprint(vertex.hit, toHit, area);
    ModifyHit(vertex);
    RGB transmittance(1, 1, 1);
    RGB inscattered;
    if (m_volumeTransfer) {
        settings.TransferToHit(ray.origin, vertex, &transmittance, &inscattered, random, m_thread);
    }
    const BSDF& bsdf = ModelBSDF(vertex);
    // A camera ray is treated as a straight transmission, so an emitter seen directly shows its
    // own light.
    const RGB shaded = ShadeHit(bsdf, ray, vertex, ScatteringComponent::kStraightTransmission,
                                shading, generator) *
                       transmittance;
    if (record != nullptr && record->depth == 0 && shaded.Luminance() > sample.bestLuminance) {
        sample.bestLuminance = shaded.Luminance();
        record->element = vertex.elementId;
    }
    RGB result = inscattered + shaded;
    // A maximum depth of 0 leaves just the first hit's shading; 1 allows one bounce from it.
    if (m_maxDepth != 0) {
        const Point3D wo = vertex.hit.shadingFrame.InverseTransformVector(ray.direction * -1.0f);
        const ScatteringSample& criteria = shading.criteria;
        PathState start;
        start.distance = distance;
        start.brightnessThreshold = m_brightnessThreshold;
        start.componentMask = criteria.componentMask;
        start.diffuseSamples = criteria.diffuseSamples;
        start.translucentSamples = criteria.translucentSamples;
        start.glossySamples = criteria.glossySamples;
        start.glossyTransmissionSamples = criteria.glossyTransmissionSamples;
        // The transmittance up to the first hit becomes the path's starting throughput, so
        // everything gathered farther on is dimmed by the volume in front. The inscattered light
        // was already added undimmed.
        result += TraceScattered(bsdf, wo, vertex, environment, transmittance, start, footprint,
                                 sample, generator);
    }
    return result;
}

// Adds up ambient, irradiance, direct light and emission at a hit, in that order, then lets the
// model's radiance modifier change the total. The result is not weighted by the path; callers
// multiply it. The mask names the components of the bounce that arrived here, which decides
// whether emission counts.
RGB StandardRender::ShadeHit(const BSDF& bsdf, const Ray& ray, PathVertex& vertex, int32_t mask,
                             const PassShading& shading, RandomGenerator& random) const {
    RGB color;
    if (shading.ambientInEffect) {
        const Point3D wo =
            vertex.hit.shadingFrame.InverseTransformVector(ray.origin - vertex.hit.Point());
        // If the material declines, the colour is reset to black, so anything it wrote meanwhile
        // is dropped.
        color = bsdf.GetComponentColor(wo, vertex.hit, color, ScatteringComponent::kAmbient)
                    ? color * m_ambientColor
                    : RGB();
    }
    RGB estimate;
    // The direct-light estimator below brings the light straight from the sources it samples.
    const uint32_t flags =
        shading.estimatorFlags |
        (shading.precomputing ? 0 : WithoutDirectFlags(m_directLightEstimator.Get()));
    if (!m_irradianceEstimator.IsEmpty() &&
        m_irradianceEstimator->EstimateAtHit(ray.origin, vertex, estimate, flags, &random,
                                             m_thread)) {
        color += m_irradianceScale * estimate;
    }
    if (shading.precomputing) return color;
    // Cleared so that nothing of the irradiance estimate carries over into the direct one.
    estimate = RGB();
    if (!m_directLightEstimator.IsEmpty() &&
        m_directLightEstimator->Estimate(ray.origin, vertex, estimate, &random, m_thread)) {
        color += estimate;
    }
    if (!shading.directLighting || vertex.model == nullptr) return color;
    const Model& model = *vertex.model;
    // The const accessor: the creating one takes a process-wide lock on every hit.
    const Emittance& emittance = *model.emittance;
    const Emitter& emitter = emittance.GetEmitter();
    // Reached by a diffuse or glossy bounce: an emitter's light came with the estimate.
    if ((mask & kSpecularComponents) == 0 &&
        (model.emittance.IsEmpty() || (emitter.GetFlags() & EmitterFlags::kEmitter) != 0)) {
        return color;
    }
    if (vertex.elementId != -1 && !model.emittance.IsEmpty() && !emitter.IsBlack()) {
        const Point3D wo = vertex.hit.shadingFrame.InverseTransformVector(ray.direction * -1.0f);
        if (emitter.EvaluateScaledEmission(vertex.hit, wo, estimate)) color += estimate;
    }
    if (!model.radianceModifier.IsEmpty()) model.radianceModifier->Modify(vertex.hit, color);
    return color;
}

// Follows the samples the material yields at one hit and recurses from each surface reached. The
// state is passed by value, so siblings do not see each other's limits, whereas the sample state
// is shared by the whole tree.
RGB StandardRender::TraceScattered(const BSDF& bsdf, const Point3D& wo, PathVertex& vertex,
                                   const Environment& environment, const RGB& throughput,
                                   PathState state, float footprint, SampleState& sample,
                                   RandomGenerator& generator) const {
    const PassShading& shading = *sample.shading;
    PixelRecord* const record = sample.record;
    RGB result;
    uint32_t scatterStep = 0;
    uint32_t diracStep = 0;
    const uint32_t next = state.depth + 1;
    GlobalSettings& settings = *SceneSettings();
    // Only chains of specular bounces and straight transmissions update the record.
    auto updateRecord = [&](int32_t chainMask, int32_t element, float luminance) {
        if (record == nullptr || (chainMask & ~kSpecularComponents) != 0) return;
        // A deeper chain replaces the record even when dimmer; at equal depth the brighter one
        // wins. With a recorded depth of 2, a chain of 3 takes over, one of 2 must be brighter,
        // and one of 1 merely adds 1 to depthSum.
        if (next >= record->depth && (luminance > sample.bestLuminance || next > record->depth)) {
            record->depth = static_cast<uint16_t>(next);
            sample.bestLuminance = luminance;
            record->element = element;
        }
        record->depthSum = static_cast<uint16_t>(record->depthSum + next);
    };
    // This bounce's record: the pass's criteria with the limits the path has left, and the
    // position in the material's sequence of samples.
    ScatteringSample scattering = shading.criteria;
    scattering.componentMask = state.componentMask;
    scattering.diffuseSamples = state.diffuseSamples;
    scattering.translucentSamples = state.translucentSamples;
    scattering.glossySamples = state.glossySamples;
    scattering.glossyTransmissionSamples = state.glossyTransmissionSamples;
    scattering.sampleIndex = 0;
    scattering.channelWeights = &throughput;
    scattering.random = &generator;
    RandomGenerator* const random = &generator;
    // One vertex for every sample of the loop: a hit rewrites all of it, and a miss leaves
    // it unread.
    PathVertex reached;
    // SampleComponent advances sampleIndex and sets it to -1 after its last sample. Each continue
    // below jumps to that test, so a failed, dim or missed sample moves on to the next one instead
    // of ending the loop.
    do {
        RGB weight;
        Point3D wi{0, 0, 0};
        // Read again on every turn because the recursion below may have changed the shared
        // wavelength; it is written back even when the material gives no sample.
        scattering.wavelength = sample.wavelength;
        const bool sampled = bsdf.SampleComponent(wo, vertex.hit, scattering, wi, weight);
        sample.wavelength = scattering.wavelength;
        if (!sampled) continue;
        const int32_t components = scattering.sampledComponents;
        // A material that reports no split count has not split its sample.
        const uint32_t split = std::max<uint32_t>(scattering.sampleCount, 1);
        RGB pathWeight = throughput * weight;
        // Because the comparison includes equality, a threshold of 0 still drops samples that
        // carry no light.
        if (pathWeight.Luminance() <= state.brightnessThreshold) continue;
        const Point3D d = vertex.hit.shadingFrame.TransformVector(wi);
        const Ray scattered = RayAlong(vertex.hit.Point(), d);
        const int32_t chainMask = state.pathMask | components;
        if (!environment.IntersectNearestOffset(vertex, scattered, reached, m_thread,
                                                kSecondaryOffset)) {
            if (m_volumeTransfer) {
                RGB inscattered;
                // The transfer dims pathWeight in place, but light scattered in along this segment
                // has to be weighted by what the path carried before it.
                const RGB before = pathWeight;
                settings.TransferToBackground(scattered, &pathWeight, &inscattered, random,
                                              m_thread);
                result += before * inscattered;
            }
            // Without sky lighting, the pixel background shows just through an unbroken chain of
            // straight transmissions. After any other bounce a miss adds no more than the
            // inscattered light.
            if (!shading.skyLightingInEffect &&
                chainMask != ScatteringComponent::kStraightTransmission) {
                continue;
            }
            const RGB seen = SkyOrBackground(d, true, sample) * pathWeight;
            updateRecord(chainMask, -1, seen.Luminance());
            result += seen;
            continue;
        }
        const Point3D step = reached.hit.Point() - scattered.origin;
        // The footprint widens with the length of the whole path, not of the last segment: 3 to
        // the first hit and 4 more give 49 times the footprint.
        const float reachedDistance = state.distance + Length(step);
        SetFootprint(reached.hit, d, reachedDistance * reachedDistance * footprint);
        ModifyHit(reached);
        if (m_volumeTransfer) {
            RGB inscattered;
            const RGB before = pathWeight;
            settings.TransferBetweenHits(vertex, reached, &pathWeight, &inscattered, random,
                                         m_thread);
            result += before * inscattered;
        }
        const BSDF& reachedBSDF = ModelBSDF(reached);
        // Shading gets the components of this bounce alone, since they decide whether the emission
        // was already estimated; the record gets those of the whole chain.
        const RGB shaded =
            ShadeHit(reachedBSDF, scattered, reached, components, shading, generator) * pathWeight;
        updateRecord(chainMask, reached.elementId, shaded.Luminance());
        result += shaded;
        // The surface reached at the last depth is still lit, but not sampled further. With a
        // limit of 3, a call at depth 2 shades its hits and stops.
        if (next >= static_cast<uint32_t>(m_maxDepth)) continue;

        PathState below = state;
        below.depth = next;
        below.pathMask = chainMask;
        below.distance = reachedDistance;
        if (m_multiSample) {
            // Split samples share the threshold and the samples below them.
            below.brightnessThreshold = state.brightnessThreshold / static_cast<float>(split);
            if (components == ScatteringComponent::kDiffuse ||
                components == ScatteringComponent::kTranslucent) {
                // After a diffuse or translucent bounce every later component is sampled once,
                // which keeps the number of paths from multiplying at each depth.
                below.diffuseSamples = below.translucentSamples = 1;
                below.glossySamples = below.glossyTransmissionSamples = 1;
            } else if (components == ScatteringComponent::kGlossyReflection ||
                       components == ScatteringComponent::kGlossyTransmission) {
                // A glossy split divides the diffuse samples left: 16 split 4 ways leaves 4, and 2
                // split 4 ways is raised to 1.
                const uint32_t diffuse =
                    state.diffuseSamples >= split ? state.diffuseSamples / split : 1;
                below.diffuseSamples = below.translucentSamples = diffuse;
                below.glossySamples = below.glossyTransmissionSamples = 1;
            }
        }
        // The steps recall which kinds this loop has already followed. Starting from scatter 0 and
        // dirac 0, a diffuse sample passes on 1 and 0, and a mirror sample after it passes on 1
        // and 1.
        below.scatter = state.scatter + scatterStep;
        below.dirac = state.dirac + diracStep;
        // When both limits are equal the counts are left alone and the overall depth ends the
        // path.
        if (m_maxScatterBounces != m_maxDiracBounces) {
            if ((components & kSpecularComponents) == 0) {
                below.scatter = state.scatter + 1;
                // With a limit of 1, the first diffuse bounce already removes the scattering
                // components, so the path can go on through specular ones alone.
                if (below.scatter >= static_cast<uint32_t>(m_maxScatterBounces)) {
                    below.componentMask &= ~kScatterComponents;
                }
                scatterStep = 1;
            } else {
                below.dirac = state.dirac + 1;
                if (below.dirac >= static_cast<uint32_t>(m_maxDiracBounces)) {
                    below.componentMask &= ~kSpecularComponents;
                }
                diracStep = 1;
            }
        }
        const Point3D reachedWo = reached.hit.shadingFrame.InverseTransformVector(d * -1.0f);
        // The callee uses reached as its own starting vertex and declares another for its hits, so
        // this one may be overwritten once the call returns.
        result += TraceScattered(reachedBSDF, reachedWo, reached, environment, pathWeight, below,
                                 footprint, sample, generator);
    } while (scattering.sampleIndex != -1);
    return result;
}

}  // namespace vsdk
