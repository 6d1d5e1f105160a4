// corner_normals.h: per-corner normals of a triangle list smoothed within smoothing groups.
// Corners join by position, not by vertex number: faces stored with points of their own smooth.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/point3d.h"

namespace vsdk {

/// When two faces' non-zero smoothing groups smooth together.
enum class SmoothingRule {
    /// The same number (OBJ "s" lines).
    kEqual,
    /// Masks with a bit in common (3DS face groups).
    kSharedBit,
};

/// Faces whose unit normals have a dot product below this turn by more than 135 degrees and
/// are taken for the two sides of a thin sheet (a wing's trailing edge, a double-sided
/// panel): their corners never join, although they share a position and a group. A smoothed
/// edge between ordinary faces turns far less (a box smoothed whole turns by 90 degrees).
constexpr double kBackToBackLimit = -0.70710678118654752;

/// Face visits one mesh's sums may take: k faces at a position cost d · k when all their
/// normals lie in one cone (d distinct groups there), k · k otherwise. Ordinary meshes stay
/// far below it; a crafted fan of thousands of faces, each in a group of its own, does not.
constexpr uint64_t kCornerNormalWork = uint64_t{1} << 24;

/// The normal a corner of a face without area gets when no face at its position lends one.
/// Any unit vector does: such a face is never hit.
constexpr Point3D kDegenerateNormal{0.0f, 0.0f, 1.0f};

/// A triangle list: three vertex numbers per triangle, each below positionCount, and one
/// smoothing group per triangle, 0 for a flat face.
struct SmoothingMesh {
    const Point3D* positions = nullptr;
    size_t positionCount = 0;
    const uint32_t* indices = nullptr;
    const uint32_t* groups = nullptr;
    size_t triangleCount = 0;
    SmoothingRule rule = SmoothingRule::kEqual;
};

/// What one ComputeCornerNormals did.
struct CornerNormalStats {
    /// Positions whose corners took their faces' normals because their sums were over the
    /// bound.
    uint32_t flatPositions = 0;
    /// Face visits made by the sums.
    uint64_t work = 0;
};

/// Fills normals[3t + c] for corner c of triangle t with a unit vector, never a NaN. A corner
/// of a flat face takes the face's normal. Any other corner sums, over the faces with a
/// corner at a bitwise equal position whose group smooths with its own and which are not
/// back to back with its face, their unit normals weighted by the angle of their corner
/// there; a sum that cancels out or leans away from the face leaves the face's normal.
/// Faces without area add nothing and take the sum of the others (kDegenerateNormal when
/// there is none). When all sums would take more than workBound face visits, the positions
/// of the largest cost keep their faces' normals until the rest fits.
CornerNormalStats ComputeCornerNormals(const SmoothingMesh& mesh, Point3D* normals,
                                       uint64_t workBound = kCornerNormalWork);

}  // namespace vsdk
