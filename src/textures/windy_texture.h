// windy_texture.h: the texture module "Windy Texture": a slow "strength" noise times a fine
// "height" noise blends two colours.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// v = |(1 + h)·s| (symmetric: √|s·h|) from the strength noise s at 0.8·p and the height
/// noise h at 8·p; the colour runs from low (v = 0) to high (v = 1), unclamped.
class WindyEvaluator : public PointPattern<WindyEvaluator, BlendEvaluator<EvaluatorKind::kWindy>> {
  public:
    WindyEvaluator() : PointPattern(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    float GetFeatureScale() const override;
    /// At a hit both octave counts are limited by its footprint.
    RGB PatternColor(const Point3D& q, HitRecord* hit) const;

  protected:
    float m_strengthOmega = 0.5f;
    float m_heightOmega = 0.5f;
    uint32_t m_strengthOctaves = 3;
    uint32_t m_heightOctaves = 6;
    bool m_symmetric = false;
};

inline constexpr char kWindyTextureName[] = "Windy Texture";
/// Parameters:
///   "Low Color", "High Color" RGB black, white ("Color" also sets "High Color")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
///   "Strength Omega" Real 0.5, "Strength Octaves" Integer 3, "Height Omega" Real 0.5,
///   "Height Octaves" Integer 6 (counts stored within 0..64), "Symmetric" Boolean false
using WindyTexture = TableTexture<WindyEvaluator, kWindyTextureName>;
template <>
const ParameterTable& WindyTexture::GetParameterTable() const;

}  // namespace vsdk
