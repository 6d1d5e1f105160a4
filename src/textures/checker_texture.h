// checker_texture.h: the texture module "Checker Texture": a 3-D checkerboard of two colours.
// Made by name, directly, or as a clone.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Cubes of edge 1/8 of a texture-space unit alternate between the low and the high colour;
/// the cube on the positive side of the origin is high.
class CheckerEvaluator
    : public PointPattern<CheckerEvaluator, BlendEvaluator<EvaluatorKind::kChecker>> {
  public:
    CheckerEvaluator() : PointPattern(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    float GetFeatureScale() const override;
    void SetColors(const RGB& low, const RGB& high);
    /// The colour of the cube holding q.
    const RGB& PatternColor(const Point3D& q, HitRecord* hit) const;
};

inline constexpr char kCheckerTextureName[] = "Checker Texture";
/// Parameters:
///   "Low Color", "High Color"  RGB  black, white  (group "Checker Options")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
using CheckerTexture = TableTexture<CheckerEvaluator, kCheckerTextureName>;
template <>
const ParameterTable& CheckerTexture::GetParameterTable() const;

}  // namespace vsdk
