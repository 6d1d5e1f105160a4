// test_polygon_triangulator.cpp: polygons of known area, placed in tilted planes, split into
// triangles that must cover exactly the polygon: areas summing to its area, all facing its way.
#include "geometry/polygon_triangulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace vsdk {
namespace {

using Vector = std::array<double, 3>;
using Outline = std::vector<std::array<double, 2>>;

constexpr double kPi = 3.14159265358979323846;

Vector Minus(const PolygonCorner& a, const PolygonCorner& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Vector Cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double Dot(const Vector& a, const Vector& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

/// The outline's corners at origin + x·u + y·v.
std::vector<PolygonCorner> Place(const Outline& outline, const Vector& origin, const Vector& u,
                                 const Vector& v) {
    std::vector<PolygonCorner> corners;
    for (const auto& p : outline) {
        corners.push_back({origin[0] + p[0] * u[0] + p[1] * v[0],
                           origin[1] + p[0] * u[1] + p[1] * v[1],
                           origin[2] + p[0] * u[2] + p[1] * v[2]});
    }
    return corners;
}

Outline Regular(int corners, double radius) {
    Outline outline;
    for (int i = 0; i < corners; ++i) {
        const double angle = 2 * kPi * i / corners;
        outline.push_back({radius * std::cos(angle), radius * std::sin(angle)});
    }
    return outline;
}

Outline Star(int points, double outer, double inner) {
    Outline outline;
    for (int i = 0; i < 2 * points; ++i) {
        const double angle = kPi * i / points;
        const double r = i % 2 == 0 ? outer : inner;
        outline.push_back({r * std::cos(angle), r * std::sin(angle)});
    }
    return outline;
}

struct Checked {
    double area = 0;
    size_t triangles = 0;
    bool allFacing = true;
    /// A corner lies inside a triangle's edge: the neighbouring face, which has that corner,
    /// would not share the edge.
    bool cornerOnAnEdge = false;
    std::vector<bool> used;
};

bool InsideEdge(const PolygonCorner& p, const PolygonCorner& q, const PolygonCorner& r) {
    const Vector edge = Minus(q, p);
    const Vector toR = Minus(r, p);
    const Vector off = Cross(edge, toR);
    const double along = Dot(toR, edge);
    return Dot(off, off) <= 1e-18 * Dot(edge, edge) * Dot(edge, edge) && along > 0 &&
           along < Dot(edge, edge) && Dot(toR, toR) > 0 && Dot(Minus(r, q), Minus(r, q)) > 0;
}

/// The triangles' total area and whether each faces along normal; corner numbers in range
/// and distinct within a triangle.
Checked Check(const std::vector<PolygonCorner>& corners, const std::vector<uint32_t>& triangles,
              const Vector& normal) {
    Checked checked;
    checked.used.assign(corners.size(), false);
    EXPECT_EQ(triangles.size() % 3, 0u);
    checked.triangles = triangles.size() / 3;
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        const uint32_t a = triangles[t], b = triangles[t + 1], c = triangles[t + 2];
        EXPECT_LT(std::max({a, b, c}), corners.size());
        EXPECT_TRUE(a != b && b != c && a != c) << a << " " << b << " " << c;
        if (std::max({a, b, c}) >= corners.size()) continue;
        const Vector n = Cross(Minus(corners[b], corners[a]), Minus(corners[c], corners[a]));
        checked.area += std::sqrt(Dot(n, n)) / 2;
        if (!(Dot(n, normal) > 0)) checked.allFacing = false;
        checked.used[a] = checked.used[b] = checked.used[c] = true;
        for (const PolygonCorner& r : corners) {
            if (InsideEdge(corners[a], corners[b], r) || InsideEdge(corners[b], corners[c], r) ||
                InsideEdge(corners[c], corners[a], r))
                checked.cornerOnAnEdge = true;
        }
    }
    return checked;
}

const Outline kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
const Outline kL = {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
const Outline kU = {{0, 0}, {3, 0}, {3, 2}, {2, 2}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
// The U from a corner of its notch: the fan around it leaves the outline at once.
const Outline kUFromNotch = {{2, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}, {3, 0}, {3, 2}, {2, 2}};

struct Case {
    const char* name;
    Outline outline;
    double area;
    /// The fan around corner 0: convex, no corner in line with corner 0 and the next.
    bool fan;
    /// Every corner is a corner of some triangle: no repeated corners or spikes.
    bool everyCorner = true;
};

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"convex", kSquare, 4, true},
        {"dart", {{0, 0}, {2, 1}, {0, 2}, {1, 1}}, 1, false},
        {"L", kL, 3, false},
        {"U", kU, 5, false},
        {"star", Star(5, 2, 0.8), 5 * 2 * 0.8 * std::sin(kPi / 5), false},
        {"concave at corner 0", kUFromNotch, 5, false},
        {"12-gon", Regular(12, 1), 3, true},
        // Comb: ten teeth 1 wide and 3 high over a bar 1 high, gaps 1 wide.
        {"comb",
         [] {
             Outline o = {{0, 0}, {19, 0}};
             for (int i = 9; i >= 0; --i) {
                 o.push_back({2.0 * i + 1, 4});
                 o.push_back({2.0 * i, 4});
                 if (i > 0) {
                     o.push_back({2.0 * i, 1});
                     o.push_back({2.0 * i - 1, 1});
                 }
             }
             return o;
         }(),
         19 + 10 * 3, false},
        // Corners in line with their neighbours stay corners of triangles.
        {"in-line corners", {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {0, 1}}, 4, false},
        {"in-line at corner 0", {{1, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}}, 4, true},
        {"triangle of in-line corners",
         {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 1}, {1, 2}, {0, 3}, {0, 2}, {0, 1}},
         4.5,
         false},
        {"L of in-line corners",
         {{0, 0},
          {1, 0},
          {2, 0},
          {2, 0.5},
          {2, 1},
          {1.5, 1},
          {1, 1},
          {1, 1.5},
          {1, 2},
          {0.5, 2},
          {0, 2},
          {0, 1}},
         3,
         false},
        // A repeated corner and the tip of a spike enclose nothing.
        {"repeated corners",
         {{0, 0}, {2, 0}, {2, 0}, {2, 1}, {1.5, 1}, {1, 1}, {1, 1}, {1, 2}, {0, 2}, {0, 0}},
         3,
         false,
         false},
        // A spike out and back along one line, then an L.
        {"spike",
         {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {1, 3}, {1, 2}, {0, 2}},
         3,
         false,
         false},
    };
    return cases;
}

TEST(PolygonTriangulator, TrianglesCoverThePolygonAndFaceItsWay) {
    // Planes: the xy plane, one tilted about two axes, far from the origin; each outline also
    // runs backwards there, which turns its normal round.
    const double s = 1 / std::sqrt(2.0);
    const double t = 1 / std::sqrt(3.0);
    struct Plane {
        const char* name;
        Vector origin, u, v;
    };
    const Plane planes[] = {
        {"xy", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
        {"tilted", {1000, -500, 20}, {s, s, 0}, {-t, t, t}},
        {"yz", {0, 5, 5}, {0, 0, 1}, {0, 1, 0}},
    };
    PolygonTriangulator triangulator;
    for (const Case& c : Cases()) {
        for (const Plane& plane : planes) {
            for (const bool backwards : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " in " + plane.name +
                             (backwards ? ", backwards" : ""));
                Outline outline = c.outline;
                if (backwards) std::reverse(outline.begin(), outline.end());
                const std::vector<PolygonCorner> corners =
                    Place(outline, plane.origin, plane.u, plane.v);
                Vector normal = Cross(plane.u, plane.v);
                if (backwards) normal = {-normal[0], -normal[1], -normal[2]};
                std::vector<uint32_t> triangles = {7, 7, 7};  // appended to, not replaced
                triangulator.Triangulate(corners.data(), static_cast<uint32_t>(corners.size()),
                                         triangles);
                ASSERT_GE(triangles.size(), 3u);
                EXPECT_EQ(triangles[0], 7u);
                triangles.erase(triangles.begin(), triangles.begin() + 3);
                const Checked checked = Check(corners, triangles, normal);
                EXPECT_NEAR(checked.area, c.area, 1e-9 * c.area);
                EXPECT_TRUE(checked.allFacing);
                EXPECT_LE(checked.triangles, corners.size() - 2);
                EXPECT_FALSE(checked.cornerOnAnEdge);
                if (c.everyCorner) {
                    EXPECT_EQ(std::count(checked.used.begin(), checked.used.end(), false), 0);
                }
                if (c.fan && !backwards) {
                    for (size_t k = 0; k < triangles.size(); k += 3)
                        EXPECT_EQ(triangles[k], 0u) << k;
                }
            }
        }
    }
}

TEST(PolygonTriangulator, RandomSimplePolygonsAreCoveredExactly) {
    // Star-shaped about the origin with random radii: simple, mostly concave.
    std::mt19937 random(20261225);
    std::uniform_real_distribution<double> radius(0.2, 2.0);
    std::uniform_int_distribution<int> count(4, 80);
    PolygonTriangulator triangulator;
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        // The last one has as many corners as are clipped.
        const int n = trial + 1 < 300 ? count(random)
                                      : static_cast<int>(PolygonTriangulator::kMaxClippedCorners);
        Outline outline;
        double area = 0;
        for (int i = 0; i < n; ++i) {
            const double angle = 2 * kPi * i / n;
            const double r = radius(random);
            outline.push_back({r * std::cos(angle), r * std::sin(angle)});
        }
        for (int i = 0; i < n; ++i) {
            const auto& p = outline[static_cast<size_t>(i)];
            const auto& q = outline[static_cast<size_t>((i + 1) % n)];
            area += (p[0] * q[1] - q[0] * p[1]) / 2;
        }
        const std::vector<PolygonCorner> corners =
            Place(outline, {3, 2, 1}, {0, 0.6, 0.8}, {1, 0, 0});
        std::vector<uint32_t> triangles;
        triangulator.Triangulate(corners.data(), static_cast<uint32_t>(n), triangles);
        const Checked checked = Check(corners, triangles, Cross({0, 0.6, 0.8}, {1, 0, 0}));
        EXPECT_NEAR(checked.area, area, 1e-9 * area);
        EXPECT_TRUE(checked.allFacing);
    }
}

TEST(PolygonTriangulator, DegenerateOutlinesEndWithTrianglesOfTheirCorners) {
    struct Degenerate {
        const char* name;
        std::vector<PolygonCorner> corners;
        size_t triangles;  // the number expected
    };
    const std::vector<Degenerate> cases = {
        {"too few", {{0, 0, 0}, {1, 0, 0}}, 0},
        {"triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 1},
        // No area to place the outline in a plane: the fan around corner 0.
        {"in one line", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 2},
        {"one point", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 3},
        // The two halves of a bow tie cancel: no normal either.
        {"bow tie", {{0, 0, 0}, {1, 1, 0}, {1, 0, 0}, {0, 1, 0}}, 2},
        {"not finite", {{0, 0, 0}, {1e308, 0, 0}, {1e308, 1e308, 0}, {0, 1e308, 0}}, 2},
    };
    PolygonTriangulator triangulator;
    for (const Degenerate& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> triangles;
        triangulator.Triangulate(c.corners.data(), static_cast<uint32_t>(c.corners.size()),
                                 triangles);
        EXPECT_EQ(triangles.size(), 3 * c.triangles);
        for (const uint32_t corner : triangles)
            EXPECT_LT(corner, c.corners.size());
    }
}

TEST(PolygonTriangulator, SelfIntersectingOutlinesEndWithinTheirCornerCount) {
    // A pentagram drawn in one stroke, a figure eight with unequal loops, a bow tie whose
    // crossing is off centre, and a random scribble: all end, with corners of the polygon.
    std::vector<std::vector<PolygonCorner>> polygons;
    std::vector<PolygonCorner> pentagram;
    for (int i = 0; i < 5; ++i) {
        const double angle = 2 * kPi * ((2 * i) % 5) / 5;
        pentagram.push_back({std::cos(angle), std::sin(angle), 0});
    }
    polygons.push_back(pentagram);
    polygons.push_back(
        {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {3, 2, 0}, {3, 3, 0}, {1, 3, 0}, {1, 1, 0}, {0, 1, 0}});
    polygons.push_back({{0, 0, 0}, {3, 2, 0}, {3, 0, 0}, {0, 1, 0}});
    std::mt19937 random(7);
    std::uniform_real_distribution<double> coordinate(-1, 1);
    for (int k = 0; k < 50; ++k) {
        std::vector<PolygonCorner> scribble;
        for (int i = 0; i < 30; ++i)
            scribble.push_back({coordinate(random), coordinate(random), 0.01 * coordinate(random)});
        polygons.push_back(scribble);
    }
    PolygonTriangulator triangulator;
    for (const auto& corners : polygons) {
        std::vector<uint32_t> triangles;
        triangulator.Triangulate(corners.data(), static_cast<uint32_t>(corners.size()), triangles);
        EXPECT_LE(triangles.size(), 3 * (corners.size() - 2));
        EXPECT_EQ(triangles.size() % 3, 0u);
        for (const uint32_t corner : triangles)
            EXPECT_LT(corner, corners.size());
    }
}

}  // namespace
}  // namespace vsdk
