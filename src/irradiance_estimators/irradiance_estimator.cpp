// irradiance_estimator.cpp: the defaults of the irradiance estimator kind.
#include "irradiance_estimators/irradiance_estimator.h"

#include "path_space/path_vertex.h"

namespace vsdk {

IrradianceEstimator::IrradianceEstimator() = default;
IrradianceEstimator::~IrradianceEstimator() = default;

uint32_t IrradianceEstimator::GetType() const { return ModuleType::kIrradianceEstimator; }
String IrradianceEstimator::GetName() const { return "Null Irradiance Estimator"; }

bool IrradianceEstimator::SetEnabled(int enabled) {
    m_enabled = static_cast<uint8_t>(enabled);
    return true;
}

bool IrradianceEstimator::IsEnabled() const { return m_enabled != 0; }
bool IrradianceEstimator::IsInitialized() const { return false; }

bool IrradianceEstimator::EstimateAtHit(const Point3D&, PathVertex&, RGB&, uint32_t, uint32_t,
                                        uint32_t) {
    return false;
}

bool IrradianceEstimator::EstimateIrradiance(const Point3D&, const Point3D&, RGB&, uint32_t,
                                             uint32_t, uint32_t) {
    return false;
}

void IrradianceEstimator::SetThreadCount(uint32_t) {}

uint32_t IrradianceEstimator::EstimateBatch(uint32_t count, const Point3D& viewPoint,
                                            PathVertex* vertices, RGB* const* outputs,
                                            uint32_t flags, uint32_t word, uint32_t thread) {
    uint32_t estimated = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (vertices[i].hit.element == -1) continue;
        if (EstimateAtHit(viewPoint, vertices[i], *outputs[i], flags, word, thread)) {
            ++estimated;
        } else {
            *outputs[i] = RGB();
        }
    }
    return estimated;
}

uint32_t IrradianceEstimator::EstimateAtVertex(uint32_t count, const PathVertex& viewVertex,
                                               PathVertex* vertices, RGB* const* outputs,
                                               uint32_t flags, uint32_t word, uint32_t thread) {
    return EstimateBatch(count, viewVertex.hit.Point(), vertices, outputs, flags, word, thread);
}

}  // namespace vsdk
