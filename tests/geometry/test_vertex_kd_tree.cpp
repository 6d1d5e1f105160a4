// test_vertex_kd_tree.cpp: the left-balanced vertex tree, vertex welding and crease-angle normals.
// The k-nearest search is checked against sorting all distances; normals against the cube's faces.
#include "geometry/vertex_kd_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "geometry/mesh_shape.h"
#include "mesh_fixtures.h"
#include "shape_checks.h"

namespace vsdk {
namespace {

using mesh_fixtures::CubeCorner;
using mesh_fixtures::CubeCornerIds;
using mesh_fixtures::CubeFaceNormal;
using mesh_fixtures::MakeMesh;
using mesh_fixtures::SeparateCube;
using shape_checks::ExpectNear;
using shape_checks::RandomSource;

// Every node's left subtree lies at or below its split, its right subtree at or above.
void ExpectKDOrder(const VertexKDTree& tree, const Array<Point3D>& vertices, uint32_t node,
                   uint32_t ancestor, bool leftOfAncestor) {
    if (node > tree.GetCount()) return;
    const VertexKDNode& a = tree.GetNode(ancestor);
    const float split = vertices[a.vertex][static_cast<int>(a.axis)];
    const float value = vertices[tree.GetNode(node).vertex][static_cast<int>(a.axis)];
    if (leftOfAncestor) {
        EXPECT_LE(value, split);
    } else {
        EXPECT_GE(value, split);
    }
    ExpectKDOrder(tree, vertices, 2 * node, ancestor, leftOfAncestor);
    ExpectKDOrder(tree, vertices, 2 * node + 1, ancestor, leftOfAncestor);
}

TEST(VertexKDTree, NearestVerticesAgreeWithSortingAllDistances) {
    RandomSource random(11);
    for (const uint32_t count :
         {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 100u, 700u}) {
        SCOPED_TRACE(count);
        std::vector<Point3D> points;
        for (uint32_t i = 0; i < count; ++i) {
            // Some repeated positions, and a flat spread on z now and then.
            points.push_back(i % 7 == 3 && i > 0 ? points[i / 2] : random.InCube(1));
            if (i % 5 == 0) points.back().z = 0.25f;
        }
        const MeshShape mesh = MakeMesh(points, {});
        VertexKDTree tree(mesh);
        tree.Balance();
        ASSERT_EQ(tree.GetCount(), count);
        std::set<uint32_t> seen;
        for (uint32_t node = 1; node <= count; ++node) {
            seen.insert(tree.GetNode(node).vertex);
            ExpectKDOrder(tree, mesh.GetVertexList(), 2 * node, node, true);
            ExpectKDOrder(tree, mesh.GetVertexList(), 2 * node + 1, node, false);
        }
        EXPECT_EQ(seen.size(), count);  // the heap numbering holds every vertex once

        for (int query = 0; query < 40; ++query) {
            const auto j = static_cast<uint32_t>(random.Index(static_cast<int>(count)));
            const uint32_t k = std::vector<uint32_t>{1, 3, 10, 512}[query % 4];
            const float radius = random.Uniform(0.0f, 1.5f);
            std::vector<float> all;
            for (const Point3D& p : points) {
                const Point3D d = points[j] - p;
                if (Dot(d, d) < radius * radius) all.push_back(Dot(d, d));
            }
            std::sort(all.begin(), all.end());
            all.resize(std::min<size_t>(all.size(), k));
            const uint32_t found = tree.FindNearest(j, k, radius);
            ASSERT_EQ(found, all.size());
            std::vector<float> distances;
            for (uint32_t i = 0; i < found; ++i) {
                const Point3D d = points[j] - points[tree.GetFoundVertex(i)];
                EXPECT_EQ(Dot(d, d), tree.GetFoundSquaredDistance(i));
                distances.push_back(Dot(d, d));
            }
            std::sort(distances.begin(), distances.end());
            EXPECT_EQ(distances, all);
        }
    }
}

TEST(MeshWeld, CubeOfThirtySixVerticesWeldsToEight) {
    MeshShape cube = SeparateCube();
    Array<uint32_t> remap;
    EXPECT_EQ(cube.WeldVertices(0.00001f, &remap), 8u);
    EXPECT_EQ(cube.GetVertexCount(), 36);  // not compacted
    std::set<uint32_t> used(cube.GetIndexList().begin(), cube.GetIndexList().end());
    EXPECT_EQ(used.size(), 8u);
    const std::vector<uint32_t> ids = CubeCornerIds();
    ASSERT_EQ(remap.Size(), 36);
    for (uint32_t i = 0; i < 36; ++i) {
        EXPECT_EQ(cube.GetVertex(static_cast<int>(cube.GetIndexList()[i])), CubeCorner(ids[i]));
        EXPECT_EQ(remap[i], cube.GetIndexList()[i]);
    }
}

TEST(MeshWeld, ToleranceZeroMergesNothingButStillResetsNormals) {
    MeshShape cube = SeparateCube();
    cube.ComputeVertexNormals();
    const std::vector<uint32_t> before(cube.GetIndexList().begin(), cube.GetIndexList().end());
    EXPECT_EQ(cube.WeldVertices(0.0f, nullptr), 0u);
    EXPECT_EQ(std::vector<uint32_t>(cube.GetIndexList().begin(), cube.GetIndexList().end()),
              before);
    EXPECT_TRUE(cube.HasVertexNormals());  // recomputed: they were per vertex
    MeshShape empty;
    EXPECT_EQ(empty.WeldVertices(1.0f, nullptr), 0u);
}

TEST(MeshWeld, NormalsFollowTheWeldedTopology) {
    MeshShape perVertex = SeparateCube();
    perVertex.ComputeVertexNormals();
    perVertex.WeldVertices(0.00001f, nullptr);
    ASSERT_TRUE(perVertex.HasVertexNormals());
    for (const uint32_t i : perVertex.GetIndexList()) {
        const Point3D p = perVertex.GetVertex(static_cast<int>(i));
        ExpectNear(perVertex.GetVertexNormal(static_cast<int>(i)),
                   (p - Point3D{0.5f, 0.5f, 0.5f}) * (2.0f / std::sqrt(3.0f)), 1e-6f);
    }
    MeshShape perCorner = SeparateCube();
    perCorner.SmoothWithCreaseAngle(0.5f);
    ASSERT_TRUE(perCorner.HasCornerNormals());
    perCorner.WeldVertices(0.00001f, nullptr);
    EXPECT_TRUE(perCorner.GetNormalList().IsEmpty());
}

TEST(MeshWeld, AtMost512VerticesJoinOneGroup) {
    // 600 vertices along x, 1e−6 apart, all within the tolerance of each other: the 512
    // nearest to vertex 0 join it; vertex 512 then takes its own 512 nearest, some of them
    // from the first group.
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < 600; ++i) {
        vertices.push_back({static_cast<float>(i) * 1e-6f, 0, 0});
        indices.push_back(i);
    }
    MeshShape mesh = MakeMesh(vertices, indices);
    Array<uint32_t> remap;
    EXPECT_EQ(mesh.WeldVertices(0.001f, &remap), 2u);
    EXPECT_EQ(remap[0], 0u);
    EXPECT_EQ(remap[599], 512u);
    int first = 0;
    for (uint32_t i = 0; i < 600; ++i) {
        EXPECT_TRUE(remap[i] == 0 || remap[i] == 512) << i;
        first += remap[i] == 0 ? 1 : 0;
        EXPECT_EQ(mesh.GetIndexList()[i], remap[i]);
    }
    EXPECT_EQ(first, 600 - 512);
}

TEST(MeshCreaseNormals, CubeCornersKeepTheirFaceNormalsAt30Degrees) {
    MeshShape cube = SeparateCube();
    cube.WeldVertices(0.00001f, nullptr);
    cube.SmoothWithCreaseAngle(30.0f * 0.017453292f);
    ASSERT_EQ(cube.GetNormalList().Size(), 36);
    EXPECT_TRUE(cube.GetCornerNormalFlag());
    EXPECT_TRUE(cube.HasCornerNormals());
    for (int t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k)
            ExpectNear(cube.GetCornerNormal(t, k), CubeFaceNormal(t), 1e-6f);
    }
    // At 180 degrees a corner averages every face normal around it: the diagonal.
    cube.SmoothWithCreaseAngle(3.1415927f);
    for (int t = 0; t < 12; ++t) {
        for (int k = 0; k < 3; ++k) {
            int corners[3];
            cube.GetFaceVertexIndices(t, corners);
            const Point3D p = cube.GetVertex(corners[k]);
            ExpectNear(cube.GetCornerNormal(t, k),
                       (p - Point3D{0.5f, 0.5f, 0.5f}) * (2.0f / std::sqrt(3.0f)), 1e-6f);
        }
    }
}

TEST(MeshCreaseNormals, DegenerateTrianglesGetZeroNormalsAndEmptyMeshesNone) {
    MeshShape mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}}, {0, 1, 2, 0, 1, 3, 1, 3, 0});
    mesh.SmoothWithCreaseAngle(0.5f);
    ASSERT_EQ(mesh.GetNormalList().Size(), 9);
    for (uint32_t i = 0; i < 3; ++i)
        ExpectNear(mesh.GetNormalList()[i], Point3D{0, 0, 1}, 1e-6f);
    for (uint32_t i = 3; i < 9; ++i)
        EXPECT_EQ(mesh.GetNormalList()[i], (Point3D{0, 0, 0}));
    MeshShape empty = MakeMesh({{0, 0, 0}}, {});
    const Point3D normal{0, 0, 1};
    empty.SetNormalList(&normal, 1);
    empty.SmoothWithCreaseAngle(0.5f);
    EXPECT_TRUE(empty.GetNormalList().IsEmpty());
}

}  // namespace
}  // namespace vsdk
