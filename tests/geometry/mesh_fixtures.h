// mesh_fixtures.h: small meshes written out by hand for the mesh tests.
// The cube's diagonals all join corners of even coordinate sum, so every corner meets each face
// alike.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/point3d.h"
#include "geometry/mesh_shape.h"

namespace vsdk::mesh_fixtures {

inline MeshShape MakeMesh(const std::vector<Point3D>& vertices,
                          const std::vector<uint32_t>& indices) {
    MeshShape mesh;
    mesh.SetVertexList(vertices.data(), static_cast<uint32_t>(vertices.size()));
    mesh.SetIndexList(indices.data(), static_cast<uint32_t>(indices.size()));
    return mesh;
}

/// Corner id of the unit cube: bit 0 x, bit 1 y, bit 2 z.
inline Point3D CubeCorner(uint32_t id) {
    return {static_cast<float>(id & 1u), static_cast<float>((id >> 1) & 1u),
            static_cast<float>((id >> 2) & 1u)};
}

/// The twelve triangles of the unit cube by corner id, wound outwards, face by face
/// (−z, +z, −y, +y, −x, +x); corners 0, 3, 5, 6 have two triangles on each of their faces,
/// the others one.
inline std::vector<uint32_t> CubeCornerIds() {
    return {0, 2, 3, 0, 3, 1, 5, 7, 6, 5, 6, 4, 0, 1, 5, 0, 5, 4,
            6, 7, 3, 6, 3, 2, 0, 4, 6, 0, 6, 2, 3, 7, 5, 3, 5, 1};
}

/// The outward normal of the cube face that triangle t lies on.
inline Point3D CubeFaceNormal(int t) {
    static const Point3D kNormals[6] = {{0, 0, -1}, {0, 0, 1},  {0, -1, 0},
                                        {0, 1, 0},  {-1, 0, 0}, {1, 0, 0}};
    return kNormals[t / 2];
}

/// The cube with 8 shared vertices.
inline MeshShape SharedCube() {
    std::vector<Point3D> vertices;
    for (uint32_t id = 0; id < 8; ++id)
        vertices.push_back(CubeCorner(id));
    return MakeMesh(vertices, CubeCornerIds());
}

/// The cube as imported piecewise: 36 vertices, each triangle with its own three.
inline MeshShape SeparateCube() {
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    for (const uint32_t id : CubeCornerIds()) {
        indices.push_back(static_cast<uint32_t>(vertices.size()));
        vertices.push_back(CubeCorner(id));
    }
    return MakeMesh(vertices, indices);
}

}  // namespace vsdk::mesh_fixtures
