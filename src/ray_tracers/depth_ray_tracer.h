// depth_ray_tracer.h: the "Depth Ray Tracer": a grey image of 1 − 1/(d + 1) for the camera depth
// d of each pixel's first hit, 1 where nothing is hit; optionally refined and normalised.
#pragma once

#include <cstdint>

#include "filters/filter.h"
#include "module/named_module.h"
#include "ray_tracers/primary_ray_tracer.h"

namespace vsdk {

class Kernel;

/// The Depth Ray Tracer's own parameters and the filter the kernel handed it: what its
/// module holds and copies, and what each of its renders starts from.
class DepthSettings {
  protected:
    float m_threshold = 0.3f;
    int32_t m_maxDepth = 5;
    bool m_normalization = false;
    bool m_dithering = false;
    Handle<Filter> m_filter;
};

/// Parameters:
///   "Antialiasing"            String   "None"  "None", "Extra Pass 3x3", "Iterative Pass 3x3"
///   "Antialiasing Threshold"  Real     0.3     summed channel contrast that refines a pixel
///   "Max Ray Tracing Depth"   Integer  5       stored only: rays end at their first hit
///   "Max Iterations"          Integer  5       iterative passes per pixel (−1: no limit)
///   "Normalization"           Boolean  false   stretch the depths found to 0 … 1
/// A single ray (TraceRay) gives 1 − 1/(1 + d) for the Euclidean distance d from its origin,
/// 1 for a miss. The contrast test reads the depths scaled to the range of the main pass, through
/// the kernel's filter when one was handed over.
class DepthRayTracer final : public NamedModule<DepthRayTracer, PrimaryRayTracer>,
                             public DepthSettings,
                             public KernelEntryPoint {
  public:
    static constexpr const char* kName = "Depth Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;

    DepthRayTracer();

    /// Keeps its own reference; the process-wide display state is left alone.
    bool SetFilter(const Handle<Filter>& filter) override;

  protected:
    const ParameterTable& GetParameterTable() const override;
    std::unique_ptr<PrimaryRender> MakeRender(PrimaryControl& control) const override;
};

}  // namespace vsdk
