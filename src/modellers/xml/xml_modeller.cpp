// xml_modeller.cpp: the "XML Modeller" module: file handling, import and export flows.
// Saves go to a new file of a unique name beside the target, renamed over it when complete.
#include "modellers/xml/xml_modeller.h"

#include <fstream>
#include <locale>
#include <string>

#include "foundation/platform.h"
#include "kernel/kernel.h"
#include "modellers/xml/xml_format.h"
#include "modellers/xml/xml_reader.h"
#include "modellers/xml/zip_files.h"
#include "module/linker.h"
#include "module/process_state.h"

namespace vsdk {

namespace {

constexpr const char* kImportPhase = "Importing Scene";

// The index just after the last slash or backslash, 0 for none.
size_t NameStart(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? 0 : separator + 1;
}

// The path without the extension that starts at the last dot of its last component.
std::string WithoutExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos || dot < NameStart(path) ? path : path.substr(0, dot);
}

// Sets the importing state for one import and clears it and the progress on every path.
class ImportScope {
  public:
    ImportScope(std::atomic<int32_t>& importing, std::atomic<float>& progress)
        : m_importing(importing), m_progress(progress) {
        m_progress.store(0, std::memory_order_relaxed);
        m_importing.store(1, std::memory_order_relaxed);
    }
    ~ImportScope() {
        m_progress.store(0, std::memory_order_relaxed);
        m_importing.store(0, std::memory_order_relaxed);
    }
    ImportScope(const ImportScope&) = delete;
    ImportScope& operator=(const ImportScope&) = delete;

  private:
    std::atomic<int32_t>& m_importing;
    std::atomic<float>& m_progress;
};

// Points the modeller at the reader of the running import, and away from it on every path.
class ReaderScope {
  public:
    ReaderScope(const XMLReader*& current, const XMLReader& reader) : m_current(current) {
        m_current = &reader;
    }
    ~ReaderScope() { m_current = nullptr; }
    ReaderScope(const ReaderScope&) = delete;
    ReaderScope& operator=(const ReaderScope&) = delete;

  private:
    const XMLReader*& m_current;
};

// A context group that holds the kernel, through which parameters may reach the engine.
void AddKernel(ModuleGroup& group, Kernel* kernel) {
    group.Members().Append(kernel);
}

}  // namespace

XMLModeller::XMLModeller() {
    SetLabel(kName);
}

float XMLModeller::GetProgress(String* phase) {
    if (phase) {
        *phase = m_importing.load(std::memory_order_relaxed) != 0 ? String(kImportPhase) : String();
    }
    return m_progress.load(std::memory_order_relaxed);
}

bool XMLModeller::CanImport(const String& file) const {
    return file.Length() >= 4 && (file.EndsWith(".xml", false) || file.EndsWith(".vzx", false));
}

bool XMLModeller::CanExport(const String& file) const {
    return CanImport(file);
}

Array<String> XMLModeller::GetImportExtensions() const {
    Array<String> extensions;
    extensions.Append("vzx");
    extensions.Append("xml");
    return extensions;
}

Array<String> XMLModeller::GetExportExtensions() const {
    return GetImportExtensions();
}

bool XMLModeller::ReadHeader(const String& file, String& label, String& name,
                             uint32_t& type) const {
    XMLReader reader;
    return ReadHeaderWith(reader, file, label, name, type);
}

bool XMLModeller::ReadHeaderWith(XMLReader& reader, const String& file, String& label, String& name,
                                 uint32_t& type) const {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return false;
    if (!(IsZippedSceneName(file) ? reader.OpenZipped(file) : reader.OpenPlain(file))) {
        return false;
    }
    String word;
    while (!reader.End()) {
        reader.Skip("<");
        reader.ReadValue(word);
        if (word.Equals("Root")) {
            String typeWord;
            ReadAttribute(reader, "Label", label);
            ReadAttribute(reader, "Name", name);
            ReadAttribute(reader, "Type", typeWord);
            reader.Skip(">");
            // A Root whose attributes could not be read whole names no kind.
            if (!reader.DescribeProblem().IsEmpty()) return false;
            type = kernel->GetLinker().GetTypeCode(typeWord);
            return true;
        }
        reader.SkipLine();
    }
    return false;
}

uint32_t XMLModeller::GetFileType(const String& file) const {
    String label, name;
    uint32_t type = 0;
    XMLReader reader;
    if (ReadHeaderWith(reader, file, label, name, type)) return type;
    // The kernel imports nothing of an unknown kind, so this is where such a file is reported,
    // and a name that is no file at all.
    if (FileExists(file.CStr())) {
        ReportInputProblem(&reader);
    } else if (Kernel* kernel = GetKernel()) {
        kernel->GetLog() << "Error: \"" << file << "\" " << DescribeFileKind(FileKind::kMissing)
                         << ".\n";
    }
    return 0;
}

void XMLModeller::ReportEarlyEnd() const {
    ReportInputProblem(m_reader);
}

void XMLModeller::ReportInputProblem(const XMLReader* reader) const {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    const String problem = reader != nullptr ? reader->DescribeProblem() : String();
    if (problem.IsEmpty()) {
        kernel->GetLog() << "Error: Early end of file encountered.\n";
    } else {
        kernel->GetLog() << problem;
    }
}

void XMLModeller::UpdateProgress(XMLReader& reader) {
    m_progress.store(reader.GetProgress(), std::memory_order_relaxed);
}

bool XMLModeller::Import(const String& file, const Handle<Module>& target) {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return false;
    ImportScope scope(m_importing, m_progress);
    if (!FileExists(file.CStr())) return false;

    XMLReader reader;
    const ReaderScope current(m_reader, reader);
    const bool zipped = IsZippedSceneName(file);
    if (!(zipped ? reader.OpenZipped(file) : reader.OpenPlain(file))) {
        // A zip that cannot be opened yields no input: it ends before any Root. A name
        // that is no regular file is reported for either kind.
        if (zipped || !reader.DescribeProblem().IsEmpty()) ReportEarlyEnd();
        return false;
    }
    ModuleGroup group;
    AddKernel(group, kernel);

    String word;
    for (;;) {
        if (!ReadTagWord(reader, word)) return false;
        if (word.StartsWith("!--")) {
            String comment;
            reader.ReadValue(comment);
            SetSceneComment(comment);
        } else if (word.Equals("Root")) {
            break;
        }
        reader.SkipLine();
    }

    String label, name, typeWord;
    if (!ReadObjectStart(reader, label, name, typeWord)) return false;

    const uint32_t type = kernel->GetLinker().GetTypeCode(typeWord);
    const Handle<Module> root = target.IsEmpty() ? Handle<Module>(new Module()) : target;
    const bool fits = type != 0 ? root->GetType() == type : root->GetName() == label;
    if (!fits) return false;
    root->SetLabel(name);
    if (!ReadObject(reader, *root, &group, 0)) return false;
    // A damaged zip may fail only on its last read, after the Root's end tag.
    reader.Drain();
    if (reader.Failed()) {
        ReportEarlyEnd();
        return false;
    }
    root->Simplify();
    return true;
}

bool XMLModeller::WriteFile(const String& file, const String& temporary,
                            const Handle<Module>& source) {
    std::ofstream stream(temporary.CStr(), std::ios::out | std::ios::trunc);
    if (!stream.is_open()) return false;
    stream.imbue(std::locale::classic());
    ModuleGroup group;
    AddKernel(group, GetKernel());
    const Handle<Module> root = source.IsEmpty() ? Handle<Module>(new Module()) : source;

    stream << "<!-- ";
    WriteText(stream, file);
    stream << " -->\n";
    WriteStart(stream, "Root", nullptr, *root);
    const bool written = WriteObject(stream, *root, &group);
    stream << "</Root>\n";
    stream.close();
    return written && !stream.fail();
}

bool XMLModeller::Export(const String& file, const Handle<Module>& source) {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return false;
    // Both temporaries are new files, so a file of the user's beside the target is never
    // touched; they are gone again whichever way the save ends.
    TemporaryFile text(file);
    bool saved = text.IsCreated() && WriteFile(file, text.Name(), source);
    if (saved && IsZippedSceneName(file)) {
        const std::string path = file.CStr();
        const String member =
            String((WithoutExtension(path.substr(NameStart(path))) + ".xml").c_str());
        TemporaryFile archive(file);
        saved = archive.IsCreated() && ZipFiles(1, &text.Name(), archive.Name(), &member) == 0 &&
                archive.MoveTo(file);
    } else if (saved) {
        saved = text.MoveTo(file);
    }
    if (!saved) kernel->GetLog() << "Error: Could not write file \"" << file << "\".\n";
    return saved;
}

LogStream& XMLModeller::Log() const {
    return GetKernel()->GetLog();
}

Linker& XMLModeller::GetLinker() const {
    return GetKernel()->GetLinker();
}

}  // namespace vsdk
