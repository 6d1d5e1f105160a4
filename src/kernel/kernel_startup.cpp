// kernel_startup.cpp: the banner, the built-in and extension registrations, the credit lines.
// The credit lines name the versions of the libraries this build actually links.
#include "kernel/kernel_startup.h"

#include <FreeImage.h>
#include <zip.h>
#include <zlib.h>

#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "kernel/plugin_linker.h"
#include "module/module_type.h"
#include "module/process_state.h"
#include "threaded/network_mode.h"

namespace vsdk {

namespace {

// lib3ds has no version call; this is the release the build is made against.
constexpr const char* kLib3dsVersion = "1.3.0";

}  // namespace

bool StartUpKernel(Kernel& kernel) {
    Handle<LogStream>& logHandle = GetProcessLogHandle();
    if (logHandle.IsEmpty()) logHandle = Handle<LogStream>(new ConsoleLogStream());
    Handle<Linker>& linkerHandle = GetProcessLinkerHandle();
    if (linkerHandle.IsEmpty()) linkerHandle = Handle<Linker>(new PluginLinker());
    kernel = Kernel(linkerHandle, logHandle);

    LogStream& log = *logHandle;
    log << "Orsa Render Engine v" << kernel.GetVersion() << "\n";
    log << "Copyright (c) the Orsa Render Engine authors. All rights reserved.\n";
    log << "\n--- Initializing Kernel ---\n";

    // The Linker outlives the kernel: a later start-up finds the built-ins registered
    // already, and registering them again would give the kernel every module twice.
    // The image library's credit line comes just before the image handler that uses it.
    const bool registered = linkerHandle->GetCount() != 0;
    bool credited = false;
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i) {
        const ModuleTemplate entry = GetBuiltinModuleTemplate(i);
        if (!credited && (entry.type & ModuleTemplate::kTypeMask) == ModuleType::kImageHandler) {
            log << FreeImage_GetCopyrightMessage() << " (Version " << FreeImage_GetVersion()
                << ")\n";
            credited = true;
        }
        if (!registered) linkerHandle->AddTemplate(entry);
    }
    for (uint32_t i = 0; !registered && i < kExtensionModuleCount; ++i)
        linkerHandle->AddTemplate(GetExtensionModuleTemplate(i));

    SetNetworkModeAllowed(false);

    log << "zlib compression library by Jean-loup Gailly and Mark Adler (Version " << zlibVersion()
        << ")\n";
    log << "libzip by Dieter Baron and Thomas Klausner (Version " << zip_libzip_version() << ")\n";
    log << "lib3ds by Jan Eric Kyprianidis (Version " << kLib3dsVersion << ")\n";

    linkerHandle->BindKernel(&kernel);
    kernel.PopulateFromLinker();
    log << '\n';
    return true;
}

}  // namespace vsdk
