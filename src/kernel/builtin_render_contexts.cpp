// builtin_render_contexts.cpp: binds the built-in render modules' units to a kernel's world.
// A unit keeps the kernel as the world of modules rendered without one handed to them.
#include "direct_light_estimators/refraction_enhanced.h"
#include "direct_light_estimators/simple_shadow.h"
#include "irradiance_estimators/density_estimation.h"
#include "irradiance_estimators/diffuse_interreflection.h"
#include "irradiance_estimators/photon_mapping.h"
#include "kernel/kernel.h"
#include "path_space/bidirectional_path_tracer.h"
#include "path_space/metropolis_light_transport.h"
#include "ray_tracers/standard_ray_tracer.h"
#include "threaded/threaded_ray_tracer.h"

namespace vsdk {

namespace {

RenderContext* WorldOf(Kernel* kernel) {
    return kernel;
}

}  // namespace

#define VSDK_BIND_KERNEL(Unit)                   \
    void Unit::SetKernel(Kernel* kernel) {       \
        Unit::BindContext(WorldOf(kernel));      \
    }                                            \
    bool Unit::SetModuleKernel(Kernel* kernel) { \
        Unit::SetKernel(kernel);                 \
        return kernel != nullptr;                \
    }

VSDK_BIND_KERNEL(StandardRayTracer)
VSDK_BIND_KERNEL(MetropolisLightTransport)
VSDK_BIND_KERNEL(ThreadedRayTracer)

#undef VSDK_BIND_KERNEL

#define VSDK_BIND_KERNEL(Unit)                   \
    bool Unit::SetModuleKernel(Kernel* kernel) { \
        Unit::BindContext(WorldOf(kernel));      \
        return kernel != nullptr;                \
    }

VSDK_BIND_KERNEL(PhotonMapping)
VSDK_BIND_KERNEL(DensityEstimation)
VSDK_BIND_KERNEL(DiffuseInterreflection)
VSDK_BIND_KERNEL(RefractionEnhanced)
VSDK_BIND_KERNEL(SimpleShadow)

void BidirectionalPathTracer::SetKernel(Kernel* kernel) {
    BidirectionalPathTracer::BindContext(WorldOf(kernel));
}

// The tracer renders without a kernel too, so binding never fails.
bool BidirectionalPathTracer::SetModuleKernel(Kernel* kernel) {
    BidirectionalPathTracer::SetKernel(kernel);
    return true;
}

#undef VSDK_BIND_KERNEL

}  // namespace vsdk
