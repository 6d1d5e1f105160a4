// direction_sampling.h: directions drawn over spheres and hemispheres.
// Every sampler takes its numbers from the caller's generator, so it is safe per thread.
#pragma once

#include "foundation/point3d.h"

namespace vsdk {

class RandomGenerator;

/// A unit direction uniformly distributed over the sphere, from two draws of generator.
Point3D SampleUniformSphere(RandomGenerator& generator);

/// A unit direction with density (n + 1)/(2π)·cos^n of its angle to axis, from two draws
/// (φ, then the cosine). The lobe is not clipped to a hemisphere: callers reject
/// directions on the wrong side of their surface.
Point3D SampleCosinePowerLobe(RandomGenerator& generator, const Point3D& axis, float n);

/// The same lobe restricted to the cone where the cosine is at least cutoff (0 < cutoff < 1).
Point3D SampleTruncatedCosinePowerLobe(RandomGenerator& generator, float cutoff,
                                       const Point3D& axis, float n);

}  // namespace vsdk
