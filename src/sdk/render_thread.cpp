// render_thread.cpp: one asynchronous render on the render thread.
// No exception leaves the thread: a throwing render is reported and counted as failed.
#include "sdk/render_thread.h"

#include <ctime>

#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "module/render_state.h"
#include "ray_tracers/ray_tracer.h"
#include "sdk/sdk_state.h"
#include "threaded/elapsed_time.h"

namespace vsdk {

namespace {
// The thread priority asked for is the render priority (−2 to 2) shifted to 1 to 5.
constexpr int32_t kPriorityOffset = 3;
}  // namespace

RenderThread::~RenderThread() {
    if (m_running.load() && ProcessKernel() != nullptr) {
        // Ask the render to end and release a paused one, then wait for it. The recorded stop
        // reaches a tracer that has not begun yet.
        RequestEngineRenderStop();
        ProcessKernel()->GetActiveRayTracer()->ExecuteCommandAtPath("Stop Tracing", nullptr);
        PauseFlag().store(false);
    }
    m_thread.Join();
}

bool RenderThread::JoinPrevious() {
    if (!m_thread.IsAttached()) return true;
    return m_thread.Join();
}

void RenderThread::SetCallback(RenderCallback callback, void* user) {
    m_callback = callback;
    m_user = user;
}

bool RenderThread::Start() {
    m_running.store(true);
    if (m_thread.Start([this] { Run(); })) return true;
    m_running.store(false);
    EndEngineRender(RenderState::kIdle);
    return false;
}

int32_t RenderThread::Run() {
    m_running.store(true);
    m_exitCode.store(0);
    bool rendered = false;
    Kernel* kernel = ProcessKernel();
    if (kernel != nullptr) {
        LogStream& log = kernel->GetLog();
        log << "Setting render priority to " << GetRenderPriority() << "\n";
        RequestThreadPriority(GetRenderPriority() + kPriorityOffset);
        const std::time_t start = std::time(nullptr);
        try {
            rendered = kernel->Render(GetProcessImage());
            WriteElapsedTime(log, static_cast<uint32_t>(std::time(nullptr) - start));
        } catch (...) {
            log << "Fatal error during rendering!\n";
            rendered = false;
        }
    }
    m_exitCode.store(rendered ? 0 : 1);
    MarkEngineRenderEnding();
    if (m_callback) {
        try {
            m_callback(m_user);
        } catch (...) {
            // The host's callback must not end the thread with an exception.
        }
    }
    EndEngineRender(RenderState::kIdle);
    m_running.store(false);
    return m_exitCode.load();
}

}  // namespace vsdk
