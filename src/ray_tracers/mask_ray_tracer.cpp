// mask_ray_tracer.cpp: the "Mask Ray Tracer" module: the coverage of one ray and its contrast
// test; the passes are the depth tracer's.
#include "ray_tracers/mask_ray_tracer.h"

#include <cmath>

#include "environments/environment.h"
#include "interaction/path_vertex.h"

namespace vsdk {

namespace {

constexpr float kContrastThreshold = 0.3f;

}  // namespace

MaskRayTracer::MaskRayTracer() : BoundModule("Mask ray tracer") {}

const ParameterTable& MaskRayTracer::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {AntialiasingParameter()};
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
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

}  // namespace vsdk
