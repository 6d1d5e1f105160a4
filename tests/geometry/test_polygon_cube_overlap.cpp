// test_polygon_cube_overlap.cpp: the polygon-box test against a separating-axis reference.
// The reference projects triangle and box on the 13 candidate axes in double precision.
#include "geometry/polygon_cube_overlap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace vsdk {
namespace {

// Triangle-box overlap by the separating axis theorem (box boundary included); margin > 0
// reports how far the nearest axis separates or overlaps, to skip touching cases.
bool SeparatingAxisOverlap(const Point3D v[3], const Point3D& centre, const Point3D& size,
                           double& margin) {
    double p[3][3];
    const double half[3] = {size.x * 0.5, size.y * 0.5, size.z * 0.5};
    for (int i = 0; i < 3; ++i) {
        p[i][0] = double(v[i].x) - centre.x;
        p[i][1] = double(v[i].y) - centre.y;
        p[i][2] = double(v[i].z) - centre.z;
    }
    double e[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            e[i][k] = p[(i + 1) % 3][k] - p[i][k];
    std::vector<std::array<double, 3>> axes = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const auto cross = [](const double* a, const double* b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    axes.push_back(cross(e[0], e[1]));
    for (int i = 0; i < 3; ++i) {
        const double unit[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        for (int k = 0; k < 3; ++k)
            axes.push_back(cross(e[i], unit[k]));
    }
    margin = 1e300;
    bool overlap = true;
    for (const auto& a : axes) {
        const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        if (length < 1e-12) continue;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 3; ++i) {
            const double d = (p[i][0] * a[0] + p[i][1] * a[1] + p[i][2] * a[2]) / length;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        const double r =
            (half[0] * std::fabs(a[0]) + half[1] * std::fabs(a[1]) + half[2] * std::fabs(a[2])) /
            length;
        const double gap = std::max(lo - r, -r - hi);
        margin = std::min(margin, std::fabs(gap));
        if (gap > 0.0) overlap = false;
    }
    return overlap;
}

TEST(FastPolygonIntersectsCube, AgreesWithSeparatingAxesOnRandomTrianglesAndBoxes) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> side(0.1f, 1.0f);
    int overlapping = 0, checked = 0;
    for (int i = 0; i < 100000; ++i) {
        Point3D v[3];
        const float spread = i % 2 ? 1.5f : 0.4f;
        const Point3D at{unit(random), unit(random), unit(random)};
        for (Point3D& corner : v)
            corner = at + Point3D{unit(random), unit(random), unit(random)} * spread;
        const Point3D size{side(random), side(random), side(random)};
        const Point3D centre{unit(random) * 0.3f, unit(random) * 0.3f, unit(random) * 0.3f};
        double margin = 0.0;
        const bool expected = SeparatingAxisOverlap(v, centre, size, margin);
        if (margin < 1e-4) continue;  // touching within rounding: either answer is right
        ++checked;
        overlapping += expected ? 1 : 0;
        ASSERT_EQ(FastPolygonIntersectsCube(3, v, centre, size), expected) << "case " << i;
    }
    EXPECT_GT(checked, 90000);
    EXPECT_GT(overlapping, 10000);
    EXPECT_LT(overlapping, checked - 10000);
}

TEST(FastPolygonIntersectsCube, PointsSegmentsAndSpecialCounts) {
    const Point3D centre{0, 0, 0}, size{2, 2, 2};
    const Point3D onBoundary{1, 0, 0}, outside{1.0001f, 0, 0};
    EXPECT_TRUE(FastPolygonIntersectsCube(1, &onBoundary, centre, size));
    EXPECT_FALSE(FastPolygonIntersectsCube(1, &outside, centre, size));
    const Point3D through[2] = {{-3, 0.5f, 0}, {3, 0.5f, 0}};
    EXPECT_TRUE(FastPolygonIntersectsCube(2, through, centre, size));
    const Point3D parallel[2] = {{-3, 1.01f, 0}, {3, 1.01f, 0}};
    EXPECT_FALSE(FastPolygonIntersectsCube(2, parallel, centre, size));
    // A large triangle cutting the box with all its corners and edges outside.
    const Point3D big[3] = {{-10, -10, 0.2f}, {10, -10, 0.2f}, {0, 20, 0.2f}};
    EXPECT_TRUE(FastPolygonIntersectsCube(3, big, centre, size));
    const Point3D collinear[3] = {{-10, 5, 5}, {0, 5, 5}, {10, 5, 5}};
    EXPECT_FALSE(FastPolygonIntersectsCube(3, collinear, centre, size));
    Point3D many[101];
    for (Point3D& p : many)
        p = {50, 50, 50};
    EXPECT_TRUE(FastPolygonIntersectsCube(101, many, centre, size));
    EXPECT_FALSE(FastPolygonIntersectsCube(0, many, centre, size));
}

}  // namespace
}  // namespace vsdk
