// test_polygon_cube_overlap.cpp: the polygon-box test against a separating-axis reference.
// The reference projects triangle and box on the 13 candidate axes in double precision.
#include "geometry/polygon_cube_overlap.h"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace vsdk {
namespace {

// Triangle-box overlap by the separating axis theorem (box boundary included); margin > 0
// reports how far the nearest axis separates or overlaps, to skip touching cases.
bool SeparatingAxisOverlap(const Point3D v[3], const Point3D& centre, const Point3D& size,
                           double& margin) {
    double p[3][3];
    const double half[3] = {size.x * 0.5, size.y * 0.5, size.z * 0.5};
    for (int i = 0; i < 3; ++i) {
        // Corners are taken relative to the box centre, so the box projects onto any axis as a
        // symmetric interval [−r, r]. The cast comes before the subtraction so that no float
        // rounding enters.
        p[i][0] = double(v[i].x) - centre.x;
        p[i][1] = double(v[i].y) - centre.y;
        p[i][2] = double(v[i].z) - centre.z;
    }
    double e[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            e[i][k] = p[(i + 1) % 3][k] - p[i][k];
    // Three box face normals, then the triangle's normal, then nine cross products of a triangle
    // edge with a box axis: 3 + 1 + 9 = 13. If none of these directions separates the triangle
    // from the box, they overlap.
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
        // A repeated corner, collinear corners or an edge parallel to a box axis give a cross
        // product of zero, which names no direction and would divide by zero below.
        if (length < 1e-12) continue;
        double lo = 1e300, hi = -1e300;
        for (int i = 0; i < 3; ++i) {
            const double d = (p[i][0] * a[0] + p[i][1] * a[1] + p[i][2] * a[2]) / length;
            lo = std::min(lo, d);
            hi = std::max(hi, d);
        }
        // Half the box's extent along the axis. Dividing by length here and in d makes gap a true
        // distance, so one margin threshold fits all axes.
        const double r =
            (half[0] * std::fabs(a[0]) + half[1] * std::fabs(a[1]) + half[2] * std::fabs(a[2])) /
            length;
        // Positive when the intervals are apart, otherwise negative by the depth of overlap. With
        // r = 1, a triangle at [1.2, 2] gives max(0.2, −3) = 0.2, and one at [−0.5, 2] gives
        // max(−1.5, −3) = −1.5. A gap of exactly 0 still counts as overlap.
        const double gap = std::max(lo - r, -r - hi);
        // The loop runs on after a separating axis is found, because margin needs the smallest gap
        // over every axis tried.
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
    // The box includes its boundary: 1 / 2 is exactly 0.5 and counts as inside, while 1.0001 / 2 =
    // 0.50005 does not.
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
    // All 101 points sit at 50, far outside the box, and yet true is expected: with that many
    // vertices the answer is a conservative yes, not a geometric result. A count of 0 over the
    // same array gives false.
    Point3D many[101];
    for (Point3D& p : many)
        p = {50, 50, 50};
    EXPECT_TRUE(FastPolygonIntersectsCube(101, many, centre, size));
    EXPECT_FALSE(FastPolygonIntersectsCube(0, many, centre, size));
}

// Floats a few steps either side of value.
std::vector<float> Around(float value, int steps) {
    std::vector<float> out{value};
    float up = value, down = value;
    for (int i = 0; i < steps; ++i) {
        up = std::nextafter(up, HUGE_VALF);
        down = std::nextafter(down, -HUGE_VALF);
        out.push_back(up);
        out.push_back(down);
    }
    return out;
}

TEST(HalfSizeBound, ComparisonsMatchTheQuotientsAgainstHalf) {
    // The extremes matter because half a size need not be a float. At 3 denormal steps the half,
    // 1.5 steps, rounds to 2, yet a distance of 2 steps gives 2 / 3 > 0.5. Comparing against the
    // rounded half would miss it, so the bound has to be 1 step.
    std::vector<float> sizes = {1.0f,
                                0.1f,
                                3.0f,
                                0.042f * 1.000005f,
                                1e-30f,
                                1e30f,
                                FLT_MAX,
                                FLT_MIN,
                                3 * std::numeric_limits<float>::denorm_min()};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
    for (int i = 0; i < 200; ++i)
        sizes.push_back(std::exp2(exponent(random)));
    for (const float size : sizes) {
        SCOPED_TRACE(size);
        const float bound = HalfSizeBound(size);
        // A NaN distance must fail both comparisons, as its quotient does; infinities must pass on
        // their own side, and signed zeros on neither.
        std::vector<float> values = {0.0f, -0.0f, HUGE_VALF, -HUGE_VALF, NAN, size, -size};
        // The answer can only change near half the size, so neighbours are taken around both the
        // plain half and the returned bound, which may differ.
        for (const float centre : {size * 0.5f, bound}) {
            for (const float d : Around(centre, 6)) {
                values.push_back(d);
                values.push_back(-d);
            }
        }
        for (const float d : values) {
            const float quotient = d / size;
            ASSERT_EQ(quotient > 0.5f, d > bound) << d;
            ASSERT_EQ(quotient < -0.5f, d < -bound) << d;
        }
    }
}

TEST(FastTriangleIntersectsCube, AgreesWithTheFullTestOnGridCells) {
    // Corners on and a few floats either side of the cells' faces, where a rounding apart
    // would show, and anywhere near the cells.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::uniform_int_distribution<int> cell(0, 7), step(-3, 3), pick(0, 3);
    int decidedInside = 0, fullTest = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const Point3D min{unit(random) * 4 - 2, unit(random) * 4 - 2, unit(random) * 4 - 2};
        const float cellSize = 0.01f + unit(random);
        // The tested box is slightly larger than the cell, so the boxes of neighbouring cells
        // overlap a little.
        const Point3D size = Point3D{cellSize, cellSize, cellSize} * 1.000005f;
        const Point3D bound{HalfSizeBound(size.x), HalfSizeBound(size.y), HalfSizeBound(size.z)};
        const auto coordinate = [&](int axis) {
            // Half of the picks aim at the plain half-size and half at the bound, since these can
            // be different floats and a wrong comparison would show between them.
            const float half = pick(random) < 2 ? 0.5f * size[axis] : bound[axis];
            const float face =
                min[axis] + (cell(random) + 0.5f) * cellSize + (pick(random) < 2 ? -half : half);
            if (pick(random) == 0) return min[axis] + unit(random) * 8 * cellSize;
            float value = face;
            // Counts k to 0 from either sign: 2 moves up two floats, −3 moves down three.
            for (int k = step(random); k != 0; k += k > 0 ? -1 : 1)
                value = std::nextafter(value, k > 0 ? HUGE_VALF : -HUGE_VALF);
            return value;
        };
        for (int t = 0; t < 20; ++t) {
            Point3D corners[3];
            for (Point3D& c : corners)
                c = {coordinate(0), coordinate(1), coordinate(2)};
            if (t % 5 == 0) corners[2] = corners[1];
            // The lanes are built from the corners alone, so one set serves all 512 cells.
            const TriangleLanes lanes(corners);
            for (uint32_t x = 0; x < 8; ++x) {
                const float cx = min.x + (x + 0.5f) * cellSize;
                // A face code depends on one axis, so the x codes are found once per slab and the
                // y codes once per row, then combined with the z codes by OR. The same cx goes to
                // the full test, so both see the same rounding of the centre.
                const uint32_t codesX = lanes.FaceCodes(0, cx, bound.x);
                for (uint32_t y = 0; y < 8; ++y) {
                    const float cy = min.y + (y + 0.5f) * cellSize;
                    const uint32_t codesXY = codesX | lanes.FaceCodes(1, cy, bound.y);
                    for (uint32_t z = 0; z < 8; ++z) {
                        const float cz = min.z + (z + 0.5f) * cellSize;
                        const uint32_t codes = codesXY | lanes.FaceCodes(2, cz, bound.z);
                        const Point3D centre{cx, cy, cz};
                        const bool expected = FastPolygonIntersectsCube(3, corners, centre, size);
                        ASSERT_EQ(FastTriangleIntersectsCube(lanes, codes, centre, size), expected)
                            << "trial " << trial << " triangle " << t;
                        // A corner inside by the quotients, as the full test maps it.
                        bool inside = false;
                        for (const Point3D& c : corners) {
                            // This divides by the size instead of using the bounds, so the tally
                            // does not lean on the codes being tested. It feeds the counters, not
                            // the verdict.
                            const Point3D q = {(c.x - cx) / size.x, (c.y - cy) / size.y,
                                               (c.z - cz) / size.z};
                            inside = inside || (std::fabs(q.x) <= 0.5f && std::fabs(q.y) <= 0.5f &&
                                                std::fabs(q.z) <= 0.5f);
                        }
                        decidedInside += inside ? 1 : 0;
                        fullTest += inside ? 0 : 1;
                    }
                }
            }
        }
    }
    // Cells with a corner inside and cells without are both met often.
    EXPECT_GT(decidedInside, 10000);
    EXPECT_GT(fullTest, 10000);
}

// FastTriangleIntersectsCube with the codes a grid scan finds for that box.
bool TriangleByLanes(const Point3D corners[3], const Point3D& centre, const Point3D& size) {
    const TriangleLanes lanes(corners);
    // Each axis adds its own bits by OR, so the mask has to start at 0. The codes must come from
    // the same lanes, centre and size that are passed on, with HalfSizeBound of the size as the
    // bound.
    uint32_t codes = 0;
    for (int axis = 0; axis < 3; ++axis)
        codes |= lanes.FaceCodes(axis, centre[axis], HalfSizeBound(size[axis]));
    return FastTriangleIntersectsCube(lanes, codes, centre, size);
}

TEST(FastTriangleIntersectsCube, TouchingAndDegenerateTriangles) {
    // The box [−1, 1]³: quotients by its size 2 are exact, so a corner, edge or plane placed on
    // its boundary stays there in cube space. Every corner lies outside, so the later stages
    // decide, to the geometry's answer where there is one.
    const Point3D centre{0, 0, 0}, size{2, 2, 2};
    const float past = std::nextafter(1.0f, 2.0f);
    const float inf = HUGE_VALF, nan = std::numeric_limits<float>::quiet_NaN();
    // kEither marks cases with no firm geometric answer; there the two tests need only agree with
    // each other.
    enum class Answer { kMeets, kMisses, kEither };
    struct Case {
        const char* name;
        Point3D corners[3];
        Answer answer;
    };
    // Coordinate sums explain the diagonal cases. The box reaches x + y = 2 on an edge and x + y +
    // z = 3 at a corner. The triangle beyond an edge plane has x + y of at least 2.5, and the one
    // beyond a corner plane has x + y + z = 3.1 at each corner, though neither lies wholly past
    // one face. The plane on a corner sums to exactly 3 and touches at (1, 1, 1).
    const Case cases[] = {
        {"in the plane of a face, over it", {{1, -3, 0}, {1, 3, 3}, {1, 3, -3}}, Answer::kMeets},
        {"just off that face", {{past, -3, 0}, {past, 3, 3}, {past, 3, -3}}, Answer::kMisses},
        {"plane on an edge", {{3, -1, -5}, {-1, 3, -5}, {1, 1, 5}}, Answer::kMeets},
        // Within rounding of the edge, the full test may answer either way.
        {"plane a float past that edge", {{3, -1, -5}, {-1, 3, -5}, {1, past, 5}}, Answer::kEither},
        {"plane past that edge", {{3, -1, -5}, {-1, 3, -5}, {1, 1.001f, 5}}, Answer::kMisses},
        {"plane on a corner", {{5, -1, -1}, {-1, 5, -1}, {-1, -1, 5}}, Answer::kMeets},
        {"plane just past that corner",
         {{5, -1, -1}, {-1, 5, -1}, {-1, -1, std::nextafter(5.0f, 6.0f)}},
         Answer::kMisses},
        {"edge along a box edge", {{1, 1, -3}, {1, 1, 3}, {5, 5, 0}}, Answer::kMeets},
        {"edge through a box corner only", {{-1, 3, -1}, {3, -1, 3}, {9, 9, -9}}, Answer::kMeets},
        {"edge through the box", {{-3, 0.25f, 0}, {3, 0.25f, 0}, {0, 9, 9}}, Answer::kMeets},
        {"edges past the box", {{-3, past, 0}, {3, past, 0}, {0, 9, 0}}, Answer::kMisses},
        {"big, cutting the box",
         {{-10, -10, 0.2f}, {10, -10, 0.2f}, {0, 20, 0.2f}},
         Answer::kMeets},
        {"beyond an edge plane", {{2.5f, 0, 0}, {0, 2.5f, 0}, {3, 3, 0}}, Answer::kMisses},
        {"beyond a corner plane",
         {{1.5f, 1.5f, 0.1f}, {1.5f, 0.1f, 1.5f}, {0.1f, 1.5f, 1.5f}},
         Answer::kMisses},
        {"two corners the same, through the box",
         {{-3, 0, 0}, {3, 0, 0}, {3, 0, 0}},
         Answer::kMeets},
        {"collinear through the box", {{-3, 0, -3}, {3, 0, 3}, {9, 0, 9}}, Answer::kMeets},
        {"collinear past the box", {{-3, 4, 0}, {1, 2, 0}, {5, 0, 0}}, Answer::kMisses},
        {"infinite corners", {{-inf, 0, 0}, {inf, 0, 0}, {0, inf, 0}}, Answer::kEither},
        {"a NaN corner", {{nan, 0, 0}, {3, 0, 0}, {0, 3, 0}}, Answer::kEither},
        {"NaN corners", {{nan, 3, 0}, {3, nan, 0}, {0, 3, nan}}, Answer::kEither},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool full = FastPolygonIntersectsCube(3, c.corners, centre, size);
        EXPECT_EQ(TriangleByLanes(c.corners, centre, size), full);
        if (c.answer != Answer::kEither) {
            EXPECT_EQ(full, c.answer == Answer::kMeets);
        }
    }
}

TEST(FastTriangleIntersectsCube, AgreesWithTheFullTestOnTouchingAndDegenerateTriangles) {
    // Boxes of unequal sides; corners on a box face, edge or corner plane, a float or two
    // beside it, or anywhere near; triangles with corners repeated, collinear or far away.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 7), step(-2, 2), power(-4, 4);
    int laterStages = 0, laterMeets = 0;
    for (int trial = 0; trial < 200000; ++trial) {
        // Dyadic centres and sizes keep boundary corners exactly on the boundary in cube space
        // half the time; the rest round as a scene's boxes do.
        const bool exact = trial % 2 == 0;
        Point3D centre, size;
        for (int k = 0; k < 3; ++k) {
            size[k] = exact ? std::ldexp(1.0f, power(random)) : std::exp2(2.0f * unit(random));
            centre[k] = exact ? std::ldexp(std::round(unit(random) * 8), -3) : unit(random);
        }
        const auto coordinate = [&](int k) {
            const float half = 0.5f * size[k];
            float value = centre[k];
            // Counted in half-sizes from the centre, picks 0 to 3 land on a face, 4 within 3, 5
            // within 40, and 6 or 7 at 2. Such offsets can reach planes through a box corner: 2, 2
            // and −1 add to 3, as the corner's own 1 + 1 + 1 does.
            switch (pick(random)) {
                case 0:
                case 1:
                    value += half;
                    break;
                case 2:
                case 3:
                    value -= half;
                    break;
                case 4:
                    value += 3 * half * unit(random);
                    break;
                case 5:
                    value += 40 * half * unit(random);
                    break;
                default:
                    value += (pick(random) < 4 ? -half : half) * 2;
                    break;
            }
            for (int s = step(random); s != 0; s += s > 0 ? -1 : 1)
                value = std::nextafter(value, s > 0 ? HUGE_VALF : -HUGE_VALF);
            return value;
        };
        Point3D corners[3];
        for (Point3D& c : corners)
            c = {coordinate(0), coordinate(1), coordinate(2)};
        // Cases 1 to 4 give a repeated corner, a single point, a third corner on the line beyond
        // the second, and a midpoint. Since exact follows the parity of trial, the point and
        // midpoint cases meet exact boxes and the other two meet rounding ones.
        switch (trial % 8) {
            case 1:
                corners[2] = corners[0];
                break;
            case 2:
                corners[1] = corners[2] = corners[0];
                break;
            case 3:
                corners[2] = corners[0] + (corners[1] - corners[0]) * 2.0f;
                break;
            case 4:
                corners[2] = corners[1] * 0.5f + corners[0] * 0.5f;
                break;
            default:
                break;
        }
        const bool full = FastPolygonIntersectsCube(3, corners, centre, size);
        ASSERT_EQ(TriangleByLanes(corners, centre, size), full) << "trial " << trial;
        // Whether the first stage left it to the later ones: no corner inside, and no face
        // with every corner beyond it.
        bool inside = false;
        // Starts with all six face bits set, so that the AND over the corners leaves just the
        // faces that every corner is beyond.
        uint32_t beyondAll = 0x3F;
        for (const Point3D& c : corners) {
            uint32_t beyond = 0;
            for (int k = 0; k < 3; ++k) {
                const float q = (c[k] - centre[k]) / size[k];
                // Bit 2k stands for the upper face of axis k and bit 2k + 1 for the lower. A
                // corner at q = (0.7, 0, −0.9) sets bits 0 and 5, giving 0x21; one that sets no
                // bits is inside.
                beyond |= (q > 0.5f ? 1u : 0u) << (2 * k);
                beyond |= (q < -0.5f ? 1u : 0u) << (2 * k + 1);
            }
            inside = inside || beyond == 0;
            beyondAll &= beyond;
        }
        if (!inside && beyondAll == 0) {
            ++laterStages;
            laterMeets += full ? 1 : 0;
        }
    }
    // The later stages are reached often, and answer both ways often.
    EXPECT_GT(laterStages, 20000);
    EXPECT_GT(laterMeets, 5000);
    // The upper limit demands more than 5000 misses among them, so agreement is not shown on one
    // answer alone.
    EXPECT_LT(laterMeets, laterStages - 5000);
}

}  // namespace
}  // namespace vsdk
