// sdk_state.cpp: the process-wide state behind the C interface.
// Built on first use and, apart from the render thread, never destroyed.
#include "sdk/sdk_state.h"

#include <cstring>

#include "kernel/kernel.h"
#include "sdk/render_thread.h"

namespace vsdk {

namespace {
constexpr uint32_t kPausePollMicroseconds = 100000;
}  // namespace

Kernel*& ProcessKernel() {
    static Kernel* kernel = nullptr;
    return kernel;
}

std::atomic<int32_t>& ActiveInterfaceIndex() {
    static std::atomic<int32_t> index{-1};
    return index;
}

std::atomic<bool>& PauseFlag() {
    static std::atomic<bool> paused{false};
    return paused;
}

void WarnSceneInUse(const String& what) {
    if (ProcessKernel() == nullptr) return;
    ProcessKernel()->GetLog() << "Warning: " << what
                              << " cannot change while a render runs; it is left as it was.\n";
}

RenderThread& GetRenderThread() {
    // Destroyed at exit, which stops and joins a render that still runs.
    static RenderThread thread;
    return thread;
}

String& ProgressText() {
    static String* const text = new String();
    return *text;
}

std::mutex& ProgressTextLock() {
    static std::mutex* const lock = new std::mutex();
    return *lock;
}

Array2D<RGB8>& RenderBitmap() {
    static Array2D<RGB8>* const bitmap = new Array2D<RGB8>();
    return *bitmap;
}

char* ToNewCString(const String& text) {
    const uint32_t length = static_cast<uint32_t>(std::strlen(text.CStr()));
    char* copy = new char[length + 1];
    std::memcpy(copy, text.CStr(), length + 1);
    return copy;
}

void WaitWhilePaused(void*) {
    do {
        SleepMicroseconds(kPausePollMicroseconds);
    } while (PauseFlag().load());
}

}  // namespace vsdk
