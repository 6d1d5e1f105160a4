// wood_texture.h: the texture module "Wood Texture": wavy concentric rings around the y axis
// in two flat colours, without noise or filtering.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// Rings of 0.3 units of radius: 0.2 high, then 0.1 low, shifted by a sine that waves
/// 20 times around the axis and slowly along y.
class WoodEvaluator : public PointPattern<WoodEvaluator, BlendEvaluator<EvaluatorKind::kWood>> {
  public:
    WoodEvaluator()
        : PointPattern(RGB(0.95f, 0.8f, 0.3f), RGB(0.4f, 0.1f, 0.01f), RGB(0.675f, 0.45f, 0.155f)) {
    }

    /// The colour of the ring through q.
    const RGB& PatternColor(const Point3D& q, HitRecord* hit) const;
};

inline constexpr char kWoodTextureName[] = "Wood Texture";
/// Parameters:
///   "Low Color" RGB (0.4, 0.1, 0.01), "High Color" RGB (0.95, 0.8, 0.3)  (group "Wood Options")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
using WoodTexture = TableTexture<WoodEvaluator, kWoodTextureName>;
template <>
const ParameterTable& WoodTexture::GetParameterTable() const;

}  // namespace vsdk
