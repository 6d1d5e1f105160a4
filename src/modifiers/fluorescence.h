// fluorescence.h: the radiance modifier "Fluorescence": a 3 x 3 matrix over the channels.
// Each row weighs the incoming red, green and blue into one outgoing channel.
#pragma once

#include "foundation/rgb.h"
#include "modifiers/radiance_modifier.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Red", "Green", "Blue" (RGB rows, the identity at first); group "Fluorescence".
class Fluorescence final : public TabledModule<RadianceModifier> {
  public:
    static constexpr const char* kName = "Fluorescence";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kRadianceModifier;

    Fluorescence() = default;

    String GetName() const override;
    String GetVersion() const override;
    /// The rows are exactly the identity.
    bool IsVoid() const override;
    Handle<Module> Clone() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

    /// The radiance through the matrix; the hit is not read.
    bool Modify(HitRecord& hit, RGB& radiance) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    RGB m_rows[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

}  // namespace vsdk
