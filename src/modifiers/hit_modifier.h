// hit_modifier.h: the common base of the intersection and acceptance modifiers.
// Both kinds share one layout, so a module of either kind answers wherever the other sits.
#pragma once

#include <cstdint>

#include "interaction/texture_channel_module.h"
#include "module/module.h"

namespace vsdk {

struct HitRecord;

/// The version every built-in modifier module reports, of whichever kind.
inline constexpr const char* kModifierVersion = "1.02";

/// A modifier applied to each recorded hit: an intersection modifier changes the hit's
/// frames and shading normal, an acceptance modifier decides whether the hit counts. The
/// object-finding rule that yields an acceptance modifier where an intersection modifier
/// was asked for relies on this shared layout.
class HitModifier : public TextureChannelModule<Module> {
  public:
    HitModifier();
    ~HitModifier() override;

    /// Empty for a void modifier, otherwise Clone(), not simplified.
    Handle<Module> CloneSimplified() const override;

    /// Modifies (or judges) the hit; false rejects it. The null modifiers keep every hit
    /// unchanged and answer true.
    virtual bool Apply(HitRecord& hit) const;
    virtual uint32_t GetSubModifierCount() const;
    virtual Handle<HitModifier> GetSubModifier(uint32_t index) const;
};

}  // namespace vsdk
