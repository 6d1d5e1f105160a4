// test_corner_normals.cpp: corner normals smoothed over positions within smoothing groups.
// Meshes are exploded (points of their own per triangle) wherever joining by position matters.
#include "geometry/corner_normals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "mesh_fixtures.h"

namespace vsdk {
namespace {

using mesh_fixtures::CubeCorner;
using mesh_fixtures::CubeCornerIds;
using mesh_fixtures::CubeFaceNormal;

struct Triangles {
    std::vector<Point3D> positions;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> groups;
};

std::vector<Point3D> Compute(const Triangles& mesh, SmoothingRule rule,
                             CornerNormalStats* stats = nullptr,
                             uint64_t bound = kCornerNormalWork) {
    SmoothingMesh input;
    input.positions = mesh.positions.data();
    input.positionCount = mesh.positions.size();
    input.indices = mesh.indices.data();
    input.groups = mesh.groups.data();
    input.triangleCount = mesh.groups.size();
    input.rule = rule;
    std::vector<Point3D> normals(mesh.indices.size());
    const CornerNormalStats done = ComputeCornerNormals(input, normals.data(), bound);
    if (stats != nullptr) *stats = done;
    return normals;
}

// The unit cube with three points of its own per triangle; group of triangle t by groupOf.
Triangles ExplodedCube(const std::function<uint32_t(int)>& groupOf) {
    Triangles mesh;
    const std::vector<uint32_t> ids = CubeCornerIds();
    for (size_t i = 0; i < ids.size(); ++i) {
        mesh.positions.push_back(CubeCorner(ids[i]));
        mesh.indices.push_back(static_cast<uint32_t>(i));
    }
    for (int t = 0; t < 12; ++t)
        mesh.groups.push_back(groupOf(t));
    return mesh;
}

void ExpectNear(const Point3D& actual, const Point3D& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(CornerNormals, ExplodedCubeSmoothsOnlyWithinItsGroups) {
    const float third = 1.0f / std::sqrt(3.0f);
    // A corner of the cube that smooths all three faces points out along its diagonal,
    // whether a face meets it with one triangle or two.
    auto diagonal = [third](uint32_t id, int) {
        const Point3D c = CubeCorner(id);
        return Point3D{(2 * c.x - 1) * third, (2 * c.y - 1) * third, (2 * c.z - 1) * third};
    };
    auto own = [](uint32_t, int t) { return CubeFaceNormal(t); };
    auto pairs = [](int t) { return std::vector<uint32_t>{3, 6, 5}[static_cast<size_t>(t / 4)]; };
    struct Case {
        const char* name;
        std::function<uint32_t(int)> groupOf;
        SmoothingRule rule;
        std::function<Point3D(uint32_t, int)> expected;
    };
    const Case cases[] = {
        {"one group", [](int) { return 1u; }, SmoothingRule::kEqual, diagonal},
        {"one mask", [](int) { return 0x80000000u; }, SmoothingRule::kSharedBit, diagonal},
        {"a group per face", [](int t) { return 1u + t / 2; }, SmoothingRule::kEqual, own},
        {"a bit per face", [](int t) { return 1u << (t / 2); }, SmoothingRule::kSharedBit, own},
        {"flat", [](int) { return 0u; }, SmoothingRule::kEqual, own},
        // Opposite faces alike: faces that meet have different numbers, but each pair of
        // 3, 6 and 5 shares a bit.
        {"numbers 3, 6, 5", pairs, SmoothingRule::kEqual, own},
        {"masks 3, 6, 5", pairs, SmoothingRule::kSharedBit, diagonal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> ids = CubeCornerIds();
        const std::vector<Point3D> normals = Compute(ExplodedCube(c.groupOf), c.rule);
        for (size_t i = 0; i < normals.size(); ++i)
            ExpectNear(normals[i], c.expected(ids[i], static_cast<int>(i / 3)));
    }
}

TEST(CornerNormals, FaceWeightsFollowTheAngleAtTheCornerNotTheTriangleCount) {
    // Three quarter-planes meet at the origin: x = 0, y = 0 and z = 0, each a right angle
    // there, facing into the octant. The z = 0 one is three triangles of 0.5, 1.5 and 0.5
    // area; the corner still points along (1, 1, 1).
    Triangles mesh;
    mesh.positions = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0},
                      {0, 1, 0}, {1, 0, 0}, {2, 1, 0}, {1, 2, 0}};
    mesh.indices = {0, 1, 2, 0, 2, 3, 0, 5, 6, 0, 6, 7, 0, 7, 4};
    mesh.groups.assign(5, 1);
    const std::vector<Point3D> normals = Compute(mesh, SmoothingRule::kEqual);
    const float third = 1.0f / std::sqrt(3.0f);
    for (int t = 0; t < 5; ++t)
        ExpectNear(normals[3 * t], {third, third, third});
}

TEST(CornerNormals, CancellingSumsKeepTheFaceNormal) {
    // Three faces through the z axis whose normals lie 120 degrees apart: no two are back to
    // back, and their sums at the axis cancel.
    Triangles fan;
    fan.positions = {{0, 0, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        const double angle = 2.0 * 3.14159265358979 * k / 3;
        // Tangent (−sin, cos, 0): the face (origin, tangent, +z) faces (cos, sin, 0).
        fan.positions.push_back(
            {static_cast<float>(-std::sin(angle)), static_cast<float>(std::cos(angle)), 0});
        fan.indices.insert(fan.indices.end(), {0, static_cast<uint32_t>(2 + k), 1});
        fan.groups.push_back(1);
    }
    const std::vector<Point3D> normals = Compute(fan, SmoothingRule::kEqual);
    for (int k = 0; k < 3; ++k) {
        const double angle = 2.0 * 3.14159265358979 * k / 3;
        const Point3D face{static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)),
                           0};
        for (int c = 0; c < 3; ++c)
            ExpectNear(normals[3 * k + c], face);
    }
}

TEST(CornerNormals, DegenerateAndNonFiniteInputGivesUnitNormals) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Triangles mesh;
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int i = 0; i < 60; ++i)
        mesh.positions.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Repeats of point 0, a point between 0 and 1, non-finite and far-out points.
    mesh.positions.push_back(mesh.positions[0]);
    mesh.positions.push_back((mesh.positions[0] + mesh.positions[1]) * 0.5f);
    mesh.positions.push_back({inf, 0, 0});
    mesh.positions.push_back({nan, 0, 0});
    mesh.positions.push_back({3e38f, -3e38f, 3e38f});
    mesh.positions.push_back({1e-30f, 0, 0});
    mesh.positions.push_back({-0.0f, 0, 0});
    mesh.positions.push_back({0, 1e-30f, 0});
    const auto count = static_cast<int>(mesh.positions.size());
    std::uniform_int_distribution<int> point(0, count - 1);
    const uint32_t groups[] = {0, 1, 2, 3, 0xFFFFFFFFu};
    std::uniform_int_distribution<int> group(0, 4);
    for (int t = 0; t < 400; ++t) {
        for (int c = 0; c < 3; ++c)
            mesh.indices.push_back(static_cast<uint32_t>(point(random)));
        mesh.groups.push_back(groups[group(random)]);
    }
    const std::vector<std::vector<uint32_t>> odd = {{0, 0, 1},  {0, 60, 5},   {0, 61, 1},
                                                    {7, 7, 7},  {62, 1, 2},   {63, 63, 1},
                                                    {64, 0, 1}, {65, 66, 67}, {66, 65, 67}};
    for (const auto& face : odd) {
        mesh.indices.insert(mesh.indices.end(), face.begin(), face.end());
        mesh.groups.push_back(1);
    }
    for (const SmoothingRule rule : {SmoothingRule::kEqual, SmoothingRule::kSharedBit}) {
        const std::vector<Point3D> normals = Compute(mesh, rule);
        for (size_t i = 0; i < normals.size(); ++i) {
            ASSERT_TRUE(std::isfinite(normals[i].x) && std::isfinite(normals[i].y) &&
                        std::isfinite(normals[i].z))
                << i;
            ASSERT_NEAR(Length(normals[i]), 1.0f, 1e-5f) << i;
        }
    }
}

TEST(CornerNormals, WorkBoundFlattensTheCostliestPositionsOnly) {
    // A fan of n faces at the origin, each in a group of its own: one sum per group there.
    constexpr int kFaces = 100;
    Triangles fan;
    fan.positions.push_back({0, 0, 0});
    for (int k = 0; k < kFaces; ++k) {
        const double a = 2.0 * 3.14159265358979 * k / kFaces;
        const double b = 2.0 * 3.14159265358979 * ((k + 1) % kFaces) / kFaces;
        fan.positions.push_back(
            {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)), -1});
        fan.positions.push_back(
            {static_cast<float>(std::cos(b)), static_cast<float>(std::sin(b)), -1});
        fan.indices.insert(fan.indices.end(),
                           {0, static_cast<uint32_t>(2 * k + 1), static_cast<uint32_t>(2 * k + 2)});
        fan.groups.push_back(static_cast<uint32_t>(k + 1));
    }
    // The rim points are exploded: each of the n rim positions holds two corners of two
    // groups, 4 visits; the apex n · n.
    const uint64_t apex = uint64_t{kFaces} * kFaces, rims = 4u * kFaces;
    CornerNormalStats stats;
    const std::vector<Point3D> summed = Compute(fan, SmoothingRule::kEqual, &stats, apex + rims);
    EXPECT_EQ(stats.flatPositions, 0u);
    EXPECT_EQ(stats.work, apex + rims);
    const std::vector<Point3D> bounded =
        Compute(fan, SmoothingRule::kEqual, &stats, apex + rims - 1);
    EXPECT_EQ(stats.flatPositions, 1u);
    EXPECT_EQ(stats.work, rims);
    // Groups of their own leave every corner its face's normal either way.
    for (size_t i = 0; i < summed.size(); ++i)
        ExpectNear(bounded[i], summed[i]);
}

}  // namespace
}  // namespace vsdk
