// kernel_fixtures.h: test modules for the kernel's file, merge and command tests.
// The test modeller reads the files its test describes; nothing touches the file system.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/log_stream.h"
#include "kernel/builtin_modules.h"
#include "kernel/kernel.h"
#include "kernel/modeller.h"
#include "module/linker.h"
#include "ray_tracers/ray_tracer.h"
#include "scene/scene.h"
#include "support/expect.h"

namespace vsdk::testing_support {

/// Keeps everything written to it.
class RecordingLog final : public LogStream {
  public:
    LogStream& operator<<(const char* item) override {
        text += item;
        return *this;
    }
    LogStream& operator<<(char c) override {
        text += c;
        return *this;
    }
    std::string text;
};

/// A modeller whose files are described by the test: each name has a content kind and a
/// function that fills the module the kernel hands over. Records every call it receives.
class TestModeller final : public Modeller {
  public:
    using Fill = std::function<bool(Module& target)>;

    explicit TestModeller(const char* label) { SetLabel(label); }

    void AddFile(const std::string& name, uint32_t type, Fill fill) {
        m_files[name] = File{type, std::move(fill)};
    }

    bool CanImport(const String& file) const override {
        calls.push_back("CanImport " + std::string(file.CStr()));
        return m_files.count(file.CStr()) != 0;
    }
    uint32_t GetFileType(const String& file) const override {
        const auto found = m_files.find(file.CStr());
        return found == m_files.end() ? ModuleType::kScene : found->second.type;
    }
    bool Import(const String& file, const Handle<Module>& target) override {
        calls.push_back("Import " + std::string(file.CStr()));
        const File& entry = m_files.at(file.CStr());
        return entry.fill ? entry.fill(*target) : true;
    }
    bool CanExport(const String& file) const override {
        const std::string name = file.CStr();
        return !exportSuffix.empty() && name.size() >= exportSuffix.size() &&
               name.compare(name.size() - exportSuffix.size(), exportSuffix.size(), exportSuffix) ==
                   0;
    }
    bool Export(const String& file, const Handle<Module>& source) override {
        calls.push_back("Export " + std::string(file.CStr()) + " " + source->GetName().CStr());
        exported = source.Get();
        if (onExport) onExport(*source);
        return exportResult;
    }

    mutable std::vector<std::string> calls;
    /// Names ending with this can be exported; none when empty.
    std::string exportSuffix;
    bool exportResult = true;
    std::function<void(Module& source)> onExport;
    /// The object of the last export (not kept alive).
    const Module* exported = nullptr;

  private:
    struct File {
        uint32_t type = ModuleType::kScene;
        Fill fill;
    };
    std::map<std::string, File> m_files;
};

/// A ray tracer that counts its renders and the objects of its class alive.
class CountingTracer final : public RayTracer {
  public:
    explicit CountingTracer(const char* label, bool renders = true) : m_renders(renders) {
        SetLabel(label);
        ++Alive();
    }
    ~CountingTracer() override { --Alive(); }
    String GetName() const override { return "Counting Tracer"; }
    bool Render(AccumulationBuffer&) override {
        ++renders;
        return m_renders;
    }
    bool ExecuteCommand(const String& command, ModuleGroup*) override {
        commands.push_back(command.CStr());
        return true;
    }
    static int& Alive() {
        static int alive = 0;
        return alive;
    }

    int renders = 0;
    std::vector<std::string> commands;

  private:
    bool m_renders;
};

/// The active entry of a kernel list, read without the accessors' warnings.
template <class T>
Handle<T>& ActiveOf(Kernel& kernel, KernelList list) {
    return static_cast<Handle<T>&>(
        kernel.VisitList(list, [](auto&, auto& active) -> Handle<Module>& { return active; }));
}
inline Handle<Scene>& ActiveScene(Kernel& kernel) {
    return ActiveOf<Scene>(kernel, KernelList::kScenes);
}
inline Handle<RayTracer>& ActiveRayTracer(Kernel& kernel) {
    return ActiveOf<RayTracer>(kernel, KernelList::kRayTracers);
}

/// A Linker holding the 39 built-in kinds.
inline Handle<Linker> BuiltinLinker() {
    Handle<Linker> linker(new Linker());
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker->AddTemplate(GetBuiltinModuleTemplate(i));
    return linker;
}

/// Appends a module labelled label to a scene list through the scene's child path, as a
/// scene reader does; returns the handle.
template <class T>
Handle<T> AddTo(Scene& scene, const char* path, T* module, const char* label) {
    module->SetLabel(label);
    const Handle<T> handle(module);
    scene.SetChildByName(path, handle, ModuleType::kAny);
    return handle;
}

/// The objects of a list, in order.
template <class T>
std::vector<const Module*> Objects(const Array<Handle<T>>& list) {
    std::vector<const Module*> objects;
    for (const Handle<T>& member : list)
        objects.push_back(member.Get());
    return objects;
}

using test_support::Labels;

}  // namespace vsdk::testing_support
