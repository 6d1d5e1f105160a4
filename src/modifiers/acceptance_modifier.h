// acceptance_modifier.h: the kind base of the modifiers that decide whether a hit counts.
// Alpha and clip mapping override Apply; the null modifier accepts every hit.
#pragma once

#include "modifiers/hit_modifier.h"

namespace vsdk {

/// An acceptance modifier (kind 21): Apply answers false to let the ray pass the hit.
class AcceptanceModifier : public HitModifier {
  public:
    /// The type word and version of every module of the kind.
    static constexpr uint32_t kType = ModuleType::kAcceptanceModifier;
    static constexpr const char* kVersion = kModifierVersion;

    uint32_t GetType() const override { return kType; }
    String GetName() const override { return "Null Acceptance Modifier"; }

    bool Accept(HitRecord& hit) const { return Apply(hit); }
};

}  // namespace vsdk
