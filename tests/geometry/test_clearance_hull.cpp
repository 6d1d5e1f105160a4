// test_clearance_hull.cpp: triangles cleared of a convex hull against brute force.
#include "geometry/clearance_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace vsdk {
namespace {

// The tetrahedron as a hull with the normals of its faces.
// The first normals count of its faces' normals bound it too.
ClearanceHull Tetrahedron(const Point3D (&t)[4], double radius = 0.0, int normals = 4) {
    ClearanceHull hull;
    for (const Point3D& p : t)
        hull.AddPoint(p, radius);
    const int faces[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 2, 3}};
    for (int i = 0; i < normals; ++i) {
        const int* f = faces[i];
        const Point3D n = Cross(t[f[1]] - t[f[0]], t[f[2]] - t[f[0]]);
        hull.AddNormal(n.x, n.y, n.z);
    }
    EXPECT_TRUE(hull.Finish());
    return hull;
}

// Whether p lies in the tetrahedron (on its boundary too), by the signs of its volumes.
bool Inside(const Point3D (&t)[4], const Point3D& p) {
    const auto volume = [](const Point3D& a, const Point3D& b, const Point3D& c, const Point3D& d) {
        return double(Dot(Cross(b - a, c - a), d - a));
    };
    const double whole = volume(t[0], t[1], t[2], t[3]);
    const double parts[4] = {volume(p, t[1], t[2], t[3]), volume(t[0], p, t[2], t[3]),
                             volume(t[0], t[1], p, t[3]), volume(t[0], t[1], t[2], p)};
    for (double v : parts)
        if (v * whole < 0.0) return false;
    return true;
}

// Brute force: some point of a fine grid on the triangle lies in the tetrahedron.
bool GridMeets(const Point3D (&t)[4], const Point3D& a, const Point3D& b, const Point3D& c) {
    constexpr int kSteps = 40;
    for (int i = 0; i <= kSteps; ++i) {
        for (int j = 0; i + j <= kSteps; ++j) {
            const float u = float(i) / kSteps, v = float(j) / kSteps;
            if (Inside(t, a * (1 - u - v) + b * u + c * v)) return true;
        }
    }
    return false;
}

TEST(ClearanceHull, NeverClearsATriangleThatMeetsTheHull) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    const auto point = [&] {
        return Point3D{coordinate(random), coordinate(random), coordinate(random)};
    };
    uint32_t cleared = 0, meeting = 0;
    for (int i = 0; i < 400; ++i) {
        const Point3D t[4] = {point(), point(), point(), point()};
        const ClearanceHull hull = Tetrahedron(t);
        const Point3D a = point(), b = point(), c = point();
        const bool meets = GridMeets(t, a, b, c);
        const bool clear = hull.Separates(a, b, c);
        meeting += meets ? 1 : 0;
        cleared += clear ? 1 : 0;
        EXPECT_FALSE(meets && clear) << "case " << i;
    }
    // Both kinds occur, and the test clears a fair share of the triangles apart.
    EXPECT_GT(meeting, 40u);
    EXPECT_GT(cleared, (400u - meeting) / 2);
}

TEST(ClearanceHull, FewerNormalsOfEveryCountStayConservative) {
    // Each normal's slab is made apart from the others': an odd count leaves one alone.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    const auto point = [&] {
        return Point3D{coordinate(random), coordinate(random), coordinate(random)};
    };
    for (int normals = 1; normals <= 3; ++normals) {
        uint32_t cleared = 0;
        for (int i = 0; i < 200; ++i) {
            const Point3D t[4] = {point(), point(), point(), point()};
            const ClearanceHull hull = Tetrahedron(t, 0.0, normals);
            const Point3D a = point(), b = point(), c = point();
            const bool clear = hull.Separates(a, b, c);
            cleared += clear ? 1 : 0;
            EXPECT_FALSE(clear && GridMeets(t, a, b, c)) << normals << " normals, case " << i;
        }
        EXPECT_GT(cleared, 20u) << normals << " normals";
    }
}

TEST(ClearanceHull, TouchingIsNotClearButAGapIs) {
    const Point3D t[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const ClearanceHull hull = Tetrahedron(t);
    struct Case {
        const char* name;
        Point3D a, b, c;
        bool clear;
    };
    const Case cases[] = {
        {"sharing a face", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, false},
        {"on a face's plane, overlapping it", {0.2f, 0.2f, 0}, {3, 0.2f, 0}, {0.2f, 3, 0}, false},
        {"through an edge", {0.5f, 0, -1}, {0.5f, 0, 1}, {0.5f, -1, 0}, false},
        {"at a corner", {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, false},
        {"just beyond the slanted face",
         {0.34f, 0.34f, 0.34f},
         {2, 0.4f, 0.4f},
         {0.4f, 2, 0.4f},
         true},
        {"below the base by a little", {-1, -1, -0.001f}, {3, -1, -0.001f}, {-1, 3, -0.001f}, true},
        {"below the base by rounding", {-1, -1, -1e-7f}, {3, -1, -1e-7f}, {-1, 3, -1e-7f}, false},
        {"beside an edge, apart only across it",
         {0.6f, 0.6f, -0.1f},
         {0.6f, 0.6f, 1},
         {2, 2, 0.5f},
         true},
        {"not a number", {NAN, 0, 5}, {0, 1, 5}, {1, 0, 5}, false},
        {"far off", {10, 10, 10}, {11, 10, 10}, {10, 11, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hull.Separates(c.a, c.b, c.c), c.clear);
        // The same triangle in another frame: corners relative to an origin.
        const Point3D origin{100, -50, 3};
        EXPECT_EQ(hull.Separates(c.a - origin, c.b - origin, c.c - origin, origin), c.clear);
    }
}

TEST(ClearanceHull, RadiiWidenThePoints) {
    const Point3D t[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // A triangle 0.01 below the base is apart from the points, not from points widened by 0.02.
    const Point3D a{-1, -1, -0.01f}, b{3, -1, -0.01f}, c{-1, 3, -0.01f};
    EXPECT_TRUE(Tetrahedron(t).Separates(a, b, c));
    EXPECT_FALSE(Tetrahedron(t, 0.02).Separates(a, b, c));
    ClearanceHull empty;
    EXPECT_FALSE(empty.Finish());
    EXPECT_FALSE(empty.Separates(a, b, c));
}

// A coordinate or radius that is not finite, or a negative radius, in any point (first,
// middle or last of three) leaves the hull unfinished, and then nothing is clear.
TEST(ClearanceHull, APointOrRadiusThatIsNotFiniteFinishesNothing) {
    struct Case {
        const char* name;
        double x, y, z, radius;
    };
    const Case cases[] = {
        {"x not a number", NAN, 0, 0, 0},      {"y infinite", 0, INFINITY, 0, 0},
        {"z not a number", 0, 0, NAN, 0},      {"z infinite", 0, 0, -INFINITY, 0},
        {"radius not a number", 0, 0, 0, NAN}, {"radius infinite", 0, 0, 0, INFINITY},
        {"radius negative", 0, 0, 0, -1e-9},
    };
    const Point3D a{5, 5, 5}, b{6, 5, 5}, c{5, 6, 5};
    for (const Case& bad : cases) {
        for (int at = 0; at < 3; ++at) {
            SCOPED_TRACE(std::string(bad.name) + " in point " + std::to_string(at));
            ClearanceHull hull;
            for (int i = 0; i < 3; ++i) {
                if (i == at) {
                    hull.AddPoint(bad.x, bad.y, bad.z, bad.radius);
                } else {
                    hull.AddPoint(double(i), 1.0, -1.0, 0.1);
                }
            }
            hull.AddNormal(0, 0, 1);
            EXPECT_FALSE(hull.Finish());
            EXPECT_FALSE(hull.Separates(a, b, c));
        }
    }
    // The same points with finite values finish, the far triangle is clear, and the box is
    // the widened points' on every axis, rounded outward by little.
    ClearanceHull good;
    for (int i = 0; i < 3; ++i)
        good.AddPoint(double(i), 1.0 + 0.5 * i, -1.0 - i, 0.1 * (i + 1));
    good.AddNormal(0, 0, 1);
    EXPECT_TRUE(good.Finish());
    EXPECT_TRUE(good.Separates(a, b, c));
    const double low[3] = {-0.1, 0.9, -3.3}, high[3] = {2.3, 2.3, -0.9};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_LE(good.GetLow()[k], low[k]);
        EXPECT_GT(good.GetLow()[k], low[k] - 1e-4);
        EXPECT_GE(good.GetHigh()[k], high[k]);
        EXPECT_LT(good.GetHigh()[k], high[k] + 1e-4);
    }
}

}  // namespace
}  // namespace vsdk
