// test_surface.cpp: the surface kind base: its shape cell and the null surface's answers.
// The null surface reads as the shared null shape and is never hit.
#include "surfaces/surface.h"

#include <gtest/gtest.h>

namespace vsdk {
namespace {

// Checks the defaults of the surface base class: which elements count as smooth neighbours, what
// the shared null surface answers, and how a surface holds its shape by reference count.
TEST(Surface, SmoothNeighboursAreTheSameElementOnly) {
    // An empty handle yields the shared null surface, so the reference stays valid after the
    // temporary handle is gone.
    const Surface& surface = *Handle<Surface>().Get();
    struct Case {
        int32_t a, b;
        bool smooth;
    };
    const Case cases[] = {{4, 4, true}, {4, 5, false}, {5, 4, false}, {-1, -1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(surface.AreSmoothNeighbours(c.a, c.b), c.smooth);
    }
}

TEST(Surface, NullSurfaceHasTheNullShapeAndIsNeverHit) {
    const Surface& surface = *Handle<Surface>().Get();
    EXPECT_EQ(surface.GetShape(), Handle<GeometryPrimitive>::Default());
    Transform frame;
    // The sevens here and the 3 below are markers: a miss must leave both outputs as they were.
    frame.translation = {7, 7, 7};
    int32_t element = 3;
    EXPECT_FALSE(surface.IntersectNearest(Ray::Segment({0, 0, -1}, {0, 0, 1}), frame, element));
    EXPECT_EQ(frame.translation.x, 7.0f);
    EXPECT_EQ(element, 3);
    Point3D min{1, 1, 1}, max{2, 2, 2};
    EXPECT_FALSE(surface.GetBounds(min, max));
    EXPECT_FALSE(surface.IsOccluded(Ray::Segment({0, 0, -1}, {0, 0, 1})));
}

TEST(Surface, SetShapeReplacesTheShapeAndSharesIt) {
    Surface surface;
    Handle<GeometryPrimitive> first(new GeometryPrimitive());
    EXPECT_TRUE(surface.SetShape(first));
    EXPECT_EQ(surface.GetShape(), first.Get());
    // The count word grows by 4 with each reference: 6 for the local handle alone, 10 once the
    // surface holds the shape too.
    EXPECT_EQ(first.GetCountWord(), 10u) << "the surface holds a second reference";

    Handle<GeometryPrimitive> second(new GeometryPrimitive());
    EXPECT_TRUE(surface.SetShape(second));
    EXPECT_EQ(surface.GetShape(), second.Get());
    EXPECT_EQ(first.GetCountWord(), 6u) << "the old shape was released";

    // An empty handle is accepted as a shape and reads back as the shared null shape.
    EXPECT_TRUE(surface.SetShape(Handle<GeometryPrimitive>()));
    EXPECT_EQ(surface.GetShape(), Handle<GeometryPrimitive>::Default());
}

}  // namespace
}  // namespace vsdk
