// render_control.cpp: starting, watching, pausing and stopping renders from the host.
// A render is owned by the interface module that accepted it, or by the engine itself.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "module/render_state.h"
#include "ray_tracers/ray_tracer.h"
#include "sdk/render_thread.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

// Whether the engine owns the current render: it accepted the last start, or it renders
// now without one (the kernel's own render commands start none).
bool OwnedByEngine(Kernel& kernel) {
    const auto index = static_cast<uint32_t>(ActiveInterfaceIndex().load());
    const auto count = static_cast<uint32_t>(kernel.Interfaces().Size());
    return index == count || (index > count && IsEngineRendering());
}

// The owner of the current render: an interface, the engine's active ray tracer, or none.
Module* RenderOwner(Kernel& kernel) {
    const auto index = static_cast<uint32_t>(ActiveInterfaceIndex().load());
    const auto count = static_cast<uint32_t>(kernel.Interfaces().Size());
    if (index < count) return kernel.Interfaces()[index].GetOrCreate();
    if (OwnedByEngine(kernel)) return kernel.GetActiveRayTracer().GetOrCreate();
    return nullptr;
}

// Held over the engine's part of a start, so that two host threads starting at once neither
// join nor start the render thread together. Never taken on the render thread, which a
// holder may be waiting for.
std::mutex& StartLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

int RefuseStart(Kernel& kernel) {
    kernel.GetLog() << kRenderRunningError;
    return 0;
}

// A render on the caller's thread, in the engine's render that the caller holds: the engine
// owns the render while it runs, so that another host thread can watch or stop it. A failed
// render leaves no owner.
bool RenderOnCallersThread(Kernel& kernel, int32_t owner) {
    ActiveInterfaceIndex().store(owner);
    bool rendered = false;
    try {
        rendered = kernel.Render(GetProcessImage());
    } catch (...) {
        rendered = false;
    }
    if (!rendered) ActiveInterfaceIndex().store(-1);
    return rendered;
}

// Runs control with the kernel and the owner of the current render, guarded; 0 without a
// kernel or an owner.
template <class Control>
int ControlRender(Control control) {
    return Guarded(0, [&] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        Module* owner = RenderOwner(kernel);
        if (owner == nullptr) return 0;
        return control(kernel, *owner);
    });
}

}  // namespace

extern "C" {

VSDK_API int VSDK_StartRendering(void (*callback)(void*), void* user, bool async) {
    return Guarded(0, [=] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        RenderThread& thread = GetRenderThread();
        // A render that no join waits for (another host thread's, or a kernel command's)
        // would share the tracer with this one: refused before its owner is touched.
        if (!thread.IsRunning() && !CanBeginEngineRender()) return RefuseStart(kernel);
        ActiveInterfaceIndex().store(-1);
        const int32_t count = kernel.Interfaces().Size();
        if (count > 0) {
            char text[64] = "Render";
            if (callback) {
                std::snprintf(text, sizeof text, "Render callback %p %p",
                              reinterpret_cast<void*>(callback), user);
            }
            for (int32_t i = 0; i < count; ++i) {
                if (kernel.Interfaces()[static_cast<uint32_t>(i)]
                        .GetOrCreate()
                        ->ExecuteCommandAtPath(text, nullptr)) {
                    ActiveInterfaceIndex().store(i);
                    return 1;
                }
            }
        }
        bool started = false;
        if (callback || async) {
            // A callback that starts a render would wait for its own thread.
            if (thread.IsCurrent()) return 0;
            std::lock_guard<std::mutex> lock(StartLock());
            if (!thread.JoinPrevious()) return 0;
            RenderState previous = RenderState::kIdle;
            if (!BeginEngineRender(previous)) return RefuseStart(kernel);
            // Only the callback of another render starts from its ending state; that render
            // gives the state back after this one, which would then still run.
            if (previous != RenderState::kIdle) {
                EndEngineRender(previous);
                return RefuseStart(kernel);
            }
            thread.SetCallback(callback, user);
            GetProcessImage().Reset();
            // Owned before the thread runs, so that a request right after the start finds it.
            ActiveInterfaceIndex().store(count);
            started = thread.Start();
            if (!started) ActiveInterfaceIndex().store(-1);
        } else {
            std::unique_lock<std::mutex> lock(StartLock(), std::defer_lock);
            if (!thread.IsCurrent()) {
                lock.lock();
                // A previous asynchronous render is joined first: until then its thread may
                // still render, or read the callback this clears.
                thread.JoinPrevious();
            }
            // A render from the end callback gives the state back to the render that called it.
            const EngineRenderScope render;
            if (!render.IsHeld()) return RefuseStart(kernel);
            thread.SetCallback(nullptr, nullptr);
            if (lock.owns_lock()) lock.unlock();
            started = RenderOnCallersThread(kernel, count);
        }
        return started ? 1 : 0;
    });
}

VSDK_API int VSDK_PauseRendering(void) {
    return ControlRender([](Kernel& kernel, Module& owner) {
        if (!OwnedByEngine(kernel)) return owner.ExecuteCommandAtPath("Pause", nullptr) ? 1 : 0;
        // The flag is set as soon as the tracer takes the hook, so that a continue that comes
        // before the tracer reaches its pause point is not lost.
        PauseFlag().store(true);
        if (owner.Pause(&WaitWhilePaused, nullptr)) return 1;
        PauseFlag().store(false);
        return 0;
    });
}

VSDK_API int VSDK_ContinueRendering(void) {
    return ControlRender([](Kernel& kernel, Module& owner) {
        if (!OwnedByEngine(kernel)) return owner.ExecuteCommandAtPath("Continue", nullptr) ? 1 : 0;
        return PauseFlag().exchange(false) ? 1 : 0;
    });
}

VSDK_API int VSDK_StopRendering(void) {
    return ControlRender([](Kernel& kernel, Module& owner) {
        if (!OwnedByEngine(kernel)) return owner.ExecuteCommandAtPath("Stop", nullptr) ? 1 : 0;
        // Recorded first: a tracer that has not begun, or is clearing its own stop flag as it
        // begins, would refuse or lose the command, and takes the recorded stop instead.
        const bool recorded = RequestEngineRenderStop();
        const bool stopped = owner.ExecuteCommandAtPath("Stop Tracing", nullptr);
        // A paused render could not reach its stop test: release it.
        PauseFlag().store(false);
        return recorded || stopped ? 1 : 0;
    });
}

VSDK_API int VSDK_ShowImage(bool show) {
    return Guarded(0, [show] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        int accepted = 0;
        for (int32_t i = 0; i < kernel.Interfaces().Size(); ++i) {
            if (kernel.Interfaces()[static_cast<uint32_t>(i)].GetOrCreate()->ExecuteCommandAtPath(
                    show ? "Show Image" : "Hide Image", nullptr)) {
                accepted = 1;
            }
        }
        return accepted;
    });
}

VSDK_API double VSDK_GetProgress(char* text, unsigned size) {
    return Guarded(0.0, [=] {
        // Several host threads may poll at once; each reads the status text in turn.
        std::lock_guard<std::mutex> lock(ProgressTextLock());
        String& status = ProgressText();
        if (ProcessKernel() == nullptr) return 0.0;
        Module* owner = RenderOwner(*ProcessKernel());
        if (owner == nullptr) return 0.0;
        const float progress = owner->GetProgress(&status);
        if (text != nullptr && size != 0) {
            const uint32_t count = std::min<uint32_t>(status.Length(), size - 1);
            std::memcpy(text, status.CStr(), count);
            text[count] = '\0';
        }
        return progress >= 0.0f ? static_cast<double>(progress) : 0.0;
    });
}

VSDK_API int VSDK_IsRendering(void) {
    return Guarded(0, [] {
        if (ProcessKernel() == nullptr) return 0;
        Kernel& kernel = *ProcessKernel();
        Module* owner = RenderOwner(kernel);
        if (owner == nullptr) return 0;
        // The engine's answer is its render state, not the tracer's progress: a tracer
        // reports progress only once its render has begun, and some keep it afterwards.
        if (OwnedByEngine(kernel)) return IsEngineRendering() ? 1 : 0;
        return owner->GetProgress(nullptr) >= 0.0f ? 1 : 0;
    });
}

VSDK_API int VSDK_SetDistributedRendering(unsigned threads, bool network, unsigned port,
                                          const char* host, int precomputation) {
    return Guarded(0, [=] {
        if (ProcessKernel() == nullptr) return 0;
        return ProcessKernel()->SetDistributedRendering(
                   threads, network, static_cast<int32_t>(port), String(host), precomputation)
                   ? 1
                   : 0;
    });
}

}  // extern "C"
