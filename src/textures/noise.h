// noise.h: gradient noise, its octave sum and the footprint limit on the octaves.
// Shared by the Perlin Noise, Marble and Windy textures; single precision throughout.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

struct HitRecord;

/// Improved gradient noise at (x, y, z): 0 at whole-number points, unclamped. Coordinates
/// that are not finite, or too large to have a fraction, read as lattice points.
float GradientNoise(float x, float y, float z);

/// The sum of whole octaves of GradientNoise (frequency ×1.99, amplitude ×omega per octave)
/// plus a smoothly faded-in fractional last octave; |noise| per octave when absolute.
/// 0 for octaves ≤ 0 (or NaN).
float FractalNoise(const Point3D& point, float omega, float octaves, float frequency,
                   bool absolute);

/// The octave count to use at a hit: count, or fewer where the hit's ray differentials
/// cover much of the pattern: min(count, 1 + k·log2(m)), m the larger squared differential.
float OctaveLimit(const HitRecord& hit, float k, float count);
/// min(count, 1 + k·log2(squaredSize)); a NaN limit keeps the count.
float FootprintOctaveLimit(float squaredSize, float k, float count);

}  // namespace vsdk
