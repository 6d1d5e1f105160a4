// metropolis_light_transport_redistribution.cpp: spreading a bright eye-path-form splat over a
// short chain of perturbed eye prefixes joined to the path's first diffuse pair.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "environments/environment.h"
#include "environments/path_medium.h"
#include "materials/material.h"
#include "path_space/metropolis_light_transport.h"
#include "scene/global_settings.h"
#include "scene/model.h"

namespace vsdk {
namespace {

/// A path is split when its weighted brightness exceeds this share of the average.
constexpr float kTrigger = 2.0f;
// Keeps the factor finite when the two ends of a join nearly coincide.
constexpr float kMinSquaredDistance = 1e-6f;
constexpr float kSegmentEpsilon = 0.001f;
constexpr float kSpecularSurvivalCap = 0.96f;
constexpr uint32_t kDiffuseOrTranslucent =
    ScatteringComponent::kDiffuse | ScatteringComponent::kTranslucent;

/// |direction · n| / max(squared distance, floor): the area factor of a join at target.
float GeometricFactor(const Point3D& direction, const PathVertex& target, float squaredDistance) {
    return std::fabs(Dot(direction, target.hit.GeometricNormal())) /
           std::max(squaredDistance, kMinSquaredDistance);
}

/// The first eye vertex from 2 on that is the second of two diffuse or translucent
/// scatterings; -1 for none.
int64_t KeptVertex(const PathSample& path) {
    const int64_t vertices = path.eyePath.Size(), nodes = path.eyeNodes.Size();
    // Node i tells how the path scattered at vertex i - 1 on its way to vertex i, so nodes i and i
    // + 1 together describe the scatterings at both ends of one segment.
    for (int64_t i = 2; i < vertices && i < nodes; ++i) {
        if ((path.eyeNodes[static_cast<uint32_t>(i)].components & kDiffuseOrTranslucent) == 0) {
            continue;
        }
        // At the last node no further scattering is recorded. The join to the light point takes
        // its place, and the path's flags must then name no other component.
        if (i + 1 < nodes) {
            if ((path.eyeNodes[static_cast<uint32_t>(i + 1)].components & kDiffuseOrTranslucent) !=
                0) {
                return i;
            }
        } else if (!path.lightPath.IsEmpty() &&
                   (path.componentFlags & ~kDiffuseOrTranslucent) == 0) {
            return i;
        }
    }
    return -1;
}

}  // namespace

// Replaces one bright splat by several dimmer ones at nearby positions, keeping the path from
// vertex i onward and re-walking the part before it. Returns the number of splats. The path may be
// swapped with m_redistributionPath on the way, so pass only a state that is finished with;
// AcceptOrReject does so in both branches.
uint32_t MetropolisRender::RedistributeSplat(AccumulationBuffer& image, PathSample& path, float w,
                                             float f, const Array<PrimarySample>* eyeSamples) {
    // The share is clamped as a float before it becomes a count: a huge or non-finite value
    // would not convert, and one more than the largest count would wrap to none.
    const uint32_t limit = m_redistributionLimits[0];
    // A brightness of 6, an average of 2 and a weight of 0.5 give 2 · 3 · 0.5 = 3. A share that is
    // not a number fails both tests below and leaves n at 0.
    const float share = kTrigger * (path.brightness / m_averageBrightness) * w;
    uint32_t n = 0;
    if (share >= static_cast<float>(limit)) {
        n = limit;
    } else if (share > 0.0f) {
        n = static_cast<uint32_t>(share);
    }
    const int64_t kept = n == 0 ? -1 : KeptVertex(path);
    if (kept < 0) {
        SplatPath(image, path, w * f);
        return 1;
    }
    const auto i = static_cast<uint32_t>(kept);
    // With a share of 3 and a limit of 8 there are 4 splats. Each carries a quarter of the
    // weighted brightness, so their total matches the single splat they replace.
    const uint32_t count = std::min(n + 1, limit);
    const float energy = path.brightness * f * (w / static_cast<float>(count));

    (eyeSamples != nullptr ? *eyeSamples : m_eyeSampleBackup).CopyTo(m_redistributionSamples, true);
    for (PrimarySample& sample : m_redistributionSamples)
        sample.time = m_chainTime - 1;
    // The walk is to end at vertex i - 1, the one that gets joined to the kept vertex. The next
    // proposal sets the depth afresh.
    m_engine.maxDepth = i - 1;
    const float distance = m_generator->GetMutationDistance();
    // Smaller perturbations keep the new prefixes close to the original; the old distance is put
    // back after the loop.
    m_generator->SetMutationDistance(distance * 0.5f);

    // Copied rather than referenced, because an accepted step swaps the arrays of path while the
    // kept vertex must stay the same throughout.
    const PathVertex keptVertex = path.eyePath[i];
    const PathNode& arrival = path.eyeNodes[i];
    const PathVertex& before = path.eyePath[i - 1];
    float geometric = GeometricFactor(arrival.direction, keptVertex,
                                      LengthSquared(keptVertex.hit.Point() - before.hit.Point()));
    float density = arrival.pdf;
    // Its sign records the side from which the original path reached the kept vertex. A new join
    // has to arrive from the same side, since the tail was computed for that one.
    const float cos0 = Dot(keptVertex.hit.shadingNormal, arrival.direction);
    // Everything beyond the kept vertex is unchanged by the steps, so its product is formed once.
    RGB tail = path.colour2;
    for (int32_t k = static_cast<int32_t>(i) + 1; k < path.eyeNodes.Size(); ++k)
        tail = tail * path.eyeNodes[static_cast<uint32_t>(k)].weight;

    ScatteringSample record;
    record.componentMask = -1;
    record.importanceSampling = true;
    record.russianRoulette = false;
    record.rouletteCap = m_liveProbability;
    record.specularRouletteCap = kSpecularSurvivalCap;
    record.sampledComponents = kDiffuseOrTranslucent;
    record.random = m_generator;
    const Environment& environment = *m_engine.environment;
    PathSample& r = m_redistributionPath;
    PathVertex blocker;
    for (uint32_t step = 0; step < count; ++step) {
        m_generator->BeginProposal(m_chainTime, m_lastLargeStepTime, false);
        m_generator->SelectSamples(&m_redistributionSamples, &m_redistributionBackup, 0);
        m_redistributionBackup.SetSize(0);
        m_engine.GenerateEyeSubpath(r.x, r.y, r.eyePath, r.eyeNodes);
        bool accepted = false;
        float newGeometric = 0.0f, newDensity = 0.0f;
        // Only a prefix of exactly i vertices that did not leave the scene can be joined; any
        // other walk counts as a rejected step.
        if (static_cast<uint32_t>(r.eyePath.Size()) == i && r.eyeNodes.Size() == r.eyePath.Size()) {
            PathVertex& last = r.eyePath[i - 1];
            // Inside a medium or without a model there is no material to evaluate for the join.
            if (last.medium == nullptr && last.model != nullptr) {
                const Transform& frame = last.hit.shadingFrame;
                const Point3D d = keptVertex.hit.Point() - last.hit.Point();
                const Point3D wo = frame.InverseTransformVector(-r.eyeNodes[i - 1].direction);
                const Point3D wi = frame.InverseTransformVector(d);
                const BSDF& bsdf = ReadBSDF(last.model->material);
                newDensity = bsdf.GetPDF(wo, last.hit, record, wi, false);
                RGB scattering;
                // The tests run from cheap to costly, so the scene is searched for a blocker only
                // when the join could carry light at all.
                bool ok = newDensity > 0.0f && Dot(keptVertex.hit.shadingNormal, d) * cos0 > 0.0f &&
                          bsdf.Evaluate(wo, last.hit, wi, scattering, kDiffuseOrTranslucent) != 0 &&
                          !environment.IntersectNearestBetween(last, keptVertex, blocker,
                                                               m_threadIndex, kSegmentEpsilon);
                if (ok) {
                    if (m_engine.useGlobalMedium) {
                        scattering = scattering * GetMediumTransmittance(*m_engine.globalSettings,
                                                                         last, keptVertex);
                    }
                    const float length = Length(d);
                    // Avoids dividing by a length of 0 when both points coincide.
                    const Point3D unit = length >= FLT_MIN ? d / length : d;
                    newGeometric = GeometricFactor(unit, keptVertex, length * length);
                    r.colour =
                        scattering * r.eyeNodes[i - 1].throughput * tail * (1.0f / newDensity);
                    ok = r.UpdateBrightness();
                }
                if (ok) {
                    // Compares the new join with the present one by density per area and by
                    // brightness. If the density halves, the geometric factor doubles and the
                    // brightness falls to 0.8 of the old, the ratio is 0.8 and the step is
                    // accepted with that chance.
                    const float ratio = (newDensity / density) * (newGeometric / geometric) *
                                        (r.brightness / path.brightness);
                    accepted = ratio > m_generator->NextUniform();
                }
            }
        }
        if (accepted) {
            PathSample::Swap(r, path);
            // The chain time stands still during the loop, so the samples just moved are dated
            // back one step for the next perturbation.
            for (PrimarySample& sample : m_redistributionSamples)
                sample.time = m_chainTime - 1;
            geometric = newGeometric;
            density = newDensity;
        } else {
            m_redistributionBackup.CopyTo(m_redistributionSamples, false);
        }
        // Runs after rejections too, splatting the unchanged path again. Dividing by the
        // brightness gives each splat the same energy whichever path it shows.
        SplatPath(image, path, energy / path.brightness);
    }
    m_generator->SetMutationDistance(distance);
    return count;
}

}  // namespace vsdk
