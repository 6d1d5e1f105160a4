// fluorescence.h: the radiance modifier "Fluorescence": a 3 x 3 matrix over the channels.
// Each row weighs the incoming red, green and blue into one outgoing channel.
#pragma once

#include "foundation/rgb.h"
#include "modifiers/radiance_modifier.h"
#include "module/named_module.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Red", "Green", "Blue" (RGB rows, the identity at first); group "Fluorescence".
class Fluorescence final : public NamedModule<Fluorescence, TabledModule<RadianceModifier>> {
  public:
    static constexpr const char* kName = "Fluorescence";

    /// The rows are exactly the identity.
    bool IsVoid() const override;

    /// The radiance through the matrix; the hit is not read.
    bool Modify(HitRecord& hit, RGB& radiance) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    RGB m_red{1, 0, 0};
    RGB m_green{0, 1, 0};
    RGB m_blue{0, 0, 1};
};

}  // namespace vsdk
