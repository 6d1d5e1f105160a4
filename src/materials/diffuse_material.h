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
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    DiffuseMaterial() = default;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
