// depth_ray_tracer.h: the "Depth Ray Tracer": a grey image of 1 − 1/(d + 1) for the camera depth
// d of each pixel's first hit, 1 where nothing is hit; optionally refined and normalised.
#pragma once

#include <cstdint>

#include "filters/filter.h"
#include "module/bound_module.h"
#include "ray_tracers/primary_ray_tracer.h"

namespace vsdk {

/// Parameters:
///   "Antialiasing"            String   "None"  "None", "Extra Pass 3x3", "Iterative Pass 3x3"
///   "Antialiasing Threshold"  Real     0.3     summed channel contrast that refines a pixel
///   "Max Ray Tracing Depth"   Integer  5       stored only: rays end at their first hit
///   "Max Iterations"          Integer  5       iterative passes per pixel (−1: no limit)
///   "Normalization"           Boolean  false   stretch the depths found to 0 … 1
/// The contrast test reads the depths scaled to the range of the main pass, through the
/// kernel's filter when one was handed over.
class DepthRayTracer final : public BoundModule<DepthRayTracer, PrimaryRayTracer> {
  public:
    static constexpr const char* kName = "Depth Ray Tracer";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRayTracer;
    static bool SetModuleKernel(Kernel* kernel);

    DepthRayTracer();
    ~DepthRayTracer() override;

    /// Euclidean distance d from the ray's origin: 1 − 1/(1 + d), 1 for a miss.
    bool TraceRay(const Ray& ray, RGB& out) override;
    /// Keeps its own reference; the process-wide display state is left alone.
    bool SetFilter(const Handle<Filter>& filter) override;

    /// Unit-wide kernel (log and active modules).
    static void SetKernel(Kernel* kernel);

  protected:
    const ParameterTable& GetParameterTable() const override;
    RGB Sample(const Ray& ray) override;
    bool IsAliased(const RGB& p, const RGB& q) const override;
    bool HasIterativePasses() const override { return true; }
    void BeginRender() override;
    void EndMainPass() override;
    void Finish(AccumulationBuffer& image) override;

  private:
    /// Maps the depth range found to 0 … 1; nothing when it is empty or a single value.
    void Normalize(AccumulationBuffer& image) const;

    float m_threshold = 0.3f;
    int32_t m_maxDepth = 5;
    bool m_normalization = false;
    bool m_dithering = false;
    float m_depthMin = 0.0f;
    float m_depthMax = 0.0f;
    float m_scale = 1.0f;
    Handle<Filter> m_filter;
};

}  // namespace vsdk
