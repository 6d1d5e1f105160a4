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
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCounted;
    static constexpr bool kChannelsLeadFirstGroup = true;
    static const Channel kChannels[2];

    // Module.
    String GetDescription() const override;
    /// Every item past the channels is flagged as a parameter.
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// Eight times the stored α, as scenes written for the material expect.
    template <float WardBSDF::*Alpha>
    float GetRoughness() const;
    template <float WardBSDF::*Alpha>
    void SetRoughness(float roughness);
};

}  // namespace vsdk
