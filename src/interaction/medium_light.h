// medium_light.h: the light at a point inside a participating medium, as a medium asks the
// active direct-light estimator for it while it gathers its in-scattering.
#pragma once

#include <cstdint>

#include "foundation/point3d.h"
#include "foundation/rgb.h"
#include "module/module_fwd.h"

namespace vsdk {

class RandomGenerator;

/// A point inside a participating medium that asks for the light reaching it.
struct MediumPoint {
    Point3D position{0, 0, 0};
    /// The medium the point lies in.
    Handle<Interior> medium;
};

/// What a medium reads of the direct-light estimator: every render thread may ask at once.
class MediumLightEstimator {
  public:
    /// The light arriving at a point inside a medium, before the medium's phase function;
    /// out is written only when the answer is true.
    virtual bool EstimateInMedium(const MediumPoint& point, RGB& out, RandomGenerator* generator,
                                  uint32_t thread) const = 0;

  protected:
    ~MediumLightEstimator() = default;
};

}  // namespace vsdk
