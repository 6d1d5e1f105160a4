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
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    AmbientMaterial() = default;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
