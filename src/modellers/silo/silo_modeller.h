// silo_modeller.h: the modeller module "Silo Modeller": scenes from Silo files (".sia").
// Registered at start-up after the built-ins: "Load file.sia" reaches it.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/modeller.h"

namespace vsdk {

class Kernel;

/// Imports Silo scenes; exports nothing. One import runs at a time in the process.
class SiloModeller final : public Modeller {
  public:
    static constexpr const char* kName = "Silo Modeller";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kModeller;
    /// Binds the kernel whose log and Linker the imports use.
    static bool SetModuleKernel(Kernel* kernel);

    SiloModeller();

    String GetName() const override;
    String GetVersion() const override;
    /// Always 0; the phase text is left alone.
    float GetProgress(String* phase) override;

    /// Empties and labels a scene target, then reads the file into it. False when the file
    /// cannot be read to its end; the scene is then left without models.
    bool Import(const String& file, const Handle<Module>& target) override;
    /// Names ending with ".sia" in any ASCII case.
    bool CanImport(const String& file) const override;
    Array<String> GetImportExtensions() const override;

  private:
    std::atomic<int32_t> m_phase{0};
};

}  // namespace vsdk
