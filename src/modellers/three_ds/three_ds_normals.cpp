// three_ds_normals.cpp: a 3DS mesh's points, faces and smoothing masks as a smoothing mesh.
// The copies cost a few words per face, next to the sums themselves.
#include "modellers/three_ds/three_ds_normals.h"

#include <vector>

namespace vsdk {

CornerNormalStats CalculateCornerNormals(const Lib3dsMesh& mesh, Point3D* normals,
                                         uint64_t workBound) {
    std::vector<Point3D> positions(mesh.points);
    for (size_t i = 0; i < positions.size(); ++i) {
        const float* p = mesh.pointL[i].pos;
        positions[i] = Point3D{p[0], p[1], p[2]};
    }
    std::vector<uint32_t> indices(3u * mesh.faces), groups(mesh.faces);
    for (size_t f = 0; f < groups.size(); ++f) {
        const Lib3dsFace& face = mesh.faceL[f];
        for (int c = 0; c < 3; ++c)
            indices[3 * f + c] = face.points[c];
        groups[f] = face.smoothing;
    }
    SmoothingMesh smoothing;
    smoothing.positions = positions.data();
    smoothing.positionCount = positions.size();
    smoothing.indices = indices.data();
    smoothing.groups = groups.data();
    smoothing.triangleCount = groups.size();
    smoothing.rule = SmoothingRule::kSharedBit;
    return ComputeCornerNormals(smoothing, normals, workBound);
}

}  // namespace vsdk
