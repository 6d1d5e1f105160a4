// direction_sampling.h: directions over spheres, hemispheres and caps; points on spheres, disks.
// Every sampler takes exactly two numbers from the caller's generator, so it is safe per thread.
#pragma once

#include "foundation/point2d.h"
#include "foundation/point3d.h"

namespace vsdk {

class RandomGenerator;

/// A unit direction uniformly distributed over the sphere, from two draws of generator.
Point3D SampleUniformSphere(RandomGenerator& generator);

/// A unit direction about +z with density 1/(2π): u sets the turn, v the height (at least
/// 1e-7, so no direction lies in the base plane).
Point3D SampleUniformHemisphere(RandomGenerator& generator);

/// A unit direction about +z with density z/π: u sets the turn, v the squared height (at
/// least 1e-7, so z is at least 0.00031622777).
Point3D SampleCosineHemisphere(RandomGenerator& generator);

/// A unit direction uniform over the cap z ≥ 1 − a about +z (a = 1 − cos θmax, 0 to 2):
/// u sets the turn, v the height (v = 0 is the axis). a above 2 gives NaN for some draws.
Point3D SampleSphericalCap(RandomGenerator& generator, float a);

/// A unit direction uniform over the cap z ≥ 1 − a about +z (a = 1 − cos θmax, 0 to 2),
/// density 1/(2π·a). v runs through six mirrored strata, each covering the whole cap; the
/// fourth turns its directions half a turn.
Point3D SampleSphericalCapStratified(RandomGenerator& generator, float a);

/// A point uniformly distributed on the sphere of radius about the origin: the first draw
/// is the angle fraction, the second the height.
Point3D SampleSphere(RandomGenerator& generator, float radius);

/// A point uniformly distributed on the disk of radius about the origin: the first draw is
/// the angle fraction, the second the squared-radius fraction.
Point2D SampleDisk(RandomGenerator& generator, float radius);

/// A unit direction with density (n + 1)/(2π)·cos^n of its angle to axis, from two draws
/// (φ, then the cosine). The lobe is not clipped to a hemisphere: callers reject
/// directions on the wrong side of their surface.
Point3D SampleCosinePowerLobe(RandomGenerator& generator, const Point3D& axis, float n);

/// The same lobe restricted to the cone where the cosine is at least cutoff (0 < cutoff < 1).
Point3D SampleTruncatedCosinePowerLobe(RandomGenerator& generator, float cutoff,
                                       const Point3D& axis, float n);

}  // namespace vsdk
