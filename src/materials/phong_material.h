// phong_material.h: the "Phong Material": Lambert plus a normalised Phong glossy lobe.
// Its one channel feeds the glossy cell; the diffuse cell is reached only through "@Base".
#pragma once

#include "materials/material_channels.h"
#include "materials/phong_scattering.h"

namespace vsdk {

/// Channel "./Reflectance/": the glossy colour. Parameters:
///   "Shininess"  Real  128  the exponent; stored as given (scattering uses max(n, 0))
/// "./Diffuse/...@Base" and "./Specular/...@Base" read the addresses of the diffuse and
/// glossy cells.
class PhongMaterial final : public ChannelMaterial<PhongMaterial, PhongBSDF, 1> {
  public:
    static constexpr const char* kName = "Phong Material";
    static constexpr float kDefaultShininess = 128.0f;
    static const Channel kChannels[1];
    static const BaseCellSpec kBaseCells[2];

    PhongMaterial();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
