// linker.h: the registry of module kinds that creates modules by name and kind.
// Entries stay in registration order, which is the order of every enumeration and lookup.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/array.h"
#include "foundation/handle.h"
#include "foundation/string.h"
#include "module/module_fwd.h"
#include "module/module_template.h"

namespace vsdk {

/// The registry of module templates. Besides its entries it answers for eight engine
/// classes of its own under the negative indices −2 to −9; −1 always means none.
class Linker {
  public:
    /// The built-in pseudo-entries.
    static constexpr int32_t kDefaultLight = -2;
    static constexpr int32_t kDefaultModel = -3;
    static constexpr int32_t kDefaultScene = -4;
    static constexpr int32_t kDefaultGlobalSettings = -5;
    static constexpr int32_t kDefaultKernel = -6;
    static constexpr int32_t kDefaultRenderSettings = -7;
    static constexpr int32_t kMaterialLibrarian = -8;
    static constexpr int32_t kModelPackage = -9;

    Linker() = default;
    Linker(const Linker&) = delete;
    Linker& operator=(const Linker&) = delete;
    virtual ~Linker();

    virtual uint32_t GetCount() const;
    /// Loads a module library; the plain Linker loads nothing and answers −1.
    virtual int32_t LoadModuleLibrary(const String& path);
    /// Appends an entry; an entry built on an adapter that is not registered is refused
    /// with −1.
    virtual int32_t AddTemplate(const ModuleTemplate& entry);
    virtual bool RemoveEntry(uint32_t index);
    virtual void Clear();
    /// Hands the kernel to every entry; always true.
    virtual bool BindKernel(Kernel* kernel);
    /// A new module owned by the caller, or null.
    virtual Module* CreateObject(int32_t index);
    virtual uint32_t GetType(uint32_t index) const;
    virtual const char* GetName(uint32_t index) const;
    virtual const char* GetVersion(uint32_t index) const;
    virtual bool SetTemplateKernel(uint32_t index, Kernel* kernel);
    virtual int32_t SetKernelByName(const String& name, uint32_t type, Kernel* kernel);
    /// The first entry of that name and kind (ModuleType::kAny: any kind), then the
    /// pseudo-entries; −1 for none. "Alpha Mapping" asked for as an intersection modifier is
    /// found as the acceptance modifier it is.
    virtual int32_t Lookup(const String& name, uint32_t type) const;
    /// The next entry (then pseudo-entry) of the kind after index after; −1 at the end.
    virtual int32_t FindNext(uint32_t type, int32_t after) const;
    virtual uint32_t GetTypeCode(const String& name) const;
    virtual String GetTypeName(uint32_t type) const;
    virtual Array<String> GetModuleNames(uint32_t type) const;
    /// "Set " + each registered module name of the kind, then "Reset".
    virtual Array<String> GetHandleCommandNames(uint32_t type) const;
    /// Runs "Set " + name or "Reset" on a module slot of the kind.
    virtual bool ExecuteHandleCommand(Handle<Module>& cell, const String& command, uint32_t type);

    const ModuleTemplate& GetEntry(uint32_t index) const { return m_entries[index]; }

  private:
    Array<ModuleTemplate> m_entries;
};

/// An engine class that every Linker answers for under a negative index, after its entries.
struct LinkerPseudoEntry {
    int32_t index;
    const char* name;
    uint32_t type;
    Module* (*create)();
};

/// The pseudo-entries −2 to −9 in index order. The table is the kernel's: it names the
/// classes (lights, models, scenes, the kernel itself) that sit above the Linker.
std::span<const LinkerPseudoEntry> GetLinkerPseudoEntries();

/// Calls a kind's SetModuleKernel with kernel and remembers that the kind now names it, so
/// that the kernel can take itself back when it goes (ForgetModuleKernel).
bool CallModuleKernelSetter(SetModuleKernelFunction setKernel, Kernel* kernel);
/// Gives a null kernel to every kind whose last CallModuleKernelSetter named kernel; the
/// kernel calls it as it is destroyed, so no kind keeps a pointer to a kernel that is gone.
void ForgetModuleKernel(const Kernel* kernel);

/// The Linker a command context answers as its "Linker" parameter (a List value), or null.
Linker* FindContextLinker(Module* context);

}  // namespace vsdk
