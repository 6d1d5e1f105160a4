// marble_texture.h: the texture module "Marble Texture": veins across z bent by fractal
// noise, coloured through a fixed table of marble greys tinted by two colours.
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// The veins follow sin(16·z + variation·noise); the high colour tints the first half of
/// each blend and the low colour the second. Its normal limits the octaves by the footprint.
class MarbleEvaluator
    : public PointPattern<MarbleEvaluator, BlendEvaluator<EvaluatorKind::kMarble>> {
  public:
    MarbleEvaluator() : PointPattern(RGB(1, 1, 1), RGB(1, 1, 1)) {}

    Point3D EvaluateNormal(HitRecord& hit) const override;
    float GetFeatureScale() const override;
    /// At a hit the octaves are limited by its footprint.
    RGB PatternColor(const Point3D& q, HitRecord* hit) const;

  protected:
    /// The colour at texture-space point p with a float octave count.
    RGB MarbleColor(const Point3D& p, float octaves) const;

    uint32_t m_octaves = 8;
    float m_omega = 0.5f;
    float m_variation = 1.0f;
};

inline constexpr char kMarbleTextureName[] = "Marble Texture";
/// Parameters:
///   "Low Color", "High Color" RGB white, white ("Color" also sets "High Color")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
///   "Octaves" Integer 8 (stored within 0..64), "Omega" Real 0.5, "Variation" Real 1
using MarbleTexture = TableTexture<MarbleEvaluator, kMarbleTextureName>;
template <>
const ParameterTable& MarbleTexture::GetParameterTable() const;

}  // namespace vsdk
