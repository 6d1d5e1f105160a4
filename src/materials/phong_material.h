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
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kMaterial;

    static constexpr float kDefaultShininess = 128.0f;

    PhongMaterial();

    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    static std::span<const Channel> Channels();
    static std::span<const BaseCellSpec> BaseCells();

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
