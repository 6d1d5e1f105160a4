// three_ds_normals.h: per-corner normals of a 3DS mesh from its faces' smoothing groups.
// Corners join by position, so meshes stored with points of their own per face smooth too.
#pragma once

#include <lib3ds/mesh.h>

#include <cstdint>

#include "foundation/point3d.h"
#include "geometry/corner_normals.h"

namespace vsdk {

/// Fills normals[3f + c] for corner c of face f by ComputeCornerNormals over the mesh's
/// points: a face's smoothing word is a mask of groups, and two faces smooth together when
/// their masks share a bit; 0 is flat. The face normals the file reader stored are not
/// read: every normal comes from the points. Every face must name points the mesh has.
CornerNormalStats CalculateCornerNormals(const Lib3dsMesh& mesh, Point3D* normals,
                                         uint64_t workBound = kCornerNormalWork);

}  // namespace vsdk
