// three_ds_modeller.h: the modeller module "3DS Modeller": scenes from 3DS files.
// Meshes become models per material, cameras Pinhole Cameras, lights Omni and Spot Lights.
#pragma once

#include "modellers/scene_importer.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Imports 3DS scenes through lib3ds; exports nothing. One import runs at a time in the
/// process (a lock is held over Import); GetProgress may be asked from another thread.
///
/// Parameters: "Import Scale" (Real, 0.01): multiplies every position with the file's
/// master scale; only a Real value is taken.
class ThreeDSModeller final : public SceneImporter<ThreeDSModeller, TabledModule<Modeller>> {
  public:
    static constexpr const char* kName = "3DS Modeller";
    static constexpr const char* kVersion = "1.02";
    /// Names ending with ".3ds" in any ASCII case.
    static constexpr const char* kExtension = "3ds";
    /// GetProgress: "Loading Scene" while the file is read, then this while meshes are built.
    static constexpr const char* kBuildPhase = "Creating Models";

    /// Fills a scene target; false (the scene untouched) when the file cannot be read or a
    /// position is not finite, in the file or at the scale.
    bool Import(const String& file, const Handle<Module>& target) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float m_importScale = 0.01f;
};

}  // namespace vsdk
