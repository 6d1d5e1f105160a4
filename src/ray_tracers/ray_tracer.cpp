// ray_tracer.cpp: the defaults of the ray tracer kind and the shared display filter.
// The filter is set between renders and only read while one runs.
#include "ray_tracers/ray_tracer.h"

#include "filters/filter.h"

namespace vsdk {

namespace {

// The display-correction state shared by every tracer.
struct DisplayCorrection {
    Handle<Filter> activeFilter;
    bool reverseCorrectionRequested = false;
    float reverseGamma = 1.0f;
};

DisplayCorrection& GetDisplayCorrection() {
    static DisplayCorrection* const state = new DisplayCorrection();
    return *state;
}

}  // namespace

RayTracer::RayTracer() = default;
RayTracer::~RayTracer() = default;

uint32_t RayTracer::GetType() const {
    return ModuleType::kRayTracer;
}

bool RayTracer::Initialize(uint32_t, int32_t) {
    return true;
}

bool RayTracer::InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra) {
    bool result = true;
    for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
        if (workers[i].IsEmpty()) {
            result = false;
        } else if (!workers[i]->Initialize(i, extra)) {
            result = false;
        }
    }
    return result;
}

bool RayTracer::IsInitialized() const {
    return false;
}
uint32_t RayTracer::GetPassCount() const {
    return 0;
}
bool RayTracer::TracePixel(uint32_t, uint32_t, RGB&) {
    return false;
}
bool RayTracer::TraceRay(const Ray&, RGB&) {
    return false;
}

bool RayTracer::TraceRayChannels(const Ray& ray, RGB& out, RGB& extra1, RGB& extra2, RGB& extra3) {
    extra1 = extra2 = extra3 = RGB();
    return TraceRay(ray, out);
}

bool RayTracer::Render(AccumulationBuffer&) {
    return false;
}
bool RayTracer::RenderPass(AccumulationBuffer&, std::mutex&) {
    return false;
}

bool RayTracer::RenderRegion(AccumulationBuffer&, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t) {
    return false;
}

void RayTracer::AddSplat(float, float, const RGB&) {}

bool RayTracer::SetFilter(const Handle<Filter>& filter) {
    DisplayCorrection& state = GetDisplayCorrection();
    state.activeFilter = filter;
    state.reverseGamma = 1.0f;
    state.reverseCorrectionRequested = false;
    if (filter.IsEmpty()) return true;
    ParameterValue value;
    if (filter->GetParameter("Reverse Correction", value, nullptr) && !value.GetBoolean()) {
        return true;
    }
    // A filter without a gamma of its own keeps 1: an exponent of 0 would whiten textures.
    ParameterValue gamma;
    if (filter->GetParameter("Reverse Gamma", gamma, nullptr)) state.reverseGamma = gamma.GetReal();
    state.reverseCorrectionRequested = true;
    return true;
}

}  // namespace vsdk
