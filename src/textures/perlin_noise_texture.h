// perlin_noise_texture.h: the texture module "Perlin Noise Texture": fractal gradient noise
// blending two colours, or its turbulence (absolute octaves).
#pragma once

#include <cstdint>

#include "textures/evaluator_texture.h"
#include "textures/placed_texture_evaluator.h"
#include "textures/procedural_texture.h"

namespace vsdk {

/// n = FractalNoise at frequency 8 (mapped to (n + 1) / 2 unless turbulent) blends the low
/// colour (n = 0) into the high one (n = 1), unclamped.
class PerlinNoiseEvaluator
    : public PointPattern<PerlinNoiseEvaluator, BlendEvaluator<EvaluatorKind::kPerlinNoise>> {
  public:
    PerlinNoiseEvaluator() : PointPattern(RGB(1, 1, 1), RGB(0, 0, 0)) {}

    float GetFeatureScale() const override;
    /// At a hit the octaves are limited by its footprint.
    RGB PatternColor(const Point3D& q, HitRecord* hit) const;

  protected:
    uint32_t m_octaves = 1;
    float m_omega = 0.5f;
    bool m_turbulence = false;
};

inline constexpr char kPerlinNoiseTextureName[] = "Perlin Noise Texture";
/// Parameters:
///   "Low Color", "High Color" RGB black, white ("Color" also sets "High Color")
///   "Offset X/Y/Z" Real 0, "Scale X/Y/Z" Real 1, "Local" Boolean true  (group "Coordinates")
///   "Octaves" Integer 1 (stored within 0..64), "Omega" Real 0.5, "Turbulence" Boolean false
using PerlinNoiseTexture = TableTexture<PerlinNoiseEvaluator, kPerlinNoiseTextureName>;
template <>
const ParameterTable& PerlinNoiseTexture::GetParameterTable() const;

}  // namespace vsdk
