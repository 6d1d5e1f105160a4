// irradiance_estimator.cpp: the defaults of the irradiance estimator kind.
#include "irradiance_estimators/irradiance_estimator.h"

#include "direct_light_estimators/direct_light_estimator.h"
#include "interaction/path_vertex.h"
#include "interaction/vertex_batch.h"

namespace vsdk {

// A null estimator counts as one that samples nothing, so it yields 0 and the estimate stays
// whole.
uint32_t WithoutDirectFlags(const DirectLightEstimator* estimator) {
    const uint32_t sampled = estimator != nullptr ? estimator->GetSampledSources() : 0;
    // The lights bit is tested first, so at most one flag is returned: both bits give 4, the
    // lights bit alone gives 8.
    if ((sampled & kSamplesLights) == 0) return 0;
    return (sampled & kSamplesEmittingModels) != 0 ? kEstimateWithoutDirect
                                                   : kEstimateWithoutLightDirect;
}

IrradianceEstimator::IrradianceEstimator() = default;
IrradianceEstimator::~IrradianceEstimator() = default;

// The answer is true whichever state is set; IsEnabled reads the state back.
bool IrradianceEstimator::SetEnabled(int enabled) {
    m_enabled = static_cast<uint8_t>(enabled);
    return true;
}

bool IrradianceEstimator::IsEnabled() const {
    return m_enabled != 0;
}
// Stays false even after InitializeInWorld has answered true, since the base records no set-up.
bool IrradianceEstimator::IsInitialized() const {
    return false;
}
bool IrradianceEstimator::InitializeInWorld(const RenderWorld&) {
    return true;
}

// Leaves the output untouched, so a direct caller must not read it after false; EstimateBatch
// blackens it instead.
bool IrradianceEstimator::EstimateAtHit(const Point3D&, PathVertex&, RGB&, uint32_t,
                                        RandomGenerator*, uint32_t) {
    return false;
}

bool IrradianceEstimator::EstimateIrradiance(const Point3D&, const Point3D&, RGB&, uint32_t,
                                             RandomGenerator*, uint32_t) {
    return false;
}

void IrradianceEstimator::SetThreadCount(uint32_t) {}

// Dispatches through the virtual EstimateAtHit, so a derived class overriding only that gets
// working batches. With the base's own version the count is 0.
uint32_t IrradianceEstimator::EstimateBatch(uint32_t count, const Point3D& viewPoint,
                                            PathVertex* vertices, RGB* const* outputs,
                                            uint32_t flags, RandomGenerator* generator,
                                            uint32_t thread) {
    return EstimateEachHit(count, vertices, outputs, [&](PathVertex& vertex, RGB& output) {
        return EstimateAtHit(viewPoint, vertex, output, flags, generator, thread);
    });
}

// Only the hit point of the view vertex is used, and an override of EstimateBatch serves this call
// too.
uint32_t IrradianceEstimator::EstimateAtVertex(uint32_t count, const PathVertex& viewVertex,
                                               PathVertex* vertices, RGB* const* outputs,
                                               uint32_t flags, RandomGenerator* generator,
                                               uint32_t thread) {
    return EstimateBatch(count, viewVertex.hit.Point(), vertices, outputs, flags, generator,
                         thread);
}

}  // namespace vsdk
