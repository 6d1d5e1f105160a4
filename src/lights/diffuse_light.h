// diffuse_light.h: the area light "Diffuse Light", glowing over its model's surface.
// Its power turns into radiance only when the scene hands it the surface's area.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

/// Parameters (besides "Color", "Radiance" and "@Base" of the radiance emittances):
///   "Attenuation"  String   "Inverse Square"
///   "Emitter"      Boolean  true   the estimators treat it as a light source (flag 4)
///   "Front Side"   Boolean  true   light leaves local +z (flag 1)
///   "Back Side"    Boolean  false  light leaves local −z (flag 2)
///   "Power"        Real     1
///   "Efficiency"   Real     1
///   "Unit"         String   "Watts/sr/m2" (or "Watts", "Watts/m2", "Lumens", "Lumens/m2",
///                           "Candelas/m2"; the "per Square Meter" spellings are accepted)
/// Local +z is the surface normal. Samples are cosine-weighted or uniform over the emitting
/// hemispheres, as the sample asks.
class DiffuseLight final : public RadianceLight<DiffuseLight> {
  public:
    static constexpr const char* kName = "Diffuse Light";

    DiffuseLight();

    // Module.
    /// Also void when Power × Efficiency is exactly 0.
    bool IsVoid() const override;
    /// One group, "Self Luminance", answered for every group index; item 0 is the texture's
    /// child name (flag 5).
    String GetParameterGroupName(uint32_t group) const override;
    uint32_t GetParameterGroupSize(uint32_t group) const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    // Emittance.
    /// multiplier = unit factor × Power × Efficiency; always true.
    bool SetEmitterArea(float area) override;

    // Emitter.
    VSDK_EMITTER_OVERRIDES;
    bool EvaluateScaledEmission(HitRecord& hit, const Point3D& v, RGB& out) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class RadianceLight<DiffuseLight>;

    DiffuseLight(const DiffuseLight& other) = default;

    /// "Unit": the power unit's name; set from a String naming a unit or one of its
    /// longer spellings.
    bool GetUnitValue(ParameterValue& value) const;
    bool SetUnitValue(const ParameterValue& value);

    /// Light leaves toward v: a side whose flag is set, never level with the surface.
    bool PassesSideTest(const Point3D& v) const;

    float m_power = 1.0f;
    float m_efficiency = 1.0f;
};

}  // namespace vsdk
