// ambient_material.h: the "Ambient Material": a colour for the ambient term only.
// Registered at start-up after the built-ins.
#pragma once

#include "materials/ambient_scattering.h"
#include "materials/material_channels.h"

namespace vsdk {

/// One texture channel, "./Reflectance/", bound into the scattering part's cell. No
/// parameters; "@Base" names read the address of the cell.
class AmbientMaterial final : public ChannelMaterial<AmbientMaterial, AmbientBSDF, 1> {
  public:
    static constexpr const char* kName = "Ambient Material";
    static const Channel kChannels[1];
    static const BaseCellSpec kBaseCells[1];
};

}  // namespace vsdk
