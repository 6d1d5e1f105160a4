// silo_modeller.h: the modeller module "Silo Modeller": scenes from Silo files (".sia").
// Registered at start-up after the built-ins: "Load file.sia" reaches it.
#pragma once

#include "modellers/scene_importer.h"

namespace vsdk {

/// Imports Silo scenes; exports nothing. One import runs at a time in the process;
/// GetProgress is always 0 and leaves the phase text alone.
class SiloModeller final : public SceneImporter<SiloModeller> {
  public:
    static constexpr const char* kName = "Silo Modeller";
    static constexpr const char* kVersion = "1.02";
    /// Names ending with ".sia" in any ASCII case.
    static constexpr const char* kExtension = "sia";

    /// Empties and labels a scene target, then reads the file into it. False when the file
    /// cannot be read to its end; the scene is then left without models.
    bool Import(const String& file, const Handle<Module>& target) override;
};

}  // namespace vsdk
