// perturbed_normal.h: installing a perturbed shading normal in a recorded hit.
// Shared by the bump, normal and bevel mappings.
#pragma once

#include "foundation/point3d.h"

namespace vsdk {

struct HitRecord;

/// Makes p (in the hit's world coordinates, any length) the shading normal, on the side of
/// the current one, with frames and secondary-ray origins to match; the saved unperturbed
/// normal keeps its value from before the first perturbation. False, hit unchanged, when p
/// is too short to give a direction or not finite.
bool ApplyPerturbedNormal(HitRecord& hit, Point3D p);

}  // namespace vsdk
