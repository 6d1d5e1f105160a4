// combined_acceptance_modifier.h: "Combined Acceptance Modifier": all members must accept a hit.
// Members are acceptance modifiers created by name, in list order.
#pragma once

#include "modifiers/combined_modifier.h"

namespace vsdk {

/// "Combined Acceptance Modifier": a hit counts when every member accepts it; the walk stops
/// at the first refusal.
class CombinedAcceptanceModifier final
    : public NamedCombinedModifier<CombinedAcceptanceModifier, AcceptanceModifier,
                                   ModuleType::kAcceptanceModifier> {
  public:
    static constexpr const char* kName = "Combined Acceptance Modifier";

    bool Apply(HitRecord& hit) const override;
};

}  // namespace vsdk
