// test_mesh_shape_density.cpp: density-mesh subdivision and crease splitting.
// Counts from the rounding rule, watertightness and area on an icosphere, and point location
// against a brute-force search.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "geometry/triangle.h"
#include "irradiance_estimators/density_mesh.h"
#include "mesh_fixtures.h"
#include "support/icosphere.h"

namespace vsdk {
namespace {

using mesh_fixtures::MakeMesh;

struct Subdivided {
    // The split mesh: original vertices keep their indices, and the new edge points follow from
    // the old vertex count upward.
    MeshShape mesh;
    // One record per parent triangle, packed end to end. An unsplit parent is {0, sub-triangle}; a
    // split one starts with a nonzero value and lists its sub-triangles from entry 6.
    Array<int32_t> descriptors;
    // Where each parent's record starts in descriptors, indexed by parent triangle. Four unsplit
    // parents give 0, 2, 4, 6.
    Array<int32_t> offsets;
};

// Takes the mesh by value, so a caller's own mesh stays unsplit and can be compared with the
// result. At most 128 points go on an edge. A failed call is recorded as a non-fatal failure and
// the result is still returned.
Subdivided Subdivide(MeshShape mesh, float maxEdge) {
    Subdivided s{std::move(mesh), {}, {}};
    EXPECT_TRUE(s.mesh.SubdivideForDensity(maxEdge, 128, true, &s.descriptors, &s.offsets));
    return s;
}

/// The closed unit icosphere: 20 faces split into four, three times (1280 triangles).
MeshShape Icosphere() {
    std::vector<Point3D> v;
    std::vector<uint32_t> f;
    test_support::IcosphereMesh(v, f);
    return MakeMesh(v, f);
}

// Unnormalized normal of triangle t: the direction follows the winding and the length is twice the
// area, so callers that only need a sign can skip normalizing.
Point3D FaceCross(const MeshShape& mesh, int t) {
    Point3D c[3];
    mesh.GetFaceVertices(t, c);
    return Cross(c[1] - c[0], c[2] - c[0]);
}

TEST(DensitySubdivision, EdgeCountsFollowTheRoundingRule) {
    // A flat triangle over one edge of length L (maxEdge 1): the two short edges stay whole.
    struct Case {
        float length;
        int points;
    } cases[] = {{1.4f, 0}, {2.0f, 1}, {2.5f, 2}, {2.9f, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Subdivided s = Subdivide(
            MakeMesh({{0, 0, 0}, {c.length, 0, 0}, {c.length / 2, 0.1f, 0}}, {0, 1, 2}), 1.0f);
        // Fatal, because the loop below reads vertices that exist only if this count is right.
        ASSERT_EQ(s.mesh.GetVertexCount(), 3 + c.points);
        for (int i = 0; i < c.points; ++i) {
            const Point3D p = s.mesh.GetVertex(3 + i);
            // The points divide the edge evenly: for 2.5 with two points they lie at 0.833 and
            // 1.667.
            EXPECT_NEAR(p.x, c.length * (i + 1) / (c.points + 1), 1e-6f);
            EXPECT_EQ(p.y, 0.0f);
        }
        EXPECT_EQ(s.mesh.GetTriangleCount(), c.points + 1);
    }
    // 1000 · maxEdge: 128 points, not 999. Edge 0's points come first (vertices 3 … 130);
    // the next edge's follow.
    Subdivided s = Subdivide(MakeMesh({{0, 0, 0}, {1000, 0, 0}, {500, 0.1f, 0}}, {0, 1, 2}), 1.0f);
    EXPECT_NEAR(s.mesh.GetVertex(130).x, 1000.0f * 128 / 129, 1e-3f);
    EXPECT_EQ(s.mesh.GetVertex(130).y, 0.0f);
    // Edge 0 lies on y = 0, so a positive y shows that this vertex already belongs to the next
    // edge.
    EXPECT_GT(s.mesh.GetVertex(131).y, 0.0f);
    // A detail too small converts without overflow (128 points on every edge, as above);
    // one that is not a number or infinite splits nothing.
    struct Odd {
        float detail;
        int vertices;
    } odd[] = {{1e-30f, s.mesh.GetVertexCount()}, {NAN, 3}, {INFINITY, 3}};
    for (const Odd& o : odd) {
        Subdivided t = Subdivide(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}), o.detail);
        EXPECT_EQ(t.mesh.GetVertexCount(), o.vertices) << o.detail;
    }
}

// The diagonal is 1.414 long, which rounds to 1, so no edge is split and each valid triangle
// passes through whole. Parent 3 maps to sub-triangle 2 because the invalid parent before it
// produced none.
TEST(DensitySubdivision, ShortEdgesKeepTheTrianglesInOrder) {
    MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 9}},
                              {0, 1, 2, 0, 2, 3, 0, 1, 7, 2, 3, 0});
    Subdivided s = Subdivide(mesh, 1.0f);
    // The third triangle names a missing vertex: {0, −1} and no sub-triangle.
    const int32_t expected[] = {0, 0, 0, 1, 0, -1, 0, 2};
    ASSERT_EQ(s.descriptors.Size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(s.descriptors[static_cast<uint32_t>(i)], expected[i]) << i;
    ASSERT_EQ(s.offsets.Size(), 4);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(s.offsets[static_cast<uint32_t>(t)], 2 * t);
    ASSERT_EQ(s.mesh.GetTriangleCount(), 3);
    const uint32_t indices[] = {0, 1, 2, 0, 2, 3, 2, 3, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(s.mesh.GetIndexList()[static_cast<uint32_t>(i)], indices[i]);
    // The point lies inside parent 0, so the -1 comes from the parent argument: one without
    // sub-triangles, one past the end, one negative.
    EXPECT_EQ(LocateSubTriangle(s.mesh, s.descriptors, s.offsets, {0.5f, 0.1f, 0}, 2), -1);
    EXPECT_EQ(LocateSubTriangle(s.mesh, s.descriptors, s.offsets, {0.5f, 0.1f, 0}, 4), -1);
    EXPECT_EQ(LocateSubTriangle(s.mesh, s.descriptors, s.offsets, {0.5f, 0.1f, 0}, -1), -1);
}

TEST(DensitySubdivision, OneSplitEdgeMakesAFanFromTheOppositeCorner) {
    // m0 = 2, m1 = m2 = 0: apex c2, three sectors of one triangle each.
    Subdivided s =
        Subdivide(MakeMesh({{0, 0, 0}, {2.5f, 0, 0}, {1.25f, 0.1f, 0}}, {0, 1, 2}), 1.0f);
    ASSERT_EQ(s.mesh.GetTriangleCount(), 3);
    EXPECT_EQ(s.descriptors[0], 3);
    EXPECT_EQ(s.descriptors[1], 2);
    EXPECT_EQ(s.descriptors.Size(), 3 * 3 + 8);
    for (int t = 0; t < 3; ++t) {
        int corners[3];
        s.mesh.GetFaceVertexIndices(t, corners);
        // Every sector starts at the apex, vertex 2, which is the corner opposite the split edge.
        EXPECT_EQ(corners[0], 2);
        EXPECT_GT(FaceCross(s.mesh, t).z, 0.0f);  // the parent's winding
        EXPECT_EQ(s.descriptors[static_cast<uint32_t>(6 + t)], t);
    }
    // Exactly at the apex no sector can be told: the first sub-triangle answers.
    EXPECT_EQ(LocateSubTriangle(s.mesh, s.descriptors, s.offsets, {1.25f, 0.1f, 0}, 0), 0);
}

TEST(DensitySubdivision, IcosphereStaysWatertightWithItsAreaAndWinding) {
    const MeshShape sphere = Icosphere();
    ASSERT_EQ(sphere.GetTriangleCount(), 1280);
    double area = 0;
    for (int t = 0; t < 1280; ++t)
        area += sphere.GetElementArea(t);
    for (float detail : {0.2f, 0.05f, 0.013f}) {
        SCOPED_TRACE(detail);
        Subdivided s = Subdivide(sphere, detail);
        ASSERT_EQ(s.offsets.Size(), 1280);
        // Counts each edge by its ordered vertex indices. Neighbouring parents must therefore use
        // the same new vertices along a shared edge; a separate copy for each side would leave
        // edges without their reverse.
        std::map<std::pair<int, int>, int> directed;
        double subArea = 0;
        for (int t = 0; t < s.mesh.GetTriangleCount(); ++t) {
            int c[3];
            ASSERT_EQ(s.mesh.GetFaceVertexIndices(t, c), 3);
            for (int k = 0; k < 3; ++k)
                ++directed[{c[k], c[(k + 1) % 3]}];
            subArea += s.mesh.GetElementArea(t);
        }
        // Every sub-edge once in each direction: two triangles, consistently wound.
        for (const auto& [edge, count] : directed) {
            ASSERT_EQ(count, 1);
            ASSERT_EQ(directed.count({edge.second, edge.first}), 1u);
        }
        // Edge pairing says nothing about positions, so the area is compared too. It can match
        // only because new points stay on the flat parent faces and are not pushed out to the
        // sphere.
        EXPECT_NEAR(subArea / area, 1.0, 1e-5);
        for (int parent = 0; parent < 1280; ++parent) {
            const int32_t* d = s.descriptors.begin() + s.offsets[static_cast<uint32_t>(parent)];
            // An unsplit parent holds its only sub-triangle in entry 1, a split one its first in
            // entry 6. Checking one per parent is enough, since the edge pairing above already
            // ties neighbouring windings together.
            const int first = d[0] == 0 ? d[1] : d[6];
            EXPECT_GT(Dot(FaceCross(s.mesh, first), FaceCross(sphere, parent)), 0.0f);
        }
    }
}

/// The sub-triangle holding p by search: the one whose smallest barycentric weight is largest.
int BruteForceLocate(const MeshShape& mesh, const Point3D& p) {
    int best = -1;
    float bestWeight = -1e30f;
    for (int t = 0; t < mesh.GetTriangleCount(); ++t) {
        Point3D c[3];
        mesh.GetFaceVertices(t, c);
        const Point3D n = Cross(c[1] - c[0], c[2] - c[0]);
        const float total = Dot(n, n);
        // Both cross products scale with twice an area, so dividing by n·n leaves the signed area
        // ratio. It works in any plane, which the tilted case needs.
        const float w0 = Dot(Cross(c[1] - p, c[2] - p), n) / total;
        const float w1 = Dot(Cross(c[2] - p, c[0] - p), n) / total;
        const float w = std::min({w0, w1, 1.0f - w0 - w1});
        if (w > bestWeight) bestWeight = w, best = t;
    }
    return best;
}

TEST(DensitySubdivision, LocationMatchesABruteForceSearch) {
    // The two fan cases use the same triangle with two corners swapped, so the second faces -z and
    // also covers the opposite winding.
    struct Case {
        const char* kind;
        Point3D a, b, c;
    } cases[] = {
        {"unsplit", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"one split edge", {0, 0, 0}, {2.5f, 0, 0}, {1.25f, 0.1f, 0}},
        {"equal spokes", {0, 0, 0}, {5, 0, 0}, {2.5f, 4.330127f, 0}},
        {"longer left spoke, fans", {0, 0, 0}, {8, 0, 0}, {0, 3, 0}},
        {"longer right spoke, fans", {0, 0, 0}, {0, 3, 0}, {8, 0, 0}},
        {"sliver", {0, 0, 0}, {12, 0, 0}, {11, 1.5f, 0}},
        {"tilted", {0, 0, 0}, {3, 1, 4}, {-2, 5, 1}},
    };
    // A fixed seed keeps the sample points repeatable from run to run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Subdivided s = Subdivide(MakeMesh({c.a, c.b, c.c}, {0, 1, 2}), 1.0f);
        int mismatches = 0;
        for (int i = 0; i < 10000; ++i) {
            float u = uniform(random), v = uniform(random);
            // Folds the unit square onto the triangle and keeps the samples uniform: (0.9, 0.4)
            // sums to 1.3 and becomes (0.1, 0.6).
            if (u + v > 1.0f) u = 1.0f - u, v = 1.0f - v;
            const Point3D p = c.a + (c.b - c.a) * u + (c.c - c.a) * v;
            const int expected = BruteForceLocate(s.mesh, p);
            const int found = LocateSubTriangle(s.mesh, s.descriptors, s.offsets, p, 0);
            if (found == expected) continue;
            // A point within rounding of a shared sub-edge may go either way.
            Point3D corners[3];
            // Triangle 0 is only a placeholder to keep the index valid when nothing was found; the
            // test below counts that case as a mismatch before looking at the corners.
            s.mesh.GetFaceVertices(found < 0 ? 0 : found, corners);
            float w[3];
            if (found < 0 || !TriangleBarycentrics(corners[0], corners[1], corners[2], p, w))
                ++mismatches;
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The threshold is the cosine of 30 degrees. Cube faces meet at 90 degrees, cosine 0, so each of
// the 8 corners needs one vertex for each of its 3 face directions, 24 in all. The two triangles
// of one face still share theirs.
TEST(DensitySubdivision, CreaseSplitGivesACubeOneVertexPerFaceDirection) {
    MeshShape cube = mesh_fixtures::SharedCube();
    cube.SplitCreases(0.8660254f);
    EXPECT_EQ(cube.GetVertexCount(), 24);
    for (int t = 0; t < 12; ++t)
        EXPECT_GT(Dot(Normalize(FaceCross(cube, t)), mesh_fixtures::CubeFaceNormal(t)), 0.99f);
    // Faces within 30 degrees share their corners.
    MeshShape gentle =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.3f}}, {0, 1, 2, 1, 3, 2});
    // The two normals, (0, 0, 1) and (-0.3, -0.3, 1), have a cosine of about 0.92, or 23 degrees,
    // so the shared edge is not split.
    gentle.SplitCreases(0.8660254f);
    EXPECT_EQ(gentle.GetVertexCount(), 4);
}

// Under uneven scale a normal must be carried by the inverse transpose. Here (-0.5, -1, 1) scaled
// by (1, 3, 0.5) has to become parallel to (-0.75, -0.5, 3), the cross product of the scaled
// edges. A mirror reverses that cross product but not the carried normal, hence the sign of -1.
TEST(DensitySubdivision, NormalsStayPerpendicularUnderScaleAndMirror) {
    struct Case {
        const char* name;
        float sx, sy, sz;
        float sign;  // of the transformed face normal against the carried normal
    } cases[] = {{"scale", 1, 3, 0.5f, 1}, {"mirror", -1, 2, 1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshShape mesh = MakeMesh({{0, 0, 0}, {1, 0, 0.5f}, {0, 1, 1}}, {0, 1, 2});
        // Must come before ApplyTransform: normals computed afterwards would come from the
        // transformed face and would not test how they are carried.
        mesh.ComputeVertexNormals();
        Transform frame;
        frame.m[0] = c.sx, frame.m[4] = c.sy, frame.m[8] = c.sz;
        frame.type = Transform::kOrthogonal;
        mesh.ApplyTransform(frame);
        const Point3D face = Normalize(FaceCross(mesh, 0));
        EXPECT_NEAR(Dot(mesh.GetVertexNormal(0), face), c.sign, 1e-6f);
    }
}

}  // namespace
}  // namespace vsdk
