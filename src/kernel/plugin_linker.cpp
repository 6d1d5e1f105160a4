// plugin_linker.cpp: registering module kinds from shared libraries with dlopen.
// Symbols are resolved at once (RTLD_NOW) so that a broken library fails here, not later.
#include "kernel/plugin_linker.h"

#include <dlfcn.h>

#include "foundation/log_stream.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

template <class Function>
Function Symbol(void* library, const char* name) {
    return reinterpret_cast<Function>(::dlsym(library, name));
}

}  // namespace

PluginLinker::~PluginLinker() = default;

int32_t PluginLinker::LoadModuleLibrary(const String& path) {
    const auto refuse = [&path] {
        *GetProcessLog() << "Warning: Can not load module library \"" << path
                         << "\" - it is ignored.\n";
        return -1;
    };
    // dlopen takes an empty path for the running program itself, which is no module library.
    if (path.IsEmpty()) return refuse();
    void* library = ::dlopen(path.CStr(), RTLD_NOW);
    if (library == nullptr) return refuse();
    const auto getModuleType = Symbol<GetModuleTypeFunction>(library, "GetModuleType");
    const auto getNewObject = Symbol<EntryPoint>(library, "GetNewObject");
    const auto getModuleName = Symbol<GetModuleNameFunction>(library, "GetModuleName");
    const auto getModuleVersion = Symbol<GetModuleVersionFunction>(library, "GetModuleVersion");
    const auto setModuleKernel = Symbol<SetModuleKernelFunction>(library, "SetModuleKernel");
    const auto getModuleTemplate = Symbol<GetModuleTemplateFunction>(library, "GetModuleTemplate");
    // A library exporting none of the entry points would register a kind that makes nothing.
    // It stays loaded, as every opened library does.
    if (!getModuleType && !getNewObject && !getModuleName && !getModuleVersion &&
        !setModuleKernel && !getModuleTemplate)
        return refuse();
    ModuleTemplate entry;
    entry.getNewObject = getNewObject;
    entry.getModuleName = getModuleName;
    entry.getModuleVersion = getModuleVersion;
    entry.setModuleKernel = setModuleKernel;
    if (getModuleTemplate) {
        // An adapted library takes its kind from the adapter it names.
        entry.getModuleTemplate = getModuleTemplate;
        entry.type = 0;
    } else {
        entry.type = getModuleType ? getModuleType() : 0;
    }
    return AddTemplate(entry);
}

}  // namespace vsdk
