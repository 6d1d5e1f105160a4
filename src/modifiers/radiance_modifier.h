// radiance_modifier.h: the kind base of the modifiers of the radiance leaving a surface.
// Edge emphasis and fluorescence override Modify; the null modifier changes nothing.
#pragma once

#include <cstdint>

#include "foundation/rgb.h"
#include "module/module.h"

namespace vsdk {

struct HitRecord;

/// A radiance modifier (kind 22).
class RadianceModifier : public Module {
  public:
    uint32_t GetType() const override { return ModuleType::kRadianceModifier; }
    String GetName() const override { return "Null Radiance Modifier"; }
    /// Empty for a void modifier, otherwise Clone().
    Handle<Module> CloneSimplified() const override {
        return IsVoid() ? Handle<Module>() : Clone();
    }

    /// Changes the radiance leaving the hit; the null modifier answers true and keeps it.
    virtual bool Modify(HitRecord& hit, RGB& radiance) const;
};

}  // namespace vsdk
