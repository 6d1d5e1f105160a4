// combined_intersection_modifier.h: "Combined Intersection Modifier": members modify a hit in turn.
// Members are intersection modifiers (or the Alpha Mapping) created by name, in list order.
#pragma once

#include <cstdint>

#include "modifiers/combined_modifier.h"

namespace vsdk {

/// "Combined Intersection Modifier": every member modifies the hit in turn; the answer is
/// the conjunction of theirs. An "Alpha Mapping" member tests the hit and its answer joins.
class CombinedIntersectionModifier final
    : public CombinedModifier<IntersectionModifier, ModuleType::kIntersectionModifier> {
  public:
    static constexpr const char* kName = "Combined Intersection Modifier";
    static constexpr const char* kVersion = "1.02";
    static constexpr uint32_t kType = ModuleType::kIntersectionModifier;

    /// Empty, labelled with the module name as GetNewObject makes it.
    CombinedIntersectionModifier();

    String GetName() const override;
    bool Apply(HitRecord& hit) const override;

  protected:
    CombinedModifier* NewEmpty() const override;
};

}  // namespace vsdk
