// three_ds_normals.h: per-corner normals of a 3DS mesh by lib3ds's smoothing-group rule.
// Work is near-linear in the faces; points that would cost too much keep their faces' normals.
#pragma once

#include <lib3ds/mesh.h>

#include <cstdint>

namespace vsdk {

/// Face visits one mesh's smoothed sums may take: a point in d smoothing groups with k faces
/// costs d · k. Ordinary meshes stay far below it; a crafted fan of thousands of faces, each
/// in a group of its own, does not.
constexpr uint64_t kCornerNormalWork = uint64_t{1} << 24;

/// What one CalculateCornerNormals did.
struct CornerNormalStats {
    /// Points whose corners took their faces' normals because their sums were over the bound.
    uint32_t flatPoints = 0;
    /// Normal comparisons made while leaving out repeated normals.
    uint64_t comparisons = 0;
};

/// Fills normals[3f + c] for corner c of face f, bit for bit as lib3ds_mesh_calculate_normals
/// would (without its limit of 128 normals at a point): a corner of a face with smoothing 0
/// takes the face's normal; any other sums, in the order lib3ds lists them (the latest corner
/// first), the normals of the faces at its point that share a smoothing bit with its face,
/// leaving out each normal within 1e-5 (dot product) of one already summed. The sum is
/// normalised. When the sums of all points would take more than workBound face visits, the
/// points of the largest cost take their faces' normals until the rest fits. Every face must
/// name points the mesh has.
CornerNormalStats CalculateCornerNormals(const Lib3dsMesh& mesh, Lib3dsVector* normals,
                                         uint64_t workBound = kCornerNormalWork);

}  // namespace vsdk
