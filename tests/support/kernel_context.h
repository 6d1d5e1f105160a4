// kernel_context.h: a kernel whose Linker knows the built-in modules, inside a context group.
// Modules that create members by name or retrieve bitmaps reach the kernel through the group.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/handle.h"
#include "foundation/log_stream.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "module/linker.h"
#include "module/module_group.h"

namespace vsdk::test_support {

struct KernelContext {
    /// populate fills the kernel's lists (image handlers among them) from the Linker.
    explicit KernelContext(bool populate = false, Handle<LogStream> log = Handle<LogStream>())
        : linker(new Linker()) {
        for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
            linker->AddTemplate(GetBuiltinModuleTemplate(i));
        kernel = std::make_unique<Kernel>(linker, log);
        if (populate) kernel->PopulateFromLinker();
        group.Members().Append(kernel.get());
    }

    /// A new module of the registered kind named name, or an empty handle.
    Handle<Module> Create(const char* name) const {
        const int32_t index = linker->Lookup(name, ModuleType::kAny);
        return Handle<Module>(index >= 0 ? linker->CreateObject(index) : nullptr);
    }

    Handle<Linker> linker;
    std::unique_ptr<Kernel> kernel;
    ModuleGroup group;
};

}  // namespace vsdk::test_support
