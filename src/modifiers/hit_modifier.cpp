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
uint32_t HitModifier::GetTextureChannelCount() const {
    return 0;
}
Handle<Texture>* HitModifier::GetTextureChannel(uint32_t) {
    return nullptr;
}

const Handle<Texture>* HitModifier::GetTextureChannel(uint32_t index) const {
    return const_cast<HitModifier*>(this)->GetTextureChannel(index);
}

uint32_t HitModifier::MapComponent(uint32_t components) const {
    return components;
}

}  // namespace vsdk
