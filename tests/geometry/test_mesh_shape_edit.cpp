// test_mesh_shape_edit.cpp: the vertex adjacency, Loop subdivision, the orientation flip and
// crease-angle smoothing.
// Expected positions come from Loop's masks evaluated in double on hand-made meshes.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <numbers>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "geometry/mesh_shape.h"
#include "geometry/vertex_adjacency.h"
#include "mesh_fixtures.h"
#include "sampling/random_generator.h"
#include "shape_checks.h"
#include "support/icosphere.h"

namespace vsdk {
namespace {

using mesh_fixtures::MakeMesh;
using shape_checks::ExpectNear;

// Stands in both output lists of SubdivideLoop for a slot that owns no edge vertex, so a reader of
// those lists must test for it before using an entry as a vertex index.
constexpr uint32_t kMissing = MeshShape::kMissingVertex;

// Sums in double and rounds to float once per coordinate at the end, so the expected point carries
// no accumulated float error. The weights are not normalised here: a mask must bring its own sum
// of 1, as 3/8 + 3/8 + 1/4 does.
Point3D Combine(std::initializer_list<std::pair<double, Point3D>> terms) {
    double sum[3] = {0, 0, 0};
    for (const auto& [weight, p] : terms) {
        for (int k = 0; k < 3; ++k)
            sum[k] += weight * p[k];
    }
    return {static_cast<float>(sum[0]), static_cast<float>(sum[1]), static_cast<float>(sum[2])};
}

TEST(VertexAdjacency, SlotsAreFirstUsesInTheLowerVertexRun) {
    // (0, 1, 2) and (2, 1, 3) share the edge (1, 2). Runs: 0: [1, 2]; 1: [2, 2, 3]; 2: [3].
    const MeshShape mesh =
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 3});
    VertexAdjacency adjacency;
    mesh.BuildVertexAdjacency(adjacency);
    // The run of vertex v spans offsets[v] up to offsets[v + 1], which takes one entry more than
    // there are vertices. Vertex 3 is the higher end of its edges, so its run is empty and the
    // last two offsets are equal.
    EXPECT_EQ(adjacency.offsets, (std::vector<uint32_t>{0, 2, 5, 6, 6}));
    EXPECT_EQ(adjacency.neighbours, (std::vector<uint32_t>{1, 2, 2, 2, 3, 3}));
    // Three entries per triangle, for the corner pairs (first, second), (first, third) and
    // (second, third). Triangle (2, 1, 3) gives the edges (2, 1), (2, 3) and (1, 3), hence slots
    // 2, 5 and 4. Its edge (1, 2) resolves to slot 2, the first use, not to the duplicate in slot
    // 3.
    EXPECT_EQ(adjacency.triangleSlots, (std::vector<uint32_t>{0, 1, 2, 2, 5, 4}));
    // The ends may come in either order: 2 is looked up in the run of vertex 1, where it stands in
    // slots 2 and 3, and the first one is returned.
    EXPECT_EQ(adjacency.FindSlot(2, 1), 2u);
    EXPECT_EQ(adjacency.FindSlot(3, 1), 4u);
    EXPECT_EQ(adjacency.FindSlot(0, 3), VertexAdjacency::kNoSlot);
}

TEST(MeshSubdivision, OneTriangleFollowsTheBoundaryMasks) {
    const Point3D v0{0, 0, 0}, v1{4, 0, 1}, v2{1, 3, 2};
    MeshShape mesh = MakeMesh({v0, v1, v2}, {0, 1, 2});
    const Point3D normal = mesh.GetFaceNormal(0);
    const std::vector<Point3D> normals(3, normal);
    // Normals are set only so that their removal can be seen: subdivision changes the vertex
    // count, and a list of three would no longer fit the mesh.
    mesh.SetNormalList(normals.data(), 3);
    Array<uint32_t> lower, higher;
    mesh.SubdivideLoop(&lower, &higher);

    // Three old vertices plus one for each of the three slots make 6, and one triangle split in
    // four gives 4 × 3 = 12 indices.
    ASSERT_EQ(mesh.GetVertexCount(), 6);
    ASSERT_EQ(mesh.GetIndexList().Size(), 12);
    EXPECT_TRUE(mesh.GetNormalList().IsEmpty());
    // Each corner: C = 2, n = 1, α = 5/8 − 25/64 = 15/64, half of it on each neighbour.
    const double alpha = 15.0 / 64.0;
    // With α = 15/64 the corner keeps 49/64 of itself and takes 15/128 from each neighbour. Since
    // v0 is the origin, its new x is 15/128 × (4 + 1) ≈ 0.586.
    ExpectNear(mesh.GetVertex(0), Combine({{1 - alpha, v0}, {alpha / 2, v1}, {alpha / 2, v2}}),
               1e-5f);
    ExpectNear(mesh.GetVertex(1), Combine({{1 - alpha, v1}, {alpha / 2, v0}, {alpha / 2, v2}}),
               1e-5f);
    // Edge vertices of an open edge: 3/8 of each end, 1/4 of the opposite corner; slots
    // (0, 1), (0, 2), (1, 2).
    ExpectNear(mesh.GetVertex(3), Combine({{0.375, v0}, {0.375, v1}, {0.25, v2}}), 1e-5f);
    ExpectNear(mesh.GetVertex(4), Combine({{0.375, v0}, {0.375, v2}, {0.25, v1}}), 1e-5f);
    ExpectNear(mesh.GetVertex(5), Combine({{0.375, v1}, {0.375, v2}, {0.25, v0}}), 1e-5f);
    // Vertices 3, 4 and 5 lie on the edges (0, 1), (0, 2) and (1, 2). The first three children
    // each start at an old corner, (0, 3, 4), (1, 5, 3) and (2, 4, 5); the middle triangle (3, 5,
    // 4) comes last.
    const uint32_t expected[12] = {0, 3, 4, 1, 5, 3, 2, 4, 5, 3, 5, 4};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(mesh.GetIndexList()[static_cast<uint32_t>(i)], expected[i]);
    for (int t = 0; t < 4; ++t)  // the children keep the winding
        EXPECT_GT(Dot(mesh.GetFaceNormal(t), normal), 0.99f);
    // Both lists are indexed by slot, so entry i names the ends of the edge whose vertex is 3 + i,
    // the lower index in one list and the higher in the other.
    ASSERT_EQ(lower.Size(), 3);
    EXPECT_EQ(lower[0], 0u);
    EXPECT_EQ(higher[0], 1u);
    EXPECT_EQ(lower[1], 0u);
    EXPECT_EQ(higher[1], 2u);
    EXPECT_EQ(lower[2], 1u);
    EXPECT_EQ(higher[2], 2u);
}

TEST(MeshSubdivision, SharedEdgeVertexUsesBothOppositeCorners) {
    // Only the last corner is raised, which tells the two opposite corners apart: the edge vertex
    // must get z = 0.125 × 1. An open-edge mask with one opposite corner would give 0 or 0.25
    // instead.
    const Point3D p[4] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 1}};
    MeshShape mesh = MakeMesh({p[0], p[1], p[2], p[3]}, {0, 1, 2, 2, 1, 3});
    Array<uint32_t> lower, higher;
    mesh.SubdivideLoop(&lower, &higher);
    // Vertices are counted per slot, not per distinct edge: 4 old ones plus 2 × 3 slots make 10,
    // although the mesh has only five edges.
    ASSERT_EQ(mesh.GetVertexCount(), 10);
    ASSERT_EQ(mesh.GetElementCount(), 8);
    // Slot 2 owns the shared edge (1, 2); slot 3, its second use, stays unowned at the origin.
    ExpectNear(mesh.GetVertex(4 + 2),
               Combine({{0.375, p[1]}, {0.375, p[2]}, {0.125, p[0]}, {0.125, p[3]}}), 1e-6f);
    EXPECT_EQ(mesh.GetVertex(4 + 3), (Point3D{0, 0, 0}));
    EXPECT_EQ(lower[3], kMissing);
    EXPECT_EQ(higher[3], kMissing);
    // Vertex 7 is 4 + 3, the placeholder of the unowned slot. The second triangle has to refer to
    // vertex 6 for the shared edge, or the surface would be pulled to the origin.
    for (const uint32_t index : mesh.GetIndexList())
        EXPECT_NE(index, 7u);
}

TEST(MeshSubdivision, RegularClosedMeshFollowsTheInteriorMasks) {
    // A torus grid: every vertex is used by six triangles, every edge by two.
    constexpr int kRings = 5, kSides = 6;
    // Adding the grid size before the remainder lets callers pass −1, since % keeps the sign of a
    // negative operand in C++: id(−1, −1) becomes ring 4, side 5, index 29.
    auto id = [](int i, int j) {
        return static_cast<uint32_t>(((i + kRings) % kRings) * kSides + (j + kSides) % kSides);
    };
    std::vector<Point3D> vertices;
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kSides; ++j) {
            const double theta = 2 * std::numbers::pi * i / kRings;
            const double phi = 2 * std::numbers::pi * j / kSides;
            const double radius = 3 + std::cos(phi);
            vertices.push_back({static_cast<float>(radius * std::cos(theta)),
                                static_cast<float>(radius * std::sin(theta)),
                                static_cast<float>(std::sin(phi))});
        }
    }
    std::vector<uint32_t> indices;
    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kSides; ++j) {
            // Every quad is cut along the diagonal from (i, j) to (i + 1, j + 1). That diagonal
            // adds two neighbours to the four along the grid, which brings each vertex to valence
            // 6.
            indices.insert(indices.end(), {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j),
                                           id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    MeshShape mesh = MakeMesh(vertices, indices);
    Array<uint32_t> lower, higher;
    mesh.SubdivideLoop(&lower, &higher);
    // The 30 grid vertices carry one quad each, so 60 triangles. After the subdivision there are
    // 30 + 180 = 210 vertices, unowned slots included, and 240 triangles.
    const int oldCount = kRings * kSides, triangles = 2 * oldCount;
    ASSERT_EQ(mesh.GetVertexCount(), oldCount + 3 * triangles);
    ASSERT_EQ(mesh.GetElementCount(), 4 * triangles);

    for (int i = 0; i < kRings; ++i) {
        for (int j = 0; j < kSides; ++j) {
            SCOPED_TRACE(testing::Message() << "vertex " << i << " " << j);
            const uint32_t neighbours[6] = {id(i + 1, j), id(i + 1, j + 1), id(i, j + 1),
                                            id(i - 1, j), id(i - 1, j - 1), id(i, j - 1)};
            double expected[3];
            for (int k = 0; k < 3; ++k) {
                // For n = 6 the mask has α = 5/8 − (3 + 2 cos 60°)²/64 = 5/8 − 16/64 = 3/8. The
                // vertex keeps 5/8 and each of its six neighbours adds α/6 = 1/16.
                expected[k] = 0.625 * vertices[id(i, j)][k];
                for (const uint32_t n : neighbours)
                    expected[k] += vertices[n][k] / 16.0;
            }
            ExpectNear(mesh.GetVertex(static_cast<int>(id(i, j))),
                       {float(expected[0]), float(expected[1]), float(expected[2])}, 1e-5f);
        }
    }
    int owned = 0;
    for (int slot = 0; slot < lower.Size(); ++slot) {
        const uint32_t a = lower[static_cast<uint32_t>(slot)],
                       b = higher[static_cast<uint32_t>(slot)];
        if (a == kMissing) continue;
        ++owned;
        SCOPED_TRACE(testing::Message() << "edge " << a << " " << b);
        // The opposite corners are searched in the index list itself, without the adjacency under
        // test, so an error there can't hide in the expected value.
        std::vector<uint32_t> opposite;
        for (size_t t = 0; t < indices.size(); t += 3) {
            const std::set<uint32_t> corners{indices[t], indices[t + 1], indices[t + 2]};
            if (corners.count(a) && corners.count(b)) {
                for (const uint32_t c : corners) {
                    if (c != a && c != b) opposite.push_back(c);
                }
            }
        }
        // On a closed mesh an edge lies in two triangles. The assertion also guards the reads of
        // opposite[0] and opposite[1] below.
        ASSERT_EQ(opposite.size(), 2u);
        ExpectNear(mesh.GetVertex(oldCount + slot),
                   Combine({{0.375, vertices[a]},
                            {0.375, vertices[b]},
                            {0.125, vertices[opposite[0]]},
                            {0.125, vertices[opposite[1]]}}),
                   1e-5f);
    }
    // Half of the 180 slots own an edge vertex: 60 triangles have 180 edge uses, and two uses
    // share one edge, which leaves 90.
    EXPECT_EQ(owned, 3 * triangles / 2);
}

TEST(MeshSubdivision, VertexOfFortyThousandTrianglesKeepsItsValence) {
    // A fan around vertex 0 at the origin, its rim a circle about (2, 0, 0): the apex moves
    // to α times the rim's centre, α ≈ 15/64 for n = 40,000. A 16-bit counter would wrap.
    constexpr uint32_t kFan = 40000;
    std::vector<Point3D> vertices{{0, 0, 0}};
    std::vector<uint32_t> indices;
    for (uint32_t i = 0; i < kFan; ++i) {
        const double angle = 2 * std::numbers::pi * i / kFan;
        vertices.push_back(
            {static_cast<float>(2 + std::cos(angle)), static_cast<float>(std::sin(angle)), 0});
        // The remainder closes the fan: for the last i, 39,999, the third corner is 1 + 0, the
        // first rim vertex again. Without it the apex would be a boundary vertex and follow
        // another mask.
        indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % kFan});
    }
    MeshShape mesh = MakeMesh(vertices, indices);
    // Both output lists are optional; null pointers leave the slot ends unreported.
    mesh.SubdivideLoop(nullptr, nullptr);
    ASSERT_EQ(mesh.GetVertexCount(), static_cast<int>(kFan + 1 + 3 * kFan));
    // The cosine is almost 1 here, so the term is close to 5 and α close to 0.625 − 25/64 ≈ 0.234.
    // The apex started at the origin, so only the rim's share counts and x becomes about 0.469.
    const double term = 3 + 2 * std::cos(2 * std::numbers::pi / kFan);
    const double alpha = 0.625 - term * term / 64;
    ExpectNear(mesh.GetVertex(0), {static_cast<float>(2 * alpha), 0, 0}, 2e-3f);
}

TEST(MeshSubdivision, MeshWithoutTrianglesKeepsItsVertices) {
    MeshShape mesh = MakeMesh({{1, 2, 3}, {4, 5, 6}}, {});
    const Point3D normals[2] = {{0, 0, 1}, {0, 0, 1}};
    // The normals are expected to go even though no vertex moves, so a caller sees the same result
    // with or without triangles.
    mesh.SetNormalList(normals, 2);
    mesh.SubdivideLoop(nullptr, nullptr);
    ASSERT_EQ(mesh.GetVertexCount(), 2);
    EXPECT_EQ(mesh.GetVertex(1), (Point3D{4, 5, 6}));
    EXPECT_TRUE(mesh.GetIndexList().IsEmpty());
    EXPECT_TRUE(mesh.GetNormalList().IsEmpty());
}

TEST(MeshFlip, ReversesWindingAndNormals) {
    const std::vector<Point3D> kVertices{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<uint32_t> kIndices{0, 1, 2, 0, 2, 3};
    std::vector<Point3D> perVertex, perCorner;
    for (int i = 0; i < 4; ++i)
        perVertex.push_back({0.1f * float(i), 0, 1});
    for (int i = 0; i < 6; ++i)
        perCorner.push_back({0, 0.1f * float(i), 1});
    // One kind of normal list per case. The last two hold the same six normals and differ only in
    // the flag: it decides whether normals follow their corners, and the length of the list does
    // not.
    struct Case {
        const char* name;
        std::vector<Point3D> normals;
        bool cornerFlag;
        bool cornersFollow;  // HasCornerNormals: the normals of corners 1 and 2 swap
    };
    const Case cases[] = {
        {"no normals", {}, false, false},
        {"per vertex", perVertex, false, false},
        {"per corner", perCorner, true, true},
        {"per corner, flag clear", perCorner, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshShape mesh = MakeMesh(kVertices, kIndices);
        mesh.SetNormalList(c.normals.data(), static_cast<uint32_t>(c.normals.size()));
        mesh.SetCornerNormalFlag(c.cornerFlag);
        Array<Point2D> coordinates;
        for (const Point3D& p : kVertices)
            coordinates.Append({p.x, p.y});
        // Tangents and edges are built first so that the checks after the flip prove they were
        // dropped rather than never there.
        ASSERT_TRUE(mesh.ComputeTangents(coordinates));
        mesh.BuildEdges();
        mesh.FlipOrientation();

        // Corner 0 of each triangle stays in place and corners 1 and 2 swap, so (0, 2, 3) turns
        // into (0, 3, 2).
        const uint32_t flipped[6] = {0, 2, 1, 0, 3, 2};
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.GetIndexList()[static_cast<uint32_t>(i)], flipped[i]);
        for (int t = 0; t < 2; ++t)
            ExpectNear(mesh.GetFaceNormal(t), Point3D{0, 0, -1}, 0.0f);
        ASSERT_EQ(mesh.GetNormalList().Size(), static_cast<int>(c.normals.size()));
        for (size_t i = 0; i < c.normals.size(); ++i) {
            size_t from = i;
            // Maps a corner to the one its normal came from: index 4 reads 5, index 5 reads 4, and
            // 0 and 3 read themselves.
            if (c.cornersFollow && i % 3 != 0) from = i % 3 == 1 ? i + 1 : i - 1;
            EXPECT_EQ(mesh.GetNormalList()[static_cast<uint32_t>(i)], -c.normals[from]);
        }
        EXPECT_TRUE(mesh.GetTangentList().IsEmpty());
        EXPECT_EQ(mesh.GetEdgeCount(), 0);

        // A second flip must restore indices and normals exactly, since swapping twice and
        // negating twice lose no bits.
        mesh.FlipOrientation();
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(mesh.GetIndexList()[static_cast<uint32_t>(i)],
                      kIndices[static_cast<size_t>(i)]);
        for (size_t i = 0; i < c.normals.size(); ++i)
            EXPECT_EQ(mesh.GetNormalList()[static_cast<uint32_t>(i)], c.normals[i]);
    }
    // A zero component becomes −0.
    MeshShape mesh = MakeMesh(kVertices, kIndices);
    const Point3D up[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    mesh.SetNormalList(up, 4);
    mesh.FlipOrientation();
    // The sign bit has to be read directly, because −0 == 0 holds and a comparison of points would
    // not notice the difference.
    EXPECT_TRUE(std::signbit(mesh.GetNormalList()[0].x));
}

/// The crease-angle rule by plain search: at each vertex, in triangle order, a face normal
/// joins the first group whose first normal is within the crease cosine, else opens one;
/// each corner then takes the normalised sum of the first group within the cosine of its
/// face normal (its own normal when none is). Unindexed triangles give zero corners.
std::vector<Point3D> SmoothedByPlainSearch(const std::vector<Point3D>& vertices,
                                           const std::vector<uint32_t>& indices, float angle) {
    // Faces are matched against the first normal, which never changes, and not against the growing
    // sum. The grouping therefore depends on triangle order, and code compared with this search
    // has to visit triangles in the same order.
    struct Group {
        Point3D first, sum;
    };
    const float cosine = std::cos(angle);
    std::vector<std::vector<Group>> groups(vertices.size());
    // The returned pointer points into a vector and is invalid after the next push_back for that
    // vertex. The loop below uses it at once and opens a new group only when it is null.
    auto find = [&](uint32_t vertex, const Point3D& n) -> Group* {
        for (Group& group : groups[vertex]) {
            if (Dot(group.first, n) >= cosine) return &group;
        }
        return nullptr;
    };
    std::vector<Point3D> normals(indices.size(), Point3D{0, 0, 0});
    // The first pass fills the groups and the second reads them. One pass would not do, because a
    // corner's group can still gain faces from later triangles.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            const uint32_t* corner = &indices[t];
            if (corner[0] >= vertices.size() || corner[1] >= vertices.size() ||
                corner[2] >= vertices.size())
                continue;
            Point3D n = Cross(vertices[corner[1]] - vertices[corner[0]],
                              vertices[corner[2]] - vertices[corner[0]]);
            // A triangle without area has no direction to normalise. It joins no group and its
            // three corners keep the zero normal.
            if (n == Point3D{0, 0, 0}) continue;
            n = Normalize(n);
            for (size_t k = 0; k < 3; ++k) {
                Group* group = find(corner[k], n);
                if (pass == 0) {
                    if (group) {
                        group->sum += n;
                    } else {
                        groups[corner[k]].push_back({n, n});
                    }
                } else {
                    // A face may fail to match even itself: at angle 0 the cosine is 1, and
                    // rounding can leave Dot(n, n) of a normalised float vector just below that.
                    // The corner then takes n.
                    normals[t + k] = group ? Normalize(group->sum) : n;
                }
            }
        }
    }
    return normals;
}

/// A cone of the given triangles around the apex (0, 0, height) over the unit circle; the
/// rim heights vary by jitter (fixed seed), so neighbouring normals differ irregularly.
void ConeFan(uint32_t faces, float height, float jitter, std::vector<Point3D>& vertices,
             std::vector<uint32_t>& indices) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> offset(-jitter, jitter);
    vertices = {{0, 0, height}};
    indices.clear();
    for (uint32_t i = 0; i < faces; ++i) {
        const double phi = 2.0 * std::numbers::pi * i / faces;
        vertices.push_back(
            {static_cast<float>(std::cos(phi)), static_cast<float>(std::sin(phi)), offset(random)});
        indices.insert(indices.end(), {0, 1 + i, 1 + (i + 1) % faces});
    }
}

TEST(CreaseSmoothing, MatchesThePlainSearchOnEveryMesh) {
    struct Mesh {
        const char* name;
        std::vector<Point3D> vertices;
        std::vector<uint32_t> indices;
    };
    std::vector<Mesh> meshes;
    std::vector<Point3D> cube;
    for (uint32_t id = 0; id < 8; ++id)
        cube.push_back(mesh_fixtures::CubeCorner(id));
    meshes.push_back({"cube", cube, mesh_fixtures::CubeCornerIds()});
    Mesh sphere{"icosphere", {}, {}};
    test_support::IcosphereMesh(sphere.vertices, sphere.indices);
    meshes.push_back(sphere);
    Mesh fan{"jittered cone fan", {}, {}};
    ConeFan(1500, 0.3f, 0.02f, fan.vertices, fan.indices);
    meshes.push_back(fan);
    // With height and jitter 0 the whole fan lies in the plane z = 0, so its 600 face normals are
    // identical and have to end in one group at the apex.
    Mesh flat{"flat fan with repeated normals", {}, {}};
    ConeFan(600, 0.0f, 0.0f, flat.vertices, flat.indices);
    meshes.push_back(flat);
    // A few corners shared by many random triangles, some degenerate, one unindexed.
    Mesh soup{"soup", {}, {}};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int i = 0; i < 12; ++i)
        soup.vertices.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // The corners are drawn independently, so a triangle can name the same vertex twice; that is
    // where the degenerate ones come from. The 1,200 corners spread over 12 vertices, about 100 at
    // each.
    std::uniform_int_distribution<uint32_t> corner(0, 11);
    for (int i = 0; i < 3 * 400; ++i)
        soup.indices.push_back(corner(random));
    soup.indices.insert(soup.indices.end(), {0, 1, 99});
    meshes.push_back(soup);

    // The range covers the limits of the cosine: 1e-4 rounds to cosine 1 in float just like 0, 1.6
    // makes it negative so that faces more than a right angle apart can join, 3.1416 brings it to
    // −1, and −0.3 acts as 0.3 because the cosine is even.
    const float angles[] = {0.0f, 1e-4f, 0.01f, 0.05f, 0.2f, 0.5236f, 1.5f, 1.6f, 3.1416f, -0.3f};
    for (const Mesh& mesh : meshes) {
        for (const float angle : angles) {
            SCOPED_TRACE(testing::Message() << mesh.name << " at " << angle);
            MeshShape shape = mesh_fixtures::MakeMesh(mesh.vertices, mesh.indices);
            shape.SmoothWithCreaseAngle(angle);
            const std::vector<Point3D> expected =
                SmoothedByPlainSearch(mesh.vertices, mesh.indices, angle);
            ASSERT_TRUE(shape.HasCornerNormals());
            const Array<Point3D>& normals = shape.GetNormalList();
            ASSERT_EQ(static_cast<size_t>(normals.Size()), expected.size());
            // The comparison is exact, so the same groups are not enough: their normals must also
            // be added in the same order, or the rounding of the sums would differ.
            for (size_t i = 0; i < expected.size(); ++i)
                ASSERT_EQ(normals[static_cast<uint32_t>(i)], expected[i]) << "corner " << i;
        }
    }
}

TEST(CreaseSmoothing, ABigFanCostsAboutTheSameAtEveryCorner) {
    // 40000 faces at the apex, about a thousand creases apart at 0.2°: a search through
    // every group at the apex would compare some 10⁸ normals.
    constexpr uint32_t kFaces = 40000;
    constexpr uint64_t kComparisonsPerCorner = 64;
    std::vector<Point3D> vertices;
    std::vector<uint32_t> indices;
    ConeFan(kFaces, 0.5f, 0.0f, vertices, indices);
    MeshShape shape = mesh_fixtures::MakeMesh(vertices, indices);
    uint64_t comparisons = 0;
    shape.SmoothWithCreaseAngle(0.2f * std::numbers::pi_v<float> / 180.0f, &comparisons);
    // Each corner is looked up twice: once to group its face, once to take its normal.
    EXPECT_LE(comparisons, 2 * 3 * uint64_t{kFaces} * kComparisonsPerCorner);
    // The counter starts at 0, so without this check a call that never wrote to it would pass the
    // upper bound.
    EXPECT_GT(comparisons, 0u);
    // Each apex corner leans to its own face, within the crease angle of it.
    const Array<Point3D>& normals = shape.GetNormalList();
    for (uint32_t t = 0; t < kFaces; t += 997) {
        const Point3D face = shape.GetFaceNormal(static_cast<int>(t));
        // The bound is twice the crease angle. The members of a group lie within 0.2° of its first
        // normal, and so does this face, so their normalised sum can be up to 0.4° away from the
        // face. Index 3 * t is the apex corner, the first of each triangle.
        EXPECT_GE(Dot(normals[3 * t], face), std::cos(0.4f * std::numbers::pi_v<float> / 180.0f))
            << "face " << t;
    }
}

}  // namespace
}  // namespace vsdk
