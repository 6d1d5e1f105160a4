// intersection_modifier.h: the kind base of the modifiers that change a recorded hit.
// Bump, normal and bevel mapping override Apply; the null modifier keeps the hit.
#pragma once

#include "modifiers/hit_modifier.h"
#include "module/kind_module.h"

namespace vsdk {

/// An intersection modifier (kind 20). A modifier that writes the shading normal sets the
/// hit's normalPerturbed flag; one that changes the frames recomputes the ray origins.
class IntersectionModifier : public KindModule<ModuleType::kIntersectionModifier,
                                               "Null Intersection Modifier", HitModifier> {
  public:
    /// The type word and version of every module of the kind.
    static constexpr uint32_t kType = ModuleType::kIntersectionModifier;
    static constexpr const char* kVersion = kModifierVersion;

    bool Modify(HitRecord& hit) const { return Apply(hit); }
};

}  // namespace vsdk
