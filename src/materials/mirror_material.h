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
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    MirrorMaterial() = default;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
