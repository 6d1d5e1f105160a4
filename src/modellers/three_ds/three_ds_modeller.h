// three_ds_modeller.h: the modeller module "3DS Modeller": scenes from 3DS files.
// Meshes become models per material, cameras Pinhole Cameras, lights Omni and Spot Lights.
#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/modeller.h"

namespace vsdk {

class Kernel;

/// Imports 3DS scenes through lib3ds; exports nothing. One import runs at a time in the
/// process (a lock is held over Import); GetProgress may be asked from another thread.
///
/// Parameters: "Import Scale" (Real, 0.01): multiplies every position with the file's
/// master scale.
class ThreeDSModeller final : public Modeller {
  public:
    static constexpr const char* kName = "3DS Modeller";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kModeller;
    static bool SetModuleKernel(Kernel* kernel);

    ThreeDSModeller();

    String GetName() const override;
    String GetVersion() const override;
    /// "Loading Scene" while the file is read, "Creating Models" while meshes are built.
    float GetProgress(String* phase) override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    /// Only a Real value is taken.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    /// Fills a scene target; false (the scene untouched) when the file cannot be read or a
    /// position is not finite, in the file or at the scale.
    bool Import(const String& file, const Handle<Module>& target) override;
    /// Names ending with ".3ds" in any ASCII case.
    bool CanImport(const String& file) const override;
    Array<String> GetImportExtensions() const override;

    void SetPhase(int32_t phase, float progress);
    void SetProgress(float progress);

  private:
    float m_importScale = 0.01f;
    std::atomic<int32_t> m_phase{0};
    std::atomic<float> m_progress{0};
};

}  // namespace vsdk
