// normal_ramp_texture.h: the texture module "Normal Ramp Texture": two colours blended by the
// cosine between the surface normal and a fixed direction.
#pragma once

#include "module/parameter_table.h"
#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/texture.h"

namespace vsdk {

/// Normals along D get the high colour, against it the low colour, linearly in the cosine
/// between; a zero D or normal gives the high colour.
class NormalRampEvaluator : public PlacedTextureEvaluator {
  public:
    NormalRampEvaluator() = default;

    /// The ramp for the hit's shading normal in the model's space.
    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    /// The ramp with (x, y, z) as the normal.
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    int GetKind() const override;
    int GetValueKind() const override;
    bool IsBlack() const override;
    bool IsUniform() const override;

  protected:
    RGB Ramp(const Point3D& normal) const;
    void UpdateAverage() { m_average = (m_low + m_high) * 0.5f; }

    Point3D m_direction{0, 0, 1};
    RGB m_low{0, 0, 0};
    RGB m_high{1, 1, 1};
    RGB m_average{0.5f, 0.5f, 0.5f};
};

/// Parameters ("Normal Ramp Options"): "Low Color" RGB black, "High Color" RGB white,
/// "Direction X", "Direction Y", "Direction Z" Real (0, 0, 1), in the model's space.
class NormalRampTexture final
    : public EvaluatorTexture<NormalRampEvaluator, EvaluatorKind::kNormalRamp> {
  public:
    static constexpr const char* kName = "Normal Ramp Texture";
    static constexpr const char* kVersion = kTextureVersion;
    static constexpr uint32_t kType = ModuleType::kTexture;

    NormalRampTexture() = default;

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
