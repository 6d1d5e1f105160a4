// final_gatherer.cpp: one final gather: stratified rays, the light they bring, a new record.
// Level buffers only grow, so gathers after the first of a depth allocate nothing.
#include "irradiance_estimators/final_gatherer.h"

#include <cmath>
#include <limits>
#include <mutex>

#include "direct_light_estimators/direct_light_estimator.h"
#include "environments/environment.h"
#include "foundation/math_constants.h"
#include "geometry/ray.h"
#include "irradiance_estimators/irradiance_estimator.h"
#include "materials/material.h"
#include "sampling/random_generator.h"
#include "scene/global_settings.h"
#include "scene/model.h"
#include "scene/model_vertex.h"

namespace vsdk {

namespace {

// Stands for the distance of a ray that met nothing. Gather compares its smallest distance with
// this exact value to learn that no ray hit, in which case it stores no record.
constexpr float kLargestFloat = std::numeric_limits<float>::max();
// Keeps the squared cosine above zero, so a sampled direction stays at least about 0.0003 above
// the tangent plane instead of lying in it.
constexpr float kSmallestHeight = 0.0000001f;
// The floor for a hit distance: Gather divides by the smallest one, so the inverse radius from a
// touching surface stops at about 100000 instead of becoming infinite.
constexpr float kSmallestDistance = 0.00001f;
constexpr float kSpecularOffset = 0.001f;
/// The share of the way from a hit toward its viewpoint that a gather origin moves.
constexpr float kQueryFrameOffset = 0.001f;

// An element of -1 means a miss, but Gather also writes -1 into a hit whose light it has already
// counted, so that the later passes leave it alone.
bool IsHit(const PathVertex& vertex) {
    return vertex.hit.element != -1;
}

/// The direction from the hit to point in the hit's local frame.
Point3D TowardInLocalFrame(const PathVertex& vertex, const Point3D& point) {
    return vertex.hit.shadingFrame.InverseTransformVector(point - vertex.hit.Point());
}

}  // namespace

// Besides growing, this cuts off the entries that TraceSpecular appended in the previous gather.
// Throughput and root index are reset here because first-generation rays are not given them again;
// Gather overwrites the directions, hits, distances and radiance itself.
void GatherLevel::Resize(uint32_t n) {
    hits.resize(n);
    directions.resize(n);
    throughput.resize(n);
    distances.resize(n);
    radiance.resize(n);
    secondary.resize(n);
    secondaryCells.resize(n);
    rootIndex.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        throughput[i] = RGB(1, 1, 1);
        rootIndex[i] = static_cast<int32_t>(i);
    }
}

Point3D SampleStratifiedCosineDirection(RandomGenerator& generator, uint32_t j, uint32_t m,
                                        uint32_t nj, uint32_t nm) {
    const float u1 = generator.NextFloat();
    const float phi = kTwoPi * (u1 + static_cast<float>(j)) / static_cast<float>(nj);
    const float u2 = generator.NextFloat();
    const float h =
        std::max(kSmallestHeight, (u2 + static_cast<float>(m)) / static_cast<float>(nm));
    const float r = std::sqrt(1.0f - h);
    return {r * std::cos(phi), r * std::sin(phi), std::sqrt(h)};
}

Transform MakeQueryFrame(const Point3D& viewpoint, const PathVertex& vertex) {
    const HitRecord& hit = vertex.hit;
    Transform frame = hit.normalPerturbed
                          ? Transform::FromOriginAndDirection(hit.Point(), hit.shadingNormal)
                          : hit.shadingFrame;
    const Point3D w = viewpoint - hit.Point();
    // Turning two axes together is a half turn about the first one, so the frame keeps its
    // handedness; turning the normal alone would mirror it.
    if (Dot(w, frame.Column(2)) < 0.0f) {
        frame.SetColumn(1, -frame.Column(1));
        frame.SetColumn(2, -frame.Column(2));
        // A frame whose type ranks lower no longer matches its axes once two have changed sign, so
        // the type is raised; a higher one is left as it is.
        if (frame.type < Transform::kOrthonormal) frame.type = Transform::kOrthonormal;
    }
    // Just off the surface, so that no ray meets it again at its start: the irradiance is
    // wanted at the hit. An origin moved 5 cm toward the camera, or 5 % of a gather ray's
    // length toward the gather above, reads the light of a point inside the room (a closed
    // box some 3 % brighter at every depth, an open one darker).
    frame.translation += w * kQueryFrameOffset;
    return frame;
}

RGB FinalGatherer::BackgroundRadiance(const Point3D& direction) const {
    // Initialize has already weighed the sky type, portal and intensity into this switch. A
    // constant background is answered from the colour copied at set-up, without asking the
    // settings about the direction.
    if (!m_effective.background) return RGB();
    if (m_effective.constantBackground) return m_backgroundColor;
    const GlobalSettings& settings = *m_globalSettings;
    return settings.GetSkyPortalFlag() ? RGB() : settings.GetSkyRadiance(direction);
}

// A null result is normal: IrradianceAt and Estimate treat it as a lookup miss and StoreRecord
// drops the record, so gathering works without a cache.
IrradianceCache* FinalGatherer::CacheAt(uint32_t k) const {
    return k < caches.size() && !caches[k].IsEmpty() ? caches[k].Get() : nullptr;
}

// Readers share the lock, while StoreRecord takes it exclusively because an insertion changes the
// tree. Without multithreading the lock is not taken. The tree must be chosen by the same switch
// as in StoreRecord, or lookups would search a tree that receives no records.
bool FinalGatherer::LookUp(const IrradianceCache& cache, const Transform& frame, float accuracy,
                           RGB& out) {
    std::shared_lock<std::shared_mutex> hold(cache.lock, std::defer_lock);
    if (multithreaded) hold.lock();
    return m_effective.gradients
               ? IrradianceCache::InterpolateGradients(cache.gradientRoot, frame, out, accuracy)
               : IrradianceCache::Interpolate(cache.plainRoot, frame, out, accuracy);
}

// Gather calls this for depth k + 1, and this calls Gather again on a miss, so the two recurse
// until the last depth. An accuracy of zero skips the lookup and gathers afresh.
RGB FinalGatherer::IrradianceAt(const Transform& frame, uint32_t k) {
    const float accuracy = m_levels[k].accuracy;
    RGB irradiance;
    const IrradianceCache* cache = CacheAt(k);
    if (accuracy != 0.0f && cache != nullptr && LookUp(*cache, frame, accuracy, irradiance)) {
        ++m_interpolations;
        return irradiance;
    }
    // Counted here because Gather does not count itself; Estimate does the same for depth 0, so
    // the counter covers the gathers of all depths.
    ++m_gatherings;
    return Gather(frame, k);
}

// Follows mirror and glass from one entry and appends what it finds to the level's arrays. An
// appended entry carries the product of the weights along its chain and the index of the first ray
// it came from, which Gather uses to fold the light back.
void FinalGatherer::TraceSpecular(GatherLevel& level, uint32_t entry, uint32_t depth) {
    const Environment& environment = *m_environment;
    // The arrays grow below: take what this entry needs first.
    const PathVertex from = level.hits[entry];
    // The ray direction points at the surface, so it is reversed to give the outgoing direction,
    // in the local frame that the BSDF works in.
    const Point3D wo = from.hit.shadingFrame.InverseTransformVector(-level.directions[entry]);
    const RGB throughput = level.throughput[entry];
    const int32_t root = level.rootIndex[entry];
    const float distance = level.distances[entry];
    const BSDF& bsdf = BSDFOf(from);
    // The sampler is handed this copy, so the origin and frame of the continued rays still come
    // from the unchanged vertex.
    HitRecord hit = from.hit;
    m_specularSample.sampleIndex = 0;
    m_specularSample.random = random;
    while (m_specularSample.sampleIndex != -1) {
        Point3D direction;
        RGB weight;
        if (!bsdf.SampleComponent(wo, hit, m_specularSample, direction, weight)) continue;
        const Point3D world = from.hit.shadingFrame.TransformVector(direction);
        const bool straight =
            m_specularSample.sampledComponents == ScatteringComponent::kStraightTransmission;
        PathVertex next;
        const bool found = environment.IntersectNearestOffset(
            from, Ray::FromOrigin(from.hit.Point(), world), next, thread, kSpecularOffset);
        // A distance is kept only while the chain runs straight. Glass at 2 and a wall 3 behind it
        // give 5; a reflection gives -1, and its descendants keep -1 even if they go straight on,
        // because the parent's distance is then negative.
        float nextDistance = -1.0f;
        if (!found) {
            next.hit.element = -1;
            if (distance >= 0.0f && straight) nextDistance = kLargestFloat;
        } else if (distance >= 0.0f && straight) {
            nextDistance = distance + Length(next.hit.Point() - from.hit.Point());
        }
        const uint32_t index = static_cast<uint32_t>(level.hits.size());
        level.hits.push_back(next);
        level.directions.push_back(world);
        level.throughput.push_back(throughput * weight);
        level.rootIndex.push_back(root);
        level.distances.push_back(nextDistance);
        // Gather starts at depth 0, so a tracing depth of 1 appends one generation and stops,
        // since 0 + 1 < 1 is false. A material with no component in the tracing mask ends the
        // chain earlier.
        if (found && IsHit(next) && depth + 1 < m_maxTracingDepth &&
            (static_cast<uint32_t>(BSDFOf(next).GetActiveComponents()) & settings.tracingMask) !=
                0) {
            TraceSpecular(level, index, depth + 1);
        }
    }
}

// Limits bright outliers among the first-generation rays by their neighbours, then adds them to
// sum, which may already hold light that is not capped. The capped values stay in the level, so
// the radius estimate that follows in Gather sees them too.
void FinalGatherer::CapAndSum(GatherLevel& level, RGB& sum) const {
    const uint32_t np = level.phiStrata, nt = level.thetaStrata;
    const float limit = settings.radianceLimit;
    // Written as a negation so that a NaN limit also leads to the plain sum.
    if (!(limit > 0.0f)) {
        for (uint32_t i = 0; i < level.rayCount; ++i)
            sum += level.radiance[i];
        return;
    }
    for (uint32_t m = 0; m < nt; ++m) {
        for (uint32_t j = 0; j < np; ++j) {
            RGB& cell = level.radiance[m * np + j];
            // Azimuth is a circle, so column 0 has column np - 1 as its left neighbour. The rows
            // do not wrap: the first and last rows go without the missing neighbour.
            const RGB& left = level.radiance[m * np + (j == 0 ? np - 1 : j - 1)];
            const RGB& right = level.radiance[m * np + (j + 1 == np ? 0 : j + 1)];
            RGB cap;
            for (int c = 0; c < 3; ++c) {
                float lowest = std::min(left[c], right[c]);
                if (m > 0) lowest = std::min(lowest, level.radiance[(m - 1) * np + j][c]);
                if (m + 1 < nt) lowest = std::min(lowest, level.radiance[(m + 1) * np + j][c]);
                // With neighbours 0.2, 0.3, 0.4 and 0.5 and a limit of 1, a cell of 9 is cut to
                // 1.2. Cells are changed in place, so the left and lower-row neighbours have
                // usually been capped already.
                cap[c] = lowest + limit;
            }
            for (int c = 0; c < 3; ++c) {
                if (cell[c] > cap[c]) cell[c] = cap[c];
            }
            sum += cell;
        }
    }
}

// Turns the bounds in pixels into bounds on the inverse radius. With pixels = 0.1, an inverse
// radius of 0.1 and a minimum of 2, 0.2 exceeds 0.1 and the result is 0.05: the radius grows from
// 10 to 20.
float FinalGatherer::ApplyPixelReuse(const Point3D& x, const Point3D& n, float accuracy,
                                     float inverseRadius) const {
    const float minimum = settings.minimumPixelReuse, maximum = settings.maximumPixelReuse;
    // A focal length of zero is how Initialize says that there is no usable perspective camera;
    // the radius then stays as the gather found it.
    if (!(m_focalLengthInPixels > 0.0f) || !(minimum > 0.0f || maximum > 0.0f))
        return inverseRadius;
    const Point3D v = x - m_cameraFrame.translation;
    const float depth = Dot(v, m_cameraFrame.Column(2));
    float c = std::fabs(Dot(Normalize(v), n));
    // At a grazing view the cosine nears zero, and the minimum bound would then stretch the radius
    // without limit; the floor of 0.25 stops that.
    if (c <= 0.25f) c = 0.25f;
    const float pixels = std::fabs(accuracy * 2.5f * c * m_focalLengthInPixels / depth);
    if (minimum * inverseRadius > pixels) inverseRadius = pixels / minimum;
    // The upper bound counts only when it is above the lower one, so a maximum of 0 switches it
    // off. With pixels = 5, an inverse radius of 0.1 and a maximum of 20, the result is 0.25: the
    // radius shrinks from 10 to 4.
    if (maximum > minimum && pixels > maximum * inverseRadius) inverseRadius = pixels / maximum;
    return inverseRadius;
}

void FinalGatherer::StoreRecord(uint32_t k, const Transform& frame, const RGB& irradiance,
                                float inverseRadius) {
    IrradianceCache* cache = CacheAt(k);
    if (cache == nullptr) return;
    const float accuracy = m_levels[k].accuracy;
    const Point3D normal = Normalize(frame.Column(2));
    // One exclusive hold covers both the clamping of the neighbours and the insertion, so no other
    // thread reads or changes the tree between the two.
    std::unique_lock<std::shared_mutex> hold(cache->lock, std::defer_lock);
    if (multithreaded) hold.lock();
    if (m_effective.gradients) {
        // The gradient estimator is not built: records carry zero gradients.
        IrradianceGradientRecord record{frame.translation, normal, irradiance, {}, {},
                                        inverseRadius};
        cache->gradientRoot.Insert(record, RecordSize(accuracy, inverseRadius, true));
        return;
    }
    if (settings.neighbourClamping)
        ClampNeighbourRadii(cache->plainRoot, frame.translation, normal, accuracy, inverseRadius);
    // Built after the clamping, so that the record takes the inverse radius as that step leaves
    // it.
    const IrradianceRecord record{frame.translation, normal, irradiance, inverseRadius};
    cache->plainRoot.Insert(record, RecordSize(accuracy, inverseRadius, false));
}

// Casts the stratified rays, follows specular chains, collects radiance for the entries in several
// passes, folds the chains back and averages. Passes at depth k + 1 work in another level's
// buffers, so the reference to this level stays valid through the recursion.
RGB FinalGatherer::Gather(const Transform& frame, uint32_t k) {
    GatherLevel& level = m_levels[k];
    const Environment& environment = *m_environment;
    const uint32_t n = level.rayCount;
    const Point3D x = frame.translation;
    level.Resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        // Ray i belongs to row i / phiStrata and column i % phiStrata; with 17 columns, ray 20 is
        // row 1, column 3. CapAndSum relies on this layout to find neighbours.
        const Point3D d = SampleStratifiedCosineDirection(
            *random, i % level.phiStrata, i / level.phiStrata, level.phiStrata, level.thetaStrata);
        level.directions[i] = frame.TransformVector(d);
    }
    environment.IntersectNearestBatch(n, x, level.directions.data(), level.hits.data(), thread);

    float minDistance = kLargestFloat;
    for (uint32_t i = 0; i < n; ++i) {
        PathVertex& hit = level.hits[i];
        if (!IsHit(hit)) {
            level.distances[i] = kLargestFloat;
            continue;
        }
        const float d = std::max(kSmallestDistance, Length(hit.hit.Point() - x));
        // The solid angle of one ray times the squared distance is the area it stands for: with
        // 102 rays the weight is 0.0616, so a hit at distance 2 covers about 0.25.
        hit.hit.defaultFootprint = level.rayWeight * d * d;
        level.distances[i] = d;
        minDistance = std::min(minDistance, d);
        // This must stay the last step for a ray: TraceSpecular can reallocate the arrays, which
        // leaves the hit reference dangling.
        if (m_maxTracingDepth > 0 &&
            (static_cast<uint32_t>(BSDFOf(hit).GetActiveComponents()) & settings.tracingMask) != 0)
            TraceSpecular(level, i, 0);
    }
    const uint32_t entries = static_cast<uint32_t>(level.hits.size());
    level.radiance.resize(entries);
    level.secondary.resize(entries);
    level.secondaryCells.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) {
        level.radiance[e] = IsHit(level.hits[e]) ? RGB() : BackgroundRadiance(level.directions[e]);
        // The pointers are taken after the resize, because growing the array later would leave
        // them pointing at freed memory.
        level.secondaryCells[e] = &level.secondary[e];
    }

    const bool lastDepth = k + 1 >= m_maxGatheringDepth;
    // The deepest regular depth uses the extra level that SetupLevels added. In that extra level k
    // + 1 is already above the maximum, so this branch does not recurse a second time.
    if (m_effective.secondaryFinalGathering && k + 1 == m_maxGatheringDepth) {
        for (uint32_t i = 0; i < n; ++i) {
            PathVertex& hit = level.hits[i];
            if (!IsHit(hit) || !(level.distances[i] < settings.secondaryThreshold)) continue;
            RGB rho;
            if (!BSDFOf(hit).GetComponentColor(TowardInLocalFrame(hit, x), hit.hit, rho,
                                               ScatteringComponent::kDiffuse))
                continue;
            const RGB e = IrradianceAt(MakeQueryFrame(x, hit), k + 1);
            level.radiance[i] += e * rho * kInversePi;
            // Its light is now complete, so it is marked as a miss to keep the passes below from
            // adding it twice. The background was filled in earlier and is therefore not added for
            // it.
            hit.hit.element = -1;
        }
    }
    // With light sampling every depth samples the lights at its hits, as the tracer does at the
    // first gather's origin, so no gather counts the emitters its rays meet: at the deeper
    // depths' few rays a small lamp is met by one ray in thirty, and each record's direct light
    // would be off by most of itself.
    if (lastDepth ? m_effective.lastLevelLightSampling : m_effective.lightSampling) {
        // The two switches differ because a secondary estimator with direct lighting turns off
        // sampling at the last depth, while the shallower depths keep it.
        const DirectLightEstimator& direct = *m_directLight;
        for (uint32_t e = 0; e < entries; ++e) {
            if (!IsHit(level.hits[e])) continue;
            RGB out;
            if (direct.Estimate(x, level.hits[e], out, random, thread)) level.radiance[e] += out;
        }
    }
    if (!m_secondary.IsEmpty() && lastDepth) {
        // Into the secondary cells and added: an estimator writes black for the rays that
        // missed, which must not erase their background.
        for (uint32_t e = 0; e < entries; ++e)
            level.secondary[e] = RGB();
        // Light sampling above already brought the light straight from the sources.
        const uint32_t flags =
            1 | (m_effective.lastLevelLightSampling ? m_effective.withoutDirectFlags : 0);
        m_secondary->EstimateBatch(entries, x, level.hits.data(), level.secondaryCells.data(),
                                   flags, random, thread);
        for (uint32_t e = 0; e < entries; ++e)
            level.radiance[e] += level.secondary[e];
    }
    if (m_effective.ambientLighting) {
        for (uint32_t e = 0; e < entries; ++e) {
            PathVertex& hit = level.hits[e];
            if (!IsHit(hit)) continue;
            RGB rho;
            if (BSDFOf(hit).GetComponentColor(TowardInLocalFrame(hit, x), hit.hit, rho,
                                              ScatteringComponent::kAmbient))
                level.radiance[e] += rho * m_ambientColor;
        }
    }
    if (!lastDepth) {
        for (uint32_t e = 0; e < entries; ++e) {
            PathVertex& hit = level.hits[e];
            if (!IsHit(hit)) continue;
            RGB rho;
            if (!BSDFOf(hit).GetComponentColor(TowardInLocalFrame(hit, x), hit.hit, rho,
                                               ScatteringComponent::kDiffuse))
                continue;
            // Irradiance times the diffuse colour over pi is the radiance a diffuse surface sends
            // back. The value may come from the next depth's cache instead of a new gather.
            level.radiance[e] += IrradianceAt(MakeQueryFrame(x, hit), k + 1) * rho * kInversePi;
        }
    }
    RGB extra;
    for (uint32_t e = n; e < entries; ++e) {
        level.radiance[e] = level.radiance[e] * level.throughput[e];
        const uint32_t r = static_cast<uint32_t>(level.rootIndex[e]);
        // A straight chain belongs to its root's direction, so its light joins that cell and the
        // root takes the longer distance: glass at 2 with a wall at 5 leaves 5. Parents precede
        // their children, so distances rise along the chain. Bent chains have no cell of their own
        // and go to the extra sum, outside the cap.
        if (level.distances[e] >= 0.0f && level.distances[e] > level.distances[r]) {
            level.radiance[r] += level.radiance[e];
            level.distances[r] = level.distances[e];
        } else {
            extra += level.radiance[e];
        }
    }
    // Runs after the folding, so that light seen through glass is capped together with its root
    // ray.
    CapAndSum(level, extra);

    // For cosine-distributed rays the average radiance times pi is the irradiance: if 102 rays
    // each bring 1, the result is pi.
    const RGB irradiance = extra * (kPi / static_cast<float>(n));
    const float total = irradiance.r + irradiance.g + irradiance.b;
    // Leaves before StoreRecord, since a NaN or infinite value in the cache would spread to the
    // points interpolated from it.
    if (total < 0.0f || !std::isfinite(total)) return RGB();
    // These results are returned without a record: at zero accuracy the lookups are skipped, and
    // without a hit there is no distance to set a radius.
    if (level.accuracy <= 0.0f || minDistance == kLargestFloat) return irradiance;
    float inverseRadius = 1.0f / minDistance;
    // The nearest hit alone lets a record reach across an opening or into a bright corner.
    inverseRadius =
        std::max(inverseRadius, GradientInverseRadius(level.radiance.data(), level.distances.data(),
                                                      level.phiStrata, level.thetaStrata,
                                                      irradiance, level.accuracy));
    // Applied after the larger inverse radius has been chosen, so the pixel bounds have the last
    // word on the radius before it is stored.
    inverseRadius = ApplyPixelReuse(x, Normalize(frame.Column(2)), level.accuracy, inverseRadius);
    StoreRecord(k, frame, irradiance, inverseRadius);
    return irradiance;
}

}  // namespace vsdk
