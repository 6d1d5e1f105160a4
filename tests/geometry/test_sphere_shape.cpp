// test_sphere_shape.cpp: the sphere's roots and their order, frames, derivatives and areas.
// References solve the quadratic and differentiate the position in double, independently.
#include "geometry/sphere_shape.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "shape_checks.h"

namespace vsdk {
namespace {

using shape_checks::ExpectFrameNear;
using shape_checks::ExpectNear;
using shape_checks::ExpectReservedFlags;
using shape_checks::Flagged;
using shape_checks::RandomSource;

constexpr double kPi = std::numbers::pi;

// The parametrisation written from its definition: longitude 2πu, height z = r(2v − 1).
std::array<double, 3> Position(double r, double u, double v) {
    const double z = 2 * v - 1, s = std::sqrt(1 - z * z), phi = 2 * kPi * u;
    return {r * s * std::cos(phi), r * s * std::sin(phi), r * z};
}

Point3D ToPoint(const std::array<double, 3>& p) {
    return {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
}

TEST(SphereShape, SegmentThroughTheCentreGivesBothHitsInSolverOrder) {
    const SphereShape sphere(1.0f);
    const Ray ray = Ray::Segment({0, 0, 5}, {0, 0, -5});
    Transform frame;
    ASSERT_TRUE(sphere.IntersectNearest(ray, frame));
    EXPECT_EQ(frame.type, Transform::kOrthonormal);
    // The north pole has v = 1 exactly, which lies in the odd band: u is turned by half,
    // so the tangents face −x and −y.
    ExpectFrameNear(frame, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1}, 1e-6f);
    // A = 100, B = −100, C = 24: q = 60, roots q/A = 0.6 (far side) then C/q = 0.4.
    Array<Transform> frames;
    ASSERT_EQ(sphere.IntersectAll(ray, frames), 2);
    ASSERT_EQ(frames.Size(), 2);
    ExpectFrameNear(frames[0], {-1, 0, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, -1}, 1e-6f);
    ExpectFrameNear(frames[1], {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, 1}, 1e-6f);
    Array<int> elements;
    ASSERT_EQ(sphere.IntersectAllElements(ray, frames, elements), 2);
    EXPECT_EQ(elements[0], 0);
    EXPECT_EQ(elements[1], 0);
    EXPECT_TRUE(sphere.IsOccluded(ray));
}

TEST(SphereShape, RangeCasesOfTheRoots) {
    const SphereShape sphere(1.0f);
    struct Case {
        const char* name;
        Ray ray;
        std::vector<float> hitZ;  // the z of each reported hit, in IntersectAll's order
        float nearestZ;
    };
    const Case cases[] = {
        {"from the centre: only the exit", Ray::Segment({0, 0, 0}, {0, 0, -5}), {-1}, -1},
        {"stops short", Ray::Segment({0, 0, 5}, {0, 0, 2}), {}, 0},
        // Roots 2 then 4/3, both past the end.
        {"stops short, open end",
         Flagged(Ray::Segment({0, 0, 5}, {0, 0, 2}), false, true),
         {-1, 1},
         1},
        {"behind the origin", Ray::Segment({0, 0, -2}, {0, 0, -3}), {}, 0},
        {"behind the origin, open start",
         Flagged(Ray::Segment({0, 0, -2}, {0, 0, -3}), true, false),
         {1, -1},
         1},
        {"ray from a point", Ray::FromOrigin({0, 0, -3}, {0, 0, 1}), {1, -1}, -1},
        {"misses aside", Ray::Segment({2, 0, 5}, {2, 0, -5}), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Array<Transform> frames;
        frames.Append(Transform());
        const int count = sphere.IntersectAll(c.ray, frames);
        ASSERT_EQ(count, static_cast<int>(c.hitZ.size()));
        EXPECT_EQ(frames.Size(), count);
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(frames[static_cast<uint32_t>(i)].translation.z, c.hitZ[i], 1e-5f);
        Transform frame;
        ASSERT_EQ(sphere.IntersectNearest(c.ray, frame), count > 0);
        EXPECT_EQ(sphere.IsOccluded(c.ray), count > 0);
        if (count > 0) {
            EXPECT_NEAR(frame.translation.z, c.nearestZ, 1e-5f);
        }
    }
}

TEST(SphereShape, TangentRayGivesTheDoubleRootTwice) {
    const SphereShape sphere(1.0f);
    // A = 100, B = −100, C = 25: the discriminant is exactly 0.
    const Ray tangent = Ray::Segment({1, 0, 5}, {1, 0, -5});
    Array<Transform> frames;
    ASSERT_EQ(sphere.IntersectAll(tangent, frames), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectFrameNear(frames[static_cast<uint32_t>(i)], {0, 0, -1}, {0, 1, 0}, {1, 0, 0},
                        {1, 0, 0}, 1e-6f);
    }
    Transform frame;
    EXPECT_TRUE(sphere.IntersectNearest(tangent, frame));
    // 2^−10 further out the discriminant is about −0.78, far below −|A|·1e−6.
    const Ray outside = Ray::Segment({1 + 0x1p-10f, 0, 5}, {1 + 0x1p-10f, 0, -5});
    EXPECT_FALSE(sphere.IntersectNearest(outside, frame));
    EXPECT_EQ(sphere.IntersectAll(outside, frames), 0);
    EXPECT_EQ(frames.Size(), 0);
}

TEST(SphereShape, RandomRaysAgreeWithTheAnalyticRoots) {
    RandomSource random(8);
    int checked = 0, hits = 0;
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(i);
        const float r = random.Uniform(0.5f, 2.0f);
        const SphereShape sphere(r);
        const Ray ray = Flagged(Ray::Segment(random.InCube(3), random.InCube(3)),
                                random.Index(4) == 0, random.Index(4) == 0);
        const double ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
        const double dx = ray.direction.x, dy = ray.direction.y, dz = ray.direction.z;
        const double a = dx * dx + dy * dy + dz * dz;
        const double b = 2 * (ox * dx + oy * dy + oz * dz);
        const double c = ox * ox + oy * oy + oz * oz - static_cast<double>(r) * r;
        const double disc = b * b - 4 * a * c;
        // Near-tangent lines and roots near a range end may go either way in floats.
        if (a < 1e-2 || std::fabs(disc) < 1e-3 * b * b || std::fabs(b) < 1e-3) continue;
        std::vector<double> roots;
        if (disc > 0) {
            const double low = (-b - std::sqrt(disc)) / (2 * a);
            const double high = (-b + std::sqrt(disc)) / (2 * a);
            // The solver's order: q/A first, which is the lower root when B ≥ 0.
            roots = b >= 0 ? std::vector<double>{low, high} : std::vector<double>{high, low};
        }
        bool unclear = false;
        std::vector<double> kept;
        for (const double t : roots) {
            if (std::fabs(t) < 1e-4 || std::fabs(t - 1) < 1e-4) unclear = true;
            if ((ray.openStart || t > 0) && (ray.openEnd || t < 1)) kept.push_back(t);
        }
        if (unclear) continue;
        ++checked;
        Array<Transform> frames;
        ASSERT_EQ(sphere.IntersectAll(ray, frames), static_cast<int>(kept.size()));
        Transform nearest;
        ASSERT_EQ(sphere.IntersectNearest(ray, nearest), !kept.empty());
        ASSERT_EQ(sphere.IsOccluded(ray), !kept.empty());
        double best = 0;
        for (size_t k = 0; k < kept.size(); ++k) {
            const double t = kept[k];
            if (k == 0 || t < best) best = t;
            const Point3D at = ToPoint({ox + t * dx, oy + t * dy, oz + t * dz});
            SCOPED_TRACE(k);
            ExpectNear(frames[static_cast<uint32_t>(k)].translation, at, 1e-4f * r);
            ExpectNear(frames[static_cast<uint32_t>(k)].Column(2), at / r, 1e-4f);
        }
        if (kept.empty()) continue;
        ++hits;
        ExpectNear(nearest.translation, ToPoint({ox + best * dx, oy + best * dy, oz + best * dz}),
                   1e-4f * r);
    }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(hits, 2000);
}

TEST(SphereShape, GrazingRaysHitOnlyAtTheTouchingPoint) {
    RandomSource random(21);
    int hits = 0;
    for (int i = 0; i < 5000; ++i) {
        SCOPED_TRACE(i);
        const float r = random.Uniform(0.5f, 2.0f);
        const SphereShape sphere(r);
        const Point3D normal = Normalize(random.InCube(1));
        const Point3D touch = normal * r;
        const Point3D tangent = Normalize(Cross(normal, random.InCube(1)));
        const Ray ray = Ray::Segment(touch - tangent * 2.0f, touch + tangent * 2.0f);
        Array<Transform> frames;
        const int count = sphere.IntersectAll(ray, frames);
        // Rounding decides whether a tangent line touches; when it does, both roots sit
        // at the touching point.
        for (int k = 0; k < count; ++k)
            ExpectNear(frames[static_cast<uint32_t>(k)].translation, touch, 0.02f * r);
        hits += count > 0;
        // A line moved 1% of the radius outwards never touches.
        const Ray clear =
            Ray::Segment(touch * 1.01f - tangent * 2.0f, touch * 1.01f + tangent * 2.0f);
        ASSERT_FALSE(sphere.IsOccluded(clear));
    }
    EXPECT_GT(hits, 0);
}

TEST(SphereShape, VolumeTestUsesTheClosestPointOfTheRay) {
    const SphereShape sphere(1.0f);
    struct Case {
        const char* name;
        Ray ray;
        bool inside;
    };
    const Case cases[] = {
        {"segment short of the sphere", Ray::Segment({2, 0, 0}, {3, 0, 0}), false},
        {"segment touching at (0, 1, 0)", Ray::Segment({2, 1, 0}, {-2, 1, 0}), true},
        {"segment wholly inside", Ray::Segment({0.1f, 0, 0}, {0.2f, 0, 0}), true},
        {"open start reaches back to the centre",
         Flagged(Ray::Segment({2, 0, 0}, {3, 0, 0}), true, false), true},
        {"stops before it", Ray::Segment({-3, 0, 0}, {-2, 0, 0}), false},
        {"same with an open end", Flagged(Ray::Segment({-3, 0, 0}, {-2, 0, 0}), false, true), true},
        {"passes beside it", Ray::FromOrigin({-3, 1.01f, 0}, {1, 0, 0}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sphere.IntersectsVolume(c.ray), c.inside);
    }
}

TEST(SphereShape, PointToParametersAndTextureCoordinates) {
    const SphereShape sphere(1.0f);
    struct Case {
        Point3D point;
        float u, v;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, 0.5f},      {{0, 1, 0}, 0.25f, 0.5f}, {{-1, 0, 0}, 0.5f, 0.5f},
        {{0, -1, 0}, 0.75f, 0.5f}, {{0, 0, 1}, 0, 1},        {{0, 0, -1}, 0, 0},
        {{0, 0, 2}, 0, 1.5f},  // off the sphere: not projected
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        const SurfaceParameters p = sphere.GetParameterAtPoint(c.point);
        EXPECT_NEAR(p.u, c.u, 1e-6f);
        EXPECT_NEAR(p.v, c.v, 1e-6f);
        EXPECT_EQ(p.element, 0);
        EXPECT_EQ(p.flags, 0u);
        const Point2D uv = sphere.GetTextureCoordinatesAtPoint(c.point);
        EXPECT_NEAR(uv.x, c.u, 1e-6f);
        EXPECT_NEAR(uv.y, c.v, 1e-6f);
    }
    ExpectNear(sphere.GetPosition({0.75f, 0.5f, 0, 0}), {0, -1, 0}, 1e-6f);
    // Just below a full turn the longitude rounds to 2π; u must stay below 1.
    const float u = sphere.GetParameterAtPoint({1, -1e-9f, 0}).u;
    EXPECT_LT(u, 1.0f);
    EXPECT_TRUE(u < 1e-6f || u > 1 - 1e-6f);
    // Radius 2 scales the height: (0, 0, 1) is halfway up.
    EXPECT_FLOAT_EQ(SphereShape(2.0f).GetParameterAtPoint({0, 0, 1}).v, 0.75f);
}

TEST(SphereShape, VFoldsOverThePoles) {
    const SphereShape sphere(1.5f);
    struct Case {
        SurfaceParameters folded;
        SurfaceParameters plain;
    };
    const Case cases[] = {
        {{0.25f, 1.25f, 0, 0}, {0.75f, 0.75f, 0, 0}},  // across the north pole
        {{0.1f, -0.25f, 0, 0}, {0.6f, 0.25f, 0, 0}},   // across the south pole
        {{0.3f, 2.4f, 0, 0}, {0.3f, 0.4f, 0, 0}},      // two bands on: back where it was
        {{0.9f, 1.0f, 0, 0}, {0.4f, 1.0f, 0, 0}},      // the pole itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.folded.u << ", " << c.folded.v);
        ExpectNear(sphere.GetPosition(c.folded), sphere.GetPosition(c.plain), 1e-5f);
        ExpectNear(sphere.GetNormalAtParameter(c.folded), sphere.GetNormalAtParameter(c.plain),
                   1e-5f);
    }
}

TEST(SphereShape, ExactDerivativesMatchDifferencesOfTheDefinition) {
    const double r = 1.5;
    const SphereShape sphere(static_cast<float>(r));
    const double h = 1e-5;
    for (const auto& [u, v] : {std::pair{0.1, 0.3}, {0.45, 0.62}, {0.8, 0.9}, {0.3, 0.5}}) {
        SCOPED_TRACE(testing::Message() << u << ", " << v);
        const SurfaceParameters p{static_cast<float>(u), static_cast<float>(v), 0, 0};
        auto difference = [](std::array<double, 3> a, std::array<double, 3> b, double step) {
            return ToPoint({(a[0] - b[0]) / step, (a[1] - b[1]) / step, (a[2] - b[2]) / step});
        };
        auto du = [&](double uu, double vv) {
            return difference(Position(r, uu + h, vv), Position(r, uu - h, vv), 2 * h);
        };
        auto dv = [&](double uu, double vv) {
            return difference(Position(r, uu, vv + h), Position(r, uu, vv - h), 2 * h);
        };
        ExpectNear(sphere.GetPosition(p), ToPoint(Position(r, u, v)), 1e-5f);
        ExpectNear(sphere.GetDerivativeU(p), du(u, v), 1e-3f);
        ExpectNear(sphere.GetDerivativeV(p), dv(u, v), 1e-3f);
        // Second derivatives: differences of the first, with a coarser step.
        const double g = 1e-3;
        auto diff = [&](Point3D a, Point3D b) { return (a - b) / static_cast<float>(2 * g); };
        ExpectNear(sphere.GetSecondDerivativeUU(p), diff(du(u + g, v), du(u - g, v)), 0.05f);
        ExpectNear(sphere.GetSecondDerivativeUV(p), diff(du(u, v + g), du(u, v - g)), 0.05f);
        ExpectNear(sphere.GetSecondDerivativeVU(p), sphere.GetSecondDerivativeUV(p), 0.0f);
        ExpectNear(sphere.GetSecondDerivativeVV(p), diff(dv(u, v + g), dv(u, v - g)), 0.05f);
        // The frame: x southwards (−∂P/∂v), y eastwards (∂P/∂u), z outwards.
        const Point3D normal = ToPoint(Position(1, u, v));
        ExpectNear(sphere.GetNormalAtParameter(p), normal, 1e-5f);
        const Transform frame = sphere.GetFrameAtParameter(p);
        EXPECT_EQ(frame.type, Transform::kOrthonormal);
        ExpectFrameNear(frame, Normalize(-dv(u, v)), Normalize(du(u, v)), normal,
                        ToPoint(Position(r, u, v)), 1e-4f);
        // The equal-area density and the curvatures of a sphere: H = −1/r, K = 1/r².
        EXPECT_NEAR(sphere.GetArea(p), 4 * kPi * r * r, 1e-4);
        EXPECT_NEAR(sphere.GetMeanCurvature(p), -1 / r, 1e-4);
        EXPECT_NEAR(sphere.GetGaussianCurvature(p), 1 / (r * r), 1e-4);
        float k[2];
        ASSERT_TRUE(sphere.GetPrincipalDirections(p, k, nullptr));
        EXPECT_NEAR(k[0], -1 / r, 1e-3);
        EXPECT_NEAR(k[1], -1 / r, 1e-3);
    }
}

TEST(SphereShape, PolesHaveExactPositionsButNoVDerivative) {
    const SphereShape sphere(2.0f);
    const SurfaceParameters north{0.3f, 1.0f, 0, 0};
    ExpectNear(sphere.GetPosition(north), {0, 0, 2}, 1e-6f);
    ExpectNear(sphere.GetNormalAtParameter(north), {0, 0, 1}, 1e-6f);
    EXPECT_FALSE(std::isfinite(sphere.GetDerivativeV(north).x));
    EXPECT_FALSE(std::isfinite(sphere.GetSecondDerivativeVV({0.3f, 0.0f, 0, 0}).x));
}

TEST(SphereShape, AreaOfRadiusTwoIsSixteenPi) {
    const SphereShape sphere(2.0f);
    const float sixteenPi = static_cast<float>(16 * kPi);
    EXPECT_FLOAT_EQ(sphere.GetTotalArea(), sixteenPi);
    EXPECT_FLOAT_EQ(sphere.GetArea({0.3f, 0.7f, 0, 0}), sixteenPi);
    EXPECT_NEAR(sphere.GetElementArea(0), sixteenPi, 1e-3f);
    EXPECT_NEAR(sphere.GetTransformedArea(Transform()), sixteenPi, 1e-3f);
}

TEST(SphereShape, BoundsSignedDistanceAndEmptiness) {
    SphereShape sphere(2.0f);
    Point3D min, max;
    ASSERT_TRUE(sphere.GetBounds(min, max));
    EXPECT_EQ(min, Point3D(-2, -2, -2));
    EXPECT_EQ(max, Point3D(2, 2, 2));
    float radius;
    EXPECT_FALSE(sphere.GetBoundingSphere(min, radius));
    EXPECT_FLOAT_EQ(sphere.GetSignedDistance({0, 3, 4}), 3.0f);
    EXPECT_FLOAT_EQ(sphere.GetSignedDistance({0, 0, 0}), -2.0f);
    ExpectNear(sphere.GetNormalAtPoint({0, 3, 4}), {0, 0.6f, 0.8f}, 1e-6f);
    EXPECT_EQ(sphere.GetCenter(), Point3D(0, 0, 0));
    EXPECT_FALSE(sphere.IsEmpty());
    sphere.SetRadius(0.0f);
    EXPECT_TRUE(sphere.IsEmpty());
    EXPECT_EQ(SphereShape().GetRadius(), 1.0f);
}

TEST(SphereShape, NegativeRadiusIntersectsButFailsTheVolumeTest) {
    const SphereShape sphere(-1.0f);
    const Ray ray = Ray::Segment({0, 0, 5}, {0, 0, -5});
    EXPECT_TRUE(sphere.IsOccluded(ray));
    Array<Transform> frames;
    EXPECT_EQ(sphere.IntersectAll(ray, frames), 2);
    EXPECT_FALSE(sphere.IntersectsVolume(ray));
    EXPECT_FALSE(sphere.IntersectsVolume(Ray::Segment({0, 0, 0.1f}, {0, 0, -0.1f})));
    Point3D min, max;
    ASSERT_TRUE(sphere.GetBounds(min, max));
    EXPECT_EQ(min, Point3D(1, 1, 1));
    EXPECT_EQ(max, Point3D(-1, -1, -1));
}

TEST(SphereShape, CapabilityFlags) {
    const SphereShape s;
    EXPECT_EQ(s.GetShapeType(), ShapeType::kSphere);
    EXPECT_TRUE(s.IsParametric());
    EXPECT_TRUE(s.IsSingleParametric());
    EXPECT_FALSE(s.UsesTriangleParameters());
    EXPECT_FALSE(s.HasShadingNormals());
    EXPECT_EQ(s.GetElementCount(), 1);
    EXPECT_FALSE(s.IsCompound());
    ExpectReservedFlags(
        s, {true, true, true, false, true, true, true, true, true, true, false, false, true});
}

}  // namespace
}  // namespace vsdk
