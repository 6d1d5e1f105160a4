// test_three_ds_normals.cpp: 3DS corner normals by smoothing masks and positions, bounded work.
// Expected normals are face normals and their bisectors, worked out by hand.
#include "modellers/three_ds/three_ds_normals.h"

#include <gtest/gtest.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <algorithm>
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

// Each face given points of its own at the same positions.
MeshData Exploded(const MeshData& data) {
    MeshData out;
    out.smoothing = data.smoothing;
    for (const auto& face : data.faces) {
        const auto first = static_cast<int>(out.points.size());
        for (int c = 0; c < 3; ++c)
            out.points.push_back(data.points[static_cast<size_t>(face[c])]);
        out.faces.push_back({first, first + 1, first + 2});
    }
    return out;
}

std::vector<Point3D> Normals(const MeshData& data, CornerNormalStats* stats = nullptr,
                             uint64_t bound = kCornerNormalWork) {
    const Mesh mesh = Build(data);
    std::vector<Point3D> normals(3 * data.faces.size());
    const CornerNormalStats done = CalculateCornerNormals(*mesh, normals.data(), bound);
    if (stats != nullptr) *stats = done;
    return normals;
}

Point3D FaceNormal(const MeshData& data, size_t f) {
    const auto& face = data.faces[f];
    const Vector& a = data.points[static_cast<size_t>(face[0])];
    const Vector& b = data.points[static_cast<size_t>(face[1])];
    const Vector& c = data.points[static_cast<size_t>(face[2])];
    const Vector n = Unit(
        Cross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]}));
    return {n[0], n[1], n[2]};
}

void ExpectNear(const Point3D& actual, const Point3D& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Two faces over the edge from (0, 0, 0) to (0, 1, 0): the first leans to −x, the second
// to +x, each by lean in z over 1 in x. Points 0 and 1 are the edge, 2 and 3 the far corners.
MeshData Edge(float lean, bool separate, Lib3dsDword first, Lib3dsDword second) {
    MeshData data;
    data.points = {{0, 0, 0}, {0, 1, 0}, {-1, 0, -lean}, {1, 0, -lean}};
    data.faces = {{0, 1, 2}, {0, 3, 1}};
    data.smoothing = {first, second};
    return separate ? Exploded(data) : data;
}

TEST(ThreeDSNormals, GroupsSmoothCornersAtOnePositionWhateverTheirPoints) {
    // Faces at right angles (lean 1): smoothed, the edge's corners point straight up.
    struct Case {
        const char* name;
        bool separate;
        Lib3dsDword first, second;
        bool smooth;
    };
    const Case cases[] = {
        {"shared points, one group", false, 1, 1, true},
        {"points of their own, one group", true, 1, 1, true},
        {"points of their own, masks sharing a bit", true, 3, 6, true},
        {"points of their own, different groups", true, 1, 2, false},
        {"shared points, different groups", false, 1, 2, false},
        {"one face flat", true, 0, 1, false},
        {"both flat", true, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeshData data = Edge(1.0f, c.separate, c.first, c.second);
        const std::vector<Point3D> normals = Normals(data);
        for (size_t f = 0; f < 2; ++f) {
            const Point3D own = FaceNormal(data, f);
            // Corners in stored order: (edge, edge, far) and (edge, far, edge).
            const size_t far = f == 0 ? 2 : 1;
            for (size_t k = 0; k < 3; ++k) {
                const bool onEdge = k != far;
                ExpectNear(normals[3 * f + k], c.smooth && onEdge ? Point3D{0, 0, 1} : own);
            }
        }
    }
}

TEST(ThreeDSNormals, BackToBackSheetsStaySeparateInOneGroup) {
    struct Case {
        const char* name;
        MeshData data;
    };
    // A panel stored twice, once for each side; a wing's upper and lower skins meeting at a
    // trailing edge 11 degrees wide (normals 169 degrees apart).
    MeshData panel;
    panel.points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    panel.faces = {{0, 1, 2}, {0, 2, 1}};
    panel.smoothing = {1, 1};
    MeshData wing;
    wing.points = {{0, 0, 0}, {0, 1, 0}, {-1, 0, 0.1f}, {-1, 0, -0.1f}};
    wing.faces = {{0, 1, 2}, {0, 3, 1}};
    wing.smoothing = {1, 1};
    const Case cases[] = {
        {"panel, shared points", panel},
        {"panel, points of their own", Exploded(panel)},
        {"wing, shared points", wing},
        {"wing, points of their own", Exploded(wing)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Point3D> normals = Normals(c.data);
        for (size_t f = 0; f < 2; ++f) {
            for (size_t k = 0; k < 3; ++k)
                ExpectNear(normals[3 * f + k], FaceNormal(c.data, f));
        }
    }
    // The same edge opened to 135 degrees between the normals still smooths.
    const MeshData open = Edge(std::tan(67.4f * 3.14159265f / 180), true, 1, 1);
    ExpectNear(Normals(open)[0], {0, 0, 1});
}

TEST(ThreeDSNormals, PointsOfTheirOwnGiveTheNormalsOfSharedPoints) {
    const MeshData sphere = UvSphere(12, 24);
    const std::vector<Point3D> shared = Normals(sphere);
    const std::vector<Point3D> exploded = Normals(Exploded(sphere));
    ASSERT_EQ(shared.size(), exploded.size());
    EXPECT_EQ(std::memcmp(shared.data(), exploded.data(), shared.size() * sizeof(Point3D)), 0);

    // In one group every corner leans from its point's radius by less than 2 degrees.
    MeshData whole = Exploded(sphere);
    std::fill(whole.smoothing.begin(), whole.smoothing.end(), 1u);
    const std::vector<Point3D> normals = Normals(whole);
    for (size_t f = 0; f < whole.faces.size(); ++f) {
        for (size_t k = 0; k < 3; ++k) {
            const Vector& p = whole.points[static_cast<size_t>(whole.faces[f][k])];
            const float cosine = Dot(normals[3 * f + k], Point3D{p[0], p[1], p[2]});
            ASSERT_GT(cosine, std::cos(2.0f * 3.14159265f / 180)) << f << " " << k;
        }
    }
}

TEST(ThreeDSNormals, DegenerateFacesGiveUnitNormals) {
    const MeshData scrambled = Scrambled(7);
    for (const MeshData& data : {scrambled, Exploded(scrambled)}) {
        const std::vector<Point3D> normals = Normals(data);
        for (size_t i = 0; i < normals.size(); ++i) {
            ASSERT_TRUE(std::isfinite(normals[i].x) && std::isfinite(normals[i].y) &&
                        std::isfinite(normals[i].z))
                << i;
            ASSERT_NEAR(Length(normals[i]), 1.0f, 1e-5f) << i;
        }
    }
}

TEST(ThreeDSNormals, FanOfThousandsOfDistinctNormalsSumsThemAllInLinearWork) {
    constexpr int kFaces = 20000;
    const MeshData fan = Fan(SpreadCap(kFaces), [](size_t) { return 1u; });
    CornerNormalStats stats;
    const std::vector<Point3D> normals = Normals(fan, &stats);
    EXPECT_EQ(stats.flatPositions, 0u);
    // One sum at the apex, one per rim point: a sum per corner would take kFaces² visits.
    EXPECT_EQ(stats.work, 3u * kFaces);
    // Every face meets the apex at a right angle: their normals count alike.
    double sum[3] = {0, 0, 0};
    for (const Vector& u : SpreadCap(kFaces)) {
        const Vector n = Unit(u);
        for (int a = 0; a < 3; ++a)
            sum[a] += n[a];
    }
    const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    const Point3D apex{static_cast<float>(sum[0] / length), static_cast<float>(sum[1] / length),
                       static_cast<float>(sum[2] / length)};
    for (size_t f = 0; f < static_cast<size_t>(kFaces); f += 97) {
        ExpectNear(normals[3 * f], apex);
        // Each rim point lies in its own face only.
        ExpectNear(normals[3 * f + 1], FaceNormal(fan, f), 1e-4f);
    }
}

TEST(ThreeDSNormals, FanOfDistinctGroupsOverTheBoundKeepsFaceNormalsThere) {
    // Each face in a group of its own (many sharing bits): summing every group at the apex
    // would visit kFaces² faces.
    constexpr int kFaces = 30000;
    const MeshData fan = Fan(SpreadCap(kFaces), [](size_t j) { return 1u + j; });
    CornerNormalStats stats;
    const std::vector<Point3D> normals = Normals(fan, &stats);
    EXPECT_EQ(stats.flatPositions, 1u);
    // The apex keeps the faces' normals (a few rim points of the fan happen to coincide and
    // smooth there).
    for (size_t f = 0; f < static_cast<size_t>(kFaces); ++f)
        ASSERT_NEAR(Dot(normals[3 * f], FaceNormal(fan, f)), 1.0f, 1e-5f) << f;

    // The bound is the sums' face visits: exactly at it every point is summed.
    constexpr int kSmall = 100;
    const MeshData small = Fan(SpreadCap(kSmall), [](size_t j) { return 1u + j; });
    const uint64_t apex = uint64_t{kSmall} * kSmall;
    const uint64_t rims = 2 * kSmall;
    Normals(small, &stats, apex + rims);
    EXPECT_EQ(stats.flatPositions, 0u);
    EXPECT_EQ(stats.work, apex + rims);
    Normals(small, &stats, apex + rims - 1);
    EXPECT_EQ(stats.flatPositions, 1u);
}

}  // namespace
}  // namespace vsdk
