// kernel_render.cpp: the render procedure, bracketing the ray tracer with the filters.
// Every step runs whatever the earlier ones answered; the world is filled before the tracer
// is set up.
#include "filters/filter.h"
#include "kernel/kernel.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/render_world.h"
#include "scene/scene.h"

namespace vsdk {

bool Kernel::Render(AccumulationBuffer& image) {
    m_renderCount.value.fetch_add(1, std::memory_order_relaxed);
    const bool prepared = RunFilters(nullptr, Filters(), Filter::kPreparationStage);
    const bool shared = ShareFilterWithRayTracers();
    Handle<RayTracer>& active = GetActiveRayTracer();
    // The null ray tracer stays active, so the warning is written once.
    if (active.IsEmpty()) active = Handle<RayTracer>(new RayTracer());
    const Handle<RayTracer> tracer = active;
    // The render modules of the lists, and the fogs of the scene, log into and read from
    // this kernel, whoever made them.
    AdoptListMembers();
    // The kernel is the world the tracer renders: its scene, environment, camera, estimators,
    // read once here, on the thread that starts the render, with the defaults the render needs.
    tracer->SetRenderContext(this);
    const RenderWorld world = FillRenderWorld(this, tracer->GetWorldDefaults());
    if (!world.scene.IsEmpty()) AdoptSceneModules(*world.scene);
    const bool rendered = tracer->RenderInWorld(world, image);
    const bool processed = RunFilters(&image, Filters(), Filter::kProcessingStage);
    return prepared && shared && rendered && processed;
}

bool Kernel::RunFilters(AccumulationBuffer* image, const Array<Handle<Filter>>& filters,
                        uint32_t stage) {
    for (const Handle<Filter>& filter : filters) {
        if ((stage & filter->GetStageMask()) == 0) continue;
        const bool done = stage == Filter::kPreparationStage
                              ? filter->Prepare()
                              : (image != nullptr && filter->Process(*image));
        if (!done) return false;
    }
    return true;
}

bool Kernel::ShareFilterWithRayTracers() {
    const Handle<Filter> filter = Filters().Size() > 0 ? Filters()[0] : Handle<Filter>();
    bool result = true;
    for (Handle<RayTracer>& tracer : RayTracers()) {
        if (!tracer.GetOrCreate()->SetFilter(filter)) result = false;
    }
    return result;
}

}  // namespace vsdk
