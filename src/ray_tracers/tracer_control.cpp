// tracer_control.cpp: the stop, pause and estimator steps every tracer's render shares.
// Each store is ordered for the thread that polls it; the comments say which order matters.
#include "ray_tracers/tracer_control.h"

#include <utility>

#include "direct_light_estimators/direct_light_estimator.h"
#include "irradiance_estimators/irradiance_estimator.h"

namespace vsdk {

namespace {

template <class Estimator>
void AdoptEstimator(std::mutex& lock, Handle<Estimator>& cell, Handle<Estimator> estimator,
                    const RenderWorld& world, bool setUp) {
    if (!estimator.IsEmpty() && !estimator->IsEnabled()) estimator = Handle<Estimator>();
    ReplaceSharedCell(lock, cell, std::move(estimator));
    if (setUp && !cell.IsEmpty()) {
        cell->SetRenderContext(world.services);
        cell->InitializeInWorld(world);
    }
}

template <class Estimator>
void ReleaseEstimator(std::mutex& lock, Handle<Estimator>& cell, bool shutDown) {
    if (cell.IsEmpty()) return;
    if (shutDown) cell->Shutdown();
    ReplaceSharedCell(lock, cell, Handle<Estimator>());
}

}  // namespace

void TracerControl::Begin(int32_t phaseNow) {
    // Cleared before the phase shows, so that a stop of a caller who saw it is kept.
    stopRequested.store(false);
    phase.store(phaseNow);
    progress.store(0.0f);
    pauseHook.store(nullptr);
    pauseData.store(nullptr);
    running.store(true);
}

void TracerControl::End() {
    running.store(false);
    progress.store(0.0f);
    pauseHook.store(nullptr);
    pauseData.store(nullptr);
    phase.store(0);
}

void TracerControl::HoldForPause(PauseHook hook, void* data) {
    // The hook is in place before the render can see the cleared flag.
    pauseData.store(data);
    pauseHook.store(hook);
    running.store(false);
}

bool TracerControl::ResumeAfterPause() {
    const PauseHook hook = pauseHook.exchange(nullptr);
    if (hook == nullptr) return false;
    hook(pauseData.load());
    if (stopRequested.load()) return false;
    running.store(true);
    return true;
}

void EstimatorCells::StopEstimators() {
    const Handle<DirectLightEstimator> direct = CopySharedCell(estimatorLock, directLightEstimator);
    if (!direct.IsEmpty()) direct->Stop();
    const Handle<IrradianceEstimator> irradiance =
        CopySharedCell(estimatorLock, irradianceEstimator);
    if (!irradiance.IsEmpty()) irradiance->Stop();
}

void EstimatorCells::Adopt(Handle<IrradianceEstimator> estimator, const RenderWorld& world,
                           bool setUp) {
    AdoptEstimator(estimatorLock, irradianceEstimator, std::move(estimator), world, setUp);
}

void EstimatorCells::Adopt(Handle<DirectLightEstimator> estimator, const RenderWorld& world,
                           bool setUp) {
    AdoptEstimator(estimatorLock, directLightEstimator, std::move(estimator), world, setUp);
}

void EstimatorCells::Release(bool shutDown) {
    ReleaseEstimator(estimatorLock, directLightEstimator, shutDown);
    ReleaseEstimator(estimatorLock, irradianceEstimator, shutDown);
}

}  // namespace vsdk
