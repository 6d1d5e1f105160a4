// omni_light.h: the point light "Omni Light", shining equally in every direction.
// Its light leaves the origin of its frame; the sun of the scene is one.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

/// Parameters (besides "Color" and "@Base" of every radiance emittance):
///   "Attenuation"  String  "None"
/// Flags 7: both sides and the emitter bit. Samples are uniform over the sphere.
class OmniLight final : public ColorItemLight<OmniLight> {
  public:
    static constexpr const char* kName = "Omni Light";

    OmniLight();

    // Emitter.
    VSDK_EMITTER_OVERRIDES;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class RadianceLight<OmniLight>;

    OmniLight(const OmniLight& other) = default;
};

}  // namespace vsdk
