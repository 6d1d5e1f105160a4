// light.h: the light settings object that places one emittance in a scene.
// A light with sub-lights is a group; its own emittance and multiplier are then not used.
#pragma once

#include <cstdint>

#include "foundation/array.h"
#include "foundation/rgb.h"
#include "foundation/transform.h"
#include "kernel/module.h"

namespace vsdk {

/// Where an emittance sits in the scene and how the renderer treats it: used or not,
/// shadows, photon maps and a multiplier of its emission.
class Light : public Module {
  public:
    Light();
    Light(const Handle<Emittance>& emittance, const Transform& frame, const RGB& shadowColor,
          bool enabled, bool shadowless, bool softShadow, float multiplier, bool negativeLight,
          bool globalPhotons, bool causticPhotons, float focusDistance, float radius);
    ~Light() override;

    uint32_t GetType() const override;
    String GetName() const override;
    bool SetEnabled(int enabled) override;
    bool IsEnabled() const override;

    /// Moves every sub-light, and theirs in turn, by the change from the current frame to
    /// newFrame (newFrame ∘ frame⁻¹). The light's own frame is the caller's to set.
    void TransformSubLights(const Transform& newFrame);

    Handle<Emittance> emittance;
    Transform frame;
    RGB shadowColor;
    uint8_t enabled = 1;
    uint8_t shadowless = 0;
    uint8_t softShadow = 0;
    uint8_t negativeLight = 0;
    uint8_t globalPhotons = 1;
    uint8_t causticPhotons = 1;
    float multiplier = 1.0f;
    float focusDistance = 4.0f;
    float radius = 0.2f;
    Array<Handle<Light>> subLights;
};

}  // namespace vsdk
