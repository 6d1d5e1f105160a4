// test_plane.cpp: the "Plane" module and what it shares with "Sphere": registration, the
// surface answers of a shape module, cloning. The shapes themselves are tested in geometry/.
#include "surfaces/plane.h"

#include <gtest/gtest.h>

#include "kernel/builtin_modules.h"
#include "module/linker.h"
#include "surfaces/sphere.h"

namespace vsdk {
namespace {

// Compares within four units in the last place per coordinate, so an expected 0 leaves practically
// no tolerance. The checks are non-fatal: one call can report all three coordinates.
void ExpectPointEq(const Point3D& actual, const Point3D& expected) {
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
}

// Registers the built-in kinds as the kernel start-up does.
void RegisterBuiltins(Linker& linker) {
    // Ascending order matters: an entry's position in the built-in table becomes its linker index,
    // which kModules states as 3 and 4.
    for (uint32_t i = 0; i < kBuiltinModuleCount; ++i)
        linker.AddTemplate(GetBuiltinModuleTemplate(i));
}

struct ModuleCase {
    const char* name;
    int32_t index;  // position among the built-in registrations
    int shapeType;
    float cost;
};
// Inserting a built-in ahead of these two shifts their indices and has to be matched here.
const ModuleCase kModules[] = {{"Plane", 3, ShapeType::kPlane, 0.5f},
                               {"Sphere", 4, ShapeType::kSphere, 1.0f}};

// The linker is a local that is gone when this returns, so the module must not depend on it
// afterwards. The cast to Surface is unchecked; it rests on the lookup asking for kSurface.
Handle<Surface> Create(const char* name) {
    Linker linker;
    RegisterBuiltins(linker);
    Handle<Module> module(linker.CreateObject(linker.Lookup(name, ModuleType::kSurface)));
    return Handle<Surface>::StaticCast(module);
}

TEST(SurfaceModules, LinkerCreatesPlaneAndSphereFromTheirOwnEntryPoints) {
    Linker linker;
    RegisterBuiltins(linker);
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        // Fatal, because the calls below use c.index to address the entry.
        ASSERT_EQ(linker.Lookup(c.name, ModuleType::kSurface), c.index);
        EXPECT_EQ(linker.GetType(c.index), ModuleType::kSurface);
        EXPECT_STREQ(linker.GetVersion(c.index), "1.02");
        EXPECT_EQ(linker.GetEntry(c.index).setModuleKernel, nullptr);
        EXPECT_EQ(linker.GetEntry(c.index).getModuleTemplate, nullptr);

        Handle<Surface> surface = Create(c.name);
        EXPECT_EQ(surface->GetType(), ModuleType::kSurface);
        EXPECT_EQ(surface->GetName(), c.name);
        EXPECT_EQ(surface->GetVersion(), "1.02");
        // Nothing has set a label yet, so it reads as the module's name.
        EXPECT_EQ(surface->GetLabel(), c.name);
        // The stand-ins had no shape; the real modules are their own shape.
        EXPECT_EQ(surface->GetShape()->GetShapeType(), c.shapeType);
        EXPECT_FLOAT_EQ(surface->GetIntersectionCost(), c.cost);
    }
}

TEST(SurfaceModules, RefuseEditsAndSmoothOnlyWithinOneElement) {
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        Handle<Surface> surface = Create(c.name);
        Array<Point2D> channel;
        EXPECT_FALSE(surface->Subdivide(&channel));
        EXPECT_FALSE(surface->FlipNormals(&channel));
        EXPECT_FALSE(surface->WeldVertices(0.1f, &channel));
        // Even the identity transform is refused.
        EXPECT_FALSE(surface->ApplyTransform(Transform()));
        EXPECT_TRUE(surface->AreSmoothNeighbours(3, 3));
        EXPECT_FALSE(surface->AreSmoothNeighbours(3, 4));
    }
}

TEST(SurfaceModules, SetShapeIsAcceptedButTheModuleKeepsItsOwnShape) {
    for (const ModuleCase& c : kModules) {
        SCOPED_TRACE(c.name);
        // Declared outside the inner block so that it outlives the surface and its clone, and the
        // count can be read after both are gone.
        Handle<GeometryPrimitive> other(new GeometryPrimitive());
        {
            Handle<Surface> surface = Create(c.name);
            GeometryPrimitive* own = surface->GetShape();
            EXPECT_TRUE(surface->SetShape(other));
            EXPECT_EQ(surface->GetShape(), own);
            // Each reference adds 4 to the count word: 6 with this handle alone, 10 once the
            // surface holds the shape too, 14 with the clone.
            EXPECT_EQ(other.GetCountWord(), 10u) << "the shape cell holds a reference";

            surface->SetLabel("copied");
            Handle<Module> clone = surface->Clone();
            ASSERT_FALSE(clone.IsEmpty());
            // The handle from the cast is a temporary; clone is what keeps the object behind this
            // reference alive.
            const Surface& copy = *Handle<Surface>::StaticCast(clone);
            EXPECT_EQ(copy.GetLabel(), "copied");
            EXPECT_EQ(copy.GetName(), c.name);
            // The original is still alive here, so its address cannot have been reused for the
            // clone's shape.
            EXPECT_NE(copy.GetShape(), own) << "a clone has a shape of its own";
            EXPECT_EQ(copy.GetShape()->GetShapeType(), c.shapeType);
            EXPECT_EQ(other.GetCountWord(), 14u) << "the clone shares the shape cell's content";
        }
        EXPECT_EQ(other.GetCountWord(), 6u) << "both modules released the shape cell";
    }
}

TEST(Plane, RayQueriesThroughTheSurfaceReportElementZero) {
    Handle<Surface> plane = Create("Plane");
    // Crosses z = 0 halfway, at (4, 5, 0).
    const Ray down = Ray::Segment({4, 5, 1}, {4, 5, -1});
    const Ray away = Ray::Segment({0, 0, 1}, {0, 0, 2});  // t = −1

    Transform frame;
    // Any value but 0 will do: it tells an element that was written from one left untouched.
    int32_t element = 7;
    ASSERT_TRUE(plane->IntersectNearest(down, frame, element));
    EXPECT_EQ(element, 0);
    ExpectPointEq(frame.translation, {4, 5, 0});
    ExpectPointEq(frame.Column(2), {0, 0, 1});
    element = 7;
    EXPECT_FALSE(plane->IntersectNearest(away, frame, element));
    EXPECT_EQ(element, 7);

    EXPECT_TRUE(plane->IsOccluded(down));
    EXPECT_FALSE(plane->IsOccluded(away));
    Point3D min{1, 1, 1}, max{2, 2, 2};
    EXPECT_FALSE(plane->GetBounds(min, max)) << "an infinite plane has no box";
    // Having no bounds must not be taken for being empty.
    EXPECT_FALSE(plane->GetShape()->IsEmpty());
}

TEST(Plane, AllHitsFillOneZeroElementAndAMissKeepsTheFrames) {
    Handle<Surface> plane = Create("Plane");
    Array<Transform> frames;
    Array<int32_t> elements;
    // Stale entries of 9 go in first, so the hit has to replace the list's content and not append
    // to it.
    elements.Initialize(3, 0);
    for (int32_t& e : elements)
        e = 9;
    ASSERT_EQ(plane->IntersectAll(Ray::Segment({0, 0, 1}, {0, 0, -1}), frames, elements), 1u);
    ASSERT_EQ(frames.Size(), 1);
    ExpectPointEq(frames[0].translation, {0, 0, 0});
    ASSERT_EQ(elements.Size(), 1);
    EXPECT_EQ(elements[0], 0);

    // The plane's miss leaves the frames alone; the element list still gets its count 0.
    EXPECT_EQ(plane->IntersectAll(Ray::Segment({0, 0, 1}, {1, 0, 1}), frames, elements), 0u);
    // The ray runs parallel to the plane at z = 1, so this one frame is left over from the earlier
    // hit. Callers must go by the returned count, not by the size of frames.
    EXPECT_EQ(frames.Size(), 1);
    EXPECT_EQ(elements.Size(), 0);
}

TEST(Plane, CloneCopiesTheFrameAndOrigin) {
    Plane plane;
    Transform lifted;
    lifted.translation = {0, 0, -2};  // plane coordinate z = p.z − 2: the plane z = 2
    plane.SetFrame(lifted);
    plane.SetOrigin({0, 0, 2});
    Handle<Module> clone = plane.Clone();
    // Refers into the clone, which has to stay in scope while shape is read.
    const GeometryPrimitive& shape = *Handle<Surface>::StaticCast(clone)->GetShape();
    // 5 − 2 = 3; a clone left with the plane z = 0 would answer 5.
    EXPECT_FLOAT_EQ(shape.GetSignedDistance({0, 0, 5}), 3.0f);
    ExpectPointEq(shape.GetCenter(), {0, 0, 2});
}

}  // namespace
}  // namespace vsdk
