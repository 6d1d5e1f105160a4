// direct_light_estimator.cpp: the defaults of the direct-light estimator kind.
#include "direct_light_estimators/direct_light_estimator.h"

#include "interaction/path_vertex.h"
#include "interaction/vertex_batch.h"

namespace vsdk {

// Supplies neutral answers, so a bare instance sets up successfully yet adds no light: both
// estimates return false and leave their output untouched. Only the batch call does work, handing
// hits back to the virtual Estimate, so a derived class that overrides Estimate alone gets
// batching too.
DirectLightEstimator::DirectLightEstimator() = default;
DirectLightEstimator::~DirectLightEstimator() = default;

// Keeps the integer as given; IsEnabled treats any nonzero value, such as 2 or −1, as on.
bool DirectLightEstimator::SetEnabled(int enabled) {
    m_enabled = enabled;
    return true;
}

bool DirectLightEstimator::IsEnabled() const {
    return m_enabled != 0;
}
// Stays false even after InitializeInWorld has returned true, since that call records nothing.
bool DirectLightEstimator::IsInitialized() const {
    return false;
}
bool DirectLightEstimator::InitializeInWorld(const RenderWorld&) {
    return true;
}

bool DirectLightEstimator::Estimate(const Point3D&, PathVertex&, RGB&, RandomGenerator*,
                                    uint32_t) const {
    return false;
}

bool DirectLightEstimator::EstimateInMedium(const MediumPoint&, RGB&, RandomGenerator*,
                                            uint32_t) const {
    return false;
}
void DirectLightEstimator::SetThreadCount(uint32_t) {}

uint32_t DirectLightEstimator::GetSampledSources() const {
    return 0;
}

uint32_t DirectLightEstimator::EstimateBatch(uint32_t count, const Point3D& viewPoint,
                                             PathVertex* vertices, RGB* const* outputs,
                                             RandomGenerator* generator, uint32_t thread) const {
    // One generator and thread index serve the whole batch.
    return EstimateEachHit(count, vertices, outputs, [&](PathVertex& vertex, RGB& output) {
        return Estimate(viewPoint, vertex, output, generator, thread);
    });
}

}  // namespace vsdk
