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
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCells;
    static constexpr bool kChannelsLeadFirstGroup = true;
    static const Channel kChannels[1];
    static const BaseCellSpec kBaseCells[1];

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
