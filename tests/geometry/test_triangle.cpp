// test_triangle.cpp: the ray-triangle and barycentric kernels and the single-triangle shape.
// Random rays meet an independent watertight test in floats and a plane oracle in double.
#include "geometry/triangle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "shape_checks.h"

namespace vsdk {
namespace {

using shape_checks::ExpectFrameNear;
using shape_checks::ExpectNear;
using shape_checks::ExpectReservedFlags;
using shape_checks::Flagged;
using shape_checks::RandomSource;

// The unit right triangle in z = 0: weights of p1 and p2 are x and y.
const Point3D kP0{0, 0, 0};
const Point3D kP1{1, 0, 0};
const Point3D kP2{0, 1, 0};

using ReferenceHit = shape_checks::LineHit;

// The reference's line hit within the ray's strict range.
ReferenceHit ReferenceInRange(const Ray& ray, const Point3D& p0, const Point3D& p1,
                              const Point3D& p2) {
    // Both comparisons are negated instead of written as t <= 0 or t >= 1, so a NaN t is rejected
    // as well. The bounds are strict: t exactly 0 counts only with an open start, and t exactly 1
    // only with an open end. An empty result stands for a miss.
    const ReferenceHit h = shape_checks::WatertightReference(ray, p0, p1, p2);
    if (!h.hit || (!ray.openStart && !(h.t > 0.0f)) || (!ray.openEnd && !(h.t < 1.0f))) return {};
    return h;
}

// kUnclear is not a failure: it tells the caller that the oracle abstains and that the ray must
// not be judged by it.
enum class Verdict { kHit, kMiss, kUnclear };

// The line meets the plane at t; the barycentric weights of that point decide, in double.
// Within kMargin of an edge or of a range end the float kernel may go either way.
Verdict PlaneOracle(const Ray& ray, const Point3D& p0, const Point3D& p1, const Point3D& p2,
                    double& t) {
    // One margin serves both tests because both quantities are dimensionless: a weight is a
    // fraction of the triangle, and t is a fraction of the ray's direction vector.
    constexpr double kMargin = 1e-4;
    // Coordinates are widened before anything is subtracted, so the edge vectors and every later
    // product are formed in double and carry none of the float kernel's rounding.
    auto d3 = [](const Point3D& p) { return std::array<double, 3>{p.x, p.y, p.z}; };
    auto sub = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    };
    auto dot = [](std::array<double, 3> a, std::array<double, 3> b) {
        return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    };
    auto cross = [](std::array<double, 3> a, std::array<double, 3> b) {
        return std::array<double, 3>{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                     a[0] * b[1] - a[1] * b[0]};
    };
    const auto a = d3(p0), e1 = sub(d3(p1), a), e2 = sub(d3(p2), a);
    const auto o = d3(ray.origin), d = d3(ray.direction);
    const auto n = cross(e1, e2);
    const double nn = dot(n, n), denominator = dot(n, d);
    // nn is the squared length of the normal, so the first test drops triangles whose normal is
    // shorter than 1e-6. The second compares |n·d| with 1e-3 |n||d|, which drops rays within about
    // a thousandth of a radian of the plane, where t would be ill-conditioned. Both return before
    // t is written, so the caller's value stays as it was.
    if (nn < 1e-12 || std::fabs(denominator) < 1e-3 * std::sqrt(nn * dot(d, d)))
        return Verdict::kUnclear;
    // Solves n · (o + t d − a) = 0 for t. The point x below is kept relative to p0, which is what
    // the weight formulas need.
    t = dot(n, sub(a, o)) / denominator;
    const std::array<double, 3> x{o[0] + t * d[0] - a[0], o[1] + t * d[1] - a[1],
                                  o[2] + t * d[2] - a[2]};
    // With x = b1 e1 + b2 e2, the product x × e2 equals b1 n because e2 × e2 vanishes, so its dot
    // with n over n · n leaves b1. In the same way e1 × x equals b2 n. The order of the factors
    // matters: swapping them flips the sign of the weight.
    const double b1 = dot(cross(x, e2), n) / nn;
    const double b2 = dot(cross(e1, x), n) / nn;
    // The point is inside exactly when the smallest of the three weights is positive, so this one
    // number also tells how close the nearest edge is.
    const double weight = std::min({1.0 - b1 - b2, b1, b2});
    // The OK and Bad flags are not opposites. With a closed start, t = 0.00005 sets neither, and
    // the ray ends up unclear; an open start always sets lowOk and never lowBad.
    const bool lowOk = ray.openStart || t > kMargin, lowBad = !ray.openStart && t < -kMargin;
    const bool highOk = ray.openEnd || t < 1.0 - kMargin;
    const bool highBad = !ray.openEnd && t > 1.0 + kMargin;
    // One clear violation is enough for a miss, even if the other quantities are borderline, while
    // a hit needs the weights and both range ends to be clear at once.
    if (weight < -kMargin || lowBad || highBad) return Verdict::kMiss;
    if (weight > kMargin && lowOk && highOk) return Verdict::kHit;
    return Verdict::kUnclear;
}

// The expected triangle frame: x along the first edge, z the unit normal.
void ExpectTriangleFrame(const Transform& frame, const Point3D& p0, const Point3D& p1,
                         const Point3D& p2, const Point3D& at, float tolerance) {
    // The frame is rebuilt from the corners alone. Crossing z with x, in that order, gives the y
    // axis of a right-handed frame; the corner order therefore fixes the side to which z points.
    const Point3D x = Normalize(p1 - p0);
    const Point3D z = Normalize(Cross(p1 - p0, p2 - p0));
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    ExpectFrameNear(frame, x, Cross(z, x), z, at, tolerance);
}

// The sheared frame of a direction: its largest component (a tie going to the later axis)
// is kz, and the frame keeps the winding, so kx, ky, kz run cyclically when that component is
// positive and the other way round when it is negative; the shear carries the two others.
TEST(ShearedRay, DominantAxisTiesAndWindingOfTheFrame) {
    struct Case {
        Point3D direction;
        int kz;
    };
    // Ties are covered in pairs and for all three axes: (-1, 1, 0) goes to y, (-2, 0, 2) to z and
    // (1, 1, 1) to z. In the last case the components are so small that a product of two of them
    // would underflow to zero in float, yet the reciprocal, about 1e30, still fits.
    const Case cases[] = {
        {{1, 0, 0}, 0},         {{-1, 0, 0}, 0},  {{0, 2, -1}, 1},    {{0, -2, 1}, 1},
        {{0.5f, 0.25f, -3}, 2}, {{-1, 1, 0}, 1},  {{1, -1, 0.5f}, 1}, {{1, 1, 1}, 2},
        {{-2, 0, 2}, 2},        {{-2, 0, -2}, 2}, {{3, 0, -2}, 0},    {{1e-30f, -1e-30f, 0}, 1},
    };
    for (const Case& c : cases) {
        const Point3D& d = c.direction;
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        const ShearedRay s(d);
        const float component[3] = {d.x, d.y, d.z};
        // Fatal on a mismatch, because each check below is relative to kz and would only repeat
        // the same error.
        ASSERT_EQ(s.kz, c.kz);
        // For kz = 1 the cyclic order is kx = 2, ky = 0, and the reversed one is kx = 0, ky = 2,
        // as expected for (0, -2, 1). The dominant component is never zero in this table, so
        // exactly one of the two orders must hold.
        const bool cyclic = s.kx == (s.kz + 1) % 3 && s.ky == (s.kz + 2) % 3;
        const bool reversed = s.kx == (s.kz + 2) % 3 && s.ky == (s.kz + 1) % 3;
        EXPECT_EQ(cyclic, component[s.kz] > 0.0f);
        EXPECT_EQ(reversed, component[s.kz] < 0.0f);
        EXPECT_EQ(s.dx, component[s.kx]);
        EXPECT_EQ(s.dy, component[s.ky]);
        EXPECT_EQ(s.dz, component[s.kz]);
        // Exact equality pins the way the shear is computed: one reciprocal, then a multiplication
        // for each of the other axes. Dividing each component by dz directly could differ in the
        // last bit and fail here.
        EXPECT_EQ(s.sz, 1.0f / component[s.kz]);
        EXPECT_EQ(s.sx, component[s.kx] * s.sz);
        EXPECT_EQ(s.sy, component[s.ky] * s.sz);
    }
}

TEST(IntersectRayTriangle, ExactCasesOnEdgesVerticesAndRangeEnds) {
    constexpr float kNudge = 0x1p-20f;  // exactly representable beside every value below
    // The values t, u and v are compared only where hit is true; the zeros in the rows that miss
    // are fillers.
    struct Case {
        const char* name;
        Ray ray;
        bool hit;
        float t, u, v;
    };
    // A vertical segment from z = 1 to z = -1 meets the plane z = 0 at t = 0.5, and there x and y
    // are directly the expected u and v. In this kernel u is the weight of p1 and v that of p2.
    auto down = [](float x, float y) { return Ray::Segment({x, y, 1}, {x, y, -1}); };
    // The parameter t counts direction vectors, not a clamped fraction: from z = 10 towards z = 9
    // the plane lies at t = 10, which only an open end accepts. In the subnormal row the
    // direction's z is about -8e-39, whose reciprocal, about 1.25e38 in size, still lies below the
    // largest float.
    const Case cases[] = {
        {"interior", down(0.25f, 0.25f), true, 0.5f, 0.25f, 0.25f},
        {"vertex p0", down(0, 0), true, 0.5f, 0, 0},
        {"vertex p1", down(1, 0), true, 0.5f, 1, 0},
        {"vertex p2", down(0, 1), true, 0.5f, 0, 1},
        {"edge p0p1", down(0.5f, 0), true, 0.5f, 0.5f, 0},
        {"edge p0p2", down(0, 0.5f), true, 0.5f, 0, 0.5f},
        {"edge p1p2", down(0.75f, 0.25f), true, 0.5f, 0.75f, 0.25f},
        {"outside p0p2", down(-kNudge, 0.5f), false, 0, 0, 0},
        {"outside p0p1", down(0.5f, -kNudge), false, 0, 0, 0},
        {"outside p1p2", down(0.5f, 0.5f + kNudge), false, 0, 0, 0},
        {"beyond p1", down(1 + kNudge, 0), false, 0, 0, 0},
        {"from behind", Ray::Segment({0.25f, 0.5f, -1}, {0.25f, 0.5f, 1}), true, 0.5f, 0.25f, 0.5f},
        {"end on plane", Ray::Segment({0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}), false, 0, 0, 0},
        {"end on plane, open end",
         Flagged(Ray::Segment({0.25f, 0.25f, 1}, {0.25f, 0.25f, 0}), false, true), true, 1, 0.25f,
         0.25f},
        {"start on plane", Ray::Segment({0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}), false, 0, 0, 0},
        {"start on plane, open start",
         Flagged(Ray::Segment({0.25f, 0.25f, 0}, {0.25f, 0.25f, -1}), true, false), true, 0, 0.25f,
         0.25f},
        {"far beyond the end", Ray::Segment({0.25f, 0.25f, 10}, {0.25f, 0.25f, 9}), false, 0, 0, 0},
        {"far beyond the end, open end",
         Flagged(Ray::Segment({0.25f, 0.25f, 10}, {0.25f, 0.25f, 9}), false, true), true, 10, 0.25f,
         0.25f},
        {"behind the origin, open start",
         Flagged(Ray::Segment({0.25f, 0.25f, -1}, {0.25f, 0.25f, -2}), true, false), true, -1,
         0.25f, 0.25f},
        {"ray from a point", Ray::FromOrigin({0.25f, 0.25f, 3}, {0, 0, -1}), true, 3, 0.25f, 0.25f},
        {"in the plane", Ray::Segment({-1, 0.25f, 0}, {2, 0.25f, 0}), false, 0, 0, 0},
        // However short the segment, it crosses: the test works in the triangle's own sizes.
        {"short segment", Ray::Segment({0.25f, 0.25f, 1e-38f}, {0.25f, 0.25f, -1e-38f}), true, 0.5f,
         0.25f, 0.25f},
        {"subnormal segment", Ray::Segment({0.25f, 0.25f, 4e-39f}, {0.25f, 0.25f, -4e-39f}), true,
         0.5f, 0.25f, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value -7 is not an expected result in any row, so finding it afterwards shows that
        // the kernel wrote nothing.
        float t = -7, u = -7, v = -7;
        ASSERT_EQ(IntersectRayTriangle(c.ray, kP0, kP1, kP2, t, u, v), c.hit);
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t);
            EXPECT_FLOAT_EQ(u, c.u);
            EXPECT_FLOAT_EQ(v, c.v);
        } else {
            EXPECT_EQ(t, -7.0f);  // outputs untouched on a miss
            EXPECT_EQ(u, -7.0f);
            EXPECT_EQ(v, -7.0f);
        }
    }
}

// The height falls from 0.5e-6 to -0.5e-6 while x runs from 0 to 1, so the crossing is at x = 0.5,
// giving t = 0.5, u = 0.5 and v = 0.25. A cut-off on the angle between ray and plane would lose
// this hit.
TEST(IntersectRayTriangle, NearlyParallelRaysAreStillTested) {
    // Slope 1e-6 against the plane: no angle tolerance.
    const Ray ray = Ray::Segment({0, 0.25f, 0.5e-6f}, {1, 0.25f, -0.5e-6f});
    float t, u, v;
    ASSERT_TRUE(IntersectRayTriangle(ray, kP0, kP1, kP2, t, u, v));
    EXPECT_NEAR(t, 0.5f, 1e-5f);
    EXPECT_NEAR(u, 0.5f, 1e-5f);
    EXPECT_NEAR(v, 0.25f, 1e-5f);
}

TEST(IntersectRayTriangle, DegenerateTriangleIsNeverHit) {
    float t, u, v;
    // This ray passes through (0.5, 0, 0), which lies on the collinear corners below, so the first
    // miss comes from the zero area and not from the ray passing by.
    const Ray ray = Ray::Segment({0.5f, 0, 1}, {0.5f, 0, -1});
    EXPECT_FALSE(IntersectRayTriangle(ray, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, t, u, v));
    EXPECT_FALSE(IntersectRayTriangle(ray, kP0, kP0, kP0, t, u, v));
}

TEST(IntersectRayTriangle, AgreesWithReferencesOnRandomRays) {
    // The seed is fixed, so the loop index in the trace identifies a failing ray.
    RandomSource random(2024);
    int oracleHits = 0, oracleMisses = 0;
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        const Point3D p0 = random.InCube(1), p1 = random.InCube(1), p2 = random.InCube(1);
        const Point3D origin = random.InCube(2);
        // Weights reach 0.2 beyond the range 0 to 1 on either side, and their sum may exceed 1, so
        // the targets fall both inside the triangle and around it in its plane.
        const float b1 = random.Uniform(-0.2f, 1.2f), b2 = random.Uniform(-0.2f, 1.2f);
        const Point3D target = p0 + (p1 - p0) * b1 + (p2 - p0) * b2;
        // The target sits at t = 1 / factor, from 2.5 down to 0.4. Factors below 1 make the
        // segment stop short of the plane, which exercises the end of the range and the open-end
        // flag.
        const Point3D end = origin + (target - origin) * random.Uniform(0.4f, 2.5f);
        const Ray ray =
            Flagged(Ray::Segment(origin, end), random.Index(4) == 0, random.Index(4) == 0);
        const ReferenceHit expected = ReferenceInRange(ray, p0, p1, p2);
        float t = 0, u = 0, v = 0;
        const bool hit = IntersectRayTriangle(ray, p0, p1, p2, t, u, v);
        ASSERT_EQ(hit, expected.hit);
        if (hit) {
            // Equality here is bit for bit, unlike the tolerance used against the oracle. A change
            // in the kernel that merely reorders its float operations can fail this check, even if
            // the result is just as accurate.
            ASSERT_EQ(t, expected.t);
            ASSERT_EQ(u, expected.u);
            ASSERT_EQ(v, expected.v);
        }
        double oracleT = 0;
        const Verdict verdict = PlaneOracle(ray, p0, p1, p2, oracleT);
        // The skip comes after the comparison with the reference, so borderline rays are still
        // checked there; only the double-precision oracle leaves them out.
        if (verdict == Verdict::kUnclear) continue;
        ASSERT_EQ(hit, verdict == Verdict::kHit);
        if (hit) {
            // The tolerance grows with t, since open ends allow hits far beyond 1: at t = 3 it is
            // 4e-3.
            EXPECT_NEAR(t, oracleT, 1e-3 * (1.0 + std::fabs(oracleT)));
            ++oracleHits;
        } else {
            ++oracleMisses;
        }
    }
    // Both outcomes must have been exercised for the oracle to mean anything.
    EXPECT_GT(oracleHits, 2000);
    EXPECT_GT(oracleMisses, 2000);
}

TEST(IntersectRayTriangle, GrazingRaysMatchTheReferenceExactly) {
    // Rays aimed at vertices and at points of the edges: the weights come out at or next
    // to 0 and 1, where only the exact arithmetic of the definition decides.
    RandomSource random(77);
    int hits = 0;
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        const Point3D corners[3] = {random.InCube(1), random.InCube(1), random.InCube(1)};
        // Adding 1 or 2 modulo 3 picks a corner other than a, so the two corners span a real edge.
        // For a = 2 and a second draw of 1, b is 1.
        const int a = random.Index(3), b = (a + 1 + random.Index(2)) % 3;
        // About a third of the rays aim straight at a corner. The others take a multiple of 1/16
        // from 0 to 1, a value that float holds exactly, so the fraction itself adds no rounding.
        const float s = random.Index(3) == 0 ? 0.0f : static_cast<float>(random.Index(17)) / 16;
        const Point3D target = corners[a] + (corners[b] - corners[a]) * s;
        const Point3D origin = random.InCube(2);
        // Doubling the vector puts the target near t = 0.5, far from both range ends, so the
        // outcome depends on the edge weights alone.
        const Ray ray = Ray::Segment(origin, origin + (target - origin) * 2.0f);
        const ReferenceHit expected = ReferenceInRange(ray, corners[0], corners[1], corners[2]);
        float t = 0, u = 0, v = 0;
        const bool hit = IntersectRayTriangle(ray, corners[0], corners[1], corners[2], t, u, v);
        ASSERT_EQ(hit, expected.hit);
        if (!hit) continue;
        ++hits;
        ASSERT_EQ(t, expected.t);
        ASSERT_EQ(u, expected.u);
        ASSERT_EQ(v, expected.v);
        const Triangle triangle(corners[0], corners[1], corners[2]);
        Transform frame;
        ASSERT_TRUE(triangle.IntersectNearest(ray, frame));
        // Compared exactly: the shape must place its frame by evaluating the ray at the kernel's
        // t. Rebuilding the point from the weights would round differently.
        EXPECT_EQ(frame.translation, ray.origin + ray.direction * t);
    }
    // Guards against a loop that passes because nearly all rays miss: more than a quarter of them
    // must reach the comparisons of t, u and v.
    EXPECT_GT(hits, 5000);
}

TEST(TriangleBarycentrics, WeightsOfPointsOnTheTriangle) {
    struct Case {
        const char* name;
        Point3D point;
        bool ok;
        float b0, b1, b2;
    };
    // Clamping sets the negative weight to 0 and leaves the others alone, without rescaling. For
    // (-0.5e-4, 0.5, 0) the raw weights are 0.50005, -0.00005 and 0.5; the result keeps 0.50005,
    // so the sum is slightly above 1. The 1e-6 tolerance below is fine enough to tell this from a
    // rescaled result.
    const Case cases[] = {
        {"corner p0", kP0, true, 1, 0, 0},
        {"corner p1", kP1, true, 0, 1, 0},
        {"corner p2", kP2, true, 0, 0, 1},
        {"interior", {0.25f, 0.5f, 0}, true, 0.25f, 0.25f, 0.5f},
        {"p1 weight -0.5e-4 is clamped", {-0.5e-4f, 0.5f, 0}, true, 0.50005f, 0, 0.5f},
        {"p2 weight -0.5e-4 is clamped", {0.5f, -0.5e-4f, 0}, true, 0.50005f, 0.5f, 0},
        {"p0 weight -0.5e-4 is clamped", {0.5f, 0.50005f, 0}, true, 0, 0.5f, 0.50005f},
        {"p1 weight -2e-4 fails", {-2e-4f, 0.5f, 0}, false, 0, 0, 0},
        {"p1 weight above 1 + 1e-4 fails", {1.0002f, -0.00005f, 0}, false, 0, 0, 0},
        {"p2 weight -2e-4 fails", {0.5f, -2e-4f, 0}, false, 0, 0, 0},
        {"p0 weight -2e-4 fails", {0.5f, 0.5002f, 0}, false, 0, 0, 0},
        {"0.5e-4 off the plane", {0.25f, 0.25f, 0.5e-4f}, true, 0.5f, 0.25f, 0.25f},
        {"2e-4 off the plane fails", {0.25f, 0.25f, 2e-4f}, false, 0, 0, 0},
        {"2e-4 below the plane fails", {0.25f, 0.25f, -2e-4f}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The sentinel shows that a rejected point leaves the first output as the caller set it.
        float weights[3] = {-7, -7, -7};
        ASSERT_EQ(TriangleBarycentrics(kP0, kP1, kP2, c.point, weights), c.ok);
        if (c.ok) {
            EXPECT_NEAR(weights[0], c.b0, 1e-6f);
            EXPECT_NEAR(weights[1], c.b1, 1e-6f);
            EXPECT_NEAR(weights[2], c.b2, 1e-6f);
        } else {
            EXPECT_EQ(weights[0], -7.0f);
        }
    }
}

TEST(TriangleBarycentrics, PlaneToleranceIsADistanceWhateverTheTriangleSize) {
    // A triangle of edge 10 has a normal product 100 long: the test must still mean 1e-4
    // units from the plane.
    const Point3D p0{0, 0, 0}, p1{10, 0, 0}, p2{0, 10, 0};
    // The first point is 0.5e-4 from the plane, but its dot product with the unnormalised normal
    // is 100 times that, 5e-3. Comparing this raw product with 1e-4 would wrongly reject it. The
    // weights are 2/10 and 3/10.
    float weights[3];
    EXPECT_TRUE(TriangleBarycentrics(p0, p1, p2, {2, 3, 0.5e-4f}, weights));
    EXPECT_NEAR(weights[1], 0.2f, 1e-6f);
    EXPECT_NEAR(weights[2], 0.3f, 1e-6f);
    EXPECT_FALSE(TriangleBarycentrics(p0, p1, p2, {2, 3, 2e-4f}, weights));
}

TEST(TriangleBarycentrics, RecoversRandomWeightsAndRejectsDegenerateTriangles) {
    RandomSource random(5);
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        const Point3D p0 = random.InCube(1), p1 = random.InCube(1), p2 = random.InCube(1);
        const Point3D normal = Cross(p1 - p0, p2 - p0);
        if (Length(normal) < 0.05f) continue;  // too thin for the float weights to be close
        float w1 = random.Uniform(0, 1), w2 = random.Uniform(0, 1);
        // Folds the unit square onto the triangle so that the weight of p0 cannot be negative: 0.8
        // and 0.6 sum to 1.4 and become 0.2 and 0.4, leaving 0.4 for p0.
        if (w1 + w2 > 1) {
            w1 = 1 - w1;
            w2 = 1 - w2;
        }
        const Point3D point = p0 + (p1 - p0) * w1 + (p2 - p0) * w2;
        float weights[3];
        ASSERT_TRUE(TriangleBarycentrics(p0, p1, p2, point, weights));
        EXPECT_NEAR(weights[0], 1 - w1 - w2, 2e-5f);
        EXPECT_NEAR(weights[1], w1, 2e-5f);
        EXPECT_NEAR(weights[2], w2, 2e-5f);
        // The shift is three times the plane tolerance of 1e-4, which leaves room for rounding in
        // the point and in the normal.
        ASSERT_FALSE(TriangleBarycentrics(p0, p1, p2, point + Normalize(normal) * 3e-4f, weights));
    }
    float weights[3];
    // Both query points lie on their collapsed triangles, so distance cannot be the reason for the
    // rejection; it has to come from the zero area.
    EXPECT_FALSE(TriangleBarycentrics({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0.5f, 0, 0}, weights));
    EXPECT_FALSE(TriangleBarycentrics(kP1, kP1, kP1, kP1, weights));
}

TEST(Transform, FromPointAndAxesKeepsTheFirstAxis) {
    // The second axis is only a hint: (2, 5, 0) loses its part along the first axis (0, 1, 0),
    // leaving (2, 0, 0), which normalises to (1, 0, 0). The third axis is x × y = (0, 0, -1).
    const Transform frame = Transform::FromPointAndAxes({1, 2, 3}, {0, 3, 0}, {2, 5, 0});
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    ExpectFrameNear(frame, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}, {1, 2, 3}, 1e-6f);
    // A zero first axis stays zero and is not divided by: y is b normalised, z then zero.
    const Transform degenerate = Transform::FromPointAndAxes({0, 0, 0}, {0, 0, 0}, {0, 2, 0});
    ExpectFrameNear(degenerate, {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, 0, 0}, 0.0f);
}

TEST(Triangle, PositionsOfBothParameterDomains) {
    const Point3D p0{1, 0, 0}, p1{0, 2, 0}, p2{0, 0, 3};
    const Triangle triangle(p0, p1, p2);
    constexpr uint32_t kTri = SurfaceParameters::kTriangleFlag;
    struct Case {
        SurfaceParameters p;
        Point3D expected;
    };
    // With the triangle flag, u and v are the weights of p0 and p1, and p2 takes the rest; this
    // differs from IntersectRayTriangle, where u belongs to p1. So (0.25, 0.25) leaves 0.5 for p2
    // and gives (0.25, 0.5, 1.5). Without the flag the square applies: u = 0 collapses to p0
    // whatever v is, and at u = 1 v runs from p1 to p2.
    const Case cases[] = {
        {{1, 0, 0, kTri}, p0},
        {{0, 1, 0, kTri}, p1},
        {{0, 0, 0, kTri}, p2},
        {{0.25f, 0.25f, 0, kTri}, {0.25f, 0.5f, 1.5f}},
        {{0, 0, 0, 0}, p0},
        {{0, 0.7f, 0, 0}, p0},
        {{1, 0, 0, 0}, p1},
        {{1, 1, 0, 0}, p2},
        {{1, 0.5f, 0, 0}, (p1 + p2) * 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.u << ", " << c.p.v << " flags " << c.p.flags);
        ExpectNear(triangle.GetPosition(c.p), c.expected, 1e-6f);
    }
    // Uniform density: [0, a] × [0, 1] of the square covers the fraction a of the area.
    for (const float a : {0.04f, 0.25f, 0.81f}) {
        SCOPED_TRACE(a);
        // For a = 0.25 the two points must lie half-way along the edges from p0, which makes a
        // quarter of the area. A mapping linear in u would put them a quarter of the way along and
        // cover only a sixteenth.
        const Triangle part(p0, triangle.GetPosition({a, 0, 0, 0}),
                            triangle.GetPosition({a, 1, 0, 0}));
        EXPECT_NEAR(part.GetTotalArea(), a * triangle.GetTotalArea(), 1e-5f);
    }
}

TEST(Triangle, NormalAreaBoundsAndTopology) {
    const Point3D p0{1, 0, 0}, p1{0, 2, 0}, p2{0, 0, 3};
    const Triangle triangle(p0, p1, p2);
    // (p1 − p0) × (p2 − p0) = (6, 3, 2), of length 7.
    const Point3D unitNormal{6.0f / 7, 3.0f / 7, 2.0f / 7};
    ExpectNear(triangle.GetNormalAtParameter({0.2f, 0.3f, 0, 1}), unitNormal, 1e-6f);
    for (int i = 0; i < 3; ++i)
        ExpectNear(triangle.GetVertexNormal(i), unitNormal, 1e-6f);
    EXPECT_FALSE(triangle.HasVertexNormals());
    // Half the length of the cross product, 7 / 2. The area at a parameter below is that of the
    // whole triangle, whichever point is asked for.
    EXPECT_FLOAT_EQ(triangle.GetTotalArea(), 3.5f);
    EXPECT_FLOAT_EQ(triangle.GetArea({0.9f, 0.05f, 0, 1}), 3.5f);
    EXPECT_NEAR(triangle.GetElementArea(0), 3.5f, 1e-4f);
    // The face normal keeps the length of the cross product, whereas the normals at a parameter
    // and at a vertex are unit vectors. Callers that need a unit vector must normalise this one.
    ExpectNear(triangle.GetFaceNormal(0), {6, 3, 2}, 1e-6f);
    Point3D min, max;
    ASSERT_TRUE(triangle.GetBounds(min, max));
    EXPECT_EQ(min, Point3D(0, 0, 0));
    EXPECT_EQ(max, Point3D(1, 2, 3));
    ExpectNear(triangle.GetCenter(), {1.0f / 3, 2.0f / 3, 1}, 1e-6f);
    EXPECT_TRUE(triangle.HasTopology());
    EXPECT_EQ(triangle.GetVertexCount(), 3);
    EXPECT_EQ(triangle.GetVertex(1), p1);
    EXPECT_EQ(triangle.GetVerticesPerFace(0), 3);
    int indices[3];
    ASSERT_EQ(triangle.GetFaceVertexIndices(0, indices), 3);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[1], 1);
    EXPECT_EQ(indices[2], 2);
    Point3D corners[3];
    ASSERT_EQ(triangle.GetFaceVertices(0, corners), 3);
    EXPECT_EQ(corners[2], p2);
}

TEST(Triangle, DegenerateTriangleHasZeroAreaAndAnUnnormalisedNormal) {
    const Triangle line({0, 0, 0}, {1, 1, 1}, {2, 2, 2});
    EXPECT_EQ(line.GetTotalArea(), 0.0f);
    // The cross product of collinear edges is zero, and it is returned as it is instead of being
    // divided by its length, so no NaN reaches the caller.
    EXPECT_EQ(line.GetNormalAtParameter({0.3f, 0.3f, 0, 1}), Point3D(0, 0, 0));
    EXPECT_FALSE(line.IsEmpty());
    Transform frame;
    // The segment goes through (1, 1, 1), the middle corner, at t = 0.5; it misses only because
    // the triangle has no area.
    EXPECT_FALSE(line.IntersectNearest(Ray::Segment({1, 0, 1}, {1, 2, 1}), frame));
}

TEST(Triangle, FramesAtHitsAndAtParameters) {
    const Point3D p0{1, 0, 0}, p1{0, 2, 0}, p2{0, 0, 3};
    const Triangle triangle(p0, p1, p2);
    const Point3D onTriangle = p0 * 0.2f + p1 * 0.3f + p2 * 0.5f;
    const Point3D unitNormal{6.0f / 7, 3.0f / 7, 2.0f / 7};
    // Starts one unit in front of the plane and ends three behind it, so the crossing is at t =
    // 0.25, away from both ends and from the middle.
    const Ray ray = Ray::Segment(onTriangle + unitNormal, onTriangle - unitNormal * 3.0f);
    Transform frame;
    ASSERT_TRUE(triangle.IntersectNearest(ray, frame));
    ExpectTriangleFrame(frame, p0, p1, p2, onTriangle, 1e-5f);
    EXPECT_TRUE(triangle.IsOccluded(ray));
    int element = -1;
    ASSERT_TRUE(triangle.IntersectNearestElement(ray, frame, element));
    EXPECT_EQ(element, 0);

    // The frame at a parameter sits at its position; the static kernel keeps any point.
    const Transform atParameter = triangle.GetFrameAtParameter({0.2f, 0.3f, 0, 1});
    ExpectTriangleFrame(atParameter, p0, p1, p2, onTriangle, 1e-5f);
    const Point3D above = onTriangle + unitNormal;
    ExpectTriangleFrame(Triangle::GetFrameAtPoint(triangle, above), p0, p1, p2, above, 1e-5f);

    // A segment ending exactly on the triangle misses unless its end is open.
    const Ray toCorner = Ray::Segment({0, 0, 0}, p2);
    EXPECT_FALSE(triangle.IntersectNearest(toCorner, frame));
    EXPECT_FALSE(triangle.IsOccluded(toCorner));
    EXPECT_TRUE(triangle.IsOccluded(Flagged(toCorner, false, true)));
}

TEST(Triangle, AllHitsReportTheOneCrossingWhateverTheRangeFlags) {
    const Triangle triangle({1, 0, 0}, {0, 1, 0}, {0, 0, 0});
    const Point3D crossing{0.25f, 0.25f, 0};
    for (const bool openStart : {false, true}) {
        for (const bool openEnd : {false, true}) {
            SCOPED_TRACE(testing::Message() << openStart << openEnd);
            // An open start must not find the reported hit again behind each new origin.
            const Ray ray =
                Flagged(Ray::Segment({0.25f, 0.25f, 1}, {0.25f, 0.25f, -1}), openStart, openEnd);
            Array<Transform> frames;
            Array<int> elements;
            // The two arrays run in parallel, with entry i of each describing the same hit. The
            // crossing at t = 0.5 is strictly inside the range, so none of the four flag
            // combinations may change the count.
            ASSERT_EQ(triangle.IntersectAllElements(ray, frames, elements), 1);
            ExpectNear(frames[0].translation, crossing, 1e-6f);
            EXPECT_EQ(elements[0], 0);
        }
    }
}

TEST(Triangle, RandomRaysAgreeWithTheReference) {
    RandomSource random(99);
    for (int i = 0; i < 5000; ++i) {
        SCOPED_TRACE(i);
        const Point3D p0 = random.InCube(1), p1 = random.InCube(1), p2 = random.InCube(1);
        // Slivers are left out because the expected frame is built from a normalised cross
        // product, whose direction becomes unreliable as its length nears zero.
        if (Length(Cross(p1 - p0, p2 - p0)) < 1e-3f) continue;
        const Triangle triangle(p0, p1, p2);
        const Point3D origin = random.InCube(2);
        const Point3D target =
            p0 + (p1 - p0) * random.Uniform(-0.2f, 1.2f) + (p2 - p0) * random.Uniform(-0.2f, 1.2f);
        // The factor 1.5 puts the target near t = 2/3 on each ray, so the random flags must not
        // affect the result.
        const Ray ray = Flagged(Ray::Segment(origin, origin + (target - origin) * 1.5f),
                                random.Coin(), random.Coin());
        const ReferenceHit expected = ReferenceInRange(ray, p0, p1, p2);
        Transform frame;
        ASSERT_EQ(triangle.IntersectNearest(ray, frame), expected.hit);
        // The occlusion query has to agree with the nearest-hit query on every ray, including
        // those that graze an edge.
        ASSERT_EQ(triangle.IsOccluded(ray), expected.hit);
        if (expected.hit)
            ExpectTriangleFrame(frame, p0, p1, p2, ray.origin + ray.direction * expected.t, 1e-4f);
    }
}

TEST(Triangle, PointToParametersAndTextureCoordinates) {
    const Point3D p0{1, 0, 0}, p1{0, 2, 0}, p2{0, 0, 3};
    const Triangle triangle(p0, p1, p2);
    const Point3D onTriangle = p0 * 0.5f + p1 * 0.25f + p2 * 0.25f;
    const SurfaceParameters p = triangle.GetParameterAtPoint(onTriangle);
    EXPECT_NEAR(p.u, 0.5f, 1e-6f);
    EXPECT_NEAR(p.v, 0.25f, 1e-6f);
    EXPECT_EQ(p.element, 0);
    EXPECT_EQ(p.flags, SurfaceParameters::kTriangleFlag);
    // The warp onto the square: ((1 − u)², 1 − v / (1 − u)) = (0.25, 0.5).
    const Point2D uv = triangle.GetTextureCoordinatesAtPoint(onTriangle);
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // At p0 the warp's ratio has nothing to divide by: (0, 1), finite.
    const Point2D atP0 = triangle.GetTextureCoordinatesAtPoint(p0);
    EXPECT_EQ(atP0.x, 0.0f);
    EXPECT_EQ(atP0.y, 1.0f);

    const Point3D unitNormal{6.0f / 7, 3.0f / 7, 2.0f / 7};
    // A distance of 0.001 is ten times the plane tolerance, so the lookup fails. Failure shows
    // only in u and v, both -1; the element and the flags are filled in as for a valid point, so
    // they cannot serve as the test.
    const SurfaceParameters off = triangle.GetParameterAtPoint(onTriangle + unitNormal * 0.001f);
    EXPECT_EQ(off.u, -1.0f);
    EXPECT_EQ(off.v, -1.0f);
    EXPECT_EQ(off.element, 0);
    EXPECT_EQ(off.flags, SurfaceParameters::kTriangleFlag);
}

TEST(Triangle, PrincipalDirectionsOfAFlatSurface) {
    const Point3D p0{1, 0, 0}, p1{0, 2, 0}, p2{0, 0, 3};
    const Triangle triangle(p0, p1, p2);
    // Starts from non-zero values, so the zeros checked below must have been written by the call.
    float k[2] = {7, 7};
    Point3D directions[2];
    ASSERT_TRUE(triangle.GetPrincipalDirections({0.2f, 0.3f, 0, 1}, k, directions));
    EXPECT_EQ(k[0], 0.0f);
    EXPECT_EQ(k[1], 0.0f);
    // With triangle parameters ∂P/∂u = p0 − p2 and ∂P/∂v = p1 − p2.
    ExpectNear(directions[0], Normalize(p0 - p2), 1e-3f);
    // The two directions are the normalised parameter tangents and need not be perpendicular: here
    // p0 − p2 = (1, 0, -3) and p1 − p2 = (0, 2, -3) have the dot product 9.
    ExpectNear(directions[1], Normalize(p1 - p2), 1e-3f);
    // The directions are optional: a caller that wants only the curvatures may pass null.
    EXPECT_TRUE(triangle.GetPrincipalDirections({0.2f, 0.3f, 0, 1}, k, nullptr));
}

TEST(Triangle, CapabilityFlags) {
    const Triangle t(kP0, kP1, kP2);
    EXPECT_EQ(t.GetShapeType(), ShapeType::kTriangle);
    EXPECT_FALSE(t.IsEmpty());
    EXPECT_TRUE(t.UsesTriangleParameters());
    EXPECT_TRUE(t.IsParametric());
    EXPECT_TRUE(t.IsSingleParametric());
    EXPECT_FALSE(t.HasShadingNormals());
    EXPECT_EQ(t.GetElementCount(), 1);
    EXPECT_FALSE(t.IsCompound());
    // The flags are matched by position, so inserting or reordering an entry in the helper's list
    // means updating this row as well.
    ExpectReservedFlags(
        t, {true, false, true, true, true, true, false, true, true, false, false, false, false});
}

}  // namespace
}  // namespace vsdk
