// constant_texture.h: the texture module "Constant Texture": one colour everywhere.
// Other subsystems wrap plain colours in it with the value constructor.
#pragma once

#include <cstdint>

#include "foundation/parameter_value.h"
#include "interaction/texture_evaluator.h"
#include "textures/evaluator_texture.h"

namespace vsdk {

/// The evaluator of one colour; the hit and the direction are never read.
class ConstantEvaluator : public TextureEvaluator {
  public:
    ConstantEvaluator() = default;
    explicit ConstantEvaluator(const RGB& color) : m_color(color) {}

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    void GetAverageColor(RGB& out) const override;
    int GetKind() const override;
    /// Exactly (0, 0, 0).
    bool IsBlack() const override;
    /// Exactly (1, 1, 1).
    bool IsWhite() const override;

    const RGB& GetColor() const { return m_color; }
    void SetColor(const RGB& color) { m_color = color; }
    /// Sets the colour from an RGB value; false (colour kept) for any other type.
    bool SetColor(const ParameterValue& value);

  protected:
    RGB m_color;
};

/// Parameters:
///   "Color"  RGB  (0, 0, 0)  only RGB values are accepted
class ConstantTexture final
    : public EvaluatorTexture<ConstantTexture, ConstantEvaluator, EvaluatorKind::kConstant> {
  public:
    static constexpr const char* kName = "Constant Texture";

    ConstantTexture() = default;
    explicit ConstantTexture(const RGB& color) : EvaluatorTexture(color) {}

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
