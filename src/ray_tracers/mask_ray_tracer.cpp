// mask_ray_tracer.cpp: the "Mask Ray Tracer" module: the coverage of one ray and its contrast
// test; the passes are the primary tracers'.
#include "ray_tracers/mask_ray_tracer.h"

#include <cmath>

#include "environments/environment.h"
#include "interaction/path_vertex.h"

namespace vsdk {

namespace {

constexpr float kContrastThreshold = 0.3f;

/// A render of the mask: (1, 1, 1) for a hit, (0, 0, 0) for a miss.
class MaskRender final : public PrimaryRender {
  public:
    MaskRender(PrimaryControl& control, const PrimarySettings& settings)
        : PrimaryRender(control, settings, false) {}

    RGB TraceRay(const Ray& ray) const override {
        PathVertex vertex;
        const float v = PassEnvironment().HasHit(ray, vertex, 0) ? 1.0f : 0.0f;
        return RGB(v, v, v);
    }

  protected:
    RGB Sample(const Ray& ray, PrimaryRange&, SharedMersenneTwister&) const override {
        return TraceRay(ray);
    }
    bool IsAliased(const RGB& p, const RGB& q) const override {
        return std::fabs(p.r - q.r) + std::fabs(p.g - q.g) + std::fabs(p.b - q.b) >
               kContrastThreshold;
    }
};

}  // namespace

MaskRayTracer::MaskRayTracer() : NamedModule("Mask ray tracer") {}

const ParameterTable& MaskRayTracer::GetParameterTable() const {
    static constexpr ParameterSpec kParameters[] = {AntialiasingParameter()};
    static constexpr ParameterTable kParameterTable(kParameters);
    return kParameterTable;
}

std::unique_ptr<PrimaryRender> MaskRayTracer::MakeRender(PrimaryControl& control) const {
    return std::make_unique<MaskRender>(control, *this);
}

}  // namespace vsdk
