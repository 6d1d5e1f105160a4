// ashikhmin_material.h: the Ashikhmin Material: Lambert plus the Ashikhmin-Shirley anisotropic
// lobe, five texture channels, Schlick, conductor Fresnel (from n and k) or no attenuation.
#pragma once

#include <cstdint>

#include "materials/ashikhmin_scattering.h"
#include "materials/material_channels.h"

namespace vsdk {

/// Channels, in child order: "./Diffuse/", "./Specular/", "./Shininess X Map/",
/// "./Shininess Y Map/", "./Rotation Map/". Parameters:
///   "Shininess X", "Shininess Y"  Real     128        exponents along the frame's x and y
///   "Specular Sampling"           Boolean  false      sample the lobe without the forcing bit
///   "Rotation"                    Real     0          degrees the frame turns about the normal
///   "Attenuation"                 String   "Schlick"  "Schlick", "Fresnel" or "None"
///   "Index of Refraction"         Real     1          also sets n to (i, i, i); k is kept
///   "N-K File"                    String   ""         measured n and k; the index becomes Y(n)
class AshikhminMaterial final : public ChannelMaterial<AshikhminMaterial, AshikhminBSDF, 5> {
  public:
    static constexpr const char* kName = "Ashikhmin Material";
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCounted;
    static constexpr bool kChannelsLeadFirstGroup = true;
    static const Channel kChannels[5];

    // Module.
    String GetDescription() const override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float GetIndexOfRefraction() const { return m_indexOfRefraction; }
    /// Also sets n to (i, i, i); k is kept.
    void SetIndexOfRefraction(float index);
    bool GetNKFile(ParameterValue& value) const;
    /// Keeps the name of any String or File value, then loads n and k from it; the index
    /// becomes Y(n).
    bool SetNKFile(const ParameterValue& value);

    String m_nkFile;
};

}  // namespace vsdk
