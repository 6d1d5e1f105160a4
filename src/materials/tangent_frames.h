// tangent_frames.h: the hit's local frame beside its shading frame turned about the normal.
// The anisotropic and lobe-based scattering functions read their tangent axes through it.
#pragma once

#include "foundation/transform.h"
#include "interaction/hit_record.h"

namespace vsdk {

/// The local frame of a hit and its rotated shading frame; both share the normal, so z
/// components keep their meaning in either.
struct TangentFrames {
    Transform local;
    Transform rotated;

    /// A local direction in the rotated frame's axes.
    Point3D ToRotated(const Point3D& v) const {
        return rotated.InverseTransformVector(local.TransformVector(v));
    }
    /// A direction of the rotated frame back in the local frame.
    Point3D ToLocal(const Point3D& u) const {
        return local.InverseTransformVector(rotated.TransformVector(u));
    }
};

/// The frames of hit with the shading frame turned by degrees about the normal.
inline TangentFrames GetTangentFrames(HitRecord& hit, float degrees) {
    return {hit.shadingFrame, hit.GetRotatedFrame(degrees)};
}

}  // namespace vsdk
