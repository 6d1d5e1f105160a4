// checker_texture.h: the texture module "Checker Texture": a 3-D checkerboard of two colours.
// Made by name, directly, or as a clone.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Cubes of edge 1/8 of a texture-space unit alternate between the low and the high colour;
/// the cube on the positive side of the origin is high.
class CheckerEvaluator : public BlendEvaluator<EvaluatorKind::kChecker> {
  public:
    CheckerEvaluator() : BlendEvaluator(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    void Evaluate(const Point3D& direction, HitRecord& hit, RGB& out) const override;
    void EvaluateAt(float x, float y, float z, RGB& out) const override;
    float GetFeatureScale() const override;

    void SetColors(const RGB& low, const RGB& high);

  protected:
    /// The colour of the cube holding p (before placement).
    const RGB& Pattern(const Point3D& p) const;
};

/// Parameters:
///   "Low Color", "High Color"  RGB  black, white  (group "Checker Options")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
class CheckerTexture final : public EvaluatorTexture<CheckerTexture, CheckerEvaluator> {
  public:
    static constexpr const char* kName = "Checker Texture";

    CheckerTexture() = default;

  protected:
    const ParameterTable& GetParameterTable() const override;
};

}  // namespace vsdk
