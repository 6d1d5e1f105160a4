// fresnel_conductor_texture.h: the texture module "Fresnel Conductor Texture": the Fresnel
// reflectance of a conductor per channel, from n and k given directly or read from an N-K
// file.
#pragma once

#include "foundation/string.h"
#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Per channel R = (R∥ + R⊥) / 2 of the complex index n + ik at the direction's angle,
/// reported as R^0.55.
class FresnelConductorEvaluator : public PatternEvaluator<EvaluatorKind::kFresnelConductor> {
  public:
    FresnelConductorEvaluator() = default;

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    bool IsViewDependent() const override;

  protected:
    String m_file;
    RGB m_index{1.5f, 1.5f, 1.5f};
    RGB m_absorption{0, 0, 0};
};

/// Parameters ("Fresnel Conductor Options"): "Index of Refraction" RGB 1.5, "Absorption" RGB
/// 0, "N-K File" String (a name of the N-K file list; setting it loads both colours).
class FresnelConductorTexture final
    : public EvaluatorTexture<FresnelConductorTexture, FresnelConductorEvaluator> {
  public:
    static constexpr const char* kName = "Fresnel Conductor Texture";

    Array<ParameterValue> GetParameterOptions(const String& name, ModuleGroup* context) override;

  protected:
    const ParameterTable& GetParameterTable() const override;

  private:
    bool GetNKFile(ParameterValue& value) const;
    /// Keeps the name of any String or File value, then loads both colours from it.
    bool SetNKFile(const ParameterValue& value);
};

}  // namespace vsdk
