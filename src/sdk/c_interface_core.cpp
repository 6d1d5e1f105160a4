// c_interface_core.cpp: the life-cycle functions of the C interface.
// Functions that need the engine answer 0 or null when it does not exist.
#include "vsdk.h"

#include "foundation/log_stream.h"
#include "foundation/platform.h"
#include "kernel/interface.h"
#include "kernel/kernel.h"
#include "kernel/kernel_startup.h"
#include "module/linker.h"
#include "module/module_group.h"
#include "sdk/sdk_state.h"

using namespace vsdk;

namespace {
constexpr int kLowestPriority = -2;
constexpr int kHighestPriority = 2;
}  // namespace

extern "C" {

VSDK_API int VSDK_Init(void*) {
    return Guarded(0, [] {
        // A second initialisation replaces the engine; the previous one is released.
        delete ProcessKernel();
        ProcessKernel() = new Kernel();
        ActiveInterfaceIndex().store(-1);
        Kernel& kernel = *ProcessKernel();
        if (!StartUpKernel(kernel)) return 0;
        if (kernel.Interfaces().Size() == 0) return 1;
        kernel.GetLog() << "\nPASSING CONTROL TO USER INTERFACE\n";
        for (int32_t i = 0; i < kernel.Interfaces().Size(); ++i) {
            kernel.Interfaces()[static_cast<uint32_t>(i)].GetOrCreate()->Run(0, 0);
            if (i < kernel.Interfaces().Size()) {
                kernel.Interfaces()[static_cast<uint32_t>(i)].GetOrCreate()->ExecuteCommandAtPath(
                    "Hide", nullptr);
            }
        }
        return 1;
    });
}

VSDK_API int VSDK_Shutdown(void) {
    return Guarded(1, [] {
        delete ProcessKernel();
        ProcessKernel() = nullptr;
        ActiveInterfaceIndex().store(-1);
        return 1;
    });
}

VSDK_API void VSDK_CleanUp(void) {
    Guarded(0, [] {
        if (ProcessKernel()) ProcessKernel()->CleanUp();
        return 0;
    });
}

VSDK_API void VSDK_Free(void* text) {
    delete[] static_cast<char*>(text);
}

VSDK_API char* VSDK_GetVersion(void) {
    return Guarded(static_cast<char*>(nullptr), []() -> char* {
        return ProcessKernel() ? ToNewCString(ProcessKernel()->GetVersion()) : nullptr;
    });
}

VSDK_API char* VSDK_GetModules(void) {
    return Guarded(static_cast<char*>(nullptr), []() -> char* {
        if (ProcessKernel() == nullptr) return nullptr;
        const Linker& linker = ProcessKernel()->GetLinker();
        String text;
        for (uint32_t i = 0; i < linker.GetCount(); ++i) {
            const uint32_t kind = linker.GetType(i) & ModuleTemplate::kTypeMask;
            text = text + linker.GetTypeName(kind) + "\t" + linker.GetName(i) + "\t" +
                   linker.GetVersion(i) + "\n";
        }
        return ToNewCString(text);
    });
}

VSDK_API int VSDK_ParseMessage(const char* message) {
    return Guarded(0, [message] {
        if (ProcessKernel() == nullptr) return 0;
        ModuleGroup trail;
        return ProcessKernel()->ExecuteCommandAtPath(String(message), &trail) ? 1 : 0;
    });
}

VSDK_API void VSDK_SetLogCallback(void (*callback)(const char* line, void* user), void* user) {
    Guarded(0, [=] {
        SetConsoleLogCallback(callback, user);
        return 0;
    });
}

VSDK_API int VSDK_SetRenderPriority(int priority) {
    if (priority < kLowestPriority || priority > kHighestPriority) return 0;
    SetRenderPriority(priority);
    return 1;
}

}  // extern "C"
