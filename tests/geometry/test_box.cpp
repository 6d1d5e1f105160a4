// test_box.cpp: the framed base class routes point queries into its local coordinates.
// A probe box echoes the local point it receives, so the routing shows directly.
#include "geometry/box.h"

#include <gtest/gtest.h>

#include "shape_checks.h"

namespace vsdk {
namespace {

using shape_checks::ExpectNear;

// Answers with the local point it was handed: (x, y) on the whole, (z, x) on an element.
class EchoBox : public Box {
  public:
    using Box::Box;
    SurfaceParameters PointToParameters(const Point3D& q) const override {
        return {q.x, q.y, 0, 0};
    }
    SurfaceParameters PointToParametersOnElement(const Point3D& q, int element) const override {
        return {q.z, q.x, element, 0};
    }
};

// A quarter turn about z, then a shift by (1, 2, 3): local (a, b, c) is at (1 − b, 2 + a, 3 + c).
Transform QuarterTurn() {
    Transform frame = Transform::FromEulerAngles(0, 0, 1.5707964f);
    frame.translation = {1, 2, 3};
    return frame;
}

TEST(Box, PointQueriesReceiveLocalCoordinates) {
    const EchoBox box(QuarterTurn());
    const Point3D world{1 - 0.5f, 2 + 0.25f, 3 + 0.75f};  // local (0.25, 0.5, 0.75)
    const SurfaceParameters whole = box.GetParameterAtPoint(world);
    EXPECT_NEAR(whole.u, 0.25f, 1e-6f);
    EXPECT_NEAR(whole.v, 0.5f, 1e-6f);
    const SurfaceParameters onElement = box.GetParameterAtPointOnElement(world, 4);
    EXPECT_NEAR(onElement.u, 0.75f, 1e-6f);
    EXPECT_NEAR(onElement.v, 0.25f, 1e-6f);
    EXPECT_EQ(onElement.element, 4);
    const Point2D uv = box.GetTextureCoordinatesAtPoint(world);
    EXPECT_NEAR(uv.x, 0.25f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.5f, 1e-6f);
    // Triangle parameters go through the square warp: (0.5, 0.25) → (0.25, 0.5).
    const Point2D warped = box.GetTextureCoordinates({0.5f, 0.25f, 0, 1});
    EXPECT_FLOAT_EQ(warped.x, 0.25f);
    EXPECT_FLOAT_EQ(warped.y, 0.5f);
    ExpectNear(box.GetFrame().translation, {1, 2, 3}, 0.0f);
}

TEST(Box, PlainBoxHasNoGeometry) {
    Box box;
    box.SetFrame(QuarterTurn());
    EXPECT_EQ(box.GetShapeType(), ShapeType::kNone);
    EXPECT_EQ(box.GetElementCount(), 0);
    EXPECT_TRUE(box.IsEmpty());
    const SurfaceParameters p = box.GetParameterAtPoint({5, 6, 7});
    EXPECT_EQ(p.u, 0.0f);
    EXPECT_EQ(p.v, 0.0f);
    EXPECT_EQ(p.element, 0);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(box.PointToParametersOnElement({5, 6, 7}, 2).element, 0);
    Transform frame;
    EXPECT_FALSE(box.IntersectNearest(Ray::Segment({0, 0, 0}, {9, 9, 9}), frame));
}

}  // namespace
}  // namespace vsdk
