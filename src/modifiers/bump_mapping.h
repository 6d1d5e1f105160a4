// bump_mapping.h: the intersection modifier "Bump Mapping": a texture's normal perturbation.
// The texture sits in the slot "./Texture/"; "Strength" scales the tangential part.
#pragma once

#include <cstdint>

#include "modifiers/intersection_modifier.h"
#include "modifiers/texture_slot.h"
#include "module/parameter_table.h"

namespace vsdk {

/// Parameters: "Strength" Real 1.0, no range; the slot's "Bitmap", "Filename" and "Smooth"
/// are answered but not listed.
class BumpMapping final : public TextureSlotModule<BumpMapping, IntersectionModifier> {
  public:
    static constexpr const char* kName = "Bump Mapping";

    /// Strength exactly 0, or a slot that can have no effect.
    bool IsVoid() const override;
    /// Tilts the shading normal by the texture's perturbation; false (hit unchanged) for a
    /// strength not above 0, no evaluator or a perturbation without direction.
    bool Apply(HitRecord& hit) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    float m_strength = 1.0f;
};

}  // namespace vsdk
