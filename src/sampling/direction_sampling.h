// direction_sampling.h: directions drawn over spheres and hemispheres.
// Every sampler takes its numbers from the caller's generator, so it is safe per thread.
#pragma once

#include "foundation/point2d.h"
#include "foundation/point3d.h"

namespace vsdk {

class RandomGenerator;

/// A unit direction uniformly distributed over the sphere, from two draws of generator.
Point3D SampleUniformSphere(RandomGenerator& generator);

/// A point uniformly distributed on the sphere of radius about the origin: the first draw
/// is the angle fraction, the second the height.
Point3D SampleSphere(RandomGenerator& generator, float radius);

/// A point uniformly distributed on the disk of radius about the origin: the first draw is
/// the angle fraction, the second the squared-radius fraction.
Point2D SampleDisk(RandomGenerator& generator, float radius);

}  // namespace vsdk
