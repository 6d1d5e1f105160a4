// xml_modeller.h: the modeller module "XML Modeller": the engine's own scene files.
// Plain ".xml" text or the same text as the first member of a ".vzx" zip archive.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>

#include "kernel/modeller.h"
#include "module/module_group.h"
#include "module/named_module.h"

namespace vsdk {

class Kernel;
class Linker;
class LogStream;
class XMLReader;

/// Reads and writes scenes, kernels, render settings and material libraries as a tree of
/// Object and Parameter elements below one Root element. Import and export run on the
/// caller's thread; GetProgress may be asked from another thread meanwhile.
class XMLModeller final : public NamedModule<XMLModeller, Modeller>, public KernelEntryPoint {
  public:
    static constexpr const char* kName = "XML Modeller";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kModeller;

    /// Object elements nested deeper than this are refused.
    static constexpr uint32_t kMaxObjectDepth = 256;

    XMLModeller();

    // Module.
    /// "Importing Scene" while an import runs, else "".
    float GetProgress(String* phase) override;

    // Modeller.
    /// Fails with one "Error: " line (and the target left to the caller to restore) on
    /// input that ends or breaks before the Root's end tag; a Root of another kind than the
    /// target fails silently. Problems with single parameters and objects are warnings.
    bool Import(const String& file, const Handle<Module>& target) override;
    /// Writes a new file of a unique name beside the file, flushes it to disk and renames it
    /// over the file only once it is complete; on failure the old file is as it was, no
    /// temporary is left and one "Error: " line names the file.
    bool Export(const String& file, const Handle<Module>& source) override;
    /// Names ending with ".xml" or ".vzx", in any ASCII case.
    bool CanImport(const String& file) const override;
    bool CanExport(const String& file) const override;
    Array<String> GetImportExtensions() const override;
    Array<String> GetExportExtensions() const override;
    /// The kind of the file's Root, 0 when it has none or cannot be read; a file that
    /// exists but holds no Root start is reported as ending early.
    uint32_t GetFileType(const String& file) const override;

    /// The Root's Label (module name), Name (label) and kind code; false when the file
    /// cannot be read or has no Root start.
    bool ReadHeader(const String& file, String& label, String& name, uint32_t& type) const;

    /// Writes the body of module: its children, then its parameters.
    bool WriteObject(std::ostream& stream, Module& module, ModuleGroup* context);
    /// Reads elements into module up to its end tag; depth is the module's Object nesting.
    bool ReadObject(XMLReader& reader, Module& module, ModuleGroup* context, uint32_t depth);

  private:
    /// The log and the Linker of the kernel the modeller works for; only asked while an
    /// import or export runs, which needs a kernel.
    LogStream& Log() const;
    Linker& GetLinker() const;
    /// Reports a parameter or attribute of module that a file cannot hold.
    void WarnSerialize(const String& name, const Module& module) const;
    /// Skips to the next "<" and reads the word after it; false, after the early-end error,
    /// when the input has ended before.
    bool ReadTagWord(XMLReader& reader, String& word) const;
    /// Reads the Label, Name and Type attributes of a Root or Object start and its ">";
    /// false, after the early-end error, when the input ends there.
    bool ReadObjectStart(XMLReader& reader, String& label, String& name, String& typeWord) const;
    bool ReadParameter(XMLReader& reader, Module& module, ModuleGroup* context);
    bool ReadChild(XMLReader& reader, Module& module, ModuleGroup* context, uint32_t depth);
    void WriteParameter(std::ostream& stream, Module& module, const String& name,
                        ModuleGroup* context);
    void WriteStart(std::ostream& stream, const char* element, const String* identifier,
                    const Module& module);
    void UpdateProgress(XMLReader& reader);
    /// Logs what is wrong with the input of the running import: the reader's own account
    /// when it has one, else the early-end error.
    void ReportEarlyEnd() const;
    void ReportInputProblem(const XMLReader* reader) const;
    /// ReadHeader through the given reader, which keeps what went wrong.
    bool ReadHeaderWith(XMLReader& reader, const String& file, String& label, String& name,
                        uint32_t& type) const;
    bool WriteFile(const String& file, const String& temporary, const Handle<Module>& source);

    std::atomic<int32_t> m_importing{0};
    std::atomic<float> m_progress{0};
    // The reader of the running import, for its error line.
    const XMLReader* m_reader = nullptr;
};

}  // namespace vsdk
