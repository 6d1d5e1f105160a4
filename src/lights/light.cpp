// light.cpp: construction and identity of the light settings object.
// The value constructor is what the environments use for lights made from emitting models.
#include "lights/light.h"

namespace vsdk {

Light::Light() = default;

Light::Light(const Handle<Emittance>& emittance_, const Transform& frame_, const RGB& shadowColor_,
             bool enabled_, bool shadowless_, bool softShadow_, float multiplier_,
             bool negativeLight_, bool globalPhotons_, bool causticPhotons_, float focusDistance_,
             float radius_)
    : emittance(emittance_),
      frame(frame_),
      shadowColor(shadowColor_),
      enabled(enabled_),
      shadowless(shadowless_),
      softShadow(softShadow_),
      negativeLight(negativeLight_),
      globalPhotons(globalPhotons_),
      causticPhotons(causticPhotons_),
      multiplier(multiplier_),
      focusDistance(focusDistance_),
      radius(radius_) {}

Light::~Light() = default;

uint32_t Light::GetType() const {
    return ModuleType::kLight;
}
String Light::GetName() const {
    return "Default Light";
}

bool Light::SetEnabled(int on) {
    enabled = static_cast<uint8_t>(on & 0xFF);
    return true;
}

bool Light::IsEnabled() const {
    return enabled != 0;
}

namespace {

// Sub-light frames are in the same space as the group's, so one change moves all levels.
void MoveSubLights(Array<Handle<Light>>& subLights, const Transform& change) {
    for (Handle<Light>& cell : subLights) {
        Light& sub = *cell.GetOrCreate();
        sub.frame = change.Compose(sub.frame);
        MoveSubLights(sub.subLights, change);
    }
}

}  // namespace

void Light::TransformSubLights(const Transform& newFrame) {
    MoveSubLights(subLights, newFrame.Compose(frame.Inverse()));
}

}  // namespace vsdk
