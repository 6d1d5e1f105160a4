// render_control.cpp: starting, watching, pausing and stopping renders from the host.
// A render is owned by the interface module that accepted it, or by the engine itself.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "module/process_state.h"
#include "ray_tracers/ray_tracer.h"
#include "sdk/render_thread.h"
#include "sdk/sdk_state.h"
#include "vsdk.h"

using namespace vsdk;

namespace {

// The owner of the current render: an interface, the engine's active ray tracer, or none.
Module* RenderOwner(Kernel& kernel) {
    const auto index = static_cast<uint32_t>(ActiveInterfaceIndex().load());
    const auto count = static_cast<uint32_t>(kernel.Interfaces().Size());
    if (index < count) return kernel.Interfaces()[index].GetOrCreate();
    if (index == count) return kernel.GetActiveRayTracer().GetOrCreate();
    return nullptr;
}

bool OwnedByEngine(Kernel& kernel) {
    return static_cast<uint32_t>(ActiveInterfaceIndex().load()) ==
           static_cast<uint32_t>(kernel.Interfaces().Size());
}

// A render on the caller's thread: the engine renders and owns the render while it runs, so
// that another host thread can watch or stop it. A failed render leaves no owner.
bool RenderOnCallersThread(Kernel& kernel, int32_t owner) {
    const RenderState previous = EngineRenderState().exchange(RenderState::kRendering);
    ActiveInterfaceIndex().store(owner);
    bool rendered = false;
    try {
        rendered = kernel.Render(GetProcessImage());
    } catch (...) {
        rendered = false;
    }
    if (!rendered) ActiveInterfaceIndex().store(-1);
    // A render from the end callback gives the state back to the render that called it.
    EngineRenderState().store(previous);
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
        RenderThread& thread = GetRenderThread();
        if (callback || async) {
            // A callback that starts a render would wait for its own thread.
            if (thread.IsCurrent() || !thread.JoinPrevious()) return 0;
            thread.SetCallback(callback, user);
            GetProcessImage().Reset();
            // Owned before the thread runs, so that a request right after the start finds it.
            ActiveInterfaceIndex().store(count);
            started = thread.Start();
            if (!started) ActiveInterfaceIndex().store(-1);
        } else {
            // A previous asynchronous render is joined first: until then its thread may still
            // render, or read the callback this clears.
            if (!thread.IsCurrent()) thread.JoinPrevious();
            thread.SetCallback(nullptr, nullptr);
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
        const bool stopped = owner.ExecuteCommandAtPath("Stop Tracing", nullptr);
        // A paused render could not reach its stop test: release it.
        PauseFlag().store(false);
        return stopped ? 1 : 0;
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
