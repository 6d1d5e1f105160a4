// mirror_material.h: the "Mirror Material": an ideal specular reflector.
// Registered at start-up after the built-ins.
#pragma once

#include "materials/material_channels.h"
#include "materials/mirror_scattering.h"

namespace vsdk {

/// One texture channel, "./Reflectance/", bound into the scattering part's cell. No
/// parameters; "@Base" names read the address of the cell.
class MirrorMaterial final : public ChannelMaterial<MirrorMaterial, MirrorBSDF, 1> {
  public:
    static constexpr const char* kName = "Mirror Material";
    static const Channel kChannels[1];
    static const BaseCellSpec kBaseCells[1];
};

}  // namespace vsdk
