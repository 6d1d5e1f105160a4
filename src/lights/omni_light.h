// omni_light.h: the point light "Omni Light", shining equally in every direction.
// Its light leaves the origin of its frame; the sun of the scene is one.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

/// Parameters (besides "Color" and "@Base" of every radiance emittance):
///   "Attenuation"  String  "None"
/// Flags 7: both sides and the emitter bit. Samples are uniform over the sphere.
class OmniLight final : public RadianceEmittance {
  public:
    static constexpr const char* kName = "Omni Light";
    static constexpr const char* kVersion = kEmittanceVersion;
    static constexpr uint32_t kType = ModuleType::kEmittance;

    OmniLight();

    // Module.
    String GetName() const override;
    Handle<Module> Clone() const override;
    /// Item 0 of the one group is "Color" (flag 1) while the radiance is a constant colour,
    /// else the texture's child name (flag 6).
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;

    // Emitter.
    bool EvaluateEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;
    bool Illuminates(HitRecord& hit, const Point3D& v) const override;
    bool GetIntensity(HitRecord& hit, RGB& out) const override;
    bool SampleEmission(HitRecord& hit, EmissionSample& sample, Point3D& direction,
                        RGB& out) const override;
    float GetEmissionPDF(HitRecord& hit, const EmissionSample& sample,
                         const Point3D& v) const override;
    int GetEmitterKind() const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    OmniLight(const OmniLight& other) = default;
};

}  // namespace vsdk
