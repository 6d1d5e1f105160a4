// thin_glass_material.h: the "Thin Glass Material": a thin plate that reflects and transmits.
// One texture channel, "./Reflectance/", is the plate's colour; the scattering is ThinGlassBSDF.
#pragma once

#include "materials/material_channels.h"
#include "materials/thin_glass_scattering.h"

namespace vsdk {

/// Parameters:
///   "Index of Refraction"  Real  1.52  the glass's index (no bending: the plate is thin)
/// "...@Base" names read the address of the evaluator cell.
class ThinGlassMaterial final : public ChannelMaterial<ThinGlassMaterial, ThinGlassBSDF, 1> {
  public:
    static constexpr const char* kName = "Thin Glass Material";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCells;
    static constexpr bool kChannelsLeadFirstGroup = true;

    ThinGlassMaterial() = default;

    // Module.
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
