// whitted_material.h: the "Whitted Material", the engine's general ray-tracing material.
// Nine texture channels colour its components; the scattering is its WhittedBSDF part.
#pragma once

#include <cstdint>

#include "materials/material_channels.h"
#include "materials/whitted_scattering.h"

namespace vsdk {

/// Channels, in child order: "./Ambient/", "./Diffuse/", "./Specular/", "./Reflection/",
/// "./Refraction/", "./Translucent/", "./Transmitted/", "./Shininess Map/",
/// "./T. Shininess Map/". Parameters:
///   "Shininess"               Real     128       exponent of glossy reflection
///   "Transmitted Shininess"   Real     128       exponent of glossy transmission
///   "Index of Refraction"     Real     1         index of the inner medium
///   "Specular Sampling"       Boolean  false     sample glossy reflection
///   "Transmitted Sampling"    Boolean  false     sample glossy transmission
///   "Specular Attenuation"    String   "Cosine"  "Cosine", "Fresnel" or "None"; an Integer
///   "Transmitted Attenuation" String   "Cosine"  sets the code's two low bits (3 reads
///                                                "Unknown" and attenuates like None)
/// Numbers are stored as given. "./<channel>/...@Base" reads the address of that channel's
/// evaluator cell. Two parameter groups, "Reflectance" and "Transmittance".
class WhittedMaterial final : public ChannelMaterial<WhittedMaterial, WhittedBSDF, 9> {
  public:
    static constexpr const char* kName = "Whitted Material";
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCounted;
    static const Channel kChannels[9];

    WhittedMaterial() = default;
    /// The importers' material: five channels (each may be empty), the shininess, the
    /// index of refraction and the low 8 bits of the flags word.
    WhittedMaterial(const Handle<Texture>& ambient, const Handle<Texture>& diffuse,
                    const Handle<Texture>& specular, const Handle<Texture>& reflection,
                    const Handle<Texture>& refraction, float shininess, float indexOfRefraction,
                    uint32_t flags);

    // Module.
    String GetDescription() const override;
    uint32_t GetParameterGroupItemFlag(uint32_t group, uint32_t item) const override;
    String GetParameterGroupItem(uint32_t group, uint32_t item) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The channel shown at a group item, or −1 when the item is a parameter or nothing.
    static int32_t FindChannelItem(uint32_t group, uint32_t item);
};

}  // namespace vsdk
