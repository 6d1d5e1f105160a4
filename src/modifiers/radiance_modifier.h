// radiance_modifier.h: the kind base of the modifiers of the radiance leaving a surface.
// Edge emphasis and fluorescence override Modify; the null modifier changes nothing.
#pragma once

#include <cstdint>

#include "foundation/rgb.h"
#include "modifiers/hit_modifier.h"
#include "module/kind_module.h"
#include "module/module.h"

namespace vsdk {

struct HitRecord;

/// A radiance modifier (kind 22).
class RadianceModifier
    : public KindModule<ModuleType::kRadianceModifier, "Null Radiance Modifier"> {
  public:
    /// The type word and version of every module of the kind.
    static constexpr uint32_t kType = ModuleType::kRadianceModifier;
    static constexpr const char* kVersion = kModifierVersion;

    /// Empty for a void modifier, otherwise Clone().
    Handle<Module> CloneSimplified() const override {
        return IsVoid() ? Handle<Module>() : Clone();
    }

    /// Changes the radiance leaving the hit; the null modifier answers true and keeps it.
    virtual bool Modify(HitRecord& hit, RGB& radiance) const;
};

}  // namespace vsdk
