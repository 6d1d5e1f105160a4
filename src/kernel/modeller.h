// modeller.h: the kind base of the scene importers and exporters.
// The kernel asks the modellers in list order; the first that accepts a file does the work.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "module/kind_module.h"

namespace vsdk {

/// A modeller reads scene, kernel, settings and material-library files into modules and
/// writes them back. The null modeller reads and writes nothing.
///
/// A modeller works for the kernel it was last handed (SetKernel): its log takes the
/// modeller's messages, its Linker makes the modules a file names. The kernel hands itself
/// to each modeller it asks; a modeller without a kernel reads and writes nothing.
class Modeller : public KindModule<ModuleType::kModeller, "Null Modeller"> {
  public:
    Modeller();
    ~Modeller() override;

    /// The kernel the next imports and exports work for; null: none. Copies work for the
    /// same kernel.
    void SetKernel(Kernel* kernel) { m_kernel = kernel; }
    Kernel* GetKernel() const { return m_kernel; }

    /// Reads the file into target.
    virtual bool Import(const String& file, const Handle<Module>& target);
    /// Writes source (a kernel, a scene or render settings) to the file.
    virtual bool Export(const String& file, const Handle<Module>& source);
    virtual bool CanImport(const String& file) const;
    virtual bool CanExport(const String& file) const;
    virtual Array<String> GetImportExtensions() const;
    virtual Array<String> GetExportExtensions() const;
    /// The kind of module the file holds: a scene for any file here.
    virtual uint32_t GetFileType(const String& file) const;

  private:
    Kernel* m_kernel = nullptr;
};

}  // namespace vsdk
