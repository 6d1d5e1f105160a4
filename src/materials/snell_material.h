// snell_material.h: the "Snell Material", the engine's dielectric with Fresnel and dispersion.
// Two texture channels colour reflection and refraction; the scattering is its SnellBSDF part.
#pragma once

#include "materials/material_channels.h"
#include "materials/snell_scattering.h"

namespace vsdk {

/// Channels "./Reflection/" and "./Refraction/". Parameters:
///   "Fresnel"                                 Boolean  true   Fresnel weights
///   "Dispersion"                              Boolean  false  whether dispersion data exist
///   "./Index of Refraction/Index of Refraction" Real   1      the inner index (shifts dispersion)
///   "./Index of Refraction/Index"             Real     only without dispersion
///   "./Index of Refraction/Red|Green|Blue"    Real     only with dispersion
///   "./Dispersion/Dispersion"                 Real     Abbe number; 0 removes dispersion
///   "N-K File"                                String   a measured index file, read when set
class SnellMaterial final : public ChannelMaterial<SnellMaterial, SnellBSDF, 2> {
  public:
    static constexpr const char* kName = "Snell Material";
    static constexpr ChannelAccess kChannelAccess = ChannelAccess::kCounted;
    static constexpr bool kChannelsLeadFirstGroup = true;
    static const Channel kChannels[2];

    SnellMaterial() = default;
    /// Dispersion data are copied, never shared with the source.
    SnellMaterial(const SnellMaterial& other);

    // Module.
    String GetDescription() const override;
    Array<String> GetParameterNames(ModuleGroup* context) override;
    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    /// The red, green or blue index (Channel 0, 1, 2): only with dispersion data.
    template <int Channel>
    bool GetColorIndex(ParameterValue& value) const;
    template <int Channel>
    bool SetColorIndex(const ParameterValue& value);
    /// "Index", the inner index: only without dispersion data.
    bool GetPlainIndex(ParameterValue& value) const;
    bool SetPlainIndex(const ParameterValue& value);
    bool IsDispersive() const { return !m_innerDispersion.IsEmpty(); }
    /// Off drops the dispersion data; on starts them at the inner index unless there are some.
    void SetDispersive(bool dispersive);
    /// 0 drops the dispersion data; another number derives them about the inner index.
    void SetDispersionAbbeNumber(float abbe);
    bool GetNKFile(ParameterValue& value) const;
    /// Keeps the name of any String or File value, then reads the file's indices.
    bool SetNKFile(const ParameterValue& value);
    /// Reads the file's real index at the three reference wavelengths; false, nothing changed,
    /// when it cannot be read.
    bool LoadNKFile(const String& path);
    /// A new record with all three indices at the current inner index.
    void ResetDispersion();

    String m_nkFile;
};

}  // namespace vsdk
