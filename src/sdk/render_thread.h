// render_thread.h: the one thread on which asynchronous renders run.
// At most one render runs; the next asynchronous start joins the previous one first.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/threading.h"

namespace vsdk {

using RenderCallback = void (*)(void* user);

/// The render thread: renders the process kernel into the process image, writes the
/// elapsed time and calls the host's callback on this thread when the render ends.
class RenderThread {
  public:
    RenderThread() = default;
    RenderThread(const RenderThread&) = delete;
    RenderThread& operator=(const RenderThread&) = delete;
    /// Stops a render that still runs and waits for it.
    ~RenderThread();

    /// Waits for the previous render; false when that is not possible (called from the
    /// render thread itself).
    bool JoinPrevious();
    void SetCallback(RenderCallback callback, void* user);
    /// Starts the render. The caller holds the engine's render (BeginEngineRender); the
    /// thread gives it back after the callback, or this does when the thread cannot start.
    bool Start();
    bool IsRunning() const { return m_running.load(); }
    bool IsCurrent() const { return m_thread.IsCurrent(); }
    int32_t GetExitCode() const { return m_exitCode.load(); }

  private:
    int32_t Run();

    Thread m_thread;
    RenderCallback m_callback = nullptr;
    void* m_user = nullptr;
    std::atomic<int32_t> m_exitCode{0};
    std::atomic<bool> m_running{false};
};

}  // namespace vsdk
