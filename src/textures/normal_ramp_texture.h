// normal_ramp_texture.h: the texture module "Normal Ramp Texture": two colours blended by the
// cosine between the surface normal and a fixed direction.
#pragma once

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Normals along D get the high colour, against it the low colour, linearly in the cosine
/// between; a zero D or normal gives the high colour.
class NormalRampEvaluator : public BlendEvaluator<EvaluatorKind::kNormalRamp> {
  public:
    NormalRampEvaluator() : BlendEvaluator(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    /// The ramp for the hit's shading normal in the model's space.
    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    /// The ramp with (x, y, z) as the normal.
    void EvaluateAt(float x, float y, float z, RGB& out) const override;

    const Point3D& GetDirection() const { return m_direction; }
    void SetDirection(const Point3D& direction) { m_direction = direction; }

  protected:
    RGB Ramp(const Point3D& normal) const;

    Point3D m_direction{0, 0, 1};
};

inline constexpr char kNormalRampTextureName[] = "Normal Ramp Texture";
/// Parameters ("Normal Ramp Options"): "Low Color" RGB black, "High Color" RGB white,
/// "Direction X", "Direction Y", "Direction Z" Real (0, 0, 1), in the model's space.
using NormalRampTexture = TableTexture<NormalRampEvaluator, kNormalRampTextureName>;
/// The placement is not among the parameters.
template <>
const ParameterTable& NormalRampTexture::GetParameterTable() const;

}  // namespace vsdk
