// test_three_ds_normals.cpp: 3DS corner normals against lib3ds's own, and their bounded work.
// Meshes stay under lib3ds's 128 normals per point wherever its routine is the reference.
#include "modellers/three_ds/three_ds_normals.h"

#include <gtest/gtest.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace vsdk {
namespace {

using Vector = std::array<float, 3>;

struct MeshDeleter {
    void operator()(Lib3dsMesh* mesh) const { lib3ds_mesh_free(mesh); }
};
using Mesh = std::unique_ptr<Lib3dsMesh, MeshDeleter>;

struct MeshData {
    std::vector<Vector> points;
    std::vector<std::array<int, 3>> faces;
    std::vector<Lib3dsDword> smoothing;
};

// Face normals as the 3DS reader gives them.
Mesh Build(const MeshData& data) {
    Mesh mesh(lib3ds_mesh_new("m"));
    lib3ds_mesh_new_point_list(mesh.get(), static_cast<Lib3dsDword>(data.points.size()));
    for (size_t i = 0; i < data.points.size(); ++i)
        std::memcpy(mesh->pointL[i].pos, data.points[i].data(), sizeof(Lib3dsVector));
    lib3ds_mesh_new_face_list(mesh.get(), static_cast<Lib3dsDword>(data.faces.size()));
    for (size_t f = 0; f < data.faces.size(); ++f) {
        Lib3dsFace& face = mesh->faceL[f];
        for (int c = 0; c < 3; ++c)
            face.points[c] = static_cast<Lib3dsWord>(data.faces[f][c]);
        face.smoothing = data.smoothing[f];
        lib3ds_vector_normal(face.normal, mesh->pointL[face.points[0]].pos,
                             mesh->pointL[face.points[1]].pos, mesh->pointL[face.points[2]].pos);
    }
    return mesh;
}

// A face's normal as a corner that keeps it gets it: normalised once more.
Vector Renormalized(const float* normal) {
    Lib3dsVector n = {normal[0], normal[1], normal[2]};
    lib3ds_vector_normalize(n);
    return {n[0], n[1], n[2]};
}

Vector Cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vector Unit(const Vector& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// One face per direction, all at point 0, each over two points of its own: the face's normal
// is the direction. groupOf gives each face's smoothing.
template <class GroupOf>
MeshData Fan(const std::vector<Vector>& directions, GroupOf groupOf) {
    MeshData data;
    data.points.push_back({0, 0, 0});
    for (size_t j = 0; j < directions.size(); ++j) {
        const Vector& u = directions[j];
        const Vector side = std::fabs(u[0]) < 0.9f ? Vector{1, 0, 0} : Vector{0, 1, 0};
        const Vector a = Unit(Cross(u, side));
        const Vector b = Cross(u, a);
        const auto first = static_cast<int>(data.points.size());
        data.points.push_back(a);
        data.points.push_back(b);
        data.faces.push_back({0, first, first + 1});
        data.smoothing.push_back(groupOf(j));
    }
    return data;
}

// A square patch of directions around +z, neighbours step apart; lib3ds takes directions
// closer than about 0.00447 for repeats.
std::vector<Vector> TolerancePatch(int side, float step) {
    std::vector<Vector> directions;
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j)
            directions.push_back(
                Unit({step * static_cast<float>(i), step * static_cast<float>(j), 1.0f}));
    }
    return directions;
}

// Directions of a cap 60 degrees wide, about 0.0125 apart: none repeats another.
std::vector<Vector> SpreadCap(int count) {
    std::vector<Vector> directions;
    const double golden = 3.14159265358979 * (3.0 - std::sqrt(5.0));
    for (int i = 0; i < count; ++i) {
        const double z = 1.0 - 0.5 * (i + 0.5) / count;
        const double r = std::sqrt(1.0 - z * z);
        directions.push_back({static_cast<float>(r * std::cos(golden * i)),
                              static_cast<float>(r * std::sin(golden * i)), static_cast<float>(z)});
    }
    return directions;
}

MeshData Grid(int n, float bump, Lib3dsDword group) {
    MeshData data;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            const float h = ((x * 7 + y * 3) % 5 == 0) ? bump : 0.0f;
            data.points.push_back({static_cast<float>(x), static_cast<float>(y), h});
        }
    }
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = y * (n + 1) + x;
            data.faces.push_back({a, a + 1, a + n + 2});
            data.faces.push_back({a, a + n + 2, a + n + 1});
            data.smoothing.push_back(group);
            data.smoothing.push_back((x + y) % 3 == 0 ? 0 : group << (x % 2));
        }
    }
    return data;
}

MeshData UvSphere(int rings, int segments) {
    MeshData data;
    data.points.push_back({0, 0, 1});
    for (int r = 1; r < rings; ++r) {
        const double theta = 3.14159265358979 * r / rings;
        for (int s = 0; s < segments; ++s) {
            const double phi = 2 * 3.14159265358979 * s / segments;
            data.points.push_back({static_cast<float>(std::sin(theta) * std::cos(phi)),
                                   static_cast<float>(std::sin(theta) * std::sin(phi)),
                                   static_cast<float>(std::cos(theta))});
        }
    }
    data.points.push_back({0, 0, -1});
    const int south = static_cast<int>(data.points.size()) - 1;
    auto ring = [segments](int r, int s) { return 1 + (r - 1) * segments + s % segments; };
    for (int s = 0; s < segments; ++s) {
        data.faces.push_back({0, ring(1, s), ring(1, s + 1)});
        data.smoothing.push_back(1);
        data.faces.push_back({south, ring(rings - 1, s + 1), ring(rings - 1, s)});
        data.smoothing.push_back(4);
    }
    for (int r = 1; r + 1 < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            data.faces.push_back({ring(r, s), ring(r + 1, s), ring(r + 1, s + 1)});
            data.faces.push_back({ring(r, s), ring(r + 1, s + 1), ring(r, s + 1)});
            // Bands in groups 1, 2 and 3 (sharing bits with both neighbours), a seam in none.
            const Lib3dsDword band = s == 0 ? 0 : static_cast<Lib3dsDword>(1 + r % 3);
            data.smoothing.push_back(band);
            data.smoothing.push_back(band);
        }
    }
    return data;
}

MeshData Scrambled(uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    std::uniform_int_distribution<int> point(0, 199);
    const Lib3dsDword groups[] = {0, 1, 2, 3, 4, 8, 12, 0xFFFFFFFFu};
    std::uniform_int_distribution<int> group(0, 7);
    MeshData data;
    for (int i = 0; i < 200; ++i)
        data.points.push_back({coordinate(random), coordinate(random), coordinate(random)});
    // Point 200 repeats point 0 and point 201 lies between 0 and 1: flat and needle faces.
    data.points.push_back(data.points[0]);
    data.points.push_back({(data.points[0][0] + data.points[1][0]) / 2,
                           (data.points[0][1] + data.points[1][1]) / 2,
                           (data.points[0][2] + data.points[1][2]) / 2});
    for (int f = 0; f < 600; ++f) {
        data.faces.push_back({point(random), point(random), point(random)});
        data.smoothing.push_back(groups[group(random)]);
    }
    const std::array<int, 3> odd[] = {{0, 0, 1}, {0, 200, 5}, {0, 201, 1}, {1, 0, 201}, {7, 7, 7}};
    for (const auto& face : odd) {
        data.faces.push_back(face);
        data.smoothing.push_back(1);
    }
    return data;
}

TEST(ThreeDSNormals, EqualLib3dsBitForBit) {
    struct Case {
        const char* name;
        MeshData data;
    };
    const Case cases[] = {
        {"flat grid: coplanar faces repeat", Grid(12, 0.0f, 1)},
        {"bumpy grid", Grid(12, 0.4f, 2)},
        {"sphere with bands and a seam", UvSphere(12, 24)},
        {"scrambled with degenerate faces", Scrambled(7)},
        {"fan with neighbours just inside the tolerance",
         Fan(TolerancePatch(11, 0.0044f), [](size_t) { return 1u; })},
        {"fan with neighbours just outside the tolerance",
         Fan(TolerancePatch(11, 0.0045f), [](size_t) { return 1u; })},
        {"fan at the tolerance in mixed groups",
         Fan(TolerancePatch(11, 0.0044f),
             [](size_t j) { return j % 3 == 0 ? 2u : (j % 5 == 0 ? 0u : 3u); })},
        {"fan of 120 distinct normals", Fan(SpreadCap(120), [](size_t) { return 1u; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh mesh = Build(c.data);
        std::vector<Lib3dsVector> expected(3 * c.data.faces.size());
        std::vector<Lib3dsVector> actual(3 * c.data.faces.size());
        lib3ds_mesh_calculate_normals(mesh.get(), expected.data());
        const CornerNormalStats stats = CalculateCornerNormals(*mesh, actual.data());
        EXPECT_EQ(stats.flatPoints, 0u);
        size_t differing = 0;
        for (size_t i = 0; i < expected.size(); ++i)
            differing += std::memcmp(expected[i], actual[i], sizeof(Lib3dsVector)) != 0;
        EXPECT_EQ(differing, 0u);
    }
}

TEST(ThreeDSNormals, FanOfThousandsOfDistinctNormalsSumsThemAllInLinearWork) {
    constexpr int kFaces = 20000;
    const Mesh mesh = Build(Fan(SpreadCap(kFaces), [](size_t) { return 1u; }));
    std::vector<Lib3dsVector> normals(3 * kFaces);
    const CornerNormalStats stats = CalculateCornerNormals(*mesh, normals.data());
    EXPECT_EQ(stats.flatPoints, 0u);
    // A scan of the normals summed so far would compare about kFaces² / 2 times.
    EXPECT_LT(stats.comparisons, 64u * kFaces);
    // No direction repeats another, so the apex sums every face, the latest first.
    Lib3dsVector sum = {0, 0, 0};
    for (int f = kFaces - 1; f >= 0; --f)
        lib3ds_vector_add(sum, sum, mesh->faceL[f].normal);
    lib3ds_vector_normalize(sum);
    for (int f = 0; f < kFaces; ++f) {
        ASSERT_EQ(std::memcmp(normals[3 * f], sum, sizeof sum), 0) << f;
        // Each rim point lies in its own face only.
        ASSERT_EQ(
            std::memcmp(normals[3 * f + 1], Renormalized(mesh->faceL[f].normal).data(), sizeof sum),
            0)
            << f;
    }
}

TEST(ThreeDSNormals, FanOfDistinctGroupsOverTheBoundKeepsFaceNormalsThere) {
    // Each face in a group of its own (many sharing bits): summing every group at the apex
    // would visit kFaces² faces.
    constexpr int kFaces = 30000;
    const Mesh mesh = Build(Fan(SpreadCap(kFaces), [](size_t j) { return 1u + j; }));
    std::vector<Lib3dsVector> normals(3 * kFaces);
    const CornerNormalStats stats = CalculateCornerNormals(*mesh, normals.data());
    EXPECT_EQ(stats.flatPoints, 1u);
    EXPECT_EQ(stats.comparisons, 0u);
    for (int f = 0; f < kFaces; ++f) {
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(std::memcmp(normals[3 * f + c], Renormalized(mesh->faceL[f].normal).data(),
                                  sizeof(Lib3dsVector)),
                      0)
                << f;
    }

    // The bound is the sums' face visits: exactly at it every point is summed.
    constexpr int kSmall = 100;
    const Mesh small = Build(Fan(SpreadCap(kSmall), [](size_t j) { return 1u + j; }));
    std::vector<Lib3dsVector> expected(3 * kSmall), actual(3 * kSmall);
    lib3ds_mesh_calculate_normals(small.get(), expected.data());
    const uint64_t apex = uint64_t{kSmall} * kSmall;
    const uint64_t rims = 2 * kSmall;
    EXPECT_EQ(CalculateCornerNormals(*small, actual.data(), apex + rims).flatPoints, 0u);
    EXPECT_EQ(std::memcmp(expected.data(), actual.data(), actual.size() * sizeof(Lib3dsVector)), 0);
    EXPECT_EQ(CalculateCornerNormals(*small, actual.data(), apex + rims - 1).flatPoints, 1u);
}

}  // namespace
}  // namespace vsdk
