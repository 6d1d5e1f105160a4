// hit_modifier.cpp: the defaults shared by the intersection and acceptance modifiers.
// The null modifiers accept and keep every hit.
#include "modifiers/hit_modifier.h"

namespace vsdk {

HitModifier::HitModifier() = default;
HitModifier::~HitModifier() = default;

Handle<Module> HitModifier::CloneSimplified() const {
    return IsVoid() ? Handle<Module>() : Clone();
}

bool HitModifier::Apply(HitRecord&) const {
    return true;
}
uint32_t HitModifier::GetSubModifierCount() const {
    return 0;
}
Handle<HitModifier> HitModifier::GetSubModifier(uint32_t) const {
    return Handle<HitModifier>();
}

}  // namespace vsdk
