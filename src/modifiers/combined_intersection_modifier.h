// combined_intersection_modifier.h: "Combined Intersection Modifier": members modify a hit in turn.
// Members are intersection modifiers (or the Alpha Mapping) created by name, in list order.
#pragma once

#include "modifiers/combined_modifier.h"

namespace vsdk {

/// "Combined Intersection Modifier": every member modifies the hit in turn; the answer is
/// the conjunction of theirs. An "Alpha Mapping" member tests the hit and its answer joins.
class CombinedIntersectionModifier final
    : public NamedCombinedModifier<CombinedIntersectionModifier, IntersectionModifier,
                                   ModuleType::kIntersectionModifier> {
  public:
    static constexpr const char* kName = "Combined Intersection Modifier";

    bool Apply(HitRecord& hit) const override;
};

}  // namespace vsdk
