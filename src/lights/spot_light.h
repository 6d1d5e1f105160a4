// spot_light.h: the cone light "Spot Light", a point light shining along its local +z.
// The cones are stored as cosines of their half angles, so queries need no trigonometry.
#pragma once

#include <cstdint>

#include "lights/emittance.h"

namespace vsdk {

/// Parameters (besides "Color", "Radiance" and "@Base" of the radiance emittances):
///   "Attenuation"  String  "None"
///   "Fall Off"     Real    45 degrees: the full apex angle outside which nothing is sent
///   "Hot Spot"     Real    40 degrees: the full apex angle of full strength
/// Between the cones the strength falls to 0 along a quarter sine. With the back side flag
/// the same cone shines along −z.
class SpotLight final : public RadianceLight<SpotLight> {
  public:
    static constexpr const char* kName = "Spot Light";

    SpotLight();

    // Emitter.
    VSDK_EMITTER_OVERRIDES;
    /// The mean of the two cone cosines.
    float GetConeCosine() const override;
    float GetConeCosineConst() const override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    friend class RadianceLight<SpotLight>;

    SpotLight(const SpotLight& other) = default;

    /// "Fall Off" and "Hot Spot": the full apex angle in degrees of a stored half-angle cosine.
    template <float SpotLight::*Cosine>
    float GetApexAngle() const;
    template <float SpotLight::*Cosine>
    void SetApexAngle(float degrees);
    /// The fall-off factor for the cosine t to the cone's axis, t above cosFall.
    float FallOff(float t) const;

    float m_cosHot;
    float m_cosFall;
};

}  // namespace vsdk
