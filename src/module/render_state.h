// render_state.h: where the engine's one render stands, for every way a render starts.
// The C interface and the kernel's render commands hold it alike, so that each sees the other.
#pragma once

#include <cstdint>

namespace vsdk {

/// kRendering from before a start returns until the tracer is done, kEnding while the end
/// callback runs, kIdle otherwise.
enum class RenderState : int32_t { kIdle, kRendering, kEnding };

/// What a start writes when it is refused because a render holds the engine.
inline constexpr const char* kRenderRunningError =
    "Error: A render is already running; the new render is not started.\n";

RenderState GetEngineRenderState();
/// Whether the engine renders: from a successful start until after the end callback.
bool IsEngineRendering();
/// Whether the engine's tracer is reading the scene: a write to it then would race the render.
bool IsSceneInUse();
/// Whether BeginEngineRender would succeed now: no render holds the engine, or the one that
/// does is running its end callback on this thread.
bool CanBeginEngineRender();
/// Claims the engine for a render: kRendering, with no stop requested. False while another
/// render holds it. previous receives the state that EndEngineRender gives back: kEnding for
/// a render started from an end callback.
bool BeginEngineRender(RenderState& previous);
/// The tracer is done; the end callback runs next, on this thread.
void MarkEngineRenderEnding();
void EndEngineRender(RenderState previous);

/// Records a stop for the render that holds the engine: true while one does. A tracer that
/// has not begun yet takes it when it does (IsEngineRenderStopRequested), so a stop sent
/// right after a start is not lost.
bool RequestEngineRenderStop();
/// Asked by a tracer once it has cleared its own stop flag and set itself running: true when
/// a stop came for this render before then, which the tracer then acts on as if told now.
bool IsEngineRenderStopRequested();

/// Holds the engine for a scope when no other render does; gives it back at the end.
class EngineRenderScope {
  public:
    EngineRenderScope() : m_held(BeginEngineRender(m_previous)) {}
    ~EngineRenderScope() {
        if (m_held) EndEngineRender(m_previous);
    }
    EngineRenderScope(const EngineRenderScope&) = delete;
    EngineRenderScope& operator=(const EngineRenderScope&) = delete;

    bool IsHeld() const { return m_held; }

  private:
    RenderState m_previous = RenderState::kIdle;
    bool m_held = false;
};

}  // namespace vsdk
