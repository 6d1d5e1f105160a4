// render_world.h: the world one render draws on, as a plain value: the scene, its global
// settings, the environment, the camera, the two estimators and the kernel's services. The
// kernel fills it once, on the thread that starts the render, before any tracer or worker is
// set up; the render and its workers read their copies of it for the render's whole life.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "foundation/handle.h"
#include "module/module_fwd.h"

namespace vsdk {

class LogStream;
class RenderContext;

/// The cells of a world, as bits.
namespace WorldCell {
inline constexpr uint32_t kScene = 1;
/// The scene's global-settings cell.
inline constexpr uint32_t kSettings = 2;
inline constexpr uint32_t kEnvironment = 4;
inline constexpr uint32_t kCamera = 8;
inline constexpr uint32_t kIrradianceEstimator = 16;
inline constexpr uint32_t kDirectLightEstimator = 32;
}  // namespace WorldCell

/// What a render reads of the kernel. Every cell is read silently when the world is filled;
/// a render that needs one that was empty reports it with ReportEmpty where it reads it.
struct RenderWorld {
    Handle<Scene> scene;
    Handle<GlobalSettings> settings;
    Handle<Environment> environment;
    Handle<Camera> camera;
    Handle<IrradianceEstimator> irradianceEstimator;
    Handle<DirectLightEstimator> directLightEstimator;
    /// The kernel's services (log, image saving, material callbacks, the tracer list); null
    /// for a render without a kernel, whose log drops everything.
    RenderContext* services = nullptr;
    /// The cells that were empty when the world was filled.
    uint32_t emptyCells = 0;
    /// The empty cells the filling put a default into (scene, settings, camera).
    uint32_t defaultedCells = 0;
    /// Those of them that no reader has reported yet; shared by every copy of the world, so that
    /// the first reader alone reports each, as the first reader alone found it empty before it made
    /// one.
    std::shared_ptr<std::atomic<uint32_t>> unreportedDefaults;

    bool WasEmpty(uint32_t cell) const { return (emptyCells & cell) != 0; }
    /// The kernel's log, or a log that drops everything.
    LogStream& Log() const;
    /// When cell was empty, writes the warning the kernel gives for it: every time for a
    /// cell that stays empty, once for a cell that was given a default.
    void ReportEmpty(uint32_t cell) const;
};

/// The world of a render in context (null: a world of its own), with defaults, a set of
/// WorldCell bits among kScene, kSettings and kCamera, made in the empty cells of those: a
/// default scene becomes the active one, default settings the scene's, a default camera the
/// scene's active one. Without a context the defaults are the world's own.
RenderWorld FillRenderWorld(RenderContext* context, uint32_t defaults);

}  // namespace vsdk
