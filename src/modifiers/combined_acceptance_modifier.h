// combined_acceptance_modifier.h: "Combined Acceptance Modifier": all members must accept a hit.
// Members are acceptance modifiers created by name, in list order.
#pragma once

#include <cstdint>

#include "modifiers/combined_modifier.h"

namespace vsdk {

/// "Combined Acceptance Modifier": a hit counts when every member accepts it; the walk stops
/// at the first refusal.
class CombinedAcceptanceModifier final
    : public CombinedModifier<AcceptanceModifier, ModuleType::kAcceptanceModifier> {
  public:
    static constexpr const char* kName = "Combined Acceptance Modifier";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kAcceptanceModifier;

    /// Empty, labelled with the module name as GetNewObject makes it.
    CombinedAcceptanceModifier();

    String GetName() const override;
    bool Apply(HitRecord& hit) const override;

  protected:
    CombinedModifier* NewEmpty() const override;
};

}  // namespace vsdk
