// alpha_mapping.h: the acceptance modifier "Alpha Mapping": a mask cuts hits out of a surface.
// A hit counts where the texture in the slot "./Texture/" is brighter than "Threshold".
#pragma once

#include <cstdint>

#include "modifiers/acceptance_modifier.h"
#include "modifiers/texture_slot.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Threshold" Real 0.5, no range; the slot's "Bitmap", "Filename" and "Smooth"
/// are answered but not listed.
class AlphaMapping final : public TextureSlotModule<AlphaMapping, AcceptanceModifier> {
  public:
    static constexpr const char* kName = "Alpha Mapping";

    /// Threshold 0 or below, or a slot that can have no effect.
    bool IsVoid() const override;
    /// True when the mean channel of the texture's colour at the hit exceeds the threshold;
    /// a void modifier accepts every hit. Changes nothing but the hit's lazy fields.
    bool Apply(HitRecord& hit) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float m_threshold = 0.5f;
};

}  // namespace vsdk
