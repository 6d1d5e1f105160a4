// mask_ray_tracer.h: the "Mask Ray Tracer": a coverage mask, white where a pixel's camera ray
// hits a surface and black where it hits nothing; silhouettes optionally refined.
#pragma once

#include <cstdint>

#include "module/bound_module.h"
#include "ray_tracers/primary_ray_tracer.h"

namespace vsdk {

/// Parameter "Antialiasing" (String, "None"): "Extra Pass 3x3" softens the silhouettes; the
/// stored "Iterative Pass 3x3" runs no antialiasing. Two pixels differ when their summed
/// channel difference exceeds 0.3.
class MaskRayTracer final : public BoundModule<MaskRayTracer, PrimaryRayTracer> {
  public:
    static constexpr const char* kName = "Mask Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static bool SetModuleKernel(Kernel* kernel);

    MaskRayTracer();

    /// (1, 1, 1) for a hit, (0, 0, 0) for a miss.
    bool TraceRay(const Ray& ray, RGB& out) override;

    /// Unit-wide kernel (log and active modules).
    static void SetKernel(Kernel* kernel);

  protected:
    const ParameterTable& GetParameterTable() const override;
    RGB Sample(const Ray& ray) override;
    bool IsAliased(const RGB& p, const RGB& q) const override;
    bool HasIterativePasses() const override { return false; }
};

}  // namespace vsdk
