// mask_ray_tracer.cpp: the "Mask Ray Tracer" module: the coverage of one ray and its contrast
// test; the passes are the depth tracer's.
#include "ray_tracers/mask_ray_tracer.h"

#include <cmath>

#include "environments/environment.h"
#include "path_space/path_vertex.h"

namespace vsdk {

namespace {

constexpr const char* kModuleName = MaskRayTracer::kName;
constexpr const char* kModuleVersion = MaskRayTracer::kVersion;
constexpr float kContrastThreshold = 0.3f;

Kernel* g_kernel = nullptr;

}  // namespace

MaskRayTracer::MaskRayTracer() : PrimaryRayTracer("Mask") {}

String MaskRayTracer::GetName() const {
    return kModuleName;
}

String MaskRayTracer::GetVersion() const {
    return kModuleVersion;
}

const ParameterTable& MaskRayTracer::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {AntialiasingParameter()};
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

void MaskRayTracer::SetKernel(Kernel* kernel) {
    g_kernel = kernel;
}

Kernel* MaskRayTracer::BoundKernel() const {
    return g_kernel;
}

RGB MaskRayTracer::Sample(const Ray& ray) {
    PathVertex vertex;
    const float v = PassEnvironment().HasHit(ray, vertex, 0) ? 1.0f : 0.0f;
    return RGB(v, v, v);
}

bool MaskRayTracer::TraceRay(const Ray& ray, RGB& out) {
    out = Sample(ray);
    return true;
}

bool MaskRayTracer::IsAliased(const RGB& p, const RGB& q) const {
    return std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) > kContrastThreshold;
}

bool MaskRayTracer::SetModuleKernel(Kernel* kernel) {
    MaskRayTracer::SetKernel(kernel);
    return kernel != nullptr;
}

}  // namespace vsdk
