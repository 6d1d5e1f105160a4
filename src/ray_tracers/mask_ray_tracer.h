// mask_ray_tracer.h: the "Mask Ray Tracer": a coverage mask, white where a pixel's camera ray
// hits a surface and black where it hits nothing; silhouettes optionally refined.
#pragma once

#include <cstdint>

#include "module/named_module.h"
#include "ray_tracers/primary_ray_tracer.h"

namespace vsdk {

class Kernel;

/// Parameter "Antialiasing" (String, "None"): "Extra Pass 3x3" softens the silhouettes; the
/// stored "Iterative Pass 3x3" runs no antialiasing. Two pixels differ when their summed
/// channel difference exceeds 0.3.
class MaskRayTracer final : public NamedModule<MaskRayTracer, PrimaryRayTracer>,
                            public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Mask Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    MaskRayTracer();

  protected:
    const ParameterTable& GetParameterTable() const override;
    std::unique_ptr<PrimaryRender> MakeRender(PrimaryControl& control) const override;
};

}  // namespace vsdk
