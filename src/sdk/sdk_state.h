// sdk_state.h: the process-wide state behind the C interface.
// There is no handle argument anywhere: every exported function works on this state.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/array2d.h"
#include "foundation/rgb.h"
#include "foundation/string.h"
#include "module/render_state.h"

namespace vsdk {

class Kernel;
class RenderThread;

/// The one kernel, created by VSDK_Init and deleted by VSDK_Shutdown; null otherwise.
Kernel*& ProcessKernel();
/// Who owns the current render: −1 nobody, an interface's position, or the interface count
/// for the engine itself.
std::atomic<int32_t>& ActiveInterfaceIndex();
/// Set while a pause request is in force; the render waits in its pause hook meanwhile.
std::atomic<bool>& PauseFlag();

void WarnSceneInUse(const String& what);
/// True, with a "Warning: " line naming what name() answers, while the scene is in use; the
/// caller then refuses the write and changes nothing. The name is built only then.
template <class Name>
bool RefuseWhileRendering(Name name) {
    if (!IsSceneInUse()) return false;
    WarnSceneInUse(name());
    return true;
}
RenderThread& GetRenderThread();
String& ProgressText();
/// Held over every use of ProgressText: hosts may ask for progress from several threads.
std::mutex& ProgressTextLock();
/// The 8-bit image handed to the host.
Array2D<RGB8>& RenderBitmap();

/// A new character array holding a copy of text, for the host to release with VSDK_Free.
char* ToNewCString(const String& text);

/// Runs body and turns an exception into the failure result: nothing crosses the C boundary.
template <class Result, class Body>
Result Guarded(Result failure, Body body) {
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

/// The pause hook installed in a ray tracer: waits in 0.1 s steps while PauseFlag is set.
void WaitWhilePaused(void* data);

}  // namespace vsdk
