// fresnel_ramp_texture.h: the texture module "Fresnel Ramp Texture": two colours blended by
// the dielectric Fresnel reflectance (or transmittance) seen from the direction.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// w = R (or 1 − R inverted) of the boundary of relative index η for the direction, or
/// the cosine |ωz|/|ω| when η ≤ 0; w blends the low colour (0) into the high colour (1).
/// Directions below the surface give the average unless exit attenuation is set.
class FresnelRampEvaluator : public BlendEvaluator<EvaluatorKind::kFresnelRamp> {
  public:
    FresnelRampEvaluator() : BlendEvaluator(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    bool IsViewDependent() const override;

  protected:
    float m_eta = 1.5f;
    uint8_t m_inverted = 0;
    uint8_t m_exit = 0;
};

/// Parameters: "Low Color" ("Reflectance 0") RGB black, "High Color" ("Reflectance 90")
/// RGB white, "Index of Refraction" Real 1.5 (Real values only), "Inverted Attenuation" and
/// "Exit Attenuation" Boolean false. The group "Fresnel Ramp Options" shows the
/// reflectance names.
class FresnelRampTexture final : public EvaluatorTexture<FresnelRampTexture, FresnelRampEvaluator> {
  public:
    static constexpr const char* kName = "Fresnel Ramp Texture";

    /// Values go by type first: an RGB value sets a colour and nothing else.
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
