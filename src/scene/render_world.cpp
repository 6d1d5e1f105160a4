// render_world.cpp: filling a render's world from the kernel's cells, and the reports of the
// cells a render found empty.
#include "scene/render_world.h"

#include "cameras/camera.h"
#include "foundation/log_stream.h"
#include "scene/global_settings.h"
#include "scene/render_context.h"
#include "scene/scene.h"

namespace vsdk {

namespace {

// Filling looks at the cells in turn, notes the empty ones as bits and puts new objects into those
// the caller asked for; reporting later tests the same bits, so a reader asks only about the cell
// it needs. Copies of one world share an atomic mask, so the warning for a defaulted cell comes
// out once among them. Requests are cut to the cells the filling can make: kCamera | kEnvironment,
// 8 | 4, becomes 8.
constexpr uint32_t kDefaultable = WorldCell::kScene | WorldCell::kSettings | WorldCell::kCamera;

}  // namespace

LogStream& RenderWorld::Log() const {
    return services != nullptr ? services->GetLog() : DefaultObject<LogStream>();
}

void RenderWorld::ReportEmpty(uint32_t cell) const {
    if (!WasEmpty(cell)) return;
    // The fetch_and clears the bit and returns the earlier mask in one step. If two threads report
    // kCamera on a mask of 9, one gets 9 and goes on, the other gets 1 and returns.
    if ((defaultedCells & cell) != 0) {
        // A default stands in the cell: only its first reader reports it.
        if (!unreportedDefaults || (unreportedDefaults->fetch_and(~cell) & cell) == 0) return;
    }
    if (services != nullptr) services->ReportEmptyCell(cell);
}

RenderWorld FillRenderWorld(RenderContext* context, uint32_t defaults) {
    defaults &= kDefaultable;
    RenderWorld world;
    world.services = context;
    world.unreportedDefaults = std::make_shared<std::atomic<uint32_t>>(0u);
    uint32_t made = 0;
    // Each cell is the kernel's own when there is a kernel, else the world's.
    Handle<Scene> ownScene;
    // A reference, so that a default assigned below lands in the kernel's own cell rather than in
    // a copy.
    Handle<Scene>& sceneCell = context != nullptr ? context->ActiveScene() : ownScene;
    if (sceneCell.IsEmpty()) {
        world.emptyCells |= WorldCell::kScene;
        if ((defaults & WorldCell::kScene) != 0) {
            sceneCell = Handle<Scene>(new Scene());
            made |= WorldCell::kScene;
        }
    }
    world.scene = sceneCell;
    if (!world.scene.IsEmpty()) {
        Handle<GlobalSettings>& settings = world.scene->globalSettings;
        if (settings.IsEmpty()) {
            world.emptyCells |= WorldCell::kSettings;
            if ((defaults & WorldCell::kSettings) != 0) {
                EnsureGlobalSettings(settings);
                made |= WorldCell::kSettings;
            }
        }
        world.settings = settings;
        Handle<Camera>& cameraCell = world.scene->activeCamera;
        if (cameraCell.IsEmpty()) {
            world.emptyCells |= WorldCell::kCamera;
            if ((defaults & WorldCell::kCamera) != 0) {
                cameraCell = Handle<Camera>(new Camera());
                made |= WorldCell::kCamera;
            }
        }
        world.camera = cameraCell;
    } else {
        // Settings and camera are cells of the scene, so without one both count as empty and
        // requests for their defaults have no effect.
        world.emptyCells |= WorldCell::kSettings | WorldCell::kCamera;
    }
    if (context != nullptr) {
        world.environment = context->ActiveEnvironment();
        world.irradianceEstimator = context->ActiveIrradianceEstimator();
        world.directLightEstimator = context->ActiveDirectLightEstimator();
    }
    if (world.environment.IsEmpty()) world.emptyCells |= WorldCell::kEnvironment;
    if (world.irradianceEstimator.IsEmpty()) world.emptyCells |= WorldCell::kIrradianceEstimator;
    if (world.directLightEstimator.IsEmpty()) world.emptyCells |= WorldCell::kDirectLightEstimator;
    world.defaultedCells = made;
    world.unreportedDefaults->store(made);
    return world;
}

}  // namespace vsdk
