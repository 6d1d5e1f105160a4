// scene_importer.h: the base of the modellers that import scene files of one extension.
// Identity and label, the extension, the import lock, phase and progress.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "kernel/modeller.h"
#include "modellers/importer_support.h"
#include "module/module_type.h"
#include "module/named_module.h"

namespace vsdk {

class Kernel;
class Scene;

/// The base of importer class Derived on its kind Base (Modeller, TabledModule<Modeller>):
///   class SiloModeller final : public SceneImporter<SiloModeller> { ... kName, kVersion,
///   kExtension ("sia") ... };
/// Each importer works for the kernel its SetKernel names (its log and Linker). Every
/// Derived has an import lock of its own: one import of Derived runs at a time in the
/// process, while GetProgress may be asked from another thread.
/// GetProgress reports phase 1 as "Loading Scene" and phase 2 as Derived::kBuildPhase; an
/// importer without kBuildPhase reports 0 and leaves the phase text alone.
template <class Derived, class Base = Modeller>
class SceneImporter : public NamedModule<Derived, Base>, public KernelEntryPoint {
  public:
    static constexpr uint32_t kType = ModuleType::kModeller;

    SceneImporter() { this->SetLabel(Derived::kName); }

    float GetProgress(String* phase) override {
        if constexpr (requires { Derived::kBuildPhase; }) {
            if (phase) {
                const int32_t p = m_phase.load(std::memory_order_relaxed);
                *phase = p == 1   ? String("Loading Scene")
                         : p == 2 ? String(Derived::kBuildPhase)
                                  : String();
            }
            return m_progress.load(std::memory_order_relaxed);
        } else {
            return 0.0f;
        }
    }
    /// Names ending with "." and Derived::kExtension in any ASCII case.
    bool CanImport(const String& file) const override {
        return HasImportExtension(file, Derived::kExtension);
    }
    Array<String> GetImportExtensions() const override {
        return ImportExtensionList(Derived::kExtension);
    }

    void SetPhase(int32_t phase, float progress) {
        m_progress.store(progress, std::memory_order_relaxed);
        m_phase.store(phase, std::memory_order_relaxed);
    }
    void SetProgress(float progress) { m_progress.store(progress, std::memory_order_relaxed); }

  protected:
    /// The lock an import of Derived holds.
    static std::mutex& ImportMutex() { return s_importMutex; }

    /// One import into a scene target, for as long as it lives. When the importer works for
    /// a kernel it holds the import lock and reports phase 1 from its start, and phase and
    /// progress return to 0 when it ends, however it ends; it is true when the target is
    /// also a scene.
    class ImportRun {
      public:
        ImportRun(SceneImporter& importer, const Handle<Module>& target)
            : kernel(importer.GetKernel()), m_importer(importer) {
            if (kernel == nullptr) return;
            m_lock = std::unique_lock<std::mutex>(s_importMutex);
            importer.SetPhase(1, 0);
            scene = ImportedScene(target);
        }
        ~ImportRun() {
            if (m_lock.owns_lock()) m_importer.SetPhase(0, 0);
        }
        ImportRun(const ImportRun&) = delete;
        ImportRun& operator=(const ImportRun&) = delete;

        explicit operator bool() const { return scene != nullptr; }

        /// The importer's kernel, or null; the target scene, or null.
        Kernel* const kernel;
        Scene* scene = nullptr;

      private:
        SceneImporter& m_importer;
        std::unique_lock<std::mutex> m_lock;
    };

    std::atomic<int32_t> m_phase{0};
    std::atomic<float> m_progress{0};

  private:
    static inline std::mutex s_importMutex;
};

}  // namespace vsdk
