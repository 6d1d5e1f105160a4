// perturbed_normal.cpp: installing a perturbed shading normal in a recorded hit.
// With the ray origin known the hit's own frame update runs; otherwise the frames are set here.
#include "modifiers/perturbed_normal.h"

#include <cmath>

#include "interaction/hit_record.h"

namespace vsdk {

bool ApplyPerturbedNormal(HitRecord& hit, Point3D p) {
    // A zero normal would leave the shading frame without a direction: NaNs follow.
    const float length = Length(p);
    if (!(length >= kMinNormalFloat) || !std::isfinite(length)) return false;
    // The hit's frame updates save the shading normal only while this is clear.
    hit.normalPerturbed = 1;
    if (!(Dot(p, hit.shadingFrame.Column(2)) > 0.0f)) p = -p;
    Transform frame = hit.geometricFrame;
    frame.SetColumn(2, p);
    frame.type = Transform::kGeneral;
    if (hit.frameSet) {
        hit.SetFrame(frame, hit.rayOrigin);
        return true;
    }
    hit.geometricFrame = frame;
    hit.shadingFrame = frame;
    hit.frontSide = 1;
    const Point3D normal = Cross(frame.Column(0), frame.Column(1));
    const float normalLength = Length(normal);
    hit.geometricFrame.SetColumn(2,
                                 normalLength >= kMinNormalFloat ? normal / normalLength : normal);
    hit.shadingFrame.Orthonormalize(2);
    hit.ComputeRayOrigins();
    return true;
}

}  // namespace vsdk
