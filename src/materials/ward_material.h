// ward_material.h: the "Ward Material": Lambert plus Ward's anisotropic glossy reflection.
// Two texture channels colour the diffuse and the specular parts of its WardBSDF.
#pragma once

#include <cstdint>

#include "materials/material_channels.h"
#include "materials/ward_scattering.h"

namespace vsdk {

/// Channels, in child order: "./Diffuse/", "./Specular/". Parameters:
///   "Roughness X"        Real     0.8    roughness along the frame's x axis; stored as 1/8
///   "Roughness Y"        Real     0.8    the same along y
///   "Specular Sampling"  Boolean  false  sample the glossy lobe without the forcing bit
///   "Rotation"           Real     0      degrees the anisotropy frame turns about the normal
/// Numbers are stored as given. "./Diffuse/...@Base" and "./Specular/...@Base" read the
/// addresses of the two evaluator cells. One parameter group, "Reflectance".
class WardMaterial final : public ChannelMaterial<WardMaterial, WardBSDF, 2> {
  public:
    static constexpr const char* kName = "Ward Material";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCounted;

    WardMaterial() = default;

    // Module.
    String GetDescription() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
