// ray_tracer.cpp: the defaults of the ray tracer kind and the shared display filter.
// The filter is set between renders and only read while one runs.
#include "ray_tracers/ray_tracer.h"

#include <atomic>
#include <cmath>

#include "filters/filter.h"
#include "scene/render_context.h"

namespace vsdk {

namespace {

// The display-correction state shared by every tracer.
struct DisplayCorrection {
    // Empty means no filter: colours then pass through unmapped and the white level is 1.
    Handle<Filter> activeFilter;
    // Only records that the filter asks for the correction; nothing is corrected until
    // ApplyReverseCorrection is called with enable set.
    bool reverseCorrectionRequested = false;
    float reverseGamma = 1.0f;
    // Read by texture lookups on render threads while a host thread may set up a render.
    std::atomic<float> appliedExponent{1.0f};
    float outputScale = 1.0f;
};

DisplayCorrection& GetDisplayCorrection() {
    // Allocated once on first use and never deleted, so code that still runs during static
    // destruction finds the state alive.
    static DisplayCorrection* const state = new DisplayCorrection();
    return *state;
}

}  // namespace

Array<String> TracerStopCommands(bool running, bool nextPass) {
    Array<String> names;
    if (running) {
        names.Append(kStopTracingCommand);
        if (nextPass) names.Append(kStopTracingNextPassCommand);
    }
    return names;
}

RayTracer::RayTracer() = default;
// The share is left out of the initialisers on purpose of the copy rule: it falls back to worker 0
// of 1.
RayTracer::RayTracer(const RayTracer& other) : RenderModule(other) {}
RayTracer::~RayTracer() = default;

uint32_t RayTracer::GetType() const {
    return ModuleType::kRayTracer;
}

bool RayTracer::Initialize(uint32_t, int32_t) {
    return true;
}

bool RayTracer::InitializeInWorld(const RenderWorld&, uint32_t thread, int32_t extra) {
    return Initialize(thread, extra);
}

bool RayTracer::InitializeWorkersInWorld(const RenderWorld&,
                                         const Array<Handle<RayTracer>>& workers, int32_t extra) {
    return InitializeWorkers(workers, extra);
}

uint32_t RayTracer::GetWorldDefaults() const {
    return 0;
}

bool RayTracer::InitializeWorkers(const Array<Handle<RayTracer>>& workers, int32_t extra) {
    bool result = true;
    // An empty handle or a failed set-up doesn't end the loop, and later workers keep their array
    // position as thread index. An empty array gives true.
    for (uint32_t i = 0; i < static_cast<uint32_t>(workers.Size()); ++i) {
        if (workers[i].IsEmpty()) {
            result = false;
        } else if (!workers[i]->Initialize(i, extra)) {
            result = false;
        }
    }
    return result;
}

// Stays false even after Initialize has answered true, since the base keeps no set-up state.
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
    // Cleared before the trace, so the extra colours are zero even when TraceRay fails.
    extra1 = extra2 = extra3 = RGB();
    return TraceRay(ray, out);
}

bool RayTracer::Render(AccumulationBuffer&) {
    return false;
}

bool RayTracer::RenderInWorld(const RenderWorld&, AccumulationBuffer& image) {
    return Render(image);
}
bool RayTracer::RenderPass(AccumulationBuffer&, std::mutex&) {
    return false;
}

bool RayTracer::ReadsPassImage() const {
    return false;
}

bool RayTracer::RenderRegion(AccumulationBuffer&, uint32_t, uint32_t, uint32_t, uint32_t,
                             uint32_t) {
    return false;
}

void RayTracer::SeedSampling(uint32_t) {}

void RayTracer::AddSplat(float, float, const RGB&) {}

uint32_t PassShare::Count(uint32_t limit) const {
    constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
    // Answered first, because the division below would turn "no limit" into a finite share.
    if (limit == kUnlimited) return kUnlimited;
    // The remainder goes to the lowest-numbered workers: a limit of 10 over 4 workers gives 3, 3,
    // 2 and 2. The division needs workers to be at least 1.
    return limit / workers + (worker < limit % workers ? 1u : 0u);
}

uint32_t PassShare::Number(uint32_t k) const {
    // Worker 1 of 4 has pass 9 as its k = 2, from 2 * 4 + 1. The 64-bit product can't wrap, and a
    // number beyond 32 bits saturates on the next line.
    const uint64_t number = uint64_t{k} * workers + worker;
    return number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
}

WorkerRender::~WorkerRender() = default;

std::unique_ptr<WorkerRender> RayTracer::MakeWorkerRender() {
    return nullptr;
}

void RayTracer::SetPassShare(uint32_t worker, uint32_t workers) {
    // Keeps the divisor in PassShare::Count from being zero.
    if (workers == 0) workers = 1;
    m_share.workers = workers;
    m_share.worker = worker < workers ? worker : 0;
}

uint32_t RayTracer::SharedPassCount(uint32_t limit) const {
    return m_share.Count(limit);
}

uint32_t RayTracer::SharedPassNumber(uint32_t k) const {
    return m_share.Number(k);
}

bool RayTracer::SetFilter(const Handle<Filter>& filter) {
    DisplayCorrection& state = GetDisplayCorrection();
    state.activeFilter = filter;
    // Reset before the early returns, so that nothing of the previous filter's correction
    // survives.
    state.reverseGamma = 1.0f;
    state.reverseCorrectionRequested = false;
    if (filter.IsEmpty()) return true;
    ParameterValue value;
    // Only an explicit false declines the correction; a filter that lacks this parameter still
    // gets it requested.
    if (filter->GetParameter("Reverse Correction", value, nullptr) && !value.GetBoolean()) {
        return true;
    }
    // A filter without a gamma of its own keeps 1: an exponent of 0 would whiten textures.
    ParameterValue gamma;
    if (filter->GetParameter("Reverse Gamma", gamma, nullptr)) state.reverseGamma = gamma.GetReal();
    state.reverseCorrectionRequested = true;
    return true;
}

void RayTracer::SetOutputScale(float scale) {
    GetDisplayCorrection().outputScale = scale;
}

RGB RayTracer::FilterColor(const RGB& c) {
    const Handle<Filter>& filter = GetDisplayCorrection().activeFilter;
    return filter.IsEmpty() ? c : filter->MapColor(c);
}

RGB RayTracer::ScaleAndFilterColor(const RGB& c) {
    // The scale goes in before the mapping; for a non-linear filter the other order would give
    // another colour.
    return FilterColor(c * GetDisplayCorrection().outputScale);
}

float RayTracer::GetWhiteLevel() {
    const Handle<Filter>& filter = GetDisplayCorrection().activeFilter;
    if (filter.IsEmpty()) return 1.0f;
    constexpr float kTolerance = 2e-4f;
    constexpr uint32_t kMaxIterations = 100000;
    // Bounds the search for a filter whose mean never comes within the tolerance of 1; the grey
    // reached by then is returned.
    float grey = 1.0f;
    float step = 1.0f;
    bool rising = true;
    for (uint32_t iteration = 0; iteration < kMaxIterations; ++iteration) {
        // The search relies on brighter input giving brighter output. For a filter that multiplies
        // by 0.4 it tries 1, 2 and 3 (means 0.4, 0.8, 1.2), then turns back by half a step to 2.5,
        // which maps to 1.
        const RGB mapped = filter->MapColor(RGB(grey, grey, grey));
        const float sum = mapped.r + mapped.g + mapped.b;
        // A sum that is zero, negative or not a number counts as black, which sends the search
        // upwards.
        const float mean = sum > 0.0f ? sum * 0.33333334f : 0.0f;
        const float error = sum > 0.0f ? std::fabs(mean - 1.0f) : 1.0f;
        if (error < kTolerance) return grey;
        // The step halves at every change of direction.
        if (mean >= 1.0f) {
            if (rising) {
                step *= 0.5f;
                rising = false;
            }
            grey -= step;
        } else {
            if (!rising) {
                step *= 0.5f;
                rising = true;
            }
            grey += step;
        }
    }
    return grey;
}

void RayTracer::ApplyReverseCorrection(bool enable, RenderContext* context) {
    DisplayCorrection& state = GetDisplayCorrection();
    const bool apply = enable && state.reverseCorrectionRequested;
    // Stored even when there is no context to update. An exponent of 1 makes PowerCorrectColor
    // leave non-negative channels as they are. Relaxed order is enough because no other data is
    // published through this value.
    state.appliedExponent.store(apply ? state.reverseGamma : 1.0f, std::memory_order_relaxed);
    if (context == nullptr) return;
    if (apply) {
        // The callback takes its exponent from the shared state, so the store above has to go with
        // this registration.
        context->SetMaterialCallbacks(&RayTracer::PowerCorrectColor, state.reverseGamma);
    } else {
        context->SetMaterialCallbacks(nullptr, 1.0f);
    }
}

void RayTracer::PowerCorrectColor(RGB& c) {
    // Loaded once, so all three channels use the same exponent even if another thread stores a new
    // one meanwhile.
    const double exponent = GetDisplayCorrection().appliedExponent.load(std::memory_order_relaxed);
    // A negative channel has no real power; the display mapping that this correction is
    // undone by sends it to 0 anyway. A huge one saturates rather than becoming infinite.
    const auto correct = [exponent](float x) {
        // With an exponent of 2.2, a channel of 0.5 becomes about 0.218.
        return x < 0.0f ? 0.0f : ToFiniteFloat(std::pow(static_cast<double>(x), exponent));
    };
    c.r = correct(c.r);
    c.g = correct(c.g);
    c.b = correct(c.b);
}

}  // namespace vsdk
