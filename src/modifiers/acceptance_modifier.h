// acceptance_modifier.h: the kind base of the modifiers that decide whether a hit counts.
// Alpha and clip mapping override Apply; the null modifier accepts every hit.
#pragma once

#include "modifiers/hit_modifier.h"

namespace vsdk {

/// An acceptance modifier (kind 21): Apply answers false to let the ray pass the hit.
class AcceptanceModifier : public HitModifier {
  public:
    uint32_t GetType() const override { return ModuleType::kAcceptanceModifier; }
    String GetName() const override { return "Null Acceptance Modifier"; }

    bool Accept(HitRecord& hit) const { return Apply(hit); }
};

}  // namespace vsdk
