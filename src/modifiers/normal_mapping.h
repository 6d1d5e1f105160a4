// normal_mapping.h: the intersection modifier "Normal Mapping": a tangent-space normal map.
// The colour of the texture in the slot "./Texture/" gives the normal.
#pragma once

#include <cstdint>

#include "modifiers/intersection_modifier.h"
#include "modifiers/texture_slot.h"
#include "module/parameter_table.h"

namespace vsdk {

/// No parameters of its own: the slot's "Bitmap", "Filename" and "Smooth" are answered but
/// not listed.
class NormalMapping final : public TextureSlotModule<NormalMapping, IntersectionModifier> {
  public:
    static constexpr const char* kName = "Normal Mapping";

    /// A slot that can have no effect.
    bool IsVoid() const override;
    /// Replaces the shading normal by the one decoded from the texture's colour; false (hit
    /// unchanged) when void or when the colour decodes to no direction.
    bool Apply(HitRecord& hit) const override;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
