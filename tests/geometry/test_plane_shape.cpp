// test_plane_shape.cpp: the plane's ray test, coordinates, frames and texture coordinates.
// Random planes are placed by a rotation and an offset; the reference solves in double.
#include "geometry/plane_shape.h"

#include <gtest/gtest.h>

#include <cmath>

#include "shape_checks.h"

namespace vsdk {
namespace {

using shape_checks::ExpectFrameNear;
using shape_checks::ExpectNear;
using shape_checks::ExpectReservedFlags;
using shape_checks::Flagged;
using shape_checks::RandomSource;

TEST(PlaneShape, DefaultPlaneRayCases) {
    const PlaneShape plane;
    struct Case {
        const char* name;
        Ray ray;
        bool hit;
        Point3D at;
    };
    // With t = 0 at a segment's start and 1 at its end, a hit needs t strictly between them unless
    // that end is open. From z = 1 to z = 2 the plane lies at t = −1, so an open start is needed
    // to find it; from z = 2 to z = 1 it lies at t = 2, which needs an open end. Rays parallel to
    // the plane miss even with both ends open, including one lying in it.
    const Case cases[] = {
        {"down through it", Ray::Segment({0, 0, 1}, {0, 0, -1}), true, {0, 0, 0}},
        {"up through it", Ray::Segment({1, 2, -1}, {1, 2, 3}), true, {1, 2, 0}},
        {"moving away", Ray::Segment({0, 0, 1}, {0, 0, 2}), false, {}},
        {"moving away, open start",
         Flagged(Ray::Segment({0, 0, 1}, {0, 0, 2}), true, false),
         true,
         {0, 0, 0}},
        {"stops short", Ray::Segment({0, 0, 2}, {0, 0, 1}), false, {}},
        {"stops short, open end",
         Flagged(Ray::Segment({0, 0, 2}, {0, 0, 1}), false, true),
         true,
         {0, 0, 0}},
        {"ends on it", Ray::Segment({0, 0, 1}, {0, 0, 0}), false, {}},
        {"starts on it", Ray::Segment({0, 0, 0}, {0, 0, -1}), false, {}},
        {"starts on it, open start",
         Flagged(Ray::Segment({0, 0, 0}, {0, 0, -1}), true, false),
         true,
         {0, 0, 0}},
        {"parallel above", Ray::Segment({0, 0, 1}, {5, 0, 1}), false, {}},
        {"parallel below", Flagged(Ray::Segment({0, 0, -1}, {5, 0, -1}), true, true), false, {}},
        {"inside the plane", Flagged(Ray::Segment({0, 0, 0}, {5, 0, 0}), true, true), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Transform frame;
        // A marker translation that no case produces, so a miss that writes to the caller's frame
        // is caught below.
        frame.translation = {7, 7, 7};
        ASSERT_EQ(plane.IntersectNearest(c.ray, frame), c.hit);
        EXPECT_EQ(plane.IsOccluded(c.ray), c.hit);
        if (c.hit) {
            EXPECT_EQ(frame.type, Transform::kOrthonormal);
            // The expected axes are the same for rays from above and from below: the frame's z
            // axis stays the plane's normal and is not turned towards the ray.
            ExpectFrameNear(frame, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, c.at, 1e-6f);
        } else {
            EXPECT_EQ(frame.translation, Point3D(7, 7, 7));
        }
    }
}

TEST(PlaneShape, AllHitsHoldsOneFrameOrLeavesTheArrayAlone) {
    const PlaneShape plane;
    Array<Transform> frames;
    // Three old entries tell the outcomes apart: a miss must leave them in place, while a hit must
    // replace them, so the size becomes 1 and not 4.
    for (int i = 0; i < 3; ++i)
        frames.Append(Transform::Identity(Transform::kGeneral));
    EXPECT_EQ(plane.IntersectAll(Ray::Segment({0, 0, 1}, {0, 0, 2}), frames), 0);
    EXPECT_EQ(frames.Size(), 3);
    EXPECT_EQ(frames[0].type, Transform::kGeneral);
    ASSERT_EQ(plane.IntersectAll(Ray::Segment({3, 4, 1}, {3, 4, -1}), frames), 1);
    ASSERT_EQ(frames.Size(), 1);
    ExpectNear(frames[0].translation, {3, 4, 0}, 1e-6f);
    Array<int> elements;
    ASSERT_EQ(plane.IntersectAllElements(Ray::Segment({3, 4, 1}, {3, 4, -1}), frames, elements), 1);
    EXPECT_EQ(elements[0], 0);
}

TEST(PlaneShape, PointQueriesAndTextureCoordinatesOfTheDefaultPlane) {
    const PlaneShape plane;
    ExpectNear(plane.GetNormalAtPoint({5, -2, -9}), {0, 0, 1}, 0.0f);
    EXPECT_FLOAT_EQ(plane.GetSignedDistance({1, 2, -3}), -3.0f);
    // The point is 3 behind the plane, well past the 0.5 given, so being inside means lying on the
    // side away from the normal, not being close to the surface.
    EXPECT_TRUE(plane.IsInside({1, 2, -3}, 0.5f));
    const SurfaceParameters p = plane.GetParameterAtPoint({4, 5, 6});
    EXPECT_EQ(p.u, 4.0f);
    EXPECT_EQ(p.v, 5.0f);
    EXPECT_EQ(p.element, 0);
    EXPECT_EQ(p.flags, 0u);
    ExpectNear(plane.GetPosition({4, 5, 0, 0}), {4, 5, 0}, 0.0f);
    // Texture coordinates are the plane coordinates themselves, never wrapped.
    Transform frame;
    ASSERT_TRUE(plane.IntersectNearest(Ray::Segment({4, 5, 1}, {4, 5, -1}), frame));
    const Point2D uv = plane.GetTextureCoordinatesAtPoint(frame.translation);
    EXPECT_FLOAT_EQ(uv.x, 4.0f);
    EXPECT_FLOAT_EQ(uv.y, 5.0f);
    const Point2D negative = plane.GetTextureCoordinatesAtPoint({-2.5f, 7.25f, 0});
    EXPECT_FLOAT_EQ(negative.x, -2.5f);
    EXPECT_FLOAT_EQ(negative.y, 7.25f);
    // The unit parameter square: 400 samples of 0.0025.
    EXPECT_NEAR(plane.GetTotalArea(), 1.0f, 1e-4f);
    EXPECT_EQ(plane.GetCenter(), Point3D(0, 0, 0));
}

TEST(PlaneShape, NoBoundsButNeverEmpty) {
    const PlaneShape plane;
    // An unbounded plane reports failure through the return value, so callers must test it before
    // reading the outputs; min must still hold its 7s after GetBounds.
    Point3D min{7, 7, 7}, max{8, 8, 8};
    float radius = 3;
    EXPECT_FALSE(plane.GetBounds(min, max));
    EXPECT_EQ(min, Point3D(7, 7, 7));
    EXPECT_FALSE(plane.GetBoundingSphere(min, radius));
    EXPECT_FALSE(plane.IsEmpty());
    EXPECT_EQ(plane.GetShapeType(), ShapeType::kPlane);
    EXPECT_EQ(plane.GetElementCount(), 1);
    EXPECT_FALSE(plane.IsCompound());
    EXPECT_TRUE(plane.IsParametric());
    EXPECT_TRUE(plane.IsSingleParametric());
    EXPECT_FALSE(plane.UsesTriangleParameters());
    ExpectReservedFlags(plane, {false, true, false, true, false, false, true, true, true, false,
                                false, false, false});
}

TEST(PlaneShape, ScaledFrameIsReadThroughItsInverseAndItsRows) {
    // W scales x by 2 and z by 4: the plane is still z = 0, its parameters (2x, y).
    Transform w;
    w.SetColumn(0, {2, 0, 0});
    w.SetColumn(2, {0, 0, 4});
    w.type = Transform::kOrthogonal;
    // W takes space to plane coordinates. The point passed beside it comes back from GetCenter but
    // does not shift those coordinates: (u, v) = (3, 5) still maps to (3 / 2, 5, 0) below.
    const PlaneShape plane(w, {1, 1, 0});
    ExpectNear(plane.GetPosition({3, 5, 0, 0}), {1.5f, 5, 0}, 1e-6f);
    ExpectNear(plane.GetDerivativeU({0, 0, 0, 0}), {0.5f, 0, 0}, 1e-6f);
    ExpectNear(plane.GetDerivativeV({0, 0, 0, 0}), {0, 1, 0}, 1e-6f);
    EXPECT_NEAR(plane.GetTotalArea(), 0.5f, 1e-4f);
    // At a point the normal is the raw z row of W, of length 4; at a parameter it has unit length,
    // so the two are not interchangeable. The distance uses the raw row too: z = 3 gives 4 · 3 =
    // 12, not 3.
    ExpectNear(plane.GetNormalAtPoint({0, 0, 0}), {0, 0, 4}, 0.0f);
    ExpectNear(plane.GetNormalAtParameter({0, 0, 0, 0}), {0, 0, 1}, 1e-6f);
    EXPECT_FLOAT_EQ(plane.GetSignedDistance({1, 2, 3}), 12.0f);
    const SurfaceParameters p = plane.GetParameterAtPoint({1, 2, 3});
    EXPECT_FLOAT_EQ(p.u, 2.0f);
    EXPECT_FLOAT_EQ(p.v, 2.0f);
    EXPECT_EQ(plane.GetCenter(), Point3D(1, 1, 0));
    Transform frame;
    ASSERT_TRUE(plane.IntersectNearest(Ray::Segment({1, 1, 1}, {1, 1, -3}), frame));
    ExpectFrameNear(frame, {2, 0, 0}, {0, 1, 0}, {0, 0, 4}, {1, 1, 0}, 1e-6f);
}

TEST(PlaneShape, RandomPlanesAgreeWithTheReference) {
    RandomSource random(31);
    int hits = 0, misses = 0;
    for (int i = 0; i < 5000; ++i) {
        SCOPED_TRACE(i);
        // The placement maps plane coordinates to space; the shape stores its inverse.
        Transform placement = shape_checks::RandomRotation(random);
        placement.translation = random.InCube(1);
        const PlaneShape plane(placement.Inverse(), placement.translation);
        // The third column is where the plane's z axis lands in space, hence the normal; it has
        // unit length because the placement is a rotation plus an offset.
        const Point3D c = placement.translation, n = placement.Column(2);
        const Point3D origin = random.InCube(3), end = random.InCube(3);
        const Ray ray =
            Flagged(Ray::Segment(origin, end), random.Index(4) == 0, random.Index(4) == 0);
        const Point3D d = ray.direction;
        const double denominator = static_cast<double>(n.x) * d.x + static_cast<double>(n.y) * d.y +
                                   static_cast<double>(n.z) * d.z;
        // Solves n · (origin + t d − c) = 0 for t. A ray parallel to the plane may divide by zero
        // here; the denominator test below drops it before t is used.
        const double t = (static_cast<double>(n.x) * (c.x - origin.x) +
                          static_cast<double>(n.y) * (c.y - origin.y) +
                          static_cast<double>(n.z) * (c.z - origin.z)) /
                         denominator;
        constexpr double kMargin = 1e-4;
        // Near the range ends either answer is right; far hits lose the position's digits.
        if (std::fabs(denominator) < 1e-3 || std::fabs(t) < kMargin || std::fabs(t - 1) < kMargin ||
            std::fabs(t) > 5)
            continue;
        // The bounds are strict, and an open end lifts its own: t = 1.5 is a hit only with
        // openEnd, t = −0.5 only with openStart.
        const bool expected = (ray.openStart || t > 0) && (ray.openEnd || t < 1);
        Transform frame;
        ASSERT_EQ(plane.IntersectNearest(ray, frame), expected);
        if (!expected) {
            ++misses;
            continue;
        }
        ++hits;
        const Point3D at{static_cast<float>(origin.x + t * d.x),
                         static_cast<float>(origin.y + t * d.y),
                         static_cast<float>(origin.z + t * d.z)};
        // The rows of a rotation's inverse are the columns of the rotation, so the frame read from
        // the stored inverse must give back the placement's columns.
        ExpectFrameNear(frame, placement.Column(0), placement.Column(1), n, at, 2e-4f);
        EXPECT_NEAR(plane.GetSignedDistance(frame.translation), 0.0f, 1e-5f);
        // The plane coordinates of the hit map back to it.
        ExpectNear(plane.GetPosition(plane.GetParameterAtPoint(at)), at, 1e-5f);
    }
    // The skip above could quietly discard the bulk of the 5000 trials; these floors make sure
    // both outcomes were really exercised.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(misses, 1000);
}

}  // namespace
}  // namespace vsdk
