// diffuse_material.h: the "Diffuse Material": an ideal Lambertian reflector.
// Registered at start-up after the built-ins.
#pragma once

#include "materials/diffuse_scattering.h"
#include "materials/material_channels.h"

namespace vsdk {

/// One texture channel, "./Reflectance/", bound into the scattering part's cell. No
/// parameters; "@Base" names read the address of the cell.
class DiffuseMaterial final : public ChannelMaterial<DiffuseMaterial, DiffuseBSDF, 1> {
  public:
    static constexpr const char* kName = "Diffuse Material";
    static const Channel kChannels[1];
    static const BaseCellSpec kBaseCells[1];
};

}  // namespace vsdk
