// plugin_linker.h: the Linker that also registers module kinds from shared libraries.
// A loaded library stays loaded for the life of the process.
#pragma once

#include "module/linker.h"

namespace vsdk {

/// The process-wide Linker. LoadModuleLibrary opens a shared library exporting the module
/// entry points (GetModuleType, GetNewObject, GetModuleName, GetModuleVersion and the
/// optional SetModuleKernel and GetModuleTemplate) and registers its kind.
class PluginLinker final : public Linker {
  public:
    PluginLinker() = default;
    ~PluginLinker() override;

    /// The index of the new entry, or −1: with a warning when the path is empty, cannot be
    /// opened or exports none of the entry points; silently when the adapter an adapted
    /// library names is not registered. The new entry is not told the kernel: the caller
    /// hands it over with SetTemplateKernel.
    int32_t LoadModuleLibrary(const String& path) override;
};

}  // namespace vsdk
