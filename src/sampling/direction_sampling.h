// direction_sampling.h: directions drawn over spheres and hemispheres.
// Every sampler takes its numbers from the caller's generator, so it is safe per thread.
#pragma once

#include "foundation/point3d.h"

namespace vsdk {

class RandomGenerator;

/// A unit direction uniformly distributed over the sphere, from two draws of generator.
Point3D SampleUniformSphere(RandomGenerator& generator);

}  // namespace vsdk
