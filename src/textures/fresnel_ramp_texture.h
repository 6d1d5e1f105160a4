// fresnel_ramp_texture.h: the texture module "Fresnel Ramp Texture": two colours blended by
// the dielectric Fresnel reflectance (or transmittance) seen from the direction.
#pragma once

#include <cstdint>

#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

/// w = R (or 1 − R inverted) of the boundary of relative index η for the direction, or
/// the cosine |ωz|/|ω| when η ≤ 0; w blends the low colour (0) into the high colour (1).
/// Directions below the surface give the average unless exit attenuation is set.
class FresnelRampEvaluator : public PlacedTextureEvaluator {
  public:
    FresnelRampEvaluator() = default;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    int GetKind() const override;
    int GetValueKind() const override;
    bool IsBlack() const override;
    bool IsUniform() const override;
    bool IsViewDependent() const override;

  protected:
    void UpdateAverage() { m_average = (m_low + m_high) * 0.5f; }

    float m_eta = 1.5f;
    RGB m_low{0, 0, 0};
    RGB m_high{1, 1, 1};
    RGB m_average{0.5f, 0.5f, 0.5f};
    uint8_t m_inverted = 0;
    uint8_t m_exit = 0;
};

/// Parameters: "Low Color" ("Reflectance 0") RGB black, "High Color" ("Reflectance 90")
/// RGB white, "Index of Refraction" Real 1.5 (Real values only), "Inverted Attenuation" and
/// "Exit Attenuation" Boolean false. The group "Fresnel Ramp Options" shows the
/// reflectance names.
class FresnelRampTexture final
    : public EvaluatorTexture<FresnelRampEvaluator, EvaluatorKind::kFresnelRamp> {
  public:
    static constexpr const char* kName = "Fresnel Ramp Texture";
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    FresnelRampTexture() = default;

    String GetName() const override;
    String GetVersion() const override;
    Handle<Module> Clone() const override;
    bool GetParameter(const String& name, ParameterValue& value, ModuleGroup* context) override;
    bool SetParameter(const String& name, const ParameterValue& value,
                      ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
