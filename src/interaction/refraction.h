// refraction.h: the direction light takes through an interface between two media.
// Local shading frames throughout: z along the normal, directions pointing away from the surface.
#pragma once

#include "foundation/point3d.h"

namespace vsdk {

/// The refraction of d (pointing away from the surface on the incident side) for the
/// relative index eta = n_t / n_i. The result is not normalised: its length is eta·|d|.
/// eta exactly 1 gives −d; total internal reflection gives (−d.x, −d.y, 0), a zero z.
Point3D RefractDirection(const Point3D& d, float eta);

/// Whether wo is totally internally reflected for the relative index eta.
inline bool IsTotallyReflected(const Point3D& wo, float eta) {
    const float tangential = wo.x * wo.x + wo.y * wo.y;
    return tangential >= (tangential + wo.z * wo.z) * eta * eta;
}

}  // namespace vsdk
