// acceptance_modifier.h: the kind base of the modifiers that decide whether a hit counts.
// Alpha and clip mapping override Apply; the null modifier accepts every hit.
#pragma once

#include "modifiers/hit_modifier.h"
#include "module/kind_module.h"

namespace vsdk {

/// An acceptance modifier (kind 21): Apply answers false to let the ray pass the hit.
class AcceptanceModifier
    : public KindModule<ModuleType::kAcceptanceModifier, "Null Acceptance Modifier", HitModifier> {
  public:
    /// The type word and version of every module of the kind.
    static constexpr uint32_t kType = ModuleType::kAcceptanceModifier;
    static constexpr const char* kVersion = kModifierVersion;

    bool Accept(HitRecord& hit) const { return Apply(hit); }
};

}  // namespace vsdk
